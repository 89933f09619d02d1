#include "cli/CheckRun.h"

#include "cli/Commands.h"
#include "cli/Interrupt.h"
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

} // namespace

QString FormatVerdict(const QString &Format, const TCheckTarget &Target,
                      const TCheckVerdict &Verdict, TGeoIP *GeoIP)
{
    const bool Works = Verdict.Works();
    const QString None = QStringLiteral("-");
    const auto Value = [&](QStringView Key, bool &Known) -> QString {
        Known = true;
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
        Known = false;
        return QString();
    };
    QString Line;
    for (qsizetype I = 0; I < Format.size();) {
        if (Format[I] == u'{') {
            const qsizetype Close = Format.indexOf(u'}', I);
            if (Close > I) {
                bool Known = false;
                const QString Text = Value(QStringView(Format).mid(I + 1, Close - I - 1), Known);
                if (Known) {
                    // Hosts come from lists and pages.
                    Line += PrintableText(Text);
                    I = Close + 1;
                    continue;
                }
            }
        }
        Line += Format[I++];
    }
    return Line;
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

    const QString WorkingFormat =
        Run.Format.isEmpty() ? (Run.GeoIP ? QStringLiteral("{host}:{port} {type} {latency}ms "
                                                           "{anonymity} {exit} {country}")
                                          : QStringLiteral("{host}:{port} {type} {latency}ms "
                                                           "{anonymity} {exit}"))
                             : Run.Format;
    const QString FailedFormat =
        Run.Format.isEmpty() ? QStringLiteral("{host}:{port} failed: {status}") : Run.Format;

    Checker.OnOwnAddress = [&](quint32 Own) {
        if (Drawn && Terminal)
            WriteError(QStringLiteral("\r\x1b[K"));
        WriteError(
            QStringLiteral("The judge sees this computer as %1\n").arg(ExitAddressText(Own)));
        Progress(false);
    };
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
            Text += FormatVerdict(R.Verdict.Works() ? WorkingFormat : FailedFormat,
                                  Targets[R.Index], R.Verdict, Run.GeoIP)
                        .toUtf8() +
                    '\n';
        }
        if (Drawn && Terminal)
            WriteError(QStringLiteral("\r\x1b[K"));
        if (!Text.isEmpty() && Run.Output)
            Run.Output(Text);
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
                      const std::function<void(const QByteArray &Line)> &Output)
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
    return RunCheckCommand(Targets, Run);
}
