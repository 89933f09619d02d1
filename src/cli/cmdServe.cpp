#include "cli/CheckRun.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "core/history/uHistory.h"
#include "core/serve/uServe.h"
#include "core/settings/uSettings.h"
#include "platform/AppDir.h"
#include "platform/Files.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

const char *const Usage =
    "serve [FILE|-] [--listen ADDR:PORT] [--socks ADDR:PORT] "
    "[--strategy round-robin|random|fastest|sticky-host|every] [--rotate-every N] "
    "[--auth USER:PASS] [--tries N] [--max-fails N] [--recheck MINUTES] [--judge URL] "
    "[--settings FILE]";

bool WholeNumber(const QCommandLineParser &Parser, const QString &Name, int Min, int &Value)
{
    if (!Parser.isSet(Name))
        return true;
    bool Ok = false;
    const int N = Parser.value(Name).toInt(&Ok);
    if (!Ok || N < Min) {
        CliError(QStringLiteral("serve: --%1 needs a whole number of at least %2, not \"%3\"")
                     .arg(Name)
                     .arg(Min)
                     .arg(Parser.value(Name)));
        return false;
    }
    Value = N;
    return true;
}

// check's lines: the working proxies with their protocols.
bool ReadUpstreams(const QString &Name, std::vector<TUpstream> &Upstreams)
{
    QSet<QByteArray> Seen;
    qint64 Skipped = 0;
    const bool Read = ReadListLines(QStringLiteral("serve"), Name, [&](const QByteArray &Line) {
        TUpstream U;
        if (!ParseUpstreamLine(Line, U)) {
            ++Skipped;
            return;
        }
        const QByteArray Key = U.Address() + ' ' + U.User + ':' + U.Password;
        if (!Seen.contains(Key)) {
            Seen.insert(Key);
            Upstreams.push_back(std::move(U));
        }
    });
    if (!Read)
        return false;
    if (Skipped > 0)
        CliError(QStringLiteral("serve: %1 lines of %2 are no working proxy of check's output; "
                                "skipped")
                     .arg(Skipped)
                     .arg(ListName(Name)));
    return true;
}

// The proxies that worked within the history's kept period.
bool HistoryUpstreams(const QString &SettingsFile, std::vector<TUpstream> &Upstreams)
{
    const QString SettingsName = SettingsFile.isEmpty() ? DefaultSettingsFileName() : SettingsFile;
    qint32 KeptDays = SettingDefaults::HistoryKeptDays;
    QString Error;
    if (QFileInfo::exists(SettingsName)) {
        const TSettings Read(SettingsName, &Error, nullptr, false);
        if (!Error.isEmpty())
            CliError(Error);
        else
            KeptDays = Read.HistoryKeptDays;
    }
    THistory History(THistory::FileNameBeside(SettingsName));
    if (!QFileInfo::exists(History.FileName())) {
        CliError(QStringLiteral("serve: %1 does not exist yet: give the output of check as FILE")
                     .arg(History.FileName()));
        return false;
    }
    const qint64 Since =
        KeptDays > 0 ? QDateTime::currentMSecsSinceEpoch() - qint64(KeptDays) * 24 * 3600 * 1000
                     : 0;
    std::vector<THistoryProxy> Proxies;
    if (!History.Proxies(hqWorkedSince, Since, Proxies, &Error)) {
        CliError(QStringLiteral("serve: ") + Error);
        return false;
    }
    for (const THistoryProxy &P : Proxies) {
        if (!P.Verdict.Works())
            continue;
        TUpstream U;
        U.Host = P.Host;
        U.Port = P.Port;
        U.Types = P.Verdict.Types;
        U.LatencyMs = P.Verdict.LatencyMs;
        Upstreams.push_back(std::move(U));
    }
    return true;
}

