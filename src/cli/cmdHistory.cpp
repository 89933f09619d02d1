#include "cli/CheckRun.h"
#include "cli/Commands.h"
#include "cli/Template.h"
#include "core/filters/CountryDatabase.h"
#include "core/filters/GeoIP.h"
#include "core/history/uHistory.h"
#include "core/settings/uSettings.h"
#include "platform/AppDir.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

const char *const Usage =
    "history sources [--weak [--scans N]] | proxies [--new|--worked-within DAYS] "
    "[--format TEMPLATE] [--settings FILE] [--history FILE]";

// Times are milliseconds since 1970, shown in local time to the minute. Zero or less means that
// the event has not happened.
QString TimeText(qint64 Ms)
{
    return Ms > 0 ? QDateTime::fromMSecsSinceEpoch(Ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                  : QStringLiteral("never");
}

// With nothing checked there is no share to show, so "-" keeps that apart from a real 0%.
// Otherwise the fraction is rounded to a whole percent: 0.125 becomes 12.5 and prints as 13%.
QString ShareText(const TSourceHealth &H)
{
    return H.Checked > 0 ? QString::number(qRound(100.0 * H.WorkedShare())) + u'%'
                         : QStringLiteral("-");
}

// Healthy sources first: the weak ones last, then by what each last gave.
bool Healthier(const TSourceHealth &A, const TSourceHealth &B, qint32 Weak)
{
    // Each key decides only when all keys before it are equal, which gives the strict ordering
    // that the sort requires. Weakness depends on the threshold passed in, so the same two sources
    // can change places with another --scans.
    if (A.Weak(Weak) != B.Weak(Weak))
        return !A.Weak(Weak);
    if (A.New != B.New)
        return A.New > B.New;
    // An unknown count is negative, so it sorts after a known 0.
    if (A.Unique != B.Unique)
        return A.Unique > B.Unique;
    if (A.WorkedShare() != B.WorkedShare())
        return A.WorkedShare() > B.WorkedShare();
    // The direction turns here: a shorter run of failures is better, while for the keys above more
    // is better.
    if (A.FailingRun != B.FailingRun)
        return A.FailingRun < B.FailingRun;
    // The name settles full ties, so the order does not depend on how the history returned the
    // rows.
    return A.Source < B.Source;
}

// Gives the text of one template field. A name without a branch here yields an empty text and no
// error, so the branches have to cover every name in SourceFields.
QString SourceField(QStringView Field, const TSourceHealth &H, qint32 Weak)
{
    if (Field == u"source")
        return H.Source;
    if (Field == u"new")
        return QString::number(H.New);
    if (Field == u"unique")
        return H.Unique < 0 ? QStringLiteral("-") : QString::number(H.Unique);
    if (Field == u"worked")
        return ShareText(H);
    if (Field == u"checked")
        return QString::number(H.Checked);
    if (Field == u"working")
        return QString::number(H.Worked);
    if (Field == u"failing")
        return QString::number(H.FailingRun);
    if (Field == u"dry")
        return QString::number(H.DryRun);
    if (Field == u"last_new")
        return TimeText(H.LastNew);
    if (Field == u"last_scan")
        return TimeText(H.LastScan);
    if (Field == u"status")
        return H.StatusText;
    if (Field == u"found")
        return QString::number(H.Found);
    if (Field == u"allowed")
        return QString::number(H.Allowed);
    if (Field == u"proxies")
        return QString::number(H.Proxies);
    if (Field == u"weak")
        return H.Weak(Weak) ? QStringLiteral("weak") : QStringLiteral("-");
    return QString();
}

// The names a sources template is built with. A new field needs an entry here and a branch in
// SourceField; the list is made once, on first use.
const QStringList &SourceFields()
{
    static const QStringList Fields{
        QStringLiteral("source"),    QStringLiteral("new"),     QStringLiteral("unique"),
        QStringLiteral("worked"),    QStringLiteral("checked"), QStringLiteral("working"),
        QStringLiteral("failing"),   QStringLiteral("dry"),     QStringLiteral("last_new"),
        QStringLiteral("last_scan"), QStringLiteral("status"),  QStringLiteral("found"),
        QStringLiteral("allowed"),   QStringLiteral("proxies"), QStringLiteral("weak")};
    return Fields;
}

// The history's own fields of a proxy, beside check's.
const QStringList &ProxyFields()
{
    static const QStringList Fields{QStringLiteral("first_seen"), QStringLiteral("last_seen"),
                                    QStringLiteral("times_seen"), QStringLiteral("sources"),
                                    QStringLiteral("checked"),    QStringLiteral("last_worked"),
                                    QStringLiteral("new")};
    return Fields;
}

// The history's own fields are answered first, and whatever is left goes to check's function. A
// name in both sets therefore gets the history's meaning: {checked} is the time of the last check.
QString ProxyField(QStringView Field, const THistoryProxy &P, const TCheckTarget &Target,
                   TCountryDatabase *GeoIP)
{
    if (Field == u"first_seen")
        return TimeText(P.FirstSeen);
    if (Field == u"last_seen")
        return TimeText(P.LastSeen);
    if (Field == u"times_seen")
        return QString::number(P.TimesSeen);
    if (Field == u"sources")
        return QString::number(P.Sources);
    if (Field == u"checked")
        return TimeText(P.Checked);
    if (Field == u"last_worked")
        return TimeText(P.LastWorked);
    if (Field == u"new")
        return P.New ? QStringLiteral("new") : QStringLiteral("-");
    // Check's fields of a proxy never checked tell just that.
    if (!P.Checked && Field == u"status")
        return QStringLiteral("unchecked");
    // Only the address is known without a check, so {proxy}, {host} and {port} still go through
    // while {latency}, say, gives "-". Without this line an unchecked proxy's verdict would print
    // as if it were a result.
    if (!P.Checked && Field != u"proxy" && Field != u"host" && Field != u"port")
        return QStringLiteral("-");
    return CheckVerdictField(Field, Target, P.Verdict, GeoIP);
}

struct TOptions
{
    QString Subcommand;
    bool Weak = false;
    // -1 means not given; the threshold then comes from the settings file or the built-in default.
    qint32 Scans = -1;
    bool New = false;
    // Days, with -1 for not given. 0 is a valid value, so test this with >= 0.
    qint32 WorkedWithin = -1;
    QString Format;
    QString SettingsFile;
    QString HistoryFile;
};

// Fills O and returns true when the command should go on. On false Exit holds the exit code and O
// may be only partly filled. On true Exit has no meaning, since it was already set for the
// failures that did not happen.
bool ParseArguments(const QStringList &Args, TOptions &O, int &Exit)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Prints what the history beside the settings file remembers: each source's health "
        "(sources), or the proxies it has seen (proxies)."));
    Parser.addPositionalArgument(QStringLiteral("sources|proxies"),
                                 QStringLiteral("what to print"));
    const QCommandLineOption Weak(QStringLiteral("weak"),
                                  QStringLiteral("sources: only those with nothing new in their "
                                                 "last N scans or failing N in a row."));
    const QCommandLineOption Scans(
        QStringLiteral("scans"),
        QStringLiteral("With --weak: N (default: the settings' history weakScans, 3)."),
        QStringLiteral("N"));
    const QCommandLineOption New(
        QStringLiteral("new"), QStringLiteral("proxies: only those first seen in the last scan."));
    const QCommandLineOption Within(
        QStringLiteral("worked-within"),
        QStringLiteral("proxies: only those that worked at a check in the last DAYS days."),
        QStringLiteral("DAYS"));
    const QCommandLineOption Format(
        QStringLiteral("format"),
        QStringLiteral("One line per record from TEMPLATE. sources: {source}, {new}, {unique}, "
                       "{worked} (share of the checked), {checked}, {working}, {failing}, {dry}, "
                       "{last_new}, {last_scan}, {status}, {found}, {allowed}, {proxies}, {weak}. "
                       "proxies: check's fields ({proxy}, {status}, {type}, ...) from the last "
                       "check, and {first_seen}, {last_seen}, {times_seen}, {sources}, "
                       "{checked}, {last_worked}, {new}."),
        QStringLiteral("TEMPLATE"));
    const QCommandLineOption Settings(
        QStringLiteral("settings"),
        QStringLiteral("The settings file; the history is history.db beside it."),
        QStringLiteral("FILE"));
    const QCommandLineOption History(QStringLiteral("history"),
                                     QStringLiteral("The history file itself."),
                                     QStringLiteral("FILE"));
    Exit = ParseCommandLine(Parser, {Weak, Scans, New, Within, Format, Settings, History},
                            QStringLiteral("history"), QLatin1String(Usage), Args);
    if (Exit >= 0)
        return false;
    // Every refusal below is bad input, so the code is set once here and each of them only has to
    // return false.
    Exit = ExitBadInput;
    const QStringList Positional = Parser.positionalArguments();
    if (Positional.size() != 1 ||
        (Positional[0] != QLatin1String("sources") && Positional[0] != QLatin1String("proxies"))) {
        CliError(QStringLiteral("usage: vexlune-cli ") + QLatin1String(Usage));
        return false;
    }
    O.Subcommand = Positional[0];
    const bool Sources = O.Subcommand == QLatin1String("sources");
    // An option of the other subcommand is refused, not ignored, so nobody takes an unfiltered
    // list for a filtered one. --format, --settings and --history go with both.
    if ((Sources && (Parser.isSet(New) || Parser.isSet(Within))) ||
        (!Sources && (Parser.isSet(Weak) || Parser.isSet(Scans)))) {
        CliError(QStringLiteral("history: --weak and --scans go with sources, --new and "
                                "--worked-within with proxies"));
        return false;
    }
    if (Parser.isSet(New) && Parser.isSet(Within)) {
        CliError(QStringLiteral("history: --new or --worked-within, not both"));
        return false;
    }
    // Reads one whole number. An option that was not given succeeds and leaves Into alone, so its
    // -1 survives. The minimum is part of the test: "--scans 0" fails against 1, while
    // "--worked-within 0" passes against 0.
    const auto Count = [&](const QCommandLineOption &Option, qint32 Min, qint32 &Into) {
        if (!Parser.isSet(Option))
            return true;
        bool Ok = false;
        const int V = Parser.value(Option).toInt(&Ok);
        if (Ok && V >= Min) {
            Into = V;
            return true;
        }
        CliError(QStringLiteral("history: --%1 needs a whole number of at least %2, not \"%3\"")
                     .arg(Option.names().constFirst())
                     .arg(Min)
                     .arg(Parser.value(Option)));
        return false;
    };
    if (!Count(Scans, 1, O.Scans) || !Count(Within, 0, O.WorkedWithin))
        return false;
    O.Weak = Parser.isSet(Weak);
    O.New = Parser.isSet(New);
    O.Format = Parser.value(Format);
    O.SettingsFile = Parser.value(Settings);
    O.HistoryFile = Parser.value(History);
    return true;
}

