#include "cli/CheckRun.h"
#include "cli/Commands.h"
#include "core/filters/AsnDatabase.h"
#include "cli/Interrupt.h"
#include "cli/Template.h"
#include "platform/AppDir.h"
#include "platform/Log.h"
#include "core/AppCore.h"
#include "core/scan/uWork.h"
#include "core/filters/uFilters.h"
#include "platform/Files.h"
#include "core/settings/uSettings.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <optional>
#include <cstdio>
#include <unistd.h>

namespace {

const char *const Usage =
    "scan SOURCES [--settings FILE] [--filters FILE] [--geoip FILE] [--asn FILE] [--threads N] [--timeout S] "
    "[--retries N] [--no-check-connection] [--countries] [--force] [--no-history] [-o FILE|-] "
    "[--format TEMPLATE] [--output-format txt|csv|json|url|proxychains|pac] [--pac-direct] "
    "[--check [--judge URL] [--types LIST] [--concurrency N] [--check-timeout S]]";

// The exit code of a connection probe that failed.
constexpr int ExitProbeFailed = 3;
struct TScanOptions
{
    QString SourcesFile;
    QString SettingsFile;
    QString FiltersFile;
    QString GeoIPFile;
    QString AsnFile;
    QString OutputFile;
    QString Format;
    TListFormat OutputFormat = TListFormat::Text;
    bool PacDirect = false;
    qint32 Threads = -1;
    qint32 Timeout = -1;
    qint32 Retries = -1;
    bool NoCheckConnection = false;
    bool Countries = false;
    // Scan a plain-text list of bare host:port lines all the same.
    bool Force = false;
    // Leave the history file alone.
    bool NoHistory = false;
    // Then check the harvest.
    bool Check = false;
    QString Judge;
    QString CheckTypes;
    qint32 Concurrency = -1;
    qint32 CheckTimeout = -1;
};

// False with a message on bad arguments; Exit is then the exit code (0 after
// --help or --version).
bool ParseArguments(const QStringList &Args, TScanOptions &O, int &Exit)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Harvests the checked sources of a sources list, or every source of a plain-text list, "
        "and prints the proxies found (host:port per line)."));
    Parser.addPositionalArgument(QStringLiteral("SOURCES"),
                                 QStringLiteral("a sources list (.vxs, told by its content) or a plain-text list"));
    const QCommandLineOption Settings(QStringLiteral("settings"),
                                      QStringLiteral("The settings file."), QStringLiteral("FILE"));
    const QCommandLineOption Filters(QStringLiteral("filters"),
                                     QStringLiteral("The filters file."), QStringLiteral("FILE"));
    const QCommandLineOption GeoIP(QStringLiteral("geoip"),
                                   QStringLiteral("The country database."), QStringLiteral("FILE"));
    const QCommandLineOption Asn(QStringLiteral("asn"),
                                 QStringLiteral("The network (ASN) database (default: the one chosen "
                                                "in the settings, else asn.mmdb beside them)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption Threads(QStringLiteral("threads"),
                                     QStringLiteral("Workers that run at once (at least 1)."),
                                     QStringLiteral("N"));
    const QCommandLineOption Timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Read time-out in seconds (at least 1)."),
                                     QStringLiteral("S"));
    const QCommandLineOption Retries(QStringLiteral("retries"),
                                     QStringLiteral("Retries after a time-out (at least 0)."),
                                     QStringLiteral("N"));
    const QCommandLineOption NoCheck(QStringLiteral("no-check-connection"),
                                     QStringLiteral("Do not probe the connection first."));
    const QCommandLineOption Countries(QStringLiteral("countries"),
                                       QStringLiteral("Look up the country of each proxy."));
    const QCommandLineOption Output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the proxies to FILE (- is standard output, the default)."),
        QStringLiteral("FILE"));
    const QCommandLineOption Format(
        QStringLiteral("format"),
        QStringLiteral("One line per proxy from TEMPLATE: {host}, {port}, {country}, {asn}, {org} "
                       "and {from} are replaced; with --check also check's {status}, {type}, {latency}, "
                       "{anonymity} and {exit}, and {country} is then the exit's."),
        QStringLiteral("TEMPLATE"));
    const QCommandLineOption OutputFormat(
        QStringLiteral("output-format"),
        QStringLiteral("txt: a line per proxy (see --format); csv: a header row, then a row per "
                       "proxy with every field, the check's too; json: an array of objects "
                       "with every field; url: scheme://host:port lines; proxychains: a "
                       "[ProxyList] for proxychains4; pac: a proxy auto-config file of the "
                       "working proxies, fastest first (default: txt)."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption PacDirect(
        QStringLiteral("pac-direct"),
        QStringLiteral("With --output-format pac: DIRECT after the proxies, so that a browser "
                       "goes without one when none answers."));
    const QCommandLineOption Force(
        QStringLiteral("force"),
        QStringLiteral("Scan a plain-text list even when every line is a bare host:port (a list "
                       "of proxies, which check takes)."));
    const QCommandLineOption NoHistory(
        QStringLiteral("no-history"),
        QStringLiteral("Do not record the scan in history.db beside the settings file."));
    const QCommandLineOption Check(QStringLiteral("check"),
                                   QStringLiteral("Then check the proxies found and print the "
                                                  "working ones."));
    const QCommandLineOption Judge(QStringLiteral("judge"),
                                   QStringLiteral("With --check: the judge URL."),
                                   QStringLiteral("URL"));
    const QCommandLineOption Types(
        QStringLiteral("types"),
        QStringLiteral("With --check: the protocols to try, from http,https,socks4,socks5."),
        QStringLiteral("LIST"));
    const QCommandLineOption Concurrency(QStringLiteral("concurrency"),
                                         QStringLiteral("With --check: checks in flight at once."),
                                         QStringLiteral("N"));
    const QCommandLineOption CheckTimeout(
        QStringLiteral("check-timeout"),
        QStringLiteral("With --check: the time-out of one check in seconds."), QStringLiteral("S"));
    Exit = ParseCommandLine(Parser,
                            {Settings, Filters, GeoIP, Asn, Threads, Timeout, Retries, NoCheck,
                             Countries, Force, NoHistory, Output, Format, OutputFormat, PacDirect, Check,
                             Judge, Types, Concurrency, CheckTimeout},
                            QStringLiteral("scan"), QLatin1String(Usage), Args);
    if (Exit >= 0)
        return false;
    Exit = ExitBadInput;
    const auto Count = [&](const QCommandLineOption &Option, qint32 Min, qint32 &Into) {
        if (!Parser.isSet(Option))
            return true;
        bool Ok = false;
        const QString Text = Parser.value(Option);
        const int V = Text.toInt(&Ok);
        if (Ok && V >= Min) {
            Into = V;
            return true;
        }
        CliError(QStringLiteral("scan: --%1 needs a whole number of at least %2, not \"%3\"")
                     .arg(Option.names().constFirst())
                     .arg(Min)
                     .arg(Text));
        return false;
    };
    if (!Count(Threads, 1, O.Threads) || !Count(Timeout, 1, O.Timeout) ||
        !Count(Retries, 0, O.Retries) || !Count(Concurrency, 1, O.Concurrency) ||
        !Count(CheckTimeout, 1, O.CheckTimeout))
        return false;
    const QStringList Positional = Parser.positionalArguments();
    if (Positional.size() > 1) {
        CliError(QStringLiteral("scan: only one sources list can be scanned, got %1 and %2")
                     .arg(Positional[0], Positional[1]));
        return false;
    }
    if (Positional.isEmpty()) {
        CliError(QStringLiteral("usage: vexlune-cli ") + QLatin1String(Usage));
        return false;
    }
    O.SourcesFile = Positional.first();
    O.SettingsFile = Parser.value(Settings);
    O.FiltersFile = Parser.value(Filters);
    O.GeoIPFile = Parser.value(GeoIP);
    O.AsnFile = Parser.value(Asn);
    O.OutputFile = Parser.value(Output);
    O.Format = Parser.value(Format);
    if (Parser.isSet(OutputFormat) &&
        !ParseListFormat(Parser.value(OutputFormat), O.OutputFormat)) {
        CliError(QStringLiteral("scan: --output-format takes txt, csv, json, url, proxychains "
                                "or pac, not \"%1\"")
                     .arg(Parser.value(OutputFormat)));
        return false;
    }
    O.PacDirect = Parser.isSet(PacDirect);
    if (O.PacDirect && O.OutputFormat != TListFormat::Pac) {
        CliError(QStringLiteral("scan: --pac-direct goes with --output-format pac"));
        return false;
    }
    // Records hold every field: a template has nothing to choose there.
    if (Parser.isSet(Format) && O.OutputFormat != TListFormat::Text) {
        CliError(QStringLiteral("scan: --format goes with --output-format txt; the other "
                                "forms are fixed"));
        return false;
    }
    O.NoCheckConnection = Parser.isSet(NoCheck);
    O.Countries = Parser.isSet(Countries);
    O.Force = Parser.isSet(Force);
    O.NoHistory = Parser.isSet(NoHistory);
    O.Check = Parser.isSet(Check);
    O.Judge = Parser.value(Judge);
    O.CheckTypes = Parser.value(Types);
    return true;
}

bool RequireFile(const QString &FileName, const char *What, QString &Error)
{
    const QFileInfo Info(FileName);
    if (Info.exists() && !Info.isDir())
        return true;
    Error = QStringLiteral("scan: %1 %2 %3")
                .arg(QLatin1String(What), FileName,
                     Info.isDir() ? QStringLiteral("is a directory")
                                  : QStringLiteral("does not exist"));
    return false;
}

// A web address that the list import does not take: a numeric host
// ("http://127.0.0.1:8080/list") or a long top-level domain. Only http and
// https; the stored form is the one imported addresses have: without "http://"
// and a leading "www.", while "https://" stays, as it changes what is fetched.
QString LooseWebAddress(const QString &Line)
{
    const QString Text = Line.trimmed();
    const bool HasScheme = Text.contains(QLatin1String("://"));
    const QUrl Url(HasScheme ? Text : QLatin1String("http://") + Text, QUrl::StrictMode);
    const QString Scheme = Url.scheme().toLower();
    if (!Url.isValid() || Url.host().isEmpty() || !Url.userInfo().isEmpty() ||
        (Scheme != QLatin1String("http") && Scheme != QLatin1String("https")))
        return QString();
    if (Scheme == QLatin1String("https"))
        return Text;
    // Without a scheme only a host with a port or a path counts, so that
    // stray words do not become addresses.
    if (!HasScheme && Url.port() < 0 && Url.path().isEmpty())
        return QString();
    QString Stored = Text.mid(HasScheme ? Text.indexOf(QLatin1String("://")) + 3 : 0);
    if (Stored.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        Stored.remove(0, 4);
    return Stored;
}

void WriteError(const QString &Text)
{
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
    std::fflush(stderr);
}

// A line from the scan (a source, its status, a log line) as it may go to a
// terminal: whatever came from a server or a file is made safe to print.
void WriteLine(const QString &Line)
{
    const QByteArray Bytes = PrintableText(Line).toUtf8() + '\n';
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
    std::fflush(stderr);
}

// Progress on standard error: a bar redrawn in place on a terminal, one line
// per finished source otherwise.
class TProgress
{
public:
    explicit TProgress(TWork &W) : FWork(W), FTerminal(isatty(fileno(stderr))) {}

    void SourceDone(TSourceContent *Content)
    {
        ++FDone;
        const qint32 Total = FWork.Sources.QueueCount();
        if (!FTerminal) {
            // One call: a "%2" in a source or a status must stay as it is.
            WriteLine(QStringLiteral("%1/%2 %3: %4 (found %5, allowed %6)")
                          .arg(QString::number(FDone), QString::number(Total), Content->Source(),
                               Content->StatusText(), QString::number(Content->ProxiesFound()),
                               QString::number(Content->ProxiesAllowed())));
            return;
        }
        Draw();
    }

    void Draw()
    {
        if (!FTerminal)
            return;
        const qint32 Total = FWork.Sources.QueueCount();
        WriteError(QStringLiteral("\r%1 %2/%3 sources, %4 found, %5 allowed\x1b[K")
                       .arg(ProgressBar(FDone, Total))
                       .arg(FDone)
                       .arg(Total)
                       .arg(FWork.Proxies.FoundCount)
                       .arg(FWork.Proxies.AllowedCount));
        FDrawn = true;
    }

    void LogLine(const QString &Line)
    {
        if (FTerminal && FDrawn)
            WriteError(QStringLiteral("\r\x1b[K"));
        WriteLine(Line);
        Draw();
    }

    void Finish()
    {
        if (FTerminal && FDrawn)
            WriteError(QStringLiteral("\n"));
    }

private:
    TWork &FWork;
    const bool FTerminal;
    bool FDrawn = false;
    qint32 FDone = 0;
};

int RunScan(const QStringList &Args)
{
    TScanOptions O;
    QString Error;
    if (int Exit = 0; !ParseArguments(Args, O, Exit))
        return Exit;
    if (!RequireFile(O.SourcesFile, "sources list", Error) ||
        (!O.SettingsFile.isEmpty() && !RequireFile(O.SettingsFile, "settings file", Error)) ||
        (!O.FiltersFile.isEmpty() && !RequireFile(O.FiltersFile, "filters file", Error)) ||
        (!O.GeoIPFile.isEmpty() && !RequireFile(O.GeoIPFile, "country database", Error)) ||
        (!O.AsnFile.isEmpty() && !RequireFile(O.AsnFile, "network database", Error))) {
        CliError(Error);
        return 1;
    }
    // A network database named must be one: refused now, not in the log.
    if (!O.AsnFile.isEmpty() && !TAsnDatabase::Create(O.AsnFile, &Error)) {
        CliError(Error);
        return 1;
    }
    // A list of proxies given where sources belong: the scan would contact
    // every proxy as a web page, which is almost never what was meant.
    if (!O.Force && !TSources::IsSourcesListFile(O.SourcesFile) &&
        TSources::IsProxyListFile(O.SourcesFile)) {
        CliError(QStringLiteral("scan: every line of %1 is a bare host:port: it lists proxies, "
                                "not sources; check them with \"vexlune-cli check %1\", or "
                                "scan the list all the same with --force")
                     .arg(O.SourcesFile));
        CliError(QStringLiteral("usage: vexlune-cli ") + QLatin1String(Usage));
        return ExitBadInput;
    }
    // Also where copies of pages go (urls), so it is fixed in every case.
    InitAppDir();
    const QString SettingsName =
        O.SettingsFile.isEmpty() ? DefaultSettingsFileName() : O.SettingsFile;
    const QString FiltersName =
        O.FiltersFile.isEmpty() ? DefaultFiltersFileName() : O.FiltersFile;

    // The output is checked before the scan, not after it: results that
    // cannot be written, or that would overwrite an input, are refused now.
    const bool ToStdout = O.OutputFile.isEmpty() || O.OutputFile == QLatin1String("-");
    if (!ToStdout) {
        for (const auto &[Input, What] : {std::pair{O.SourcesFile, "the sources list"},
                                          std::pair{SettingsName, "the settings file"},
                                          std::pair{FiltersName, "the filters file"},
                                          std::pair{O.GeoIPFile, "the country database"},
                                          std::pair{O.AsnFile, "the network database"}}) {
            if (!Input.isEmpty() && IsSameFile(O.OutputFile, Input)) {
                CliError(QStringLiteral("scan: the output %1 is %2; choose another output")
                             .arg(O.OutputFile, QLatin1String(What)));
                return ExitBadInput;
            }
        }
        if (!CanWriteFile(O.OutputFile, &Error)) {
            CliError(QStringLiteral("scan: ") + Error);
            return ExitBadInput;
        }
    } else if (!CanWriteStandardOutput(&Error)) {
        CliError(QStringLiteral("scan: ") + Error);
        return ExitBadInput;
    }

    // Settings: a missing file gives the defaults and is not written (the
    // command saves no settings); a file that cannot be read is an error.
    // The window's state, without a window: the command's settings and
    // filters, its sources tree and store.
    auto Core = std::make_unique<TAppCore>(SettingsName, FiltersName, false);
    TSettings &OwnSettings = Core->Settings;
    if (!Core->SettingsError.isEmpty()) {
        CliError(Core->SettingsError);
        return 1;
    }
    if (!Core->SettingsNotice.isEmpty())
        CliError(Core->SettingsNotice);
    if (O.Threads >= 0) {
        OwnSettings.ThreadsMaxCount = qMin(O.Threads, SettingLimits::ThreadsMaxCountMax);
        if (O.Threads > SettingLimits::ThreadsMaxCountMax)
            CliError(QStringLiteral("scan: --threads %1 is more than %2; %2 are used")
                         .arg(O.Threads)
                         .arg(SettingLimits::ThreadsMaxCountMax));
    }
    if (O.Timeout >= 0)
        OwnSettings.InetTimeout = O.Timeout;
    if (O.Retries >= 0)
        OwnSettings.InetRetries = O.Retries;
    if (O.NoCheckConnection)
        OwnSettings.InetCheckConnection = false;
    if (O.Countries)
        OwnSettings.ProxiesCountriesGet = true;

    QStringList Warnings;
    if (!Core->Filters.LoadFromFile(&Error, &Warnings)) {
        CliError(Error);
        return 1;
    }
    for (const QString &Warning : std::as_const(Warnings))
        CliError(Warning);

    TWork &W = Core->Work;
    W.GeoIPFileName = O.GeoIPFile;
    W.AsnFileName = O.AsnFile;
    if (O.NoHistory)
        W.History = nullptr;
    if (TSources::IsSourcesListFile(O.SourcesFile)) {
        if (!W.Sources.LoadFromFile(O.SourcesFile, &Error)) {
            CliError(Error.isEmpty()
                         ? QStringLiteral("scan: %1 is not a sources list").arg(O.SourcesFile)
                         : Error);
            return 1;
        }
    } else {
        // The import's rules, and also the web addresses the window's import
        // leaves out (numeric hosts, long top-level domains), so that local pages
        // can be harvested.
        int Skipped = 0;
        const auto TakeLooseAddress = [&](const QString &Line) {
            const QString Address = LooseWebAddress(Line);
            if (Address.isEmpty())
                ++Skipped;
            else
                W.Sources.Root()->AddUrl(Address, Address, true);
        };
        if (!W.Sources.ImportFromFile(O.SourcesFile, &Error, TakeLooseAddress)) {
            CliError(Error);
            return 1;
        }
        if (Skipped > 0)
            CliError(
                QStringLiteral(
                    "scan: %1 lines of %2 are neither web addresses nor existing files; skipped")
                    .arg(Skipped)
                    .arg(O.SourcesFile));
    }

    TProgress Progress(W);
    SetLogSink([&Progress](const QString &Line) { Progress.LogLine(Line); });
    // Made after Progress, so it goes first: nothing reports to a Progress
    // that is gone.
    QObject Reporting;
    QObject::connect(&W, &TWork::SourceScanned, &Reporting,
                     [&Progress](TSourceContent *Content) { Progress.SourceDone(Content); });

    // The guard stays until the results are written.
    TInterruptGuard Guard([&W] { W.StopScan(); });

    int ExitCode = ExitDone;
    // The probe's outcome and the scan's end come from the event loop; a
    // Ctrl+C meanwhile stops the probe or the scan, which then ends as well.
    bool Started = false;
    {
        QEventLoop Loop;
        // The loop's listeners go with it.
        QObject::connect(&W, &TWork::ScanStart, &Loop, [&Started, &Progress, &Loop] {
            Started = true;
            // Drawn once the queue is made, which follows this signal.
            QMetaObject::invokeMethod(&Loop, [&Progress] { Progress.Draw(); },
                                      Qt::QueuedConnection);
        });
        QObject::connect(&W, &TWork::ScanEnd, &Loop, &QEventLoop::quit);
        QObject::connect(&W, &TWork::ProbeFailed, &Loop, &QEventLoop::quit);
        W.StartScan(smChecked, saFetch | saParse);
        if (W.Probing() || !W.IsIdle())
            Loop.exec();
    }
    Progress.Finish();
    const bool Interrupted = Guard.Interrupted();
    if (Interrupted)
        ExitCode = ExitInterrupted;
    else if (!Started)
        ExitCode = ExitProbeFailed;

    // What was found is written also after a Ctrl+C. A run that found
    // nothing because it never ran, or was stopped first, leaves an existing
    // output as it was.
    const bool HasResult = Started && (!Interrupted || W.Proxies.FoundCount > 0);
    if (!HasResult) {
        if (!ToStdout)
            CliError(QStringLiteral("scan: nothing was found; %1 is left as it was").arg(O.OutputFile));
    } else if (O.Check && !Interrupted) {
        QByteArray Text;
        const auto Output = [&](const QByteArray &Lines, QString &Why) {
            if (ToStdout)
                return WriteStandardOutput(Lines, &Why);
            Text += Lines;
            return true;
        };
        SetLogSink(nullptr);
        // The tools' forms need every verdict: written once the check ends.
        const bool Whole = IsToolFormat(O.OutputFormat);
        ExitCode = CheckShownProxies(
            W.Proxies, W.History, O.Judge, O.CheckTypes, O.Concurrency, O.CheckTimeout, O.Format,
            Whole ? TListFormat::Text : O.OutputFormat, O.SettingsFile, O.GeoIPFile, O.AsnFile,
            Whole ? std::function<bool(const QByteArray &, QString &)>(
                        [](const QByteArray &, QString &) { return true; })
                  : std::function<bool(const QByteArray &, QString &)>(Output));
        if (Whole && (ExitCode == ExitDone || ExitCode == ExitInterrupted)) {
            std::vector<TProxyData *> Shown;
            for (TProxyData *P : W.Proxies.Proxies())
                if (P->Shown())
                    Shown.push_back(P);
            QString Why;
            if (!Output(ExportRows(O.OutputFormat, Shown, W.Proxies, O.PacDirect), Why)) {
                CliError(QStringLiteral("scan: ") + Why);
                ExitCode = ExitBadInput;
            }
        }
        if (ToStdout && ExitCode != ExitBadInput && !FinishStandardOutput(&Error)) {
            CliError(QStringLiteral("scan: ") + Error);
            ExitCode = ExitBadInput;
        }
        // A check that could not run leaves an earlier output file alone; one
        // that was stopped writes what it checked.
        if ((ExitCode == ExitDone || ExitCode == ExitInterrupted) && !ToStdout &&
            !WriteFile(
                O.OutputFile, [&](QIODevice &Out) { return WriteAll(Out, Text); }, &Error)) {
            CliError(Error);
            ExitCode = ExitBadInput;
        }
    } else {
        const std::optional<TLineTemplate> Template =
            O.Format.isEmpty()
                ? std::nullopt
                : std::optional<TLineTemplate>(
                      std::in_place, O.Format,
                      QStringList{QStringLiteral("host"), QStringLiteral("port"),
                                  QStringLiteral("country"), QStringLiteral("asn"),
                                  QStringLiteral("org"), QStringLiteral("from")});
        // Lines go out in blocks, so a long list never sits whole in memory.
        const auto WriteResults = [&](const std::function<bool(const QByteArray &)> &Put) {
            if (O.OutputFormat != TListFormat::Text) {
                std::vector<TProxyData *> Shown;
                for (TProxyData *P : W.Proxies.Proxies())
                    if (P->Shown())
                        Shown.push_back(P);
                return PutRecords(O.OutputFormat, Shown, W.Proxies, Put, O.PacDirect);
            }
            if (!Template)
                // The saved-list lines, with the terminal's line ends.
                return StreamText(
                    W.Proxies.Proxies(), true, "\n",
                    [&Put](QByteArrayView Block) {
                        return Put(QByteArray::fromRawData(Block.data(), Block.size()));
                    },
                    &W.Proxies);
            constexpr qsizetype Block = 1 << 16;
            QByteArray Text;
            for (const TProxyData *P : W.Proxies.Proxies()) {
                if (!P->Shown())
                    continue;
                Text += Template
                            ->Fill([P](QStringView Field) -> QString {
                                if (Field == u"host")
                                    return P->Host();
                                if (Field == u"port")
                                    return QString::number(P->Port());
                                if (Field == u"asn")
                                    return P->Asn();
                                if (Field == u"org")
                                    return P->Organisation();
                                return Field == u"country" ? P->Country() : P->From();
                            })
                            .toUtf8() +
                        '\n';
                if (Text.size() >= Block) {
                    if (!Put(Text))
                        return false;
                    Text.clear();
                }
            }
            return Put(Text);
        };
        if (ToStdout) {
            if (!WriteResults(
                    [&](const QByteArray &Text) { return WriteStandardOutput(Text, &Error); }) ||
                !FinishStandardOutput(&Error)) {
                CliError(QStringLiteral("scan: ") + Error);
                ExitCode = ExitBadInput;
            }
        } else if (!WriteFile(
                       O.OutputFile,
                       [&](QIODevice &Out) {
                           return WriteResults(
                               [&Out](const QByteArray &Text) { return WriteAll(Out, Text); });
                       },
                       &Error)) {
            CliError(Error);
            ExitCode = ExitBadInput;
        }
    }

    // The list is out: a reader of the pipe goes on while the history
    // still writes what it has, and a failure it met is told while the log
    // still reaches standard error.
    if (ToStdout)
        ReleaseStandardOutput();
    SetLogSink([](const QString &Line) { WriteLine(Line); });
    Core->History.Flush();
    SetLogSink(nullptr);
    Core.reset();
    return ExitCode;
}

const TCliRegistration Registration("scan", Usage, RunScan);

} // namespace
