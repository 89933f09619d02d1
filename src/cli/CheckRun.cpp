#include "cli/CheckRun.h"

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Template.h"
#include "platform/AppDir.h"
#include "core/proxies/uProxies.h"
#include "core/filters/GeoIP.h"
#include "core/settings/uSettings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

void WriteError(const QString &Text)
{
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
    std::fflush(stderr);
}

// The text of one --format field for a verdict; empty for a field it does not know.
QString VerdictField(QStringView Key, const TCheckTarget &Target, const TCheckVerdict &Verdict,
                     TGeoIP *GeoIP)
{
    const bool Works = Verdict.Works();
    const QString None = QStringLiteral("-");
    if (Key == u"host")
        return QString::fromLatin1(Target.Host);
    if (Key == u"port")
        return QString::number(Target.Port);
    if (Key == u"status")
        return Works ? QStringLiteral("ok") : CheckFailureText(Verdict.Failure);
    if (Key == u"type")
        return Works ? CheckTypesText(Verdict.Types) : None;
    if (Key == u"latency")
        return Works ? QString::number(Verdict.LatencyMs) : None;
    if (Key == u"anonymity")
        return Works ? AnonymityText(Verdict.Anonymity) : None;
    if (Key == u"exit")
        return Works && Verdict.Exit ? ExitAddressText(Verdict.Exit) : None;
    if (Key == u"country") {
        if (!Works || !Verdict.Exit || !GeoIP)
            return None;
        TGeoIPCountry Country;
        return GeoIP->GetCountryByNumber(Verdict.Exit, Country) == 0 ? Country.Code
                                                                     : QStringLiteral("--");
    }
    return QString();
}

} // namespace

QStringList CheckFields()
{
    return {QStringLiteral("host"), QStringLiteral("port"),    QStringLiteral("status"),
            QStringLiteral("type"), QStringLiteral("latency"), QStringLiteral("anonymity"),
            QStringLiteral("exit"), QStringLiteral("country")};
}

bool OpenCheckGeoIP(const QString &FileName, std::unique_ptr<TGeoIP> &GeoIP, QString *Error)
{
    const QString Path = FileName.isEmpty() ? TGeoIP::FindFile(AppDir()) : FileName;
    if (Path.isEmpty())
        return true;
    GeoIP = TGeoIP::Create(Path, Error);
    return GeoIP != nullptr;
}

QString CheckJudgeUrl(const QString &Given, const QString &SettingsFile)
{
    if (!Given.isEmpty())
        return Given;
    const QString Name = SettingsFile.isEmpty() ? DefaultSettingsFileName() : SettingsFile;
    if (QFileInfo::exists(Name)) {
        QString Error;
        const TSettings Read(Name, &Error);
        if (Error.isEmpty())
            return Read.CheckJudge;
        CliError(Error);
    }
    return QString(SettingDefaults::CheckJudge);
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
        Run.Format.isEmpty() ? (Run.GeoIP ? QStringLiteral("{host}:{port} {type} {latency}ms "
                                                           "{anonymity} {exit} {country}")
                                          : QStringLiteral("{host}:{port} {type} {latency}ms "
                                                           "{anonymity} {exit}"))
                             : Run.Format,
        Fields);
    const TLineTemplate FailedFormat(
        Run.Format.isEmpty() ? QStringLiteral("{host}:{port} failed: {status}") : Run.Format,
        Fields);
    const auto Line = [&](const TCheckResult &R) {
        const TLineTemplate &Format = R.Verdict.Works() ? WorkingFormat : FailedFormat;
        return Format.Fill([&](QStringView Field) {
            return Run.OwnFields.contains(Field)
                       ? Run.OwnValue(R.Index, Field)
                       : VerdictField(Field, Targets[R.Index], R.Verdict, Run.GeoIP);
        });
    };

    Checker.OnOwnAddress = [&](quint32 Own) {
        if (Drawn && Terminal)
            WriteError(QStringLiteral("\r\x1b[K"));
        WriteError(
            QStringLiteral("The judge sees this computer as %1\n").arg(ExitAddressText(Own)));
        Progress(false);
    };
    // Lines that cannot be written end the run: there is nothing to check for.
    bool OutputFailed = false;
    QString OutputFailure;
    Checker.OnResults = [&](std::vector<TCheckResult> &Results) {
        QByteArray Text;
        for (const TCheckResult &R : Results) {
            ++Done;
            if (R.Verdict.Works())
                ++Working;
            if (Run.OnResult)
                Run.OnResult(R);
            if (!R.Verdict.Works() && !Run.All)
                continue;
            Text += Line(R).toUtf8() + '\n';
        }
        if (Drawn && Terminal)
            WriteError(QStringLiteral("\r\x1b[K"));
        if (!Text.isEmpty() && Run.Output && !OutputFailed && !Run.Output(Text, OutputFailure)) {
            OutputFailed = true;
            Checker.Stop();
            return;
        }
        Progress(false);
    };
    QEventLoop Loop;
    QString Failure;
    Checker.OnFinished = [&](const QString &Why) {
        Failure = Why;
        Loop.quit();
    };

    const TInterruptGuard Guard([&Checker] { Checker.Stop(); });
    Progress(false);
    Loop.exec();

    if (Terminal && Drawn)
        WriteError(QStringLiteral("\n"));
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

int CheckShownProxies(TProxies &Proxies, const QString &Judge, const QString &Types,
                      int Concurrency, int TimeoutSeconds, const QString &Format,
                      const QString &SettingsFile, const QString &GeoIPFile,
                      const std::function<bool(const QByteArray &Lines, QString &Error)> &Output)
{
    TCheckRun Run;
    Run.Options.JudgeUrl = CheckJudgeUrl(Judge, SettingsFile);
    if (!Types.isEmpty() && !ParseCheckTypes(Types, Run.Options.Types)) {
        CliError(QStringLiteral("scan: --types takes http, https, socks4 and socks5, not \"%1\"")
                     .arg(Types));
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
    std::unique_ptr<TGeoIP> GeoIP;
    QString Error;
    if (!OpenCheckGeoIP(GeoIPFile, GeoIP, &Error)) {
        CliError(QStringLiteral("scan: ") + Error);
        return 1;
    }
    Run.GeoIP = GeoIP.get();
    Run.Output = Output;

    std::vector<TProxyData *> Shown;
    std::vector<TCheckTarget> Targets;
    for (TProxyData *P : Proxies.Proxies())
        if (P->Shown()) {
            Shown.push_back(P);
            Targets.push_back({P->HostView().toString().toLatin1(), P->Port()});
        }
    Run.OnResult = [&](const TCheckResult &R) { Proxies.SetVerdict(Shown[R.Index], R.Verdict); };
    Run.OwnFields = {QStringLiteral("from")};
    Run.OwnValue = [&Shown](qsizetype Index, QStringView) { return Shown[Index]->From(); };
    return RunCheckCommand(Targets, Run);
}
