#include "core/filters/GeoIP.h"
#include "fixtures/CliRun.h"
#include "fixtures/MmdbWriter.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/Records.h"
#include "fixtures/TinyProxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

TCliRun RunCli(const QStringList &Args, const QByteArray &Input = QByteArray(),
               const QString &Program = QStringLiteral(VEXLUNE_CLI))
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // This turns off AddressSanitizer's leak check in the child. A leak report at exit would
    // otherwise change the exit code that the tests compare.
    Env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    Env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    // The environment's proxy exceptions must not matter.
    Env.insert(u"no_proxy"_s, u"127.0.0.1,localhost"_s);
    return RunProgram(Program, Args, Input, 120000, Env);
}

// The program run by the shell with Redirect applied to it ("<&-", ">/dev/full").
TCliRun RunRedirected(const QString &Redirect, const QStringList &Args,
                      const QByteArray &Input = QByteArray())
{
    // After -c and the script, the shell takes the next argument as $0, here the program, and the
    // rest as "$@", each kept as one word. With exec the program replaces the shell, so the exit
    // code and the redirected descriptors are its own. Redirect is pasted in as shell text and
    // must be a plain redirection.
    return RunCli(
        QStringList{u"-c"_s, u"exec \"$0\" \"$@\" "_s + Redirect, QStringLiteral(VEXLUNE_CLI)} +
            Args,
        Input, u"/bin/sh"_s);
}

// What a proxy must be found to be: "ok" with its protocols and anonymity,
// or the failure.
struct TTruth
{
    // The fields follow the order of Format after the address. A "-" stands for a field the
    // program has no value for. The latency is left out because it differs from run to run.
    QByteArray Status;
    QByteArray Types;
    QByteArray Anonymity;
    QByteArray Exit;
};

// The address comes first because the results are looked up by it. The fields after it count from
// 0: status 0, type 1, anonymity 2, exit 3, latency 4.
const QByteArray Format = "{host}:{port}|{status}|{type}|{anonymity}|{exit}|{latency}";

} // namespace

class TestCmdCheck : public QObject
{
    Q_OBJECT

    TProxyFarm Farm;
    THttpTestServer BigJudge; // answers with more than an echo holds
    TTinyProxy Tiny;
    QTemporaryDir Dir;
    // Wanted results by "host:port". It is filled once in initTestCase and serves both as the
    // input list and as the yardstick.
    QMap<QByteArray, TTruth> Truth;

    // One address per line, in the order of the map's keys.
    QByteArray List() const
    {
        QByteArray Text;
        for (auto It = Truth.begin(); It != Truth.end(); ++It)
            Text += It.key() + "\n";
        return Text;
    }

    void Expect(TFarmKind Kind, int N, const QByteArray &Status, const QByteArray &Types = "-",
                const QByteArray &Anonymity = "-")
    {
        // A working proxy of the farm is expected to leave from its own host, so the exit is that
        // host. A failed one has no exit and gets "-".
        Truth.insert(Farm.Address(Kind, N),
                     {Status, Types, Anonymity, Status == "ok" ? TProxyFarm::Host(Kind, N) : "-"});
    }

    // Checks each wanted address first and the number of results last, so a missing, a wrong and a
    // surplus line each fail. A failing check returns from this method only: the test is marked as
    // failed, but the caller goes on with its next statement.
    void Compare(const QMap<QByteArray, QList<QByteArray>> &Got,
                 const QMap<QByteArray, TTruth> &Want)
    {
        for (auto It = Want.begin(); It != Want.end(); ++It) {
            QVERIFY2(Got.contains(It.key()), It.key().constData());
            // The fields are read with value(), which gives an empty array for a missing one. A
            // line that is too short then fails with its text shown instead of stopping the test
            // program.
            const QList<QByteArray> &F = Got[It.key()];
            const QByteArray Line = It.key() + " " + F.join('|');
            QVERIFY2(F.value(0) == It->Status, Line.constData());
            QVERIFY2(F.value(1) == It->Types, Line.constData());
            QVERIFY2(F.value(2) == It->Anonymity, Line.constData());
            QVERIFY2(F.value(3) == It->Exit, Line.constData());
        }
        QCOMPARE(Got.size(), Want.size());
    }

private slots:
    void initTestCase()
    {
        Farm.SlowMs = 1000;
        Farm.TrickleMs = 300;
        QString Error;
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
        QVERIFY2(BigJudge.Start(&Error), qPrintable(Error));
        BigJudge.AddStatic("/big", 200, "OK", "REMOTE_ADDR = 1.2.3.4\n" + QByteArray(70000, 'x'));
        Expect(fkElite, 0, "ok", "http", "elite");
        Expect(fkElite, 1, "ok", "http", "elite");
        Expect(fkAnonymous, 0, "ok", "http", "anonymous");
        Expect(fkTransparent, 0, "ok", "http", "transparent");
        Expect(fkConnect, 0, "ok", "http,https", "elite");
        Expect(fkSocks4, 0, "ok", "socks4", "elite");
        Expect(fkSocks5, 0, "ok", "socks5", "elite");
        Expect(fkSocks5, 7, "ok", "socks5", "elite");
        Expect(fkSlow, 0, "ok", "http", "elite");
        // Its SOCKS handshake is as slow as its HTTP answer.
        Expect(fkMixed, 0, "ok", "http,socks5", "elite");
        Expect(fkSilent, 0, "timed out");
        Expect(fkTrickle, 0, "timed out");
        Expect(fkOwnPage, 0, "wrong answer");
        Expect(fkGarbage, 0, "bad protocol reply");
        Expect(fkRefused, 0, "refused");
        Expect(fkAuth, 0, "needs authentication");
        Expect(fkDenied, 0, "denied");
        if (TTinyProxy::Available()) {
            // A real HTTP proxy: it adds Via and tunnels through CONNECT.
            Tiny.ExtraConfig = u"Bind 127.0.0.40\n"_s;
            QVERIFY2(Tiny.Start(QString(), QString(), &Error), qPrintable(Error));
            Truth.insert("127.0.0.1:" + QByteArray::number(Tiny.Port()),
                         {"ok", "http,https", "anonymous (varies)", "127.0.0.40"});
        }
    }

    // The verdicts must not depend on how the checks overlap. The rows run them strictly in turn,
    // a few together, and with 100 places for fewer than 20 proxies, so that none has to wait.
    void everyVerdictIsRight_data()
    {
        QTest::addColumn<int>("Concurrency");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("a few") << 3;
        QTest::newRow("all at once") << 100;
    }