int RunServe(const QStringList &Args)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Serves the working proxies as one local proxy that rotates over them: an HTTP proxy "
        "(plain requests and CONNECT tunnels, passed through untouched) and, when asked, a "
        "SOCKS5 endpoint. The unit of rotation: a plain HTTP request can take a new exit each "
        "time, even on a kept-alive client connection; a tunnel (CONNECT or SOCKS) keeps its "
        "exit for its life."));
    Parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("The output of check (lines \"host:port TYPES ...\"); - reads standard "
                       "input; none: the proxies that worked within the history's kept period."),
        QStringLiteral("[FILE|-]"));
    const QList<QCommandLineOption> Options = {
        {QStringLiteral("listen"),
         QStringLiteral("Address of the HTTP proxy (default: 127.0.0.1:8899)."),
         QStringLiteral("ADDR:PORT")},
        {QStringLiteral("socks"),
         QStringLiteral("Address of a SOCKS5 endpoint as well (default: none)."),
         QStringLiteral("ADDR:PORT")},
        {QStringLiteral("strategy"),
         QStringLiteral("How the exit is chosen for each request or tunnel: round-robin "
                        "(default), random, fastest (by the latency seen in use), sticky-host "
                        "(a target host keeps its exit while it works), every (a new exit "
                        "every N requests and tunnels, see --rotate-every)."),
         QStringLiteral("NAME")},
        {QStringLiteral("rotate-every"),
         QStringLiteral("Requests and tunnels per exit; implies --strategy every when no "
                        "strategy is given."),
         QStringLiteral("N")},
        {QStringLiteral("auth"),
         QStringLiteral("Credentials the clients must give (HTTP Basic and SOCKS5 user and "
                        "password); needed to listen beyond loopback."),
         QStringLiteral("USER:PASS")},
        {QStringLiteral("tries"),
         QStringLiteral("Proxies tried for one request before the client gets an error "
                        "(default: 3)."),
         QStringLiteral("N")},
        {QStringLiteral("max-fails"),
         QStringLiteral("Failures in a row that take a proxy out of the rotation (default: 3)."),
         QStringLiteral("N")},
        {QStringLiteral("recheck"),
         QStringLiteral("Minutes between background checks of the pool: the proxies that work "
                        "again come back into the rotation, the dead leave (default: none)."),
         QStringLiteral("MINUTES")},
        {QStringLiteral("judge"),
         QStringLiteral("The judge of the background checks (default: the settings')."),
         QStringLiteral("URL")},
        {QStringLiteral("settings"),
         QStringLiteral("Settings file for the history and the checks' defaults."),
         QStringLiteral("FILE")},
    };
    if (const int Code =
            ParseCommandLine(Parser, Options, QStringLiteral("serve"), QLatin1String(Usage), Args);
        Code >= 0)
        return Code;
    const QStringList Files = Parser.positionalArguments();
    if (Files.size() > 1) {
        CliError(QStringLiteral("serve: one list at a time, got %1").arg(Files.join(u' ')));
        return ExitBadInput;
    }
    TServeOptions Serve;
    if (Parser.isSet(QStringLiteral("listen")))
        Serve.HttpListen = Parser.value(QStringLiteral("listen"));
    Serve.SocksListen = Parser.value(QStringLiteral("socks"));
    if (Parser.isSet(QStringLiteral("strategy"))) {
        const QString Name = Parser.value(QStringLiteral("strategy"));
        if (!ParseServeStrategy(Name, Serve.Strategy)) {
            CliError(QStringLiteral("serve: --strategy takes round-robin, random, fastest, "
                                    "sticky-host or every, not \"%1\"")
                         .arg(Name));
            return ExitBadInput;
        }
    } else if (Parser.isSet(QStringLiteral("rotate-every"))) {
        Serve.Strategy = TServeStrategy::EveryN;
    }
    int Recheck = 0;
    if (!WholeNumber(Parser, QStringLiteral("rotate-every"), 1, Serve.RotateEvery) ||
        !WholeNumber(Parser, QStringLiteral("tries"), 1, Serve.Tries) ||
        !WholeNumber(Parser, QStringLiteral("max-fails"), 1, Serve.MaxFails) ||
        !WholeNumber(Parser, QStringLiteral("recheck"), 0, Recheck))
        return ExitBadInput;
    if (Parser.isSet(QStringLiteral("rotate-every")) && Serve.Strategy != TServeStrategy::EveryN) {
        CliError(QStringLiteral("serve: --rotate-every goes with --strategy every"));
        return ExitBadInput;
    }
    if (Parser.isSet(QStringLiteral("auth"))) {
        const QByteArray Auth = Parser.value(QStringLiteral("auth")).toUtf8();
        const qsizetype Colon = Auth.indexOf(':');
        if (Colon <= 0) {
            CliError(QStringLiteral("serve: --auth needs USER:PASS"));
            return ExitBadInput;
        }
        Serve.User = Auth.first(Colon);
        Serve.Password = Auth.sliced(Colon + 1);
    }
    if (Parser.isSet(QStringLiteral("judge")) && Recheck == 0) {
        CliError(QStringLiteral("serve: --judge goes with --recheck"));
        return ExitBadInput;
    }

    InitAppDir();
    std::vector<TUpstream> Upstreams;
    if (Files.isEmpty() ? !HistoryUpstreams(Parser.value(QStringLiteral("settings")), Upstreams)
                        : !ReadUpstreams(Files.first(), Upstreams))
        return ExitBadInput;

    // The pool's use goes into an existing history, so "last worked" tells
    // of real use too; serving a file makes none.
    const QString SettingsName = Parser.value(QStringLiteral("settings")).isEmpty()
                                     ? DefaultSettingsFileName()
                                     : Parser.value(QStringLiteral("settings"));
    std::unique_ptr<THistory> History;
    if (QFileInfo::exists(THistory::FileNameBeside(SettingsName)))
        History = std::make_unique<THistory>(THistory::FileNameBeside(SettingsName));
    TServe Server;
    Server.History = History.get();
    Server.AddUpstreams(Upstreams);
    if (Recheck > 0) {
        TCheckOptions Check;
        CheckAgainst(Parser.values(QStringLiteral("judge")), QString(), QString(),
                     Parser.value(QStringLiteral("settings")), Check);
        Server.SetRecheck(Recheck * 60 * 1000, Check);
        QObject::connect(&Server, &TServe::RecheckFinished, &Server,
                         [&Server](int Working, int Checked, const QString &Failure) {
                             if (!Failure.isEmpty())
                                 CliError(QStringLiteral("serve: re-check: ") + Failure);
                             else
                                 std::printf("re-check: %d of %d work; pool %d\n", Working, Checked,
                                             Server.Stats().Size);
                             std::fflush(stdout);
                         });
    }
    QString Error;
    if (!Server.Start(Serve, &Error)) {
        CliError(QStringLiteral("serve: ") + Error);
        return ExitBadInput;
    }
    QString Line = QStringLiteral("serving %1 proxies").arg(Upstreams.size());
    if (!Server.HttpAddress().isEmpty())
        Line += QStringLiteral(", HTTP on %1").arg(Server.HttpAddress());
    if (!Server.SocksAddress().isEmpty())
        Line += QStringLiteral(", SOCKS5 on %1").arg(Server.SocksAddress());
    std::printf("%s (%s)\n", qPrintable(Line), qPrintable(ServeStrategyName(Serve.Strategy)));
    std::fflush(stdout);

    QTimer Minute;
    Minute.setInterval(60 * 1000);
    QObject::connect(&Minute, &QTimer::timeout, &Server, [&Server] {
        const TServePool::TStats S = Server.Stats();
        std::printf("requests %lld, failovers %lld, pool %d\n", qint64(S.Requests),
                    qint64(S.Failovers), S.Size);
        std::fflush(stdout);
    });
    Minute.start();
    QEventLoop Loop;
    const TInterruptGuard Guard([&Loop] { Loop.quit(); });
    Loop.exec();
    Server.Stop();
    if (History)
        History->Flush();
    const TServePool::TStats S = Server.Stats();
    std::printf("stopped: requests %lld, failovers %lld, pool %d\n", qint64(S.Requests),
                qint64(S.Failovers), S.Size);
    std::fflush(stdout);
    return ExitDone;
}

const TCliRegistration Registration("serve", Usage, RunServe);

} // namespace
