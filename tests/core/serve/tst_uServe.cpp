// The rotating local proxy: its rotation on its own, then the real server
// with real clients (curl) over the loopback farm and real proxies, whose
// judge tells through which upstream each request came.

#include "core/AppCore.h"
#include "core/serve/uServe.h"

#include "platform/Log.h"

#include "fixtures/CliRun.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/RealProxies.h"
#include "fixtures/TinyProxy.h"
#include "fixtures/helper_Proxies.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TUpstream Make(const QByteArray &Line)
{
    TUpstream U;
    if (!ParseUpstreamLine(Line, U))
        qFatal("not a check line: %s", Line.constData());
    return U;
}

std::vector<TUpstream> Numbered(int Count, const QByteArray &Types)
{
    std::vector<TUpstream> Out;
    for (int I = 0; I < Count; ++I)
        Out.push_back(Make("10.0.0." + QByteArray::number(I + 1) + ":80 " + Types));
    return Out;
}

// The picks of Count plain requests for Host, as pool positions.
QList<int> Picks(TServePool &Pool, int Count, const QByteArray &Host = "example.org")
{
    QList<int> Out;
    TUpstreamMode Mode;
    for (int I = 0; I < Count; ++I)
        Out.append(Pool.Pick(TServeNeed::Plain, Host, {}, Mode));
    return Out;
}

QProcessEnvironment CurlEnvironment()
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const QString &Name : {u"http_proxy"_s, u"https_proxy"_s, u"all_proxy"_s, u"no_proxy"_s,
                                u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s, u"ALL_PROXY"_s, u"NO_PROXY"_s})
        Env.remove(Name);
    return Env;
}

// curl through the server; its output, and the exit the judge saw in Exit.
TCliRun Curl(const QStringList &Args, QByteArray *Exit = nullptr)
{
    TCliRun Run =
        RunProgram(u"/usr/bin/curl"_s,
                   QStringList{u"-sS"_s, u"-m"_s, u"15"_s, u"--noproxy"_s, QString()} + Args, {},
                   30000, CurlEnvironment());
    if (Exit) {
        const qsizetype At = Run.Out.indexOf("REMOTE_ADDR = ");
        *Exit = At < 0 ? QByteArray() : Run.Out.mid(At + 14, Run.Out.indexOf('\n', At) - At - 14);
    }
    return Run;
}

TServeOptions LoopbackOptions()
{
    TServeOptions O;
    O.HttpListen = u"127.0.0.1:0"_s;
    O.SocksListen = u"127.0.0.1:0"_s;
    O.ConnectTimeoutMs = 3000;
    return O;
}

} // namespace