    void everyVerdictIsRight()
    {
        QFETCH(int, Concurrency);
        // The flag --all is needed because Truth holds failed proxies too, and without it only
        // working ones are printed. The connect time-out is shorter than the whole one, so a proxy
        // that accepts and then stays silent still uses up the longer time.
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s, u"3"_s,
                                  u"--connect-timeout"_s, u"2"_s, u"--concurrency"_s,
                                  QString::number(Concurrency), u"--all"_s, u"--format"_s,
                                  QString::fromLatin1(Format)},
                                 List());
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        const auto Got = FieldLines(R.Out);
        Compare(Got, Truth);
        // The slow proxy's latency is its delay at least.
        QVERIFY(Got[Farm.Address(fkSlow)].value(4).toInt() >= 1000);
        // The judge's line comes before any progress.
        QVERIFY2(R.Err.startsWith("The judge sees this computer as 127.0.0.1\n"),
                 R.Err.constData());
    }

    // Each protocol gets its own verdict, on the same port and whatever the
    // others gave; --all names each failed protocol's reason.
    void everyProtocolHasItsOwnVerdict()
    {
        const QMap<QByteArray, QByteArray> Want = {
            {Farm.Address(fkConnect), "working|working|timed out|timed out"},
            {Farm.Address(fkSocks5), "closed|closed|bad protocol reply|working"},
            {Farm.Address(fkSocks4), "closed|closed|working|bad protocol reply"},
            {Farm.Address(fkMixed), "working|wrong answer|timed out|working"},
            {Farm.Address(fkAuth), "needs authentication|needs authentication|timed out|timed out"},
            {Farm.Address(fkDenied), "denied|denied|denied|denied"},
            {Farm.Address(fkRefused), "refused|refused|refused|refused"},
        };
        QByteArray Input;
        for (auto It = Want.begin(); It != Want.end(); ++It)
            Input += It.key() + "\n";
        TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s, u"3"_s,
                            u"--connect-timeout"_s, u"2"_s, u"--all"_s, u"--format"_s,
                            u"{host}:{port}|{http}|{https}|{socks4}|{socks5}"_s},
                           Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QMap<QByteArray, QByteArray> Got;
        for (const QByteArray &Line : R.Out.split('\n'))
            if (const qsizetype Bar = Line.indexOf('|'); Bar > 0)
                Got.insert(Line.left(Bar), Line.mid(Bar + 1));
        QCOMPARE(Got, Want);

        R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s, u"2"_s, u"--all"_s},
                   Farm.Address(fkAuth) + "\n" + Farm.Address(fkRefused) + "\n");
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QVERIFY2(R.Out.contains(QByteArray(Farm.Address(fkAuth) +
                                           " failed: http needs authentication, https "
                                           "needs authentication, socks4 timed out, "
                                           "socks5 timed out\n")),
                 R.Out.constData());
        QVERIFY2(R.Out.contains(QByteArray(Farm.Address(fkRefused) + " failed: refused\n")),
                 R.Out.constData());
    }

    void credentialsAreUsedAndKeptInTheirForm()
    {
        const QByteArray Address = Farm.Address(fkAuth);
        const QByteArray Second = Farm.Address(fkAuth, 1);
        const QByteArray Input = "farm:secret@" + Address + "\n" + Second + ":farm:secret\n" +
                                 "farm:wrong@" + Address + "\n" + "socks5://farm:secret@" +
                                 Farm.Address(fkSocks5) + "\n";
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s,
                                  u"http,https,socks5"_s, u"--timeout"_s, u"2"_s, u"--all"_s},
                                 Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        const QByteArray Host = TProxyFarm::Host(fkAuth);
        QVERIFY2(R.Out.contains(QByteArray("farm:secret@" + Address + " http,https ")),
                 R.Out.constData());
        QVERIFY2(R.Out.contains(QByteArray(Second + ":farm:secret http,https ")),
                 R.Out.constData());
        QVERIFY2(R.Out.contains(QByteArray(" elite " + Host + " ")), R.Out.constData());
        QVERIFY2(R.Out.contains(
                     QByteArray("farm:wrong@" + Address + " failed: http authentication failed")),
                 R.Out.constData());
        // A SOCKS5 server without authentication takes the offer of none.
        QVERIFY2(R.Out.contains(QByteArray("farm:secret@" + Farm.Address(fkSocks5) + " socks5 ")),
                 R.Out.constData());
        QCOMPARE(R.Out.count('\n'), 4);
    }

    // What the list held and the check did not take is said: the lines it
    // skipped by number and text, the proxies given twice once; the last
    // progress line comes once.
    void theListsLeftoversAreNamed()
    {
        const QByteArray Address = Farm.Address(fkAuth);
        QByteArray Input = "farm:secret@" + Address + "\nnot a proxy\n" + Address +
                           ":farm:secret\n\n";
        for (int N = 0; N < 11; ++N)
            Input += "junk" + QByteArray::number(N) + "\n";
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s,
                                  u"http"_s, u"--timeout"_s, u"2"_s},
                                 Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QVERIFY2(R.Err.contains("check: 12 lines of standard input skipped, not host:port: "
                                "line 2 \"not a proxy\", line 5 \"junk0\", "),
                 R.Err.constData());
        QVERIFY2(R.Err.contains("line 13 \"junk8\", and 2 more\n"), R.Err.constData());
        QCOMPARE(R.Err.count("check: merged: "), 1);
        QVERIFY2(R.Err.contains(QByteArray("check: merged: line 3 with line 1 (" + Address +
                                           ")\n")),
                 R.Err.constData());
        QCOMPARE(R.Err.count("1/1 checked, 1 working\n"), 1);
        QCOMPARE(R.Out.count('\n'), 1);
    }

    // More connections than a home router holds are warned of once, naming
    // the setting; fewer are not.
    void crowdsAreWarnedOf()
    {
        QByteArray Input;
        for (int N = 0; N < 1100; ++N)
            Input += Farm.Address(fkRefused, N) + '\n';
        const QStringList Args = {u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s,
                                  u"2"_s, u"--concurrency"_s, u"2000"_s};
        TCliRun R = RunCli(Args, Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QCOMPARE(R.Err.count("home router"), 1);
        QVERIFY2(R.Err.contains("4400 connections at once (1100 checks in flight)"),
                 R.Err.constData());
        QVERIFY2(R.Err.contains("\"Checks in flight\" (the concurrency setting, --concurrency)"),
                 R.Err.constData());
        R = RunCli(Args + QStringList{u"--types"_s, u"http"_s}, Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QCOMPARE(R.Err.count("home router"), 0);
    }

    // Checks are spread over the judges; one that cannot serve is left out
    // before the run or taken out during it, and no proxy fails for it.
    void judgesThatFailAreLeftOutOrTakenOut()
    {
        // A farm of its own, because its judge is made to stop serving. Doing this to the shared
        // farm would spoil the tests that follow.
        TProxyFarm Dying;
        Dying.JudgeLimit = 6;
        QString Error;
        QVERIFY2(Dying.Start(&Error), qPrintable(Error));
        // Nothing listens on this port, so this judge fails the look taken at the judges before
        // the run and is left out.
        const QString Unreachable = u"http://127.0.0.1:%1/"_s.arg(UnusedLoopbackPort());
        QByteArray Input;
        // Thirty rounds of two proxies make 60 checks, far above the limit of 6 set for the dying
        // judge. It therefore gives out in the middle of the run, not before or after it.
        for (int I = 0; I < 30; ++I)
            Input += Farm.Address(fkElite, I) + "\n" + Farm.Address(fkSocks4, I) + "\n";
        const TCliRun R =
            RunCli({u"check"_s, u"--judge"_s, Unreachable + u","_s + Dying.JudgeUrl(), u"--judge"_s,
                    Farm.JudgeUrl(), u"--types"_s, u"http,socks4"_s, u"--timeout"_s, u"3"_s,
                    u"--concurrency"_s, u"4"_s, u"--all"_s, u"--format"_s, u"{proxy} {status}"_s},
                   Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // The two messages tell the two cases apart: "Left out" is about a judge that never took
        // part, "Taken out of the run" about one that failed later.
        QVERIFY2(R.Err.contains(QByteArray("Left out: The judge " + Unreachable.toLatin1() +
                                           " cannot be reached")),
                 R.Err.constData());
        QVERIFY2(R.Err.contains(
                     QByteArray("Taken out of the run: The judge " + Dying.JudgeUrl().toLatin1())),
                 R.Err.constData());
        // All 60 must be ok. A check that met the dying judge has to be settled by another judge,
        // or the proxy would be blamed for it.
        QVERIFY2(R.Out.count(" ok\n") == 60, QByteArray(R.Out + R.Err).constData());
        QVERIFY(Farm.JudgeRequests() > 0);
    }

    // The judge stops in two ways, by answering that there were too many requests or by no longer
    // being reachable. Both must end the run alike and differ in the reason given.
    void judgesThatCannotServeEndTheRunWithoutFalseFailures_data()
    {
        QTest::addColumn<bool>("Throttles");
        QTest::newRow("throttled") << true;
        QTest::newRow("gone") << false;
    }

    void judgesThatCannotServeEndTheRunWithoutFalseFailures()
    {
        QFETCH(bool, Throttles);
        TProxyFarm Judge;
        // Set before the start and well below the 40 proxies of the list, so that this sole judge
        // runs out while checks are still waiting.
        Judge.JudgeLimit = 5;
        Judge.JudgeThrottles = Throttles;
        QString Error;
        QVERIFY2(Judge.Start(&Error), qPrintable(Error));
        QByteArray Input;
        for (int I = 0; I < 40; ++I)
            Input += Farm.Address(fkElite, I) + "\n";
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Judge.JudgeUrl(), u"--types"_s,
                                  u"http"_s, u"--timeout"_s, u"3"_s, u"--concurrency"_s, u"2"_s,
                                  u"--all"_s, u"--format"_s, u"{proxy} {status}"_s},
                                 Input);
        // Exit code 3 marks a run that ended because no judge was left. It differs from the 1 that
        // wrong arguments and failed output give.
        QCOMPARE(R.ExitCode, 3);
        QVERIFY2(R.Err.contains("No judge can serve the checks any more."), R.Err.constData());
        QVERIFY2(R.Err.contains(Throttles ? "answered with status 429" : "cannot be reached"),
                 R.Err.constData());
        // Fewer lines than proxies, and each of them ok: what was settled before the judge failed
        // is printed, and the rest is left out. With --all in force, a proxy wrongly counted as
        // failed would show up here.
        QVERIFY(R.Out.count('\n') < 40);
        QVERIFY2(R.Out.count(" ok\n") == R.Out.count('\n'), QByteArray(R.Out + R.Err).constData());
    }

    // Three runs against the same page: a text that is there and no judge, a text that is not
    // there, and no text but a judge beside the target.
    void aTargetDecidesWhetherAProxyWorks()
    {
        THttpTestServer Site;
        QString Error;
        QVERIFY2(Site.Start(&Error), qPrintable(Error));
        Site.AddStatic("/page", 200, "OK", "<html>Welcome to the shop</html>");
        const QByteArray Input = Farm.Address(fkElite) + "\n" + Farm.Address(fkConnect) + "\n" +
                                 Farm.Address(fkOwnPage) + "\n" + Farm.Address(fkTransparent) +
                                 "\n";
        // Hides the template of the same name above. It also begins with the address, so
        // FieldLines gives status, type and anonymity as fields 0 to 2.
        const QString Format = u"{proxy}|{status}|{type}|{anonymity}"_s;
        TCliRun R = RunCli({u"check"_s, u"--target"_s, Site.Url(u"/page"_s), u"--expect"_s,
                            u"to the shop"_s, u"--types"_s, u"http,https"_s, u"--timeout"_s, u"2"_s,
                            u"--all"_s, u"--format"_s, Format},
                           Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        auto Got = FieldLines(R.Out);
        // Without a judge nobody sees the request as it arrives, so the anonymity is "unknown"
        // even for a proxy that works.
        QCOMPARE(Got[Farm.Address(fkElite)], QList<QByteArray>({"ok", "http", "unknown"}));
        QCOMPARE(Got[Farm.Address(fkConnect)], QList<QByteArray>({"ok", "http,https", "unknown"}));
        QCOMPARE(Got[Farm.Address(fkOwnPage)].value(0), "wrong answer");
        // With a target alone no judge may be asked or even mentioned.
        QVERIFY2(!R.Err.contains("judge"), R.Err.constData());

        // The text must be there; a judge beside the target tells the anonymity.
        R = RunCli({u"check"_s, u"--target"_s, Site.Url(u"/page"_s), u"--expect"_s, u"Sold out"_s,
                    u"--judge"_s, Farm.JudgeUrl(), u"--types"_s, u"http"_s, u"--timeout"_s, u"2"_s,
                    u"--all"_s, u"--format"_s, Format},
                   Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        Got = FieldLines(R.Out);
        // The proxy delivers the page, but the wanted text is not on it. That counts as a wrong
        // answer although the same proxy passed in the run before.
        QCOMPARE(Got[Farm.Address(fkElite)].value(0), "wrong answer");
        R = RunCli({u"check"_s, u"--target"_s, Site.Url(u"/page"_s), u"--judge"_s, Farm.JudgeUrl(),
                    u"--types"_s, u"http"_s, u"--timeout"_s, u"2"_s, u"--all"_s, u"--format"_s,
                    Format},
                   Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        Got = FieldLines(R.Out);
        // The target decides that the proxy works, and the judge adds the anonymity that was
        // "unknown" without it.
        QCOMPARE(Got[Farm.Address(fkTransparent)],
                 QList<QByteArray>({"ok", "http", "transparent"}));
    }

    void exitNetworksInTheLinesAndTheRecords()
    {
        TMmdbWriter Writer;
        Writer.DatabaseType = "GeoLite2-ASN";
        Writer.Insert(u"127.0.0.0/8"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(64512)},
                                                         {"autonomous_system_organization", TMmdbWriter::Text("Loopback Ltd")}}));
        const QString Asn = Dir.filePath(u"asn.mmdb"_s);
        QVERIFY(WriteTestFile(Asn, Writer.Build()));
        const QByteArray Input = Farm.Address(fkElite) + "\n" + Farm.Address(fkRefused) + "\n";
        const QStringList Common{u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s, u"http"_s,
                                 u"--timeout"_s, u"2"_s, u"--asn"_s, Asn, u"--all"_s};
        TCliRun R = RunCli(Common + QStringList{u"--format"_s, u"{proxy}|{exit_asn}|{exit_org}"_s}, Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        const auto Got = FieldLines(R.Out);
        QCOMPARE(Got[Farm.Address(fkElite)], QList<QByteArray>({"AS64512", "Loopback Ltd"}));
        QCOMPARE(Got[Farm.Address(fkRefused)], QList<QByteArray>({"-", "-"}));
        // A country database named as the network one is refused.
        TMmdbWriter Country;
        Country.Insert(u"127.0.0.0/8"_s, TMmdbWriter::CountryRecord("ZZ"));
        const QString CountryFile = Dir.filePath(u"country.mmdb"_s);
        QVERIFY(WriteTestFile(CountryFile, Country.Build()));
        R = RunCli({u"check"_s, u"--asn"_s, CountryFile}, Input);
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("it holds country data"), R.Err.constData());
    }

    void ipv6JudgesAndProxies()
    {
        // A machine without an IPv6 loopback address cannot run this test; it is skipped rather
        // than failed.
        if (Farm.JudgeUrl6().isEmpty() || Farm.Address6().isEmpty())
            QSKIP("no IPv6 loopback");
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl6(), u"--timeout"_s,
                                  u"2"_s, u"--all"_s, u"--format"_s, u"{proxy}|{status}|{type}"_s},
                                 Farm.Address6() + "\n" + Farm.Address(fkSocks5) + "\n");
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // A SOCKS4 request has room for a four-byte IPv4 address only, so it cannot lead to a
        // judge with an IPv6 address. The program must say so instead of calling the proxies
        // faulty.
        QVERIFY2(R.Err.contains("socks4 is not checked"), R.Err.constData());
        QVERIFY2(R.Out.contains(QByteArray(Farm.Address6() + "|ok|http,https\n")),
                 R.Out.constData());
        // The proxy itself has an IPv4 address here. SOCKS5 can name an IPv6 destination, so it
        // still reaches the judge.
        QVERIFY2(R.Out.contains(QByteArray(Farm.Address(fkSocks5) + "|ok|socks5\n")),
                 R.Out.constData());
    }

    // A page with an IPv6 proxy among IPv4 ones: harvested, checked, written
    // in brackets.
    void scanHarvestsAndChecksIPv6Proxies()
    {
        if (Farm.JudgeUrl6().isEmpty() || Farm.Address6().isEmpty())
            QSKIP("no IPv6 loopback");
        THttpTestServer Pages;
        QString Error;
        QVERIFY2(Pages.Start(&Error), qPrintable(Error));
        // The farm's own text, "[::1]:PORT", written out in full.
        QByteArray Long = Farm.Address6();
        Long.replace("[::1]", "[0:0:0:0:0:0:0:1]");
        Pages.AddStatic("/six", 200, "OK", "<li>" + Long + "</li>\n<li>" + Farm.Address(fkSocks5) + "</li>\n<li>" +
                                               Farm.Address6() + "</li>\n");
        const QString Sources = Dir.filePath(u"sources6.txt"_s);
        QFile F(Sources);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write(Pages.Url(u"/six"_s).toLatin1() + "\n");
        F.close();
        QFile Settings(Dir.filePath(u"scan6-settings.xml"_s));
        QVERIFY(Settings.open(QIODevice::WriteOnly));
        Settings.write("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-settings/>");
        Settings.close();
        const TCliRun R = RunCli({u"scan"_s, Sources, u"--settings"_s, Settings.fileName(), u"--no-check-connection"_s,
                                  u"--no-history"_s, u"--check"_s, u"--judge"_s, Farm.JudgeUrl6(), u"--check-timeout"_s,
                                  u"2"_s, u"--format"_s, u"{proxy}|{status}"_s});
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // Stored once for both forms.
        QCOMPARE(R.Out.count(QByteArray(Farm.Address6() + "|ok")), 1);
        QVERIFY2(R.Out.contains(QByteArray(Farm.Address(fkSocks5) + "|ok")), R.Out.constData());
    }

    void onlyTheChosenProtocolsAreTried()
    {
        const QByteArray Input = Farm.Address(fkConnect) + "\n" + Farm.Address(fkSocks5) + "\n" +
                                 Farm.Address(fkElite) + "\n";
        TCliRun R =
            RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s, u"2"_s, u"--types"_s,
                    u"https,socks5"_s, u"--all"_s, u"--format"_s, QString::fromLatin1(Format)},
                   Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        auto Got = FieldLines(R.Out);
        // This proxy handles plain HTTP as well, as Truth records, but http was not among the
        // chosen types and must not be listed.
        QCOMPARE(Got[Farm.Address(fkConnect)].value(1), "https");
        QCOMPARE(Got[Farm.Address(fkSocks5)].value(1), "socks5");
        // A CONNECT refused in words is not the judge's answer.
        QCOMPARE(Got[Farm.Address(fkElite)].value(0), "wrong answer");

        // Without --all only the working ones, in the default form.
        R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s, u"2"_s, u"--types"_s,
                    u"socks5"_s, u"-"_s},
                   Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // One line for three proxies: the other two do not speak SOCKS5, and failures are not
        // printed without --all. The "-" among the arguments stands for standard input as the
        // list.
        QCOMPARE(R.Out.count('\n'), 1);
        QVERIFY2(R.Out.startsWith(QByteArray(Farm.Address(fkSocks5) + " socks5 ")),
                 R.Out.constData());
        QVERIFY(R.Out.contains(QByteArray(" elite " + TProxyFarm::Host(fkSocks5))));
    }

    // Every way a tunnel can fail, by the proxy's address and, for a proxy
    // given by name, through libcurl's own tunnel.
    void tunnelsAloneTellEveryFailure()
    {
        QMap<QByteArray, TTruth> Want;
        const auto Add = [&](TFarmKind Kind, const QByteArray &Status, const QByteArray &Types,
                             const QByteArray &Anonymity) {
            Want.insert(Farm.Address(Kind),
                        {Status, Types, Anonymity, Status == "ok" ? TProxyFarm::Host(Kind) : "-"});
        };
        Add(fkConnect, "ok", "https", "elite");
        Add(fkElite, "wrong answer", "-", "-"); // 405
        Add(fkOwnPage, "wrong answer", "-", "-");
        Add(fkSlow, "wrong answer", "-", "-");
        // It hangs up (FIN) on a request it cannot read.
        Add(fkSocks5, "closed", "-", "-");
        Add(fkSilent, "timed out", "-", "-");
        Add(fkTrickle, "timed out", "-", "-");
        Add(fkGarbage, "bad protocol reply", "-", "-");
        Add(fkRefused, "refused", "-", "-");
        if (Tiny.Port() != 0)
            // Nothing it adds gets into a tunnel.
            Want.insert("localhost:" + QByteArray::number(Tiny.Port()),
                        {"ok", "https", "elite", "127.0.0.40"});
        QByteArray Input;
        for (auto It = Want.begin(); It != Want.end(); ++It)
            Input += It.key() + "\n";
        const TCliRun R =
            RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s, u"https"_s,
                    u"--timeout"_s, u"3"_s, u"--connect-timeout"_s, u"2"_s, u"--concurrency"_s,
                    u"100"_s, u"--all"_s, u"--format"_s, QString::fromLatin1(Format)},
                   Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        Compare(FieldLines(R.Out), Want);
    }

    void hostsThatCannotBeResolvedAreNotFound()
    {
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s, u"2"_s,
                                  u"--all"_s, u"--format"_s, u"{proxy}|{status}"_s},
                                 "-:8080\n_:8080\n127.0.0.1.:8080\n");
        // Names that do not resolve are verdicts on single proxies. The run itself succeeds and
        // ends with exit code 0.
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // The lines come in the order the lookups end, so they are sorted before the comparison.
        // The text ends with a line break, which makes the last piece empty; sorted, it comes
        // first.
        QList<QByteArray> Lines = R.Out.split('\n');
        std::sort(Lines.begin(), Lines.end());
        QCOMPARE(Lines,
                 QList<QByteArray>({"", "-:8080|host not found", "127.0.0.1.:8080|host not found",
                                    "_:8080|host not found"}));
    }

    void listLinesAreReadAsScanWritesThem()
    {
        // A byte-order mark before the first line belongs to the file, not to the line.
        const QByteArray Input = "\xEF\xBB\xBF" + Farm.Address(fkElite) + "\n# a comment\n\n" +
                                 Farm.Address(fkElite) + "\r\n" + Farm.Address(fkElite) +
                                 " http 3ms elite\n" + "not a proxy\n1.2.3.4:99999\n";
        // This list goes in as a file named on the command line, where most tests use standard
        // input.
        const QString File = Dir.filePath(u"list.txt"_s);
        QFile F(File);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write(Input);
        F.close();
        const TCliRun R = RunCli({u"check"_s, File, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s,
                                  u"http"_s, u"--format"_s, u"{host}:{port} {type}"_s});
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // The same address stands in the list three times: after the byte-order mark, with a CR LF
        // ending, and followed by the fields of a result line. A single line of output shows that
        // all three were read as one proxy.
        QCOMPARE(R.Out, Farm.Address(fkElite) + " http\n");
        // Two lines are counted as unreadable: the one without an address and the one whose port,
        // 99999, is above 65535. The comment and the blank line are not counted.
        QVERIFY2(R.Err.contains("2 lines of"), R.Err.constData());
    }

    // Qt Test calls this after initTestCase, so the addresses of the running servers can be used
    // in the rows.
    void aJudgeThatCannotServeStopsTheRun_data()
    {
        QTest::addColumn<QString>("Judge");
        QTest::addColumn<QByteArray>("Message");
        // An address where nothing listens, taken fresh from the system so that it does not meet
        // another server by chance.
        QTest::newRow("unreachable") << u"http://127.0.0.1:%1/"_s.arg(UnusedLoopbackPort())
                                     << QByteArray("cannot be reached");
        // One of the farm's proxies serves as the judge here. It answers with a page of its own,
        // so there is an HTTP answer but no echo in it.
        QTest::newRow("no echo") << u"http://%1/"_s.arg(
                                        QString::fromLatin1(Farm.Address(fkOwnPage)))
                                 << QByteArray("does not echo the request");
        QTest::newRow("not http") << u"ftp://127.0.0.1/"_s << QByteArray("must be an http://");
        QTest::newRow("an answer too large")
            << u"%1"_s.arg(BigJudge.Url(u"/big"_s)) << QByteArray("too large for an echo");
    }

    void aJudgeThatCannotServeStopsTheRun()
    {
        QFETCH(QString, Judge);
        QFETCH(QByteArray, Message);
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Judge}, Farm.Address(fkElite) + "\n");
        // The proxy in the list is a working one. Had the run gone on, it would have been printed
        // as failed because of the judge; the empty output shows that no verdict was given.
        QVERIFY(R.ExitCode != 0);
        QVERIFY2(R.Err.contains(Message), R.Err.constData());
        QVERIFY(R.Out.isEmpty());
    }

    void theCountryComesFromTheDatabaseBesideTheProgram()
    {
        // A copy of the program with a one-node database that puts every
        // address in the United Kingdom.
        const QString Program = Dir.filePath(u"own/vexlune-cli"_s);
        // A directory of its own for the copy, so that the database lies beside this program and
        // not beside the one the other tests run.
        QVERIFY(QDir().mkpath(Dir.filePath(u"own"_s)));
        QVERIFY(QFile::copy(QStringLiteral(VEXLUNE_CLI), Program));
        QFile Own(Dir.filePath(u"own/geoip.dat"_s));
        QVERIFY(Own.open(QIODevice::WriteOnly));
        Own.write(QByteArray::fromHex("4dffff4dffff"));
        // Closed before the program starts, because QFile buffers what is written and the child
        // would otherwise find an empty file.
        Own.close();
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s,
                                  u"http"_s, u"--format"_s, u"{host}:{port} {country}"_s},
                                 Farm.Address(fkElite) + "\n", Program);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QCOMPARE(R.Out, Farm.Address(fkElite) + " GB\n");

        // The same file chosen in the settings that --settings names.
        const QString Settings = Dir.filePath(u"own/chosen.xml"_s);
        QFile Xml(Settings);
        QVERIFY(Xml.open(QIODevice::WriteOnly));
        Xml.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<vexlune-settings>\r\n\t<country file=\"" +
                  QFile::encodeName(Own.fileName()) + "\"/>\r\n</vexlune-settings>\r\n");
        Xml.close();
        // This run uses the normal program, not the copy. The database does not lie beside it in
        // this test, so the country has to come through the path in the settings.
        const TCliRun Chosen =
            RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s, u"http"_s,
                    u"--settings"_s, Settings, u"--format"_s, u"{host}:{port} {country}"_s},
                   Farm.Address(fkElite) + "\n");
        QVERIFY2(Chosen.ExitCode == 0, Chosen.Err.constData());
        QCOMPARE(Chosen.Out, Farm.Address(fkElite) + " GB\n");
    }

    void badArgumentsAreRefusedAndHelpIsGiven()
    {
        TCliRun R = RunCli({u"check"_s, u"--types"_s, u"http,gopher"_s});
        QCOMPARE(R.ExitCode, 1);
        // The message must name the wrong part, "gopher", and not the whole value, of which "http"
        // is fine.
        QVERIFY2(R.Err.contains("--types takes http, https, socks4 and socks5, not \"gopher\""),
                 R.Err.constData());
        R = RunCli({u"check"_s, u"--concurrency"_s, u"0"_s});
        QCOMPARE(R.ExitCode, 1);
        // Time-outs that mean no time at all, refused by name before the judge is asked.
        for (const auto &[Option, Value] :
             {std::pair{u"--timeout"_s, u"nan"_s}, std::pair{u"--timeout"_s, u"0.0001"_s},
              std::pair{u"--connect-timeout"_s, u"-nan"_s},
              std::pair{u"--connect-timeout"_s, u"inf"_s}, std::pair{u"--timeout"_s, u"0"_s}}) {
            // None of these values gives a usable time: three are not finite numbers, one is zero,
            // and 0.0001 seconds is a tenth of a millisecond. The message has to name the option
            // that was wrong.
            R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), Option, Value},
                       Farm.Address(fkElite) + "\n");
            QCOMPARE(R.ExitCode, 1);
            QVERIFY2(R.Err.contains(QByteArray("check: " + Option.toLatin1() + " needs")),
                     R.Err.constData());
            // The line about what the judge sees is the first sign that a judge was asked. Its
            // absence shows that the arguments are checked before any connection is made.
            QVERIFY2(!R.Err.contains("judge sees"), R.Err.constData());
        }
        // An option where a value belongs is a usage error, not a judge.
        R = RunCli({u"check"_s, u"--judge"_s, u"--all"_s}, Farm.Address(fkElite) + "\n");
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("--judge needs a value"), R.Err.constData());
        // Taken as a judge's address, "--all" would have led to an error about the judge instead.
        // Nothing may be checked or printed.
        QVERIFY(R.Out.isEmpty());
        // Help and version are answers the user asked for, so they go to standard output with exit
        // code 0, unlike the usage errors above.
        R = RunCli({u"check"_s, u"--help"_s});
        QCOMPARE(R.ExitCode, 0);
        QVERIFY2(R.Out.startsWith("usage: vexlune-cli check"), R.Out.constData());
        QVERIFY(R.Out.contains("--judge"));
        QVERIFY(R.Out.contains("--format"));
        R = RunCli({u"check"_s, u"--version"_s});
        QCOMPARE(R.ExitCode, 0);
        QVERIFY2(R.Out.startsWith("vexlune-cli v"), R.Out.constData());
    }

    // A template of 100 000 "{" is read once, not once per line.
    void aHugeTemplateIsReadOnce()
    {
        QByteArray Input;
        QByteArray Want;
        // None of these braces opens a known field, so they must come out as plain text. The field
        // {host} at the end of the template is the only part that is replaced.
        const QString Braces(100000, u'{');
        // Read once per line, this many lines would take minutes.
        for (int I = 0; I < 150; ++I) {
            // Refused connections settle quickly, so the time of the run is mostly that of
            // building the output, about 15 million characters for 150 lines.
            Input += Farm.Address(fkRefused, I) + "\n";
            // The wanted line repeats the braces, then the host, then the one "}" left over after
            // {host}.
            Want += Braces.toLatin1() + TProxyFarm::Host(fkRefused, I) + "}\n";
        }
        const TCliRun R = RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s,
                                  u"http"_s, u"--all"_s, u"--format"_s, Braces + u"{host}}"_s},
                                 Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QList<QByteArray> Got = R.Out.split('\n');
        QList<QByteArray> Expected = Want.split('\n');
        // The checks end in any order, so both sides are sorted. Each host appears in one line
        // only, which keeps the comparison exact.
        std::sort(Got.begin(), Got.end());
        std::sort(Expected.begin(), Expected.end());
        QVERIFY(Got == Expected);
    }

    // Results that cannot be written end the run with exit 1 and the reason;
    // a closed descriptor is never taken for another file.
    void outputFailuresAndClosedDescriptors()
    {
        const QStringList Args = {u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s,
                                  u"http"_s};
        const QByteArray Input = Farm.Address(fkElite) + "\n" + Farm.Address(fkRefused) + "\n";
        // On Linux every write to /dev/full fails with "No space left on device". This tests a
        // write error without filling a disk.
        TCliRun R = RunRedirected(u">/dev/full"_s, Args + QStringList{u"--all"_s}, Input);
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("check: cannot write standard output: No space left on device"),
                 R.Err.constData());
        // Refused before the checks: there is nowhere to put their results.
        R = RunRedirected(u">&-"_s, Args, Input);
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("check: cannot write standard output: Bad file descriptor"),
                 R.Err.constData());
        // A closed output is noticed before the judge is asked, whereas /dev/full looks fine until
        // something is written to it.
        QVERIFY(!R.Err.contains("judge sees"));
        // Standard input closed reads as empty.
        R = RunRedirected(u"<&-"_s, Args);
        // An empty list is no error: there is nothing to check, nothing is printed and the exit
        // code is 0.
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QVERIFY(R.Out.isEmpty());
        // Without standard error the results still come.
        R = RunRedirected(u"2>&-"_s, Args, Input);
        // Compared without a message, since standard error is closed in this run and R.Err has
        // nothing to show.
        QCOMPARE(R.ExitCode, 0);
        QVERIFY2(R.Out.startsWith(QByteArray(Farm.Address(fkElite) + " http ")), R.Out.constData());
    }

    // An open-file limit that leaves room for one check says so in the
    // singular, and the checks still run.
    void aLowOpenFileLimitLowersTheChecksInFlight()
    {
        const TCliRun R = RunCli(
            QStringList{u"-c"_s, u"ulimit -n 65 && exec \"$0\" \"$@\""_s,
                        QStringLiteral(VEXLUNE_CLI), u"check"_s, u"--judge"_s, Farm.JudgeUrl(),
                        u"--types"_s, u"http"_s, u"--concurrency"_s, u"10"_s},
            Farm.Address(fkElite) + "\n" + Farm.Address(fkRefused) + "\n", u"/bin/sh"_s);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QVERIFY2(R.Err.contains("The open-file limit (65) allows 1 check at once, not 10."),
                 R.Err.constData());
        QVERIFY2(R.Out.startsWith(QByteArray(Farm.Address(fkElite) + " http ")), R.Out.constData());
    }

    void controlCharactersOfTheListNeverReachTheTerminal()
    {
        // The first line carries the sequences that clear a terminal's screen and set its title,
        // the second one that changes the colour. The third begins with 0x9B, the one-byte form of
        // ESC and "[". Its literal is split because a hexadecimal escape takes in all following
        // hex digits, here the "31" too.
        const QByteArray Input = Farm.Address(fkElite) + "\t\x1b[2J\x1b]0;owned\x07\n" +
                                 Farm.Address(fkElite, 1) + "\x1b[31m\n" + "\x9b" + "31m\n";
        const TCliRun R =
            RunCli({u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s, u"http"_s, u"--all"_s},
                   Input);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // The control characters must not cost the proxy in front of them its check.
        QVERIFY2(R.Out.startsWith(QByteArray(Farm.Address(fkElite) + " http ")), R.Out.constData());
        // Both streams are looked at, because a line that cannot be read may be quoted in a
        // message instead of a result.
        for (const QByteArray &Text : {R.Out, R.Err})
            QVERIFY2(!Text.contains('\x1b') && !Text.contains('\x07') && !Text.contains('\x9b'),
                     Text.constData());
    }

    // Ctrl+C keeps what was checked, in whole lines; a second signal right
    // after the first does not cut the stop short.
    void signalsStopTheChecksAndKeepWhatWasDone()
    {
        // One proxy that answers at once and twenty that never do. With a time-out of 60 seconds
        // the silent ones are still being waited for when the signal arrives.
        QByteArray Input = Farm.Address(fkElite) + "\n";
        for (int I = 0; I < 20; ++I)
            Input += Farm.Address(fkSilent, I) + "\n";
        // Started directly and not through RunCli, which returns only when the program has ended.
        // Here a signal has to be sent while it runs.
        QProcess Process;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        Env.insert(u"no_proxy"_s, u"127.0.0.1,localhost"_s);
        Process.setProcessEnvironment(Env);
        Process.start(QStringLiteral(VEXLUNE_CLI),
                      {u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--types"_s, u"http"_s,
                       u"--timeout"_s, u"60"_s});
        QVERIFY(Process.waitForStarted());
        // Taken while it runs: an ended process has id 0, and a signal to 0
        // goes to the whole process group, the test runner included.
        const pid_t Pid = pid_t(Process.processId());
        QVERIFY(Pid > 0);
        Process.write(Input);
        // Closing the channel tells the program that the list is complete.
        Process.closeWriteChannel();
        QByteArray Out;
        QElapsedTimer Clock;
        Clock.start();
        // The signal may be sent only after the first result is out, or there would be nothing to
        // keep. The limit of 30 seconds ends the wait if no result comes.
        while (!Out.contains('\n') && Clock.elapsed() < 30000) {
            Process.waitForReadyRead(200);
            Out += Process.readAllStandardOutput();
        }
        QVERIFY2(Out.startsWith(QByteArray(Farm.Address(fkElite) + " http ")), Out.constData());
        // The state is checked before each signal, because the program may already have ended
        // after the first. The wait between them runs the event loop, which lets QProcess notice
        // that end.
        for (const int Signal : {SIGINT, SIGINT}) {
            if (Process.state() == QProcess::Running)
                ::kill(Pid, Signal);
            QTest::qWait(20);
        }
        // The state is asked first because waitForFinished returns false for a process that has
        // already ended, which would look like a hang.
        const bool Finished =
            Process.state() == QProcess::NotRunning || Process.waitForFinished(20000);
        // A program that ignored the signal is killed here, so that it does not outlive the failed
        // test.
        if (!Finished)
            Process.kill();
        QVERIFY2(Finished, Process.readAllStandardError().constData());
        // NormalExit means that the program caught the signal and left by itself. Ended by the
        // signal it would count as a crash.
        QCOMPARE(Process.exitStatus(), QProcess::NormalExit);
        // The usual code for a stop by SIGINT: 128 plus the signal's number, 2.
        QCOMPARE(Process.exitCode(), 130);
        Out += Process.readAllStandardOutput();
        // The output gathered before and after the signal is judged together: exactly one complete
        // line, without the beginning of another.
        QVERIFY2(Out.endsWith('\n') && Out.count('\n') == 1, Out.constData());
    }

    void theSettingsGiveTheJudge()
    {
        const QString Settings = Dir.filePath(u"settings.xml"_s);
        QFile F(Settings);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-settings>\r\n"
                "\t<check judge=\"" +
                Farm.JudgeUrl().toLatin1() + "\"/>\r\n</vexlune-settings>");
        F.close();
        // No --judge is given, so the verdict can only be reached with the judge's address from
        // the settings file.
        const TCliRun R = RunCli({u"check"_s, u"--settings"_s, Settings, u"--types"_s, u"http"_s,
                                  u"--format"_s, u"{host}:{port}"_s},
                                 Farm.Address(fkAnonymous) + "\n");
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QCOMPARE(R.Out, Farm.Address(fkAnonymous) + "\n");
    }

    // The check element's protocols, checks in flight and time-outs are the
    // defaults; a flag given wins.
    void theSettingsGiveTheCheckDefaultsAndFlagsWin()
    {
        const QString Settings = Dir.filePath(u"defaults.xml"_s);
        QFile F(Settings);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-settings>\r\n"
                "\t<check judge=\"" +
                Farm.JudgeUrl().toLatin1() +
                "\" types=\"socks5\" concurrency=\"2\" timeoutMs=\"400\"/>\r\n"
                "</vexlune-settings>");
        F.close();
        // One proxy that is quick and one that takes a second, so the same runs show both the
        // types and the time-out.
        const QByteArray List = Farm.Address(fkElite) + "\n" + Farm.Address(fkSlow) + "\n";
        // The fields after the address are http, socks5 and status, numbered 0 to 2. Each run
        // below repeats these arguments and adds flags behind them.
        const QStringList Args = {u"check"_s,    u"--settings"_s,
                                  Settings,      u"--all"_s,
                                  u"--format"_s, u"{proxy}|{http}|{socks5}|{status}"_s};
        TCliRun R = RunCli(Args, List);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        auto Got = FieldLines(R.Out);
        // The settings name socks5 alone, so http was not tried and shows "-", while socks5 was
        // tried and ran out of time.
        QCOMPARE(Got[Farm.Address(fkElite)].value(0), "-");
        QCOMPARE(Got[Farm.Address(fkElite)].value(1), "timed out");
        // A proxy slower than the settings' time-out times out.
        R = RunCli(Args + QStringList{u"--types"_s, u"http"_s}, List);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        Got = FieldLines(R.Out);
        // With --types http the roles are swapped: http works and socks5 is the one not tried. The
        // flag replaces the list of the settings and does not add to it.
        QCOMPARE(Got[Farm.Address(fkElite)], QList<QByteArray>({"working", "-", "ok"}));
        // The settings' 400 ms still hold here because no time-out was given, and the proxy's
        // delay is 1000 ms.
        QCOMPARE(Got[Farm.Address(fkSlow)].value(2), "timed out");
        R = RunCli(Args + QStringList{u"--types"_s, u"http"_s, u"--timeout"_s, u"5"_s}, List);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        // Five seconds from the flag take the place of the 400 ms, and the same proxy now has time
        // to answer.
        QCOMPARE(FieldLines(R.Out)[Farm.Address(fkSlow)].value(2), "ok");
    }

    // CSV and JSON hold every field of every proxy printed, the same in both;
    // without --all only the working ones, as the lines.
    void recordsHoldEveryField()
    {
        QByteArray List;
        for (const TFarmKind Kind : {fkElite, fkConnect, fkSocks5, fkRefused, fkDenied})
            List += Farm.Address(Kind) + "\n";
        const QStringList Args = {u"check"_s, u"--judge"_s, Farm.JudgeUrl(),     u"--timeout"_s,
                                  u"3"_s,     u"--all"_s,   u"--output-format"_s};
        const TCliRun Csv = RunCli(Args + QStringList{u"csv"_s}, List);
        QVERIFY2(Csv.ExitCode == 0, Csv.Err.constData());
        const TCliRun Json = RunCli(Args + QStringList{u"json"_s}, List);
        QVERIFY2(Json.ExitCode == 0, Json.Err.constData());
        QVERIFY2(Csv.Out.startsWith("proxy,host,port,status,reasons,type,latency,anonymity,exit,"
                                    "exit_country,http,https,socks4,socks5,http_latency,"
                                    "http_anonymity,http_exit,https_latency,https_anonymity,"
                                    "https_exit,socks4_latency,socks4_anonymity,socks4_exit,"
                                    "socks5_latency,socks5_anonymity,socks5_exit\r\n"),
                 Csv.Out.constData());
        TRecordMap FromCsv;
        TRecordMap FromJson;
        QString Error;
        QVERIFY2(CsvRecords(Csv.Out, u"proxy"_s, FromCsv, &Error), qPrintable(Error));
        QVERIFY2(JsonRecords(Json.Out, u"proxy"_s, FromJson, &Error), qPrintable(Error));
        QCOMPARE(FromCsv.size(), 5);
        QCOMPARE(FromJson.keys(), FromCsv.keys());
        const auto &Connect = FromCsv[QString::fromLatin1(Farm.Address(fkConnect))];
        QCOMPARE(Connect[u"type"_s], u"http,https"_s);
        QCOMPARE(Connect[u"status"_s], u"ok"_s);
        QCOMPARE(Connect[u"exit"_s], QString::fromLatin1(TProxyFarm::Host(fkConnect)));
        // Loopback exits are in no country of the system's database.
        QCOMPARE(Connect[u"exit_country"_s],
                 QFileInfo::exists(TGeoIP::SystemFile()) ? u"--"_s : QString());
        QCOMPARE(Connect[u"socks4"_s], u"timed out"_s);
        const auto &Refused = FromJson[QString::fromLatin1(Farm.Address(fkRefused))];
        QCOMPARE(Refused[u"status"_s], u"refused"_s);
        for (const QString &None : {u"type"_s, u"latency"_s, u"anonymity"_s, u"exit"_s})
            QVERIFY2(Refused[None].isNull(), qPrintable(None));
        QVERIFY(Json.Out.contains("\"latency\": null"));
        QVERIFY(QRegularExpression(u"\"port\": \\d+,"_s)
                    .match(QString::fromLatin1(Json.Out))
                    .hasMatch());
        for (auto It = FromCsv.cbegin(); It != FromCsv.cend(); ++It)
            for (const QString &Field : {u"status"_s, u"type"_s, u"anonymity"_s, u"exit"_s,
                                         u"http"_s, u"https"_s, u"socks4"_s, u"socks5"_s})
                QCOMPARE(FromJson[It.key()].value(Field), It->value(Field));

        // Without --all: the working ones; an empty run is still a whole document.
        TCliRun R = RunCli(
            Args.mid(0, Args.size() - 2) + QStringList{u"--output-format"_s, u"json"_s}, List);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        TRecordMap Working;
        QVERIFY2(JsonRecords(R.Out, u"proxy"_s, Working, &Error), qPrintable(Error));
        QCOMPARE(Working.size(), 3);
        R = RunCli(Args + QStringList{u"json"_s}, "");
        QCOMPARE(R.Out, "[]\n");

        R = RunCli(Args + QStringList{u"xml"_s}, List);
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("--output-format takes txt, csv or json, not \"xml\""),
                 R.Err.constData());
        // check prints verdicts as they come: the tools' forms are scan's.
        R = RunCli(Args + QStringList{u"pac"_s}, List);
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("--output-format pac is scan's"), R.Err.constData());
        R = RunCli(Args + QStringList{u"csv"_s, u"--format"_s, u"{proxy}"_s}, List);
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("--format goes with --output-format txt"), R.Err.constData());
        QVERIFY(R.Out.isEmpty());
    }

    void scanCheckHarvestsThenChecks()
    {
        THttpTestServer Pages;
        QString Error;
        QVERIFY2(Pages.Start(&Error), qPrintable(Error));
        const QByteArray Page = "Fresh proxies:\n" + Farm.Address(fkElite) + "\n" +
                                Farm.Address(fkSocks5) + "\n" + Farm.Address(fkRefused) + "\n" +
                                Farm.Address(fkOwnPage) + "\n";
        Pages.AddStatic("/proxies", 200, "OK", Page);
        const QString Sources = Dir.filePath(u"sources.txt"_s);
        QFile F(Sources);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write(Pages.Url(u"/proxies"_s).toLatin1() + "\n");
        F.close();
        QFile Settings(Dir.filePath(u"scan-settings.xml"_s));
        QVERIFY(Settings.open(QIODevice::WriteOnly));
        Settings.write("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-settings/>");
        Settings.close();
        // The template takes scan's {from} beside check's fields.
        const QStringList Args = {u"scan"_s,
                                  Sources,
                                  u"--settings"_s,
                                  Settings.fileName(),
                                  u"--no-check-connection"_s,
                                  u"--check"_s,
                                  u"--judge"_s,
                                  Farm.JudgeUrl(),
                                  u"--check-timeout"_s,
                                  u"2"_s,
                                  u"--format"_s,
                                  QString::fromLatin1(Format) + u"|{from}"_s};
        TCliRun R = RunCli(Args);
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QMap<QByteArray, TTruth> Want;
        Want.insert(Farm.Address(fkElite), Truth[Farm.Address(fkElite)]);
        Want.insert(Farm.Address(fkSocks5), Truth[Farm.Address(fkSocks5)]);
        const auto Got = FieldLines(R.Out);
        Compare(Got, Want);
        const QByteArray From = Got[Farm.Address(fkElite)].value(5);
        QVERIFY2(From.endsWith("/proxies") && !From.contains('{'), From.constData());
        // The verdicts went into the history beside the settings.
        const TCliRun Worked =
            RunCli({u"history"_s, u"proxies"_s, u"--worked-within"_s, u"1"_s, u"--settings"_s,
                    Settings.fileName(), u"--format"_s, u"{proxy}|{status}"_s});
        const auto WorkedLines = FieldLines(Worked.Out);
        QCOMPARE(QSet<QByteArray>(WorkedLines.keyBegin(), WorkedLines.keyEnd()),
                 (QSet<QByteArray>{Farm.Address(fkElite), Farm.Address(fkSocks5)}));
        QCOMPARE(WorkedLines.first(), QList<QByteArray>{"ok"});
        const TCliRun Health =
            RunCli({u"history"_s, u"sources"_s, u"--settings"_s, Settings.fileName(),
                    u"--format"_s, u"{checked} {working} {worked}"_s});
        QCOMPARE(Health.Out, QByteArray("4 2 50%\n"));

        // Records as the window saves them: the proxy's own country and source too.
        QStringList Records = Args.mid(0, Args.size() - 2);
        R = RunCli(Records + QStringList{u"--output-format"_s, u"csv"_s});
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        TRecordMap Rows;
        QVERIFY2(CsvRecords(R.Out, u"proxy"_s, Rows, &Error), qPrintable(Error));
        QCOMPARE(Rows.size(), 2);
        const auto &Elite = Rows[QString::fromLatin1(Farm.Address(fkElite))];
        QCOMPARE(Elite.keys().size(), 34);
        QCOMPARE(Elite[u"http_anonymity"_s], u"elite"_s);
        QVERIFY2(Elite[u"from"_s].endsWith(u"/proxies"_s), qPrintable(Elite[u"from"_s]));
        QCOMPARE(Elite[u"status"_s], u"ok"_s);
        // Without --check: the harvest's fields, no verdicts.
        R = RunCli(Records.mid(0, Records.indexOf(u"--check"_s)) +
                   QStringList{u"--output-format"_s, u"json"_s});
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        Rows.clear();
        QVERIFY2(JsonRecords(R.Out, u"proxy"_s, Rows, &Error), qPrintable(Error));
        QCOMPARE(Rows.size(), 4);
        QVERIFY(Rows[QString::fromLatin1(Farm.Address(fkElite))][u"status"_s].isNull());

        // The tools' forms, once the check ends: only what worked, each over
        // its own protocols; proxychains needs CONNECT, which the elite lacks.
        const QByteArray Forward = Farm.Address(fkElite), Socks = Farm.Address(fkSocks5);
        R = RunCli(Records + QStringList{u"--output-format"_s, u"url"_s});
        QVERIFY2(R.ExitCode == 0, R.Err.constData());
        QCOMPARE(R.Out, "http://" + Forward + "\nsocks5://" + Socks + '\n');
        R = RunCli(Records + QStringList{u"--output-format"_s, u"proxychains"_s});
        QVERIFY2(R.Out.endsWith(QByteArray("[ProxyList]\nsocks5 " + QByteArray(Socks).replace(':', ' ') + '\n')),
                 R.Out.constData());
        R = RunCli(Records + QStringList{u"--output-format"_s, u"pac"_s, u"--pac-direct"_s});
        QVERIFY2(R.Out.contains(QByteArray("PROXY " + Forward)) &&
                     R.Out.contains(QByteArray("SOCKS5 " + Socks)) &&
                     R.Out.contains("; DIRECT\";"),
                 R.Out.constData());
        // Without --check, every proxy harvested, as http.
        R = RunCli(Records.mid(0, Records.indexOf(u"--check"_s)) +
                   QStringList{u"--output-format"_s, u"url"_s});
        QCOMPARE(R.Out.count("http://"), 4);

        R = RunRedirected(u">/dev/full"_s, Args);
        QCOMPARE(R.ExitCode, 1);
        QVERIFY2(R.Err.contains("cannot write standard output: No space left on device"),
                 R.Err.constData());
    }

    void cleanupTestCase()
    {
        // Qt Test calls this at the end even when tests have failed, so the servers are stopped in
        // either case.
        Tiny.Stop();
        Farm.Stop();
    }
};

// Sets up an application object without a graphical interface, so the tests need no display.
QTEST_GUILESS_MAIN(TestCmdCheck)
#include "tst_cmdCheck.moc"