int RunHistory(const QStringList &Args)
{
    TOptions O;
    if (int Exit = 0; !ParseArguments(Args, O, Exit))
        return Exit;
    QString Error;
    if (!CanWriteStandardOutput(&Error)) {
        CliError(QStringLiteral("history: ") + Error);
        return ExitBadInput;
    }
    InitAppDir();
    const QString SettingsName =
        O.SettingsFile.isEmpty() ? DefaultSettingsFileName() : O.SettingsFile;
    qint32 WeakScans = SettingDefaults::HistoryWeakScans;
    if (O.Scans > 0) {
        WeakScans = O.Scans;
    } else if (QFileInfo::exists(SettingsName)) {
        const TSettings Read(SettingsName, &Error, nullptr, false);
        if (!Error.isEmpty())
            CliError(Error);
        else
            WeakScans = Read.HistoryWeakScans;
    }
    THistory History(O.HistoryFile.isEmpty() ? THistory::FileNameBeside(SettingsName)
                                             : O.HistoryFile);
    if (!QFileInfo::exists(History.FileName()))
        CliError(QStringLiteral("history: %1 does not exist yet: nothing was recorded")
                     .arg(History.FileName()));

    QByteArray Text;
    if (O.Subcommand == QLatin1String("sources")) {
        std::vector<TSourceHealth> Health;
        if (!History.SourcesHealth(Health, &Error)) {
            CliError(QStringLiteral("history: ") + Error);
            return ExitBadInput;
        }
        if (O.Weak)
            std::erase_if(Health, [&](const TSourceHealth &H) { return !H.Weak(WeakScans); });
        std::stable_sort(Health.begin(), Health.end(),
                         [&](const TSourceHealth &A, const TSourceHealth &B) {
                             return Healthier(A, B, WeakScans);
                         });
        const QString Format = O.Format.isEmpty()
                                   ? QStringLiteral("{new}\t{unique}\t{worked}\t{failing}\t{dry}\t"
                                                    "{last_new}\t{weak}\t{source}")
                                   : O.Format;
        const TLineTemplate Template(Format, SourceFields());
        if (O.Format.isEmpty())
            Text = "NEW\tUNIQUE\tWORKED\tFAILING\tNO NEW\tLAST NEW\tWEAK\tSOURCE\n";
        for (const TSourceHealth &H : Health)
            Text +=
                Template.Fill([&](QStringView Field) { return SourceField(Field, H, WeakScans); })
                    .toUtf8() +
                '\n';
    } else {
        std::vector<THistoryProxy> Proxies;
        const THistoryProxyQuery Query = O.New                 ? hqNew
                                         : O.WorkedWithin >= 0 ? hqWorkedSince
                                                               : hqAll;
        const qint64 Since = QDateTime::currentMSecsSinceEpoch() -
                             qint64(std::max(O.WorkedWithin, 0)) * 24 * 3600 * 1000;
        if (!History.Proxies(Query, Since, Proxies, &Error)) {
            CliError(QStringLiteral("history: ") + Error);
            return ExitBadInput;
        }
        std::unique_ptr<TCountryDatabase> GeoIP;
        OpenCheckGeoIP(QString(), O.SettingsFile, GeoIP, nullptr);
        const QStringList Fields = CheckFields() + ProxyFields();
        // check's lines for a proxy with a verdict, the bare proxy without.
        const TLineTemplate Working(
            O.Format.isEmpty() ? CheckLineFormat(true, GeoIP != nullptr) : O.Format, Fields);
        const TLineTemplate Failed(O.Format.isEmpty() ? CheckLineFormat(false, false) : O.Format,
                                   Fields);
        const TLineTemplate Unchecked(O.Format.isEmpty() ? QStringLiteral("{proxy}") : O.Format,
                                      Fields);
        constexpr qsizetype Block = 1 << 16;
        const auto Ascii = [](const QByteArray &Host) {
            return std::all_of(Host.cbegin(), Host.cend(), [](char C) { return uchar(C) < 0x80; });
        };
        for (const THistoryProxy &P : Proxies) {
            // The bare proxy, as its template gives it, without the template:
            // a long list of new proxies is mostly these.
            if (!P.Checked && O.Format.isEmpty() && Ascii(P.Host)) {
                Text.append(P.Host).append(':').append(QByteArray::number(P.Port)).append('\n');
            } else {
                TCheckTarget Target;
                Target.Host = P.Host;
                Target.Port = P.Port;
                const TLineTemplate &T = !P.Checked          ? Unchecked
                                         : P.Verdict.Works() ? Working
                                                             : Failed;
                Text += T.Fill([&](QStringView Field) {
                             return ProxyField(Field, P, Target, GeoIP.get());
                         }).toUtf8() +
                        '\n';
            }
            if (Text.size() >= Block) {
                if (!WriteStandardOutput(Text, &Error)) {
                    CliError(QStringLiteral("history: ") + Error);
                    return ExitBadInput;
                }
                Text.clear();
            }
        }
    }
    if (!WriteStandardOutput(Text, &Error) || !FinishStandardOutput(&Error)) {
        CliError(QStringLiteral("history: ") + Error);
        return ExitBadInput;
    }
    return ExitDone;
}

const TCliRegistration Registration("history", Usage, RunHistory);

} // namespace