class TestServe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString Error;
        QVERIFY2(FFarm.Start(&Error), qPrintable(Error));
    }

    void readsCheckLines_data()
    {
        QTest::addColumn<QByteArray>("Line");
        QTest::addColumn<bool>("Ok");
        QTest::addColumn<QByteArray>("Address");
        QTest::addColumn<QByteArray>("User");
        QTest::addColumn<int>("Types");
        QTest::addColumn<int>("Latency");
        QTest::newRow("check's line")
            << "1.2.3.4:8080 http,https 120ms elite 5.6.7.8"_ba << true << "1.2.3.4:8080"_ba
            << ""_ba << int(ctHttp | ctHttps) << 120;
        QTest::newRow("credentials before")
            << "u:p@h.example:1080 socks5 9ms unknown -"_ba << true << "h.example:1080"_ba
            << "u"_ba << int(ctSocks5) << 9;
        QTest::newRow("credentials after")
            << "1.2.3.4:3128:u:p socks4"_ba << true << "1.2.3.4:3128"_ba
            << "u"_ba << int(ctSocks4) << 0;
        QTest::newRow("IPv6") << "[::1]:8080 https 3ms elite ::1"_ba << true << "::1:8080"_ba
                              << ""_ba << int(ctHttps) << 3;
        QTest::newRow("failed line") << "1.2.3.4:8080 failed: refused"_ba << false << ""_ba
                                     << ""_ba << 0 << 0;
        QTest::newRow("bare proxy") << "1.2.3.4:8080"_ba << false << ""_ba
                                    << ""_ba << 0 << 0;
        QTest::newRow("no port") << "1.2.3.4 http"_ba << false << ""_ba
                                 << ""_ba << 0 << 0;
    }

    void readsCheckLines()
    {
        QFETCH(QByteArray, Line);
        QFETCH(bool, Ok);
        TUpstream U;
        QCOMPARE(ParseUpstreamLine(Line, U), Ok);
        if (!Ok)
            return;
        QFETCH(QByteArray, Address);
        QFETCH(QByteArray, User);
        QFETCH(int, Types);
        QFETCH(int, Latency);
        QCOMPARE(U.Address(), Address);
        QCOMPARE(U.User, User);
        QCOMPARE(int(U.Types), Types);
        QCOMPARE(int(U.LatencyMs), Latency);
    }

    void exitCarriesOnlyWhatItsCheckShowed()
    {
        QCOMPARE(UpstreamModeFor(ctHttp, TServeNeed::Plain), TUpstreamMode::HttpForward);
        QCOMPARE(UpstreamModeFor(ctHttp, TServeNeed::Tunnel), TUpstreamMode::None);
        QCOMPARE(UpstreamModeFor(ctHttps, TServeNeed::Plain), TUpstreamMode::None);
        QCOMPARE(UpstreamModeFor(ctHttps, TServeNeed::Tunnel), TUpstreamMode::HttpConnect);
        QCOMPARE(UpstreamModeFor(ctHttps | ctSocks5, TServeNeed::Plain), TUpstreamMode::Socks5);
        QCOMPARE(UpstreamModeFor(ctSocks4, TServeNeed::Plain), TUpstreamMode::Socks4);
        QCOMPARE(UpstreamModeFor(ctSocks4 | ctSocks5, TServeNeed::Tunnel), TUpstreamMode::Socks5);

        TServePool Pool;
        Pool.Add({Make("10.0.0.1:80 http"), Make("10.0.0.2:80 https")});
        TUpstreamMode Mode;
        for (int I = 0; I < 4; ++I) {
            QCOMPARE(Pool.Pick(TServeNeed::Plain, "h", {}, Mode), 0);
            QCOMPARE(Pool.Pick(TServeNeed::Tunnel, "h", {}, Mode), 1);
        }
        QCOMPARE(Pool.Pick(TServeNeed::Tunnel, "h", {1}, Mode), -1);
    }

    void strategies()
    {
        TServePool Pool;
        Pool.Add(Numbered(4, "http"));

        // Round robin: each exit in turn.
        QCOMPARE(Picks(Pool, 8), (QList<int>{0, 1, 2, 3, 0, 1, 2, 3}));

        // Random: every exit, none far from its share.
        Pool.Configure(TServeStrategy::Random, 1, 3);
        QMap<int, int> Counts;
        for (int I : Picks(Pool, 4000))
            ++Counts[I];
        QCOMPARE(Counts.size(), 4);
        for (int N : std::as_const(Counts))
            QVERIFY2(N > 800 && N < 1200, qPrintable(QString::number(N)));

        // Fastest: by the latency seen in use, as it changes.
        Pool.Configure(TServeStrategy::Fastest, 1, 3);
        for (int I = 0; I < 4; ++I)
            Pool.Succeeded(I, 100 + I * 10);
        QCOMPARE(Picks(Pool, 3), (QList<int>{0, 0, 0}));
        for (int I = 0; I < 8; ++I)
            Pool.Succeeded(0, 400);
        QCOMPARE(Picks(Pool, 2), (QList<int>{1, 1}));

        // Every N: N requests per exit, then the next.
        Pool.Configure(TServeStrategy::EveryN, 3, 3);
        const QList<int> Every = Picks(Pool, 9);
        for (int I = 0; I < 9; ++I)
            QCOMPARE(Every[I], Every[I / 3 * 3]);
        QVERIFY(Every[0] != Every[3] && Every[3] != Every[6]);

        // Sticky host: a host keeps its exit while it works, then moves on
        // and keeps the new one.
        Pool.Configure(TServeStrategy::StickyHost, 1, 1);
        const int A = Picks(Pool, 1, "a.example").first();
        const int B = Picks(Pool, 1, "b.example").first();
        QVERIFY(A != B);
        QCOMPARE(Picks(Pool, 5, "a.example"), QList<int>(5, A));
        QCOMPARE(Picks(Pool, 5, "B.example"), QList<int>(5, B));
        Pool.Failed(A);
        const int Moved = Picks(Pool, 1, "a.example").first();
        QVERIFY(Moved != A);
        QCOMPARE(Picks(Pool, 4, "a.example"), QList<int>(4, Moved));
    }

    void failingRunEvictsAndReaddingBringsBack()
    {
        TServePool Pool;
        Pool.Configure(TServeStrategy::RoundRobin, 1, 3);
        const std::vector<TUpstream> Upstreams = Numbered(3, "socks5");
        Pool.Add(Upstreams);
        Pool.Failed(1);
        Pool.Failed(1);
        Pool.Succeeded(1, 10); // a success ends the run
        Pool.Failed(1);
        Pool.Failed(1);
        QVERIFY(!Pool.Use(1).Evicted);
        Pool.Failed(1);
        QVERIFY(Pool.Use(1).Evicted);
        QCOMPARE(Pool.Stats().Size, 2);
        QVERIFY(!Picks(Pool, 6).contains(1));
        // A re-check: 1 works again, 2 no longer.
        Pool.Refresh({Upstreams[0], Upstreams[1]});
        QCOMPARE(Pool.Stats().Size, 2);
        const QList<int> After = Picks(Pool, 6);
        QVERIFY(After.contains(1) && !After.contains(2));
        // A failover prefers an exit proven in use, then one not failing.
        TServePool Fail;
        Fail.Add(Numbered(4, "http"));
        Fail.Succeeded(2, 10);
        Fail.Failed(3);
        TUpstreamMode Mode;
        for (int I = 0; I < 4; ++I)
            QCOMPARE(Fail.Pick(TServeNeed::Plain, "h", {0}, Mode), 2);
        QCOMPARE(Fail.Pick(TServeNeed::Plain, "h", {0, 2}, Mode), 1);
        QCOMPARE(Fail.Pick(TServeNeed::Plain, "h", {0, 1, 2}, Mode), 3);
        // After a failure at T, one that worked since comes before those
        // proven earlier: when many die at once, those may be dead too.
        using namespace std::chrono_literals;
        const auto T = std::chrono::steady_clock::now();
        TServePool Burst;
        Burst.Add(Numbered(4, "http"));
        Burst.Succeeded(1, 10, T - 1ms);
        Burst.Succeeded(2, 10, T + 1ms);
        Burst.Succeeded(3, 10, T + 2ms);
        Burst.Failed(3);
        for (int I = 0; I < 4; ++I)
            QCOMPARE(Burst.Pick(TServeNeed::Plain, "h", {0}, Mode, T), 2);
        QCOMPARE(Burst.Pick(TServeNeed::Plain, "h", {0, 2}, Mode, T), 1);
        QVERIFY(Burst.WorkedSince(TServeNeed::Plain, {0}, T));
        QVERIFY(!Burst.WorkedSince(TServeNeed::Plain, {0, 2}, T));
        QVERIFY(!Burst.WorkedSince(TServeNeed::Tunnel, {0}, T));

        // New proxies join; known ones are not counted twice.
        Pool.Add(Numbered(5, "socks5"));
        QCOMPARE(Pool.Count(), 5);
        QCOMPARE(Pool.Stats().Size, 5);
    }

    // The checker's verdicts decide the pool: the dead leave, and each stays
    // with the protocols that worked now.
    void recheckDropsTheDeadAndKeepsWhatWorks()
    {
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkConnect, 7) + " http,https"),
                             Make(FFarm.Address(fkRefused, 7) + " http,https"),
                             Make(FFarm.Address(fkSocks5, 7) + " http")});
        TCheckOptions Check;
        Check.Judges = {FFarm.JudgeUrl()};
        Check.TimeoutMs = 3000;
        Check.ConnectTimeoutMs = 2000;
        Server.SetRecheck(0, Check);
        QSignalSpy Finished(&Server, &TServe::RecheckFinished);
        QString Error;
        QVERIFY2(Server.RecheckNow(&Error), qPrintable(Error));
        QVERIFY(!Server.RecheckNow());
        QVERIFY(Finished.wait(30000));
        QCOMPARE(Finished.first().at(0).toInt(), 2);
        QCOMPARE(Finished.first().at(1).toInt(), 3);
        QVERIFY2(Finished.first().at(2).toString().isEmpty(),
                 qPrintable(Finished.first().at(2).toString()));
        QCOMPARE(Server.Stats().Size, 2);
        QVERIFY(Server.Pool().Use(1).Evicted);
        QCOMPARE(int(Server.Pool().Upstream(2).Types), int(ctSocks5));
        QVERIFY(!Server.Rechecking());
    }

    // The pool's use reaches the history when the server stops: counts add
    // up over runs, serving marks a proxy as worked, failing alone does not,
    // and a proxy no scan recorded is left out.
    void useGoesIntoTheHistory()
    {
        QTemporaryDir Dir;
        QString Logged;
        SetLogSink([&Logged](const QString &Line) { Logged += Line; });
        const auto Unhook = qScopeGuard([] { SetLogSink(nullptr); });
        THistory History(Dir.filePath(u"history.db"_s));
        const QByteArray Good = FFarm.Address(fkConnect, 11);
        const QByteArray Dead = FFarm.Address(fkRefused, 11);
        History.BeginScan();
        THistorySource Source;
        Source.Source = u"list"_s;
        Source.StatusText = u"Complete"_s;
        Source.Proxies = Good + '\n' + Dead + '\n';
        History.SourceScanned(std::move(Source));
        History.EndScan();
        const qint64 Before = QDateTime::currentMSecsSinceEpoch();
        qint64 GoodServed = 0, DeadFailed = 0;
        for (int Run = 0; Run < 2; ++Run) {
            TServe Server;
            Server.History = &History;
            Server.AddUpstreams({Make(Good + " http"), Make(Dead + " http"),
                                 Make(FFarm.Address(fkConnect, 12) + " http")});
            QString Error;
            QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
            for (int I = 0; I < 3; ++I) {
                const TCliRun Run =
                    Curl({u"-x"_s, u"http://"_s + Server.HttpAddress(), FFarm.JudgeUrl()});
                QVERIFY2(Run.Out.contains("REMOTE_ADDR"), Run.Err.constData());
            }
            Server.Stop();
            GoodServed += Server.Pool().Use(0).Served;
            DeadFailed += Server.Pool().Use(1).Failures;
        }
        History.Flush();
        QVERIFY2(!History.Failed(), qPrintable(Logged));
        std::vector<THistoryProxy> Proxies;
        QString Error;
        QVERIFY2(History.Proxies(hqAll, 0, Proxies, &Error), qPrintable(Error));
        QCOMPARE(Proxies.size(), size_t(2));
        QMap<QByteArray, THistoryProxy> By;
        for (const THistoryProxy &P : Proxies)
            By.insert(P.Key(), P);
        QVERIFY(GoodServed >= 2 && DeadFailed >= 2);
        QCOMPARE(By[Good].Served, GoodServed);
        QCOMPARE(By[Good].UseFailures, 0);
        QVERIFY(By[Good].LastWorked >= Before);
        QCOMPARE(By[Dead].Served, 0);
        QCOMPARE(By[Dead].UseFailures, DeadFailed);
        QCOMPARE(By[Dead].LastWorked, 0);
    }

    // The owner's check run feeds a running server the proxies it finds working.
    void checkedProxiesJoinTheServedPool()
    {
        QTemporaryDir Dir;
        {
            TSettings S(Dir.filePath(u"settings.xml"_s), nullptr, nullptr, false);
            S.CheckJudge = FFarm.JudgeUrl();
            S.CheckTimeoutMs = 3000;
            S.CheckConnectTimeoutMs = 2000;
            QString Error;
            QVERIFY2(S.Save(&Error), qPrintable(Error));
        }
        TAppCore App(Dir.filePath(u"settings.xml"_s), Dir.filePath(u"filters.xml"_s));
        TProxyRecList List = Records({QString::fromLatin1(FFarm.Address(fkConnect, 9)),
                                      QString::fromLatin1(FFarm.Address(fkRefused, 9)),
                                      QString::fromLatin1(FFarm.Address(fkSocks4, 9))});
        qint32 Found = 0;
        qint32 Allowed = 0;
        App.Work.Proxies.AddFound(List, nullptr, Found, Allowed);
        QString Error;
        QVERIFY2(App.Serve.Start(LoopbackOptions(), &Error), qPrintable(Error));
        QSignalSpy Finished(&App.Check, &TCheckWork::Finished);
        QVERIFY2(App.Check.Start(App.Work.Proxies.Proxies(), &Error), qPrintable(Error));
        QVERIFY(Finished.wait(30000));
        QCOMPARE(App.Serve.Pool().Count(), 2);
        QSet<QByteArray> Exits;
        for (int I = 0; I < 2; ++I) {
            QByteArray Exit;
            QCOMPARE(
                Curl({u"-p"_s, u"-x"_s, u"http://"_s + App.Serve.HttpAddress(), FFarm.JudgeUrl()},
                     &Exit)
                    .ExitCode,
                0);
            Exits.insert(Exit);
        }
        QCOMPARE(Exits,
                 (QSet<QByteArray>{TProxyFarm::Host(fkConnect, 9), TProxyFarm::Host(fkSocks4, 9)}));
    }

    void openListenIsRefusedWithoutAuthentication()
    {
        TServe Server;
        QString Error;
        TServeOptions O = LoopbackOptions();
        O.HttpListen = u"0.0.0.0:0"_s;
        QVERIFY(!Server.Start(O, &Error));
        QVERIFY2(Error.contains(u"open proxy"_s), qPrintable(Error));
        QVERIFY(!Server.Running());
        O.HttpListen = u"127.0.0.1:0"_s;
        O.SocksListen = u"[::]:0"_s;
        QVERIFY(!Server.Start(O, &Error));
        QVERIFY2(Error.contains(u"open proxy"_s), qPrintable(Error));
        O.SocksListen = u"127.0.0.1:x"_s;
        QVERIFY(!Server.Start(O, &Error));
        QVERIFY2(Error.contains(u"ADDRESS:PORT"_s), qPrintable(Error));
        // With credentials it is no open proxy.
        O.HttpListen = u"0.0.0.0:0"_s;
        O.SocksListen.clear();
        O.User = "user";
        O.Password = "secret";
        QVERIFY2(Server.Start(O, &Error), qPrintable(Error));
        QVERIFY(Server.HttpAddress().startsWith(u"0.0.0.0:"_s));
    }

    // Plain requests, CONNECT tunnels and SOCKS5 tunnels, each through the
    // farm's HTTP, SOCKS4 and SOCKS5 proxies in turn.
    void exitsRotateOverHttpConnectAndSocks()
    {
        TServe Server;
        std::vector<TUpstream> Pool;
        QList<QByteArray> Exits;
        const auto Put = [&](TFarmKind Kind, int N, const QByteArray &Types) {
            Pool.push_back(Make(FFarm.Address(Kind, N) + ' ' + Types));
            Exits.append(TProxyFarm::Host(Kind, N));
        };
        Put(fkConnect, 0, "http,https");
        Put(fkConnect, 1, "http,https");
        Put(fkSocks5, 0, "socks5");
        Put(fkSocks4, 0, "socks4");
        Server.AddUpstreams(Pool);
        QString Error;
        QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
        const QString Http = Server.HttpAddress();
        const QString Socks = Server.SocksAddress();
        const QString Judge = FFarm.JudgeUrl();
        const QList<QStringList> Ways = {
            {u"-x"_s, u"http://"_s + Http, Judge},
            {u"-p"_s, u"-x"_s, u"http://"_s + Http, Judge},
            {u"--socks5-hostname"_s, Socks, Judge},
        };
        for (const QStringList &Way : Ways) {
            QMap<QByteArray, int> Seen;
            for (int I = 0; I < 8; ++I) {
                QByteArray Exit;
                const TCliRun Run = Curl(Way, &Exit);
                QVERIFY2(
                    Run.ExitCode == 0 && !Exit.isEmpty(),
                    qPrintable(Way.join(u' ') + u": "_s + QString::fromUtf8(Run.Err + Run.Out)));
                ++Seen[Exit];
            }
            // Each exit twice, whichever way it carries the request.
            for (const QByteArray &E : Exits)
                QVERIFY2(Seen.value(E) == 2,
                         qPrintable(Way.join(u' ') + u" "_s + QString::fromUtf8(E)));
        }
        QCOMPARE(Server.Stats().Requests, 24);
        QCOMPARE(Server.Stats().Failovers, 0);
    }

    // Clients other than curl: proxychains4 over the SOCKS5 and the HTTP
    // endpoint (CONNECT), and Python's urllib over the HTTP one.
    void otherClients()
    {
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkConnect, 8) + " http,https"),
                             Make(FFarm.Address(fkSocks5, 8) + " socks5")});
        QString Error;
        QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
        const QSet<QByteArray> Both = {TProxyFarm::Host(fkConnect, 8),
                                       TProxyFarm::Host(fkSocks5, 8)};
        const auto ExitOf = [](const QByteArray &Out) {
            const qsizetype At = Out.indexOf("REMOTE_ADDR = ");
            return At < 0 ? QByteArray() : Out.mid(At + 14, Out.indexOf('\n', At) - At - 14);
        };
        const QString Python = QStandardPaths::findExecutable(u"python3"_s);
        if (!Python.isEmpty()) {
            QSet<QByteArray> Exits;
            for (int I = 0; I < 2; ++I) {
                const TCliRun Run = RunProgram(
                    Python,
                    {u"-c"_s,
                     u"import sys, urllib.request as u\n"
                     "o = u.build_opener(u.ProxyHandler({'http': sys.argv[1]}))\n"
                     "sys.stdout.write(o.open(sys.argv[2], timeout=15).read().decode())"_s,
                     u"http://"_s + Server.HttpAddress(), FFarm.JudgeUrl()},
                    {}, 30000, CurlEnvironment());
                QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
                Exits.insert(ExitOf(Run.Out));
            }
            QCOMPARE(Exits, Both);
        }
        if (!QFileInfo::exists(u"/usr/bin/proxychains4"_s))
            QSKIP("proxychains4 is not installed");
        QTemporaryDir Dir;
        for (const QString &Kind : {u"socks5"_s, u"http"_s}) {
            const QString Address =
                Kind == u"socks5"_s ? Server.SocksAddress() : Server.HttpAddress();
            QFile Config(Dir.filePath(Kind + u".conf"_s));
            QVERIFY(Config.open(QIODevice::WriteOnly));
            Config.write("strict_chain\nquiet_mode\ntcp_read_time_out 15000\n"
                         "tcp_connect_time_out 8000\n[ProxyList]\n" +
                         Kind.toUtf8() + ' ' + Address.section(u':', 0, 0).toUtf8() + ' ' +
                         Address.section(u':', 1).toUtf8() + '\n');
            Config.close();
            QSet<QByteArray> Exits;
            for (int I = 0; I < 2; ++I) {
                const TCliRun Run =
                    RunProgram(u"/usr/bin/proxychains4"_s,
                               {u"-q"_s, u"-f"_s, Config.fileName(), u"/usr/bin/curl"_s, u"-sS"_s,
                                u"-m"_s, u"15"_s, FFarm.JudgeUrl()},
                               {}, 30000, CurlEnvironment());
                QVERIFY2(Run.ExitCode == 0, QByteArray(Run.Err + Run.Out).constData());
                Exits.insert(ExitOf(Run.Out));
            }
            QCOMPARE(Exits, Both);
        }
    }

    // A kept-alive client connection still takes a new exit per request.
    void keptAliveRequestsRotate()
    {
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkConnect, 2) + " http,https"),
                             Make(FFarm.Address(fkConnect, 3) + " http,https")});
        QString Error;
        QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
        const TCliRun Run = Curl({u"-v"_s, u"-x"_s, u"http://"_s + Server.HttpAddress(),
                                  FFarm.JudgeUrl(), FFarm.JudgeUrl()});
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY2(Run.Err.contains("Re-using existing connection"), Run.Err.constData());
        QVERIFY(Run.Out.contains(QByteArray("REMOTE_ADDR = " + TProxyFarm::Host(fkConnect, 2))));
        QVERIFY(Run.Out.contains(QByteArray("REMOTE_ADDR = " + TProxyFarm::Host(fkConnect, 3))));
    }

    // Dead proxies hide in the pool, one dies during the run: no request
    // fails, and the dead leave the rotation.
    void failoverHidesDeadUpstreams()
    {
        if (!TRealProxy::MicrosocksAvailable())
            QSKIP("microsocks is not installed");
        TRealProxy Dying;
        QString Error;
        QVERIFY2(Dying.StartMicrosocks(false, "127.0.1.7", &Error), qPrintable(Error));
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkRefused, 0) + " http,https"),
                             Make(FFarm.Address(fkConnect, 4) + " http,https"),
                             Make(Dying.Address() + " socks5"),
                             Make(FFarm.Address(fkSilent, 0) + " socks5"),
                             Make(FFarm.Address(fkSocks5, 4) + " socks5")});
        TServeOptions O = LoopbackOptions();
        O.ConnectTimeoutMs = 500;
        QVERIFY2(Server.Start(O, &Error), qPrintable(Error));
        QSet<QByteArray> Exits;
        for (int I = 0; I < 24; ++I) {
            if (I == 6)
                Dying.Stop();
            QByteArray Exit;
            const TCliRun Run = Curl({I % 2 ? u"-p"_s : u"-0"_s, u"-x"_s,
                                      u"http://"_s + Server.HttpAddress(), FFarm.JudgeUrl()},
                                     &Exit);
            QVERIFY2(
                Run.ExitCode == 0 && !Exit.isEmpty(),
                qPrintable(QString::number(I) + u": "_s + QString::fromUtf8(Run.Err + Run.Out)));
            Exits.insert(Exit);
        }
        QVERIFY(Exits.contains("127.0.1.7"));
        QVERIFY(Exits.contains(TProxyFarm::Host(fkConnect, 4)));
        QVERIFY(Exits.contains(TProxyFarm::Host(fkSocks5, 4)));
        QVERIFY(Server.Stats().Failovers > 0);
        QVERIFY(Server.Pool().Use(0).Evicted);
        QVERIFY(Server.Pool().Use(2).Evicted);
        QVERIFY(Server.Pool().Use(3).Evicted);
        QCOMPARE(Server.Stats().Size, 2);
    }

    // An upstream that sends an answer's head and dies before its body has
    // given the client nothing yet: the request goes to another exit.
    void answerCutBeforeItsBodyGoesElsewhere()
    {
        const int Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        QVERIFY(bind(Listen, reinterpret_cast<sockaddr *>(&A), sizeof A) == 0);
        QVERIFY(listen(Listen, 8) == 0);
        getsockname(Listen, reinterpret_cast<sockaddr *>(&A), &Len);
        std::thread Cutter([Listen] {
            const int C = accept(Listen, nullptr, nullptr);
            char Buffer[4096];
            if (C >= 0 && recv(C, Buffer, sizeof Buffer, 0) > 0) {
                const char Head[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
                send(C, Head, sizeof Head - 1, MSG_NOSIGNAL);
            }
            if (C >= 0)
                close(C);
        });
        const auto Join = qScopeGuard([&] {
            shutdown(Listen, SHUT_RDWR);
            Cutter.join();
            close(Listen);
        });
        TServe Server;
        Server.AddUpstreams({Make("127.0.0.1:" + QByteArray::number(ntohs(A.sin_port)) + " http"),
                             Make(FFarm.Address(fkConnect, 13) + " http")});
        QString Error;
        QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
        QByteArray Exit;
        const TCliRun Run =
            Curl({u"-x"_s, u"http://"_s + Server.HttpAddress(), FFarm.JudgeUrl()}, &Exit);
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(Exit, TProxyFarm::Host(fkConnect, 13));
        QCOMPARE(Server.Pool().Use(0).Failures, 1);
        QCOMPARE(Server.Stats().Failovers, 1);
    }

    void allUpstreamsFailingGivesTheReasons()
    {
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkRefused, 1) + " http,https"),
                             Make(FFarm.Address(fkDenied, 1) + " socks5")});
        TServeOptions O = LoopbackOptions();
        O.MaxFails = 100;
        QString Error;
        QVERIFY2(Server.Start(O, &Error), qPrintable(Error));
        TCliRun Run = Curl({u"-w"_s, u"\n%{http_code}"_s, u"-x"_s,
                            u"http://"_s + Server.HttpAddress(), FFarm.JudgeUrl()});
        QVERIFY2(Run.Out.endsWith("\n502"), Run.Out.constData());
        QVERIFY(Run.Out.contains(QByteArray(FFarm.Address(fkRefused, 1) + ": Connection refused")));
        QVERIFY(Run.Out.contains(QByteArray(FFarm.Address(fkDenied, 1) + ": SOCKS5 reply 2")));
        Run = Curl({u"-w"_s, u"%{http_connect}"_s, u"-p"_s, u"-x"_s,
                    u"http://"_s + Server.HttpAddress(), FFarm.JudgeUrl()});
        QVERIFY2(Run.Out.endsWith("502"), Run.Out.constData());
        // SOCKS5: the reply that fits, general failure here.
        QTcpSocket S;
        S.connectToHost(u"127.0.0.1"_s, Server.SocksAddress().section(u':', 1).toUShort());
        QVERIFY(S.waitForConnected(3000));
        S.write(QByteArray("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x50", 13));
        QByteArray Reply;
        while (Reply.size() < 12 && S.waitForReadyRead(5000))
            Reply += S.readAll();
        QCOMPARE(Reply.left(4), QByteArray("\x05\x00\x05\x01", 4));
    }

    // A target that refuses is no fault of the exit: the client gets the
    // upstream's own reply and the exit stays in rotation.
    void refusingTargetSparesTheExit()
    {
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkSocks5, 10) + " socks5")});
        TServeOptions O = LoopbackOptions();
        O.MaxFails = 1;
        QString Error;
        QVERIFY2(Server.Start(O, &Error), qPrintable(Error));
        for (int I = 0; I < 2; ++I) {
            QTcpSocket S;
            S.connectToHost(u"127.0.0.1"_s, Server.SocksAddress().section(u':', 1).toUShort());
            QVERIFY(S.waitForConnected(3000));
            S.write(QByteArray("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x01", 13));
            QByteArray Reply;
            while (Reply.size() < 12 && S.waitForReadyRead(5000))
                Reply += S.readAll();
            QCOMPARE(Reply.left(4), QByteArray("\x05\x00\x05\x05", 4));
        }
        QCOMPARE(Server.Pool().Use(0).Failures, 0);
        QCOMPARE(Server.Stats().Size, 1);
    }

    void authenticationAcceptedAndRefused()
    {
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkConnect, 5) + " http,https")});
        TServeOptions O = LoopbackOptions();
        O.User = "client";
        O.Password = "s3cret:x";
        QString Error;
        QVERIFY2(Server.Start(O, &Error), qPrintable(Error));
        const QString Http = u"http://"_s + Server.HttpAddress();
        const QString Judge = FFarm.JudgeUrl();
        const QString Code = u"%{http_code}"_s;
        QCOMPARE(Curl({u"-o"_s, u"/dev/null"_s, u"-w"_s, Code, u"-x"_s, Http, u"-U"_s,
                       u"client:s3cret:x"_s, Judge})
                     .Out,
                 "200");
        QCOMPARE(Curl({u"-o"_s, u"/dev/null"_s, u"-w"_s, Code, u"-x"_s, Http, u"-U"_s,
                       u"client:wrong"_s, Judge})
                     .Out,
                 "407");
        QCOMPARE(Curl({u"-o"_s, u"/dev/null"_s, u"-w"_s, Code, u"-x"_s, Http, Judge}).Out, "407");
        QCOMPARE(Curl({u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_connect}"_s, u"-p"_s, u"-x"_s,
                       Http, Judge})
                     .Out,
                 "407");
        const QString Socks = Server.SocksAddress();
        QCOMPARE(Curl({u"-x"_s, u"socks5h://client:s3cret%3Ax@"_s + Socks, Judge}).ExitCode, 0);
        QVERIFY(Curl({u"-x"_s, u"socks5h://client:wrong@"_s + Socks, Judge}).ExitCode != 0);
        QVERIFY(Curl({u"--socks5-hostname"_s, Socks, Judge}).ExitCode != 0);
        QCOMPARE(Server.Stats().Requests, 2);
    }

    // Debian's proxies as upstreams, each with the credentials of its line.
    void realUpstreamsWithCredentials()
    {
        if (!TTinyProxy::Available() || !TRealProxy::MicrosocksAvailable())
            QSKIP("tinyproxy or microsocks is not installed");
        TTinyProxy Tiny;
        QString Error;
        QVERIFY2(Tiny.Start(u"tu"_s, u"tp"_s, &Error), qPrintable(Error));
        TRealProxy Socks;
        QVERIFY2(Socks.StartMicrosocks(true, "127.0.1.8", &Error), qPrintable(Error));
        TServe Server;
        Server.AddUpstreams(
            {Make("tu:tp@127.0.0.1:" + QByteArray::number(Tiny.Port()) + " http,https"),
             Make(Socks.Address() + ':' + TRealProxy::User().toUtf8() + ':' +
                  TRealProxy::Password().toUtf8() + " socks5")});
        QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
        for (const QStringList &Way :
             {QStringList{u"-x"_s, u"http://"_s + Server.HttpAddress()},
              QStringList{u"-p"_s, u"-x"_s, u"http://"_s + Server.HttpAddress()},
              QStringList{u"--socks5-hostname"_s, Server.SocksAddress()}}) {
            QSet<QByteArray> Exits;
            for (int I = 0; I < 2; ++I) {
                QByteArray Exit;
                const TCliRun Run = Curl(Way + QStringList{FFarm.JudgeUrl()}, &Exit);
                QVERIFY2(Run.ExitCode == 0, qPrintable(QString::fromUtf8(Run.Err + Run.Out) +
                                                       Tiny.LogText() + Socks.LogText()));
                Exits.insert(Exit);
            }
            QCOMPARE(Exits, (QSet<QByteArray>{"127.0.0.1", "127.0.1.8"}));
        }
        QCOMPARE(Server.Stats().Failovers, 0);
    }

    // A SOCKS4 exit gets a target's name as 4a; dante refuses 4a, gets the
    // address resolved here, and is not asked with a name again.
    void socks4ExitsTakeNamesOrAddresses()
    {
        const QString ByName = u"http://localhost:%1/"_s.arg(FFarm.JudgePort());
        const auto Through = [&](TServe &Server, const QByteArray &Expected) {
            for (const QStringList &Way :
                 {QStringList{u"-x"_s, u"http://"_s + Server.HttpAddress()},
                  QStringList{u"-p"_s, u"-x"_s, u"http://"_s + Server.HttpAddress()},
                  QStringList{u"--socks5-hostname"_s, Server.SocksAddress()}}) {
                QByteArray Exit;
                const TCliRun Run = Curl(Way + QStringList{ByName}, &Exit);
                QVERIFY2(
                    Run.ExitCode == 0 && Exit == Expected,
                    qPrintable(Way.join(u' ') + u": "_s + QString::fromUtf8(Run.Err + Run.Out)));
            }
        };
        {
            TServe Server;
            Server.AddUpstreams({Make(FFarm.Address(fkSocks4, 14) + " socks4")});
            QString Error;
            QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
            Through(Server, TProxyFarm::Host(fkSocks4, 14));
            QVERIFY(Server.Pool().Use(0).Socks4a);
            QCOMPARE(Server.Stats().Failures, 0);
        }
        if (!TRealProxy::DanteAvailable())
            QSKIP("dante is not installed");
        TRealProxy Dante;
        QString Error;
        QVERIFY2(Dante.StartDante(false, "127.0.1.9", &Error), qPrintable(Error));
        TServe Server;
        Server.AddUpstreams({Make(Dante.Address() + " socks4")});
        QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
        Through(Server, "127.0.1.9");
        QVERIFY(!Server.Pool().Use(0).Socks4a);
        QCOMPARE(Server.Stats().Failures, 0);
        QCOMPARE(Server.Stats().Requests, 3);
    }

    // Dante (SOCKS5) and squid (with credentials) as upstreams, over each
    // of the server's ways in.
    void danteAndSquidAsUpstreams()
    {
        if (!TRealProxy::DanteAvailable() || !TRealProxy::SquidAvailable())
            QSKIP("dante or squid is not installed");
        TRealProxy Dante;
        TRealProxy Squid;
        QString Error;
        QVERIFY2(Dante.StartDante(false, "127.0.1.11", &Error), qPrintable(Error));
        QVERIFY2(Squid.StartSquid(TRealProxy::smAuth, "127.0.1.12", &Error), qPrintable(Error));
        TServe Server;
        Server.AddUpstreams(
            {Make(Dante.Address() + " socks4,socks5"),
             Make(TRealProxy::User().toUtf8() + ':' + TRealProxy::Password().toUtf8() + '@' +
                  Squid.Address() + " http,https")});
        QVERIFY2(Server.Start(LoopbackOptions(), &Error), qPrintable(Error));
        for (const QStringList &Way :
             {QStringList{u"-x"_s, u"http://"_s + Server.HttpAddress()},
              QStringList{u"-p"_s, u"-x"_s, u"http://"_s + Server.HttpAddress()},
              QStringList{u"--socks5-hostname"_s, Server.SocksAddress()}}) {
            QSet<QByteArray> Exits;
            for (int I = 0; I < 2; ++I) {
                QByteArray Exit;
                const TCliRun Run = Curl(Way + QStringList{FFarm.JudgeUrl()}, &Exit);
                QVERIFY2(Run.ExitCode == 0, qPrintable(QString::fromUtf8(Run.Err + Run.Out) +
                                                       Dante.LogText() + Squid.LogText()));
                Exits.insert(Exit);
            }
            QCOMPARE(Exits, (QSet<QByteArray>{"127.0.1.11", "127.0.1.12"}));
        }
        QCOMPARE(Server.Stats().Failovers, 0);
    }

    // Stalled, garbage and oversized clients are dropped; the others are
    // served meanwhile.
    void badClientsAreDropped()
    {
        TServe Server;
        Server.AddUpstreams({Make(FFarm.Address(fkSocks5, 6) + " socks5")});
        TServeOptions O = LoopbackOptions();
        O.HandshakeTimeoutMs = 400;
        O.IdleTimeoutMs = 600;
        QString Error;
        QVERIFY2(Server.Start(O, &Error), qPrintable(Error));
        const quint16 HttpPort = Server.HttpAddress().section(u':', 1).toUShort();
        const quint16 SocksPort = Server.SocksAddress().section(u':', 1).toUShort();
        const auto Open = [](quint16 Port, const QByteArray &Send) {
            auto S = std::make_unique<QTcpSocket>();
            S->connectToHost(u"127.0.0.1"_s, Port);
            if (S->waitForConnected(3000))
                S->write(Send);
            S->waitForBytesWritten(3000);
            return S;
        };
        QElapsedTimer Clock;
        Clock.start();
        auto HalfGreeting = Open(SocksPort, "\x05");
        auto HalfHead = Open(HttpPort, "GET http://example.org/ HTTP/1.1\r\nHost: exa");
        QVERIFY(Curl({u"--socks5-hostname"_s, Server.SocksAddress(), FFarm.JudgeUrl()}).ExitCode ==
                0);
        QVERIFY(HalfGreeting->waitForDisconnected(3000));
        QVERIFY(HalfHead->state() == QAbstractSocket::UnconnectedState ||
                HalfHead->waitForDisconnected(3000));
        QVERIFY2(Clock.elapsed() >= 350, qPrintable(QString::number(Clock.elapsed())));

        auto Garbage = Open(HttpPort, "\x16\x03\x01\x02 no request\r\n\r\n");
        QVERIFY(Garbage->waitForDisconnected(3000));
        QVERIFY2(Garbage->readAll().startsWith("HTTP/1.1 400 "), "no 400 for garbage");

        // A 1 MB head: the answer says why, and the connection ends.
        auto Long = Open(HttpPort, "GET http://example.org/ HTTP/1.1\r\n" +
                                       QByteArray(1024 * 1024, 'a') + "\r\n\r\n");
        QVERIFY(Long->state() == QAbstractSocket::UnconnectedState ||
                Long->waitForDisconnected(5000));
        const QByteArray LongAnswer = Long->readAll();
        QVERIFY2(LongAnswer.isEmpty() || LongAnswer.startsWith("HTTP/1.1 431 "),
                 LongAnswer.left(40).constData());

        // UDP ASSOCIATE and BIND: the protocol's own "not supported".
        for (const char Command : {'\x03', '\x02'}) {
            auto Udp = Open(SocksPort, QByteArray("\x05\x01\x00\x05", 4) + Command +
                                           QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
            QByteArray Reply;
            while (Reply.size() < 12 && Udp->waitForReadyRead(3000))
                Reply += Udp->readAll();
            QCOMPARE(Reply.left(4), QByteArray("\x05\x00\x05\x07", 4));
        }
        QVERIFY(Curl({u"-x"_s, u"http://"_s + Server.HttpAddress(), FFarm.JudgeUrl()}).ExitCode ==
                0);

        // A tunnel that carries nothing for the idle time is closed.
        const QByteArray Port(1, char(FFarm.JudgePort() >> 8));
        auto Idle = Open(SocksPort, QByteArray("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11) +
                                        Port + char(FFarm.JudgePort() & 0xFF));
        QByteArray Reply;
        while (Reply.size() < 12 && Idle->waitForReadyRead(3000))
            Reply += Idle->readAll();
        QCOMPARE(Reply.left(4), QByteArray("\x05\x00\x05\x00", 4));
        Clock.restart();
        QVERIFY(Idle->waitForDisconnected(5000));
        QVERIFY2(Clock.elapsed() >= 450, qPrintable(QString::number(Clock.elapsed())));
    }

private:
    TProxyFarm FFarm;
};

QTEST_GUILESS_MAIN(TestServe)
#include "tst_uServe.moc"
