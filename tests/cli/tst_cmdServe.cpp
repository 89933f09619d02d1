// vexlune-cli serve: check's output served as one rotating proxy, reached by
// curl, ended by SIGTERM; and the options it refuses.

#include "fixtures/CliRun.h"
#include "fixtures/ProxyFarm.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QProcessEnvironment WithoutProxies()
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const QString &Name : {u"http_proxy"_s, u"all_proxy"_s, u"no_proxy"_s, u"HTTP_PROXY"_s,
                                u"ALL_PROXY"_s, u"NO_PROXY"_s})
        Env.remove(Name);
    return Env;
}

QProcessEnvironment Environment(const QTemporaryDir &Home)
{
    QProcessEnvironment Env = WithoutProxies();
    Env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    Env.insert(u"HOME"_s, Home.path());
    Env.insert(u"XDG_CONFIG_HOME"_s, Home.path());
    Env.insert(u"XDG_DATA_HOME"_s, Home.path());
    return Env;
}

TCliRun Curl(const QStringList &Args)
{
    return RunProgram(u"/usr/bin/curl"_s,
                      QStringList{u"-sS"_s, u"-m"_s, u"15"_s, u"--noproxy"_s, QString()} + Args, {},
                      30000, WithoutProxies());
}

} // namespace

class TestCmdServe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString Error;
        QVERIFY2(FFarm.Start(&Error), qPrintable(Error));
        QVERIFY(FHome.isValid());
    }

    void servesCheckOutputUntilSigterm()
    {
        // check's own lines, a failed one among them, and a dead proxy.
        const QByteArray List = FFarm.Address(fkRefused, 0) + " http,https 10ms elite 1.2.3.4\n" +
                                FFarm.Address(fkConnect, 0) + " http,https 12ms elite " +
                                TProxyFarm::Host(fkConnect, 0) + "\n" + FFarm.Address(fkSilent, 0) +
                                " failed: timed out\n";
        QProcess Server;
        Server.setProcessEnvironment(Environment(FHome));
        Server.start(QStringLiteral(VEXLUNE_CLI),
                     {u"serve"_s, u"-"_s, u"--listen"_s, u"127.0.0.1:0"_s, u"--socks"_s,
                      u"127.0.0.1:0"_s, u"--max-fails"_s, u"1"_s});
        QVERIFY(Server.waitForStarted());
        Server.write(List);
        Server.closeWriteChannel();
        while (!Server.canReadLine() && Server.waitForReadyRead(10000)) {
        }
        const QByteArray Line = Server.readLine();
        const QRegularExpression Listening(
            u"^serving 2 proxies, HTTP on (127\\.0\\.0\\.1:\\d+), SOCKS5 on (127\\.0\\.0\\.1:\\d+) \\(round-robin\\)\n$"_s);
        const QRegularExpressionMatch Match = Listening.match(QString::fromUtf8(Line));
        QVERIFY2(Match.hasMatch(), Line.constData());
        const QByteArray Exit = "REMOTE_ADDR = " + TProxyFarm::Host(fkConnect, 0);
        TCliRun Run = Curl({u"-x"_s, Match.captured(1), FFarm.JudgeUrl()});
        QVERIFY2(Run.Out.contains(Exit), QByteArray(Run.Out + Run.Err).constData());
        Run = Curl({u"--socks5-hostname"_s, Match.captured(2), FFarm.JudgeUrl()});
        QVERIFY2(Run.Out.contains(Exit), QByteArray(Run.Out + Run.Err).constData());
        Server.terminate();
        QVERIFY(Server.waitForFinished(10000));
        QCOMPARE(Server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(Server.exitCode(), 0);
        const QByteArray Out = Server.readAllStandardOutput();
        QVERIFY2(Out.contains("stopped: requests 2, failovers 1, pool 1\n"), Out.constData());
        QVERIFY2(Server.readAllStandardError().contains(
                     "1 lines of standard input are no working proxy"),
                 "the failed line is not told");
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("Args");
        QTest::addColumn<QByteArray>("Message");
        QTest::newRow("open listen") << QStringList{u"--listen"_s, u"0.0.0.0:0"_s}
                                     << "refusing to listen on 0.0.0.0:0 without authentication"_ba;
        QTest::newRow("open socks")
            << QStringList{u"--listen"_s, u"127.0.0.1:0"_s, u"--socks"_s, u"0.0.0.0:0"_s}
            << "could use it as an open proxy"_ba;
        QTest::newRow("strategy") << QStringList{u"--strategy"_s, u"fair"_s}
                                  << "--strategy takes round-robin, random"_ba;
        QTest::newRow("rotate every") << QStringList{u"--rotate-every"_s, u"0"_s}
                                      << "--rotate-every needs a whole number of at least 1"_ba;
        QTest::newRow("rotate every beside round robin")
            << QStringList{u"--strategy"_s, u"random"_s, u"--rotate-every"_s, u"3"_s}
            << "--rotate-every goes with --strategy every"_ba;
        QTest::newRow("auth") << QStringList{u"--auth"_s, u"nocolon"_s}
                              << "--auth needs USER:PASS"_ba;
        QTest::newRow("tries") << QStringList{u"--tries"_s, u"x"_s}
                               << "--tries needs a whole number"_ba;
        QTest::newRow("address") << QStringList{u"--listen"_s, u"here"_s}
                                 << "cannot read the address here"_ba;
    }

    void refusals()
    {
        QFETCH(QStringList, Args);
        QFETCH(QByteArray, Message);
        const TCliRun Run =
            RunProgram(QStringLiteral(VEXLUNE_CLI), QStringList{u"serve"_s, u"-"_s} + Args,
                       FFarm.Address(fkConnect, 0) + " http\n", 30000, Environment(FHome));
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains(Message), Run.Err.constData());
    }

    void withoutFileNeedsTheHistory()
    {
        const TCliRun Run = RunProgram(QStringLiteral(VEXLUNE_CLI),
                                       {u"serve"_s, u"--settings"_s, FHome.filePath(u"s.xml"_s)},
                                       {}, 30000, Environment(FHome));
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains("does not exist yet"), Run.Err.constData());
    }

    void helpStatesTheRotationUnit()
    {
        const TCliRun Run = RunProgram(QStringLiteral(VEXLUNE_CLI), {u"serve"_s, u"--help"_s});
        QCOMPARE(Run.ExitCode, 0);
        const QByteArray Text = Run.Out.simplified();
        QVERIFY2(Text.contains("a plain HTTP request can take a new exit each time, even on a "
                               "kept-alive client connection; a tunnel (CONNECT or SOCKS) keeps "
                               "its exit for its life"),
                 Run.Out.constData());
    }

private:
    TProxyFarm FFarm;
    QTemporaryDir FHome;
};

QTEST_GUILESS_MAIN(TestCmdServe)
#include "tst_cmdServe.moc"
