#include "cli/CheckRun.h"

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Template.h"
#include "core/CheckWork.h"
#include "core/check/uJudge.h"
#include "core/filters/GeoIP.h"
#include "cli/CountryFile.h"
#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesExport.h"
#include "core/settings/uSettings.h"
#include "platform/AppDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

void WriteError(const QString &Text)
{
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString CheckVerdictField(QStringView Field, const TCheckTarget &Target,
                          const TCheckVerdict &Verdict, TCountryDatabase *GeoIP)
{
    return VerdictField(Field, Target, Verdict, ExitCountryOf(GeoIP, Verdict.Exit));
}

QString CheckLineFormat(bool Works, bool Countries)
{
    if (!Works)
        return QStringLiteral("{proxy} failed: {reasons}");
    return Countries ? QStringLiteral("{proxy} {type} {latency}ms {anonymity} {exit} {country}")
                     : QStringLiteral("{proxy} {type} {latency}ms {anonymity} {exit}");
}

bool OpenCheckGeoIP(const QString &FileName, const QString &SettingsFile,
                    std::unique_ptr<TCountryDatabase> &GeoIP, QString *Error)
{
    GeoIP = OpenCommandCountryDatabase(FileName, SettingsFile, Error);
    return GeoIP || FileName.isEmpty();
}

bool OpenCheckNetworks(const QString &FileName, const QString &SettingsFile,
                       std::unique_ptr<TAsnDatabase> &Networks, QString *Error)
{
    Networks = OpenCommandAsnDatabase(FileName, SettingsFile, Error);
    return Networks || FileName.isEmpty();
}

void CheckAgainst(const QStringList &Judges, const QString &Target, const QString &Expect,
                  const QString &SettingsFile, TCheckOptions &Options)
{
    for (const QString &J : Judges)
        Options.Judges += SplitJudges(J);
    Options.TargetUrl = Target;
    Options.Expect = Expect.toUtf8();
    QString SetJudges = QString(SettingDefaults::CheckJudge);
    const QString Name = SettingsFile.isEmpty() ? DefaultSettingsFileName() : SettingsFile;
    if (QFileInfo::exists(Name)) {
        QString Error;
        const TSettings Read(Name, &Error);
        if (Error.isEmpty()) {
            const TCheckOptions Set = TCheckWork::OptionsOf(Read);
            Options.Types = Set.Types;
            Options.Concurrency = Set.Concurrency;
            Options.TimeoutMs = Set.TimeoutMs;
            Options.ConnectTimeoutMs = Set.ConnectTimeoutMs;
            SetJudges = Read.CheckJudge;
            if (Options.TargetUrl.isEmpty()) {
                Options.TargetUrl = Read.CheckTarget;
                Options.Expect = Read.CheckExpect.toUtf8();
            }
        } else {
            CliError(Error);
        }
    }
    if (Options.Judges.isEmpty())
        Options.Judges = TCheckWork::JudgesBeside(SetJudges, Options.TargetUrl);
}

int RunCheckCommand(const std::vector<TCheckTarget> &Targets, TCheckRun &Run)
{
    TChecker Checker;
    QString Error;
    if (!Checker.Start(Targets, Run.Options, &Error)) {
        CliError(Error);
        return 1;
    }
    if (!Checker.LimitNotice().isEmpty())
        CliError(Checker.LimitNotice());

    const bool Terminal = isatty(fileno(stderr));
    const qsizetype Total = qsizetype(Targets.size());
    qsizetype Done = 0;
    qsizetype Working = 0;
    bool Drawn = false;
    QElapsedTimer Since;
    Since.start();
    qint64 LastLine = -1000;
    const auto Progress = [&](bool Final) {
        if (Terminal) {
            WriteError(QStringLiteral("\r%1 %2/%3 checked, %4 working\x1b[K")
                           .arg(ProgressBar(Done, Total))
                           .arg(Done)
                           .arg(Total)
                           .arg(Working));
            Drawn = true;
        } else if (Final || Since.elapsed() - LastLine >= 1000) {
            LastLine = Since.elapsed();
            WriteError(
                QStringLiteral("%1/%2 checked, %3 working\n").arg(Done).arg(Total).arg(Working));
        }
    };

    // Read once: a template is filled for every line.
    const QStringList Fields = CheckFields() + Run.OwnFields;
    const TLineTemplate WorkingFormat(
        Run.Format.isEmpty() ? CheckLineFormat(true, Run.GeoIP) : Run.Format, Fields);
    const TLineTemplate FailedFormat(
        Run.Format.isEmpty() ? CheckLineFormat(false, false) : Run.Format, Fields);
    const bool Records = Run.OutputFormat != TListFormat::Text;
    TRecordWriter Writer(Run.OutputFormat,
                         Run.RecordFields.isEmpty() ? ExportFields(false) : Run.RecordFields);
    const QStringList RecordFields =
        Run.RecordFields.isEmpty() ? ExportFields(false) : Run.RecordFields;
    const auto Record = [&](const TCheckResult &R) {
        if (Run.RecordValues)
            return Writer.Record(Run.RecordValues(R));
        QStringList Values;
        const QString Country = ExitCountryOf(Run.GeoIP, R.Verdict.Exit);
        TAsnInfo Info;
        const TAsnInfo *Network = ExitNetworkOf(Run.Networks, R.Verdict.Exit, Info);
        for (const QString &Field : RecordFields) {
            const QString Text = VerdictField(Field, Targets[R.Index], R.Verdict, Country, Network);
            Values.append(Text == u"-" ? QString() : Text);
        }
        return Writer.Record(Values);
    };
    bool BegunOutput = false;
    const auto Line = [&](const TCheckResult &R) {
        const TLineTemplate &Format = R.Verdict.Works() ? WorkingFormat : FailedFormat;
        TAsnInfo Info;
        const TAsnInfo *Network = ExitNetworkOf(Run.Networks, R.Verdict.Exit, Info);
        return Format.Fill([&](QStringView Field) {
            return Run.OwnFields.contains(Field)
                       ? Run.OwnValue(R.Index, Field)
                       : VerdictField(Field, Targets[R.Index], R.Verdict,
                                      ExitCountryOf(Run.GeoIP, R.Verdict.Exit), Network);
        });
    };

    // The judges' lines come first, then the progress.
    bool Begun = Run.Options.Judges.isEmpty();
    const bool SeveralJudges = Run.Options.Judges.size() > 1;
    QObject::connect(
        &Checker, &TChecker::JudgeReady, &Checker, [&](const QString &Judge, quint32 Own) {
            if (Drawn && Terminal)
                WriteError(QStringLiteral("\r\x1b[K"));
            const QString Seen = Own ? ExitAddressText(Own) : QStringLiteral("an IPv6 address");
            WriteError(SeveralJudges
                           ? QStringLiteral("The judge %1 sees this computer as %2\n")
                                 .arg(PrintableText(Judge), Seen)
                           : QStringLiteral("The judge sees this computer as %1\n").arg(Seen));
            Begun = true;
        });
    QObject::connect(&Checker, &TChecker::Notice, &Checker, [&](const QString &Text) {
        if (Drawn && Terminal)
            WriteError(QStringLiteral("\r\x1b[K"));
        CliError(QStringLiteral("check: ") + PrintableText(Text));
        if (Begun)
            Progress(false);
    });
    // Lines that cannot be written end the run: there is nothing to check for.
    bool OutputFailed = false;
    QString OutputFailure;
    QObject::connect(
        &Checker, &TChecker::ResultsReady, &Checker, [&](const std::vector<TCheckResult> &Results) {
            emit Run.ResultsReady(Results);
            QByteArray Text;
            for (const TCheckResult &R : Results) {
                ++Done;
                if (R.Verdict.Works())
                    ++Working;
                if (!R.Verdict.Works() && !Run.All)
                    continue;
                if (!Records)
                    Text += Line(R).toUtf8() + '\n';
                else
                    Text += (std::exchange(BegunOutput, true) ? QByteArray() : Writer.Begin()) +
                            Record(R);
            }
            if (Drawn && Terminal)
                WriteError(QStringLiteral("\r\x1b[K"));
            if (!Text.isEmpty() && Run.Output && !OutputFailed &&
                !Run.Output(Text, OutputFailure)) {
                OutputFailed = true;
                Checker.Stop();
                return;
            }
            Begun = true;
            Progress(false);
        });
    QEventLoop Loop;
    QString Failure;
    QObject::connect(&Checker, &TChecker::Finished, &Loop, [&](const QString &Why) {
        Failure = Why;
        Loop.quit();
    });

    const TInterruptGuard Guard([&Checker] { Checker.Stop(); });
    if (Begun)
        Progress(false);
    Loop.exec();

    if (Terminal && Drawn)
        WriteError(QStringLiteral("\n"));
    // A list of records is whole even when the checks ended early.
    if (Records && !OutputFailed && Run.Output) {
        const QByteArray Tail = (BegunOutput ? QByteArray() : Writer.Begin()) + Writer.End();
        if (!Tail.isEmpty() && !Run.Output(Tail, OutputFailure))
            OutputFailed = true;
    }
    if (OutputFailed) {
        CliError(QStringLiteral("check: ") + OutputFailure);
        return 1;
    }
    if (!Failure.isEmpty()) {
        CliError(QStringLiteral("check: ") + Failure);
        return 3;
    }
    if (!Terminal)
        Progress(true);
    if (Guard.Interrupted()) {
        CliError(
            QStringLiteral("check: stopped; %1 of %2 proxies were checked").arg(Done).arg(Total));
        return ExitInterrupted;
    }
    // An end without every verdict and without a reason is still no success.
    if (Done < Total) {
        CliError(
            QStringLiteral("check: the checks ended after %1 of %2 proxies").arg(Done).arg(Total));
        return 3;
    }
    return ExitDone;
}

int CheckShownProxies(TProxies &Proxies, THistory *History, const QString &Judge,
                      const QString &Types, int Concurrency, int TimeoutSeconds,
                      const QString &Format, TListFormat OutputFormat, const QString &SettingsFile,
                      const QString &GeoIPFile, const QString &AsnFile,
                      const std::function<bool(const QByteArray &Lines, QString &Error)> &Output)
{
    TCheckRun Run;
    CheckAgainst(Judge.isEmpty() ? QStringList() : QStringList{Judge}, QString(), QString(),
                 SettingsFile, Run.Options);
    QString Bad;
    if (!Types.isEmpty() && !ParseCheckTypes(Types, Run.Options.Types, &Bad)) {
        CliError(Bad.isEmpty()
                     ? QStringLiteral("scan: --types needs at least one protocol")
                     : QStringLiteral("scan: --types takes http, https, socks4 and socks5, "
                                      "not \"%1\"")
                           .arg(Bad));
        return 1;
    }
    if (Concurrency > 0)
        Run.Options.Concurrency = Concurrency;
    if (TimeoutSeconds > 0) {
        Run.Options.TimeoutMs = int(std::min(TimeoutSeconds, 3600)) * 1000;
        Run.Options.ConnectTimeoutMs =
            std::min(Run.Options.ConnectTimeoutMs, Run.Options.TimeoutMs);
    }
    Run.Format = Format;
    std::unique_ptr<TCountryDatabase> GeoIP;
    QString Error;
    if (!OpenCheckGeoIP(GeoIPFile, SettingsFile, GeoIP, &Error)) {
        CliError(QStringLiteral("scan: ") + Error);
        return 1;
    }
    Run.GeoIP = GeoIP.get();
    std::unique_ptr<TAsnDatabase> Networks;
    if (!OpenCheckNetworks(AsnFile, SettingsFile, Networks, &Error)) {
        CliError(QStringLiteral("scan: ") + Error);
        return 1;
    }
    Run.Networks = Networks.get();
    Run.Output = Output;

    std::vector<TProxyData *> Shown;
    std::vector<TCheckTarget> Targets;
    for (TProxyData *P : Proxies.Proxies())
        if (P->Shown()) {
            Shown.push_back(P);
            TCheckTarget T;
            T.Host = P->HostView().toString().toLatin1();
            T.Port = P->Port();
            Targets.push_back(std::move(T));
        }
    QObject::connect(&Run, &TCheckRun::ResultsReady, &Run,
                     [&](const std::vector<TCheckResult> &Results) {
                         KeepVerdicts(Proxies, History, Run.GeoIP, Run.Networks, Shown, Results);
                     });
    // Records as the window saves them: the store's fields beside the check's.
    Run.OutputFormat = OutputFormat;
    Run.RecordFields = ExportFields(true);
    Run.RecordValues = [&](const TCheckResult &R) { return ExportValues(Shown[R.Index], Proxies); };
    Run.OwnFields = {QStringLiteral("from")};
    Run.OwnValue = [&Shown](qsizetype Index, QStringView) { return Shown[Index]->From(); };
    return RunCheckCommand(Targets, Run);
}
