// vexlune-cli check against real proxy servers on loopback, each with a known
// truth: squid, dante, microsocks and tinyproxy as the test's own children,
// and small servers of our own for what none of them shows.

#include "fixtures/CheckServers.h"
#include "fixtures/CliRun.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/RealProxies.h"
#include "fixtures/TinyProxy.h"

#include <QMap>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

TCliRun RunCli(const QStringList &Args, const QByteArray &Input)
{
    // The program runs with the test's own environment, changed in three places. Leak detection is
    // off, because a leak report at exit would change the exit code in an AddressSanitizer build
    // and upset the ExitCode checks. Without the session bus address the program is not pointed at
    // the bus of the desktop session that runs the tests.
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    Env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    // insert replaces an inherited value, so a no_proxy list set on the machine has no say in the
    // test.
    Env.insert(u"no_proxy"_s, u"127.0.0.1,localhost"_s);
    return RunProgram(QStringLiteral(VEXLUNE_CLI), Args, Input, 300000, Env);
}

// Short time-outs: every server here answers at once or never.
const QStringList Quick = {u"--timeout"_s, u"3"_s, u"--connect-timeout"_s, u"2"_s};

// The rows of the verdict table join this text with '|' and the test splits them there again, so
// it must not hold a '|' itself.
const QByteArray BadReply = "bad protocol reply";

// The address is the key of a line and the eight fields after it are the value: 0 status, 1 type,
// 2 anonymity, 3 exit, 4 to 7 the verdicts by protocol. The rows of the table, the checks for a
// size of 8 and the indexes into Fields all follow this order, so a change here has to be made
// there too.
const QByteArray Format =
    "{host}:{port}|{status}|{type}|{anonymity}|{exit}|{http}|{https}|{socks4}|{socks5}";

} // namespace

class TestCmdCheckReal : public QObject
{
    Q_OBJECT

    TJudgeServer Judge{jfLines};
    // Each proxy connects out from its own address, so the judge tells them apart.
    TRealProxy SquidTransparent, SquidAnonymous, SquidElite, SquidAuth, SquidDenied;
    TRealProxy DanteOpen, DanteBlocked, MicrosocksOpen, MicrosocksPassword;
    TTinyProxy Tiny;
    std::unique_ptr<TNulSocks4> NulSocks4;
    std::unique_ptr<TDelayFront> Front;
    std::unique_ptr<TPagingProxy> LoginPage, Injecting, Replaying, Alternating;
    THttpTestServer WebServer;
    quint16 Refused = 0;

    // The proxies by name, and the table run's lines by name.
    QMap<QByteArray, QByteArray> Address;
    QMap<QByteArray, QList<QByteArray>> Verdicts;
    // Kept so that a row missing from Verdicts can show the output and the errors of the run it
    // should have come from.
    TCliRun TableRun;

    // Error is taken by reference on purpose. The callers pass Start(&Error) and Error in the same
    // call, and the reference makes sure the text written by Start is what the message shows,
    // whatever order the arguments are evaluated in.
    static void Started(bool Ok, const QString &Error, const char *What)
    {
        if (!Ok)
            QFAIL(qPrintable(QString::fromLatin1(What) + u": "_s + Error));
    }

    // Runs check over the named proxies and gives each one's fields.
    QMap<QByteArray, QList<QByteArray>> Check(const QList<QByteArray> &Names,
                                              const QStringList &Extra, TCliRun *Run = nullptr)
    {
        // The input has one address per line in the order of Names. The names stay on the test's
        // side; the program sees addresses only.
        QByteArray Input;
        for (const QByteArray &Name : Names)
            Input += Address.value(Name) + '\n';
        const TCliRun R =
            RunCli(QStringList{u"check"_s, u"--all"_s, u"--format"_s, QString::fromLatin1(Format)} +
                       Quick + Extra,
                   Input);
        if (Run)
            *Run = R;
        // The result is keyed by address and is turned back to names here. A proxy without a line
        // in the output gets no entry, not an empty one, so contains() tells "not reported" from
        // "reported as failed". failingJudgeMakesNoFalseFailures depends on that difference.
        QMap<QByteArray, QList<QByteArray>> ByName;
        const auto ByAddress = FieldLines(R.Out);
        for (const QByteArray &Name : Names)
            if (ByAddress.contains(Address.value(Name)))
                ByName.insert(Name, ByAddress.value(Address.value(Name)));
        return ByName;
    }

private slots:
    void initTestCase()
    {
        if (!TRealProxy::SquidAvailable() || !TRealProxy::DanteAvailable() ||
            !TRealProxy::MicrosocksAvailable() || !TTinyProxy::Available())
            QSKIP("squid, danted, microsocks and tinyproxy are needed (scripts/deps.sh)");
        QString Error;
        Started(Judge.Start(&Error), Error, "judge");
        Started(SquidTransparent.StartSquid(TRealProxy::smTransparent, "127.0.1.1", &Error), Error,
                "squid");
        Started(SquidAnonymous.StartSquid(TRealProxy::smAnonymous, "127.0.1.2", &Error), Error,
                "squid");
        Started(SquidElite.StartSquid(TRealProxy::smElite, "127.0.1.3", &Error), Error, "squid");
        Started(SquidAuth.StartSquid(TRealProxy::smAuth, "127.0.1.4", &Error), Error, "squid");
        Started(SquidDenied.StartSquid(TRealProxy::smDenied, "127.0.1.5", &Error), Error, "squid");
        Started(DanteOpen.StartDante(false, "127.0.1.6", &Error), Error, "danted");
        Started(DanteBlocked.StartDante(true, "127.0.1.7", &Error), Error, "danted");
        Started(MicrosocksOpen.StartMicrosocks(false, "127.0.1.8", &Error), Error, "microsocks");
        Started(MicrosocksPassword.StartMicrosocks(true, "127.0.1.9", &Error), Error, "microsocks");
        Tiny.ExtraConfig = u"Bind 127.0.1.10\n"_s;
        Started(Tiny.Start(QString(), QString(), &Error), Error, "tinyproxy");
        NulSocks4 = std::make_unique<TNulSocks4>("127.0.1.11");
        Started(NulSocks4->Start(&Error), Error, "SOCKS4 server");
        // HTTP to the elite squid at once, SOCKS to microsocks a second later.
        Front = std::make_unique<TDelayFront>(SquidElite.Port(), MicrosocksOpen.Port(), true, 1000);
        Started(Front->Start(&Error), Error, "front");
        LoginPage = std::make_unique<TPagingProxy>(TPagingProxy::pmLoginPage, "127.0.1.12");
        Started(LoginPage->Start(&Error), Error, "login page");
        Injecting = std::make_unique<TPagingProxy>(TPagingProxy::pmInjectAddress, "127.0.1.13");
        Started(Injecting->Start(&Error), Error, "injecting proxy");
        Replaying = std::make_unique<TPagingProxy>(TPagingProxy::pmReplay, "127.0.1.14");
        Started(Replaying->Start(&Error), Error, "replaying proxy");
        Alternating = std::make_unique<TPagingProxy>(TPagingProxy::pmAlternateExit, "127.0.1.15");
        Started(Alternating->Start(&Error), Error, "alternating proxy");
        Started(WebServer.Start(&Error), Error, "web server");
        Refused = UnusedLoopbackPort();

        Address = {{"squid transparent", SquidTransparent.Address()},
                   {"squid anonymous", SquidAnonymous.Address()},
                   {"squid elite", SquidElite.Address()},
                   {"squid auth", SquidAuth.Address()},
                   {"squid denied", SquidDenied.Address()},
                   {"dante", DanteOpen.Address()},
                   {"dante blocked", DanteBlocked.Address()},
                   {"microsocks", MicrosocksOpen.Address()},
                   {"microsocks password", MicrosocksPassword.Address()},
                   {"tinyproxy", "127.0.0.1:" + QByteArray::number(Tiny.Port())},
                   {"NUL SOCKS4", NulSocks4->Address()},
                   {"front", Front->Address()},
                   {"login page", LoginPage->Address()},
                   {"injecting", Injecting->Address()},
                   {"web server", "127.0.0.1:" + QByteArray::number(WebServer.Port())},
                   {"refused", "127.0.0.1:" + QByteArray::number(Refused)}};
        // One run over all of them, many in flight.
        Verdicts = Check(Address.keys(), {u"--judge"_s, Judge.Url(), u"--concurrency"_s, u"500"_s},
                         &TableRun);
    }

    // status|type|anonymity|exit, then http|https|socks4|socks5 ("*": any).
    void everyProxyGetsItsVerdict_data()
    {
        QTest::addColumn<QByteArray>("Name");
        QTest::addColumn<QByteArray>("Summary");
        QTest::addColumn<QByteArray>("Protocols");

        const QByteArray &Bad = BadReply;
        const auto Row = [](const char *Name, const QByteArray &Summary,
                            const QByteArray &Protocols) {
            QTest::newRow(Name) << QByteArray(Name) << Summary << Protocols;
        };
        // squid waits for a line end that SOCKS never sends.
        // Plain HTTP tells of the client, the tunnel cannot: the summary says so.
        Row("squid transparent", "ok|http,https|transparent (varies)|127.0.1.1",
            "working|working|timed out|timed out");
        Row("squid anonymous", "ok|http,https|anonymous (varies)|127.0.1.2",
            "working|working|timed out|timed out");
        Row("squid elite", "ok|http,https|elite|127.0.1.3", "working|working|timed out|timed out");
        Row("squid auth", "needs authentication|-|-|-",
            "needs authentication|needs authentication|timed out|timed out");
        Row("squid denied", "denied|-|-|-", "denied|denied|timed out|timed out");
        // dante closes an HTTP request without a word.
        Row("dante", "ok|socks4,socks5|elite|127.0.1.6", "closed|closed|working|working");
        Row("dante blocked", "denied|-|-|-", "closed|closed|denied|denied");
        // microsocks answers anything but SOCKS5 with 05 FF and hangs up.
        Row("microsocks", "ok|socks5|elite|127.0.1.8", Bad + '|' + Bad + '|' + Bad + "|working");
        Row("microsocks password", "needs authentication|-|-|-",
            Bad + '|' + Bad + '|' + Bad + "|needs authentication");
        Row("tinyproxy", "ok|http,https|anonymous (varies)|127.0.1.10",
            "working|working|timed out|timed out");
        Row("NUL SOCKS4", "ok|socks4|elite|127.0.1.11", "timed out|timed out|working|timed out");
        // HTTP leaves from the elite squid, SOCKS from microsocks: one exit of the two.
        Row("front", "ok|http,https,socks5|elite|*", "working|working|" + Bad + "|working");
        Row("login page", "*|-|-|-", "tampered|*|*|*");
        Row("injecting", "*|-|-|-", "tampered|*|*|*");
        // A web server's own answers: a 404 page, a 501 or 400 to CONNECT.
        Row("web server", "not a proxy|-|-|-", "not a proxy|*|timed out|timed out");
        Row("refused", "refused|-|-|-", "refused|refused|refused|refused");
    }

    void everyProxyGetsItsVerdict()
    {
        QFETCH(QByteArray, Name);
        QFETCH(QByteArray, Summary);
        QFETCH(QByteArray, Protocols);
        // Checked first because value() on a missing name gives an empty list, and the size check
        // after it would then say nothing about the cause.
        QVERIFY2(Verdicts.contains(Name), QByteArray(TableRun.Out + TableRun.Err).constData());
        const QList<QByteArray> Got = Verdicts.value(Name);
        // Each row holds four and four fields, so with eight here too the loop can't index past
        // the end of Got.
        QCOMPARE(Got.size(), 8);
        const QList<QByteArray> Want = QByteArray(Summary + '|' + Protocols).split('|');
        // A mismatch in one field prints both full rows, since the neighbouring fields often
        // explain it.
        for (qsizetype I = 0; I < Want.size(); ++I)
            if (Want[I] != "*" && Got[I] != Want[I])
                QFAIL(QByteArray("got " + Got.join('|') + ", want " + Summary + '|' + Protocols)
                          .constData());
    }

    void judgeFormsAreRead_data()
    {
        QTest::addColumn<int>("Form");
        QTest::addColumn<QByteArray>("Anonymity"); // of squid transparent, squid elite, dante

        QTest::newRow("NAME = value lines")
            << int(jfLines) << QByteArray("transparent elite elite");
        QTest::newRow("pretty JSON") << int(jfPrettyJson) << QByteArray("transparent elite elite");
        QTest::newRow("compact JSON")
            << int(jfCompactJson) << QByteArray("transparent elite elite");
        QTest::newRow("origin as a list")
            << int(jfOriginList) << QByteArray("transparent elite elite");
        QTest::newRow("headers as pairs")
            << int(jfHeaderPairs) << QByteArray("transparent elite elite");
        // Without headers the anonymity can't be told, but the proxies must still be "ok" and
        // their exits known: the test compares those for this row as well.
        QTest::newRow("no headers") << int(jfNoHeaders) << QByteArray("unknown unknown unknown");
    }

    // One at a time, so the judge's form and not the load decides.
    void judgeFormsAreRead()
    {
        QFETCH(int, Form);
        QFETCH(QByteArray, Anonymity);
        TJudgeServer Echo{TJudgeForm(Form)};
        QString Error;
        QVERIFY2(Echo.Start(&Error), qPrintable(Error));
        TCliRun Run;
        // With these two types each of the three proxies has one protocol it can pass: http for
        // the squids and socks5 for dante.
        const auto Got = Check(
            {"squid transparent", "squid elite", "dante"},
            {u"--judge"_s, Echo.Url(), u"--concurrency"_s, u"1"_s, u"--types"_s, u"http,socks5"_s},
            &Run);
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        const QList<QByteArray> Levels = Anonymity.split(' ');
        const QList<QByteArray> Names = {"squid transparent", "squid elite", "dante"};
        const QList<QByteArray> Exits = {"127.0.1.1", "127.0.1.3", "127.0.1.6"};
        for (int I = 0; I < 3; ++I) {
            const QList<QByteArray> Fields = Got.value(Names[I]);
            // A proxy missing from the output gives an empty list, which has to stop here before
            // Fields is indexed.
            QVERIFY2(Fields.size() == 8, Run.Out.constData());
            QCOMPARE(Fields[0], "ok");
            // The exit is the peer, also when origin lists X-Forwarded-For first.
            QCOMPARE(Fields[3], Exits[I]);
            QCOMPARE(Fields[2], Levels[I]);
        }
    }

    void unusableJudgeNamesBothForms()
    {
        // JSON that echoes the query but no address.
        THttpTestServer NoAddress;
        QString Error;
        QVERIFY2(NoAddress.Start(&Error), qPrintable(Error));
        // The query parameter comes back and there is a headers object, so the answer looks like
        // that of a judge and the missing address is what makes it unusable.
        NoAddress.AddRoute("/", [](const TTestRequest &Request, TTestReply &Reply) {
            Reply.Respond(200, "OK",
                          "{\"args\":{\"vexlune\":\"" + Request.Param("vexlune") +
                              "\"},\"headers\":{\"Host\":\"j\"}}",
                          {}, "application/json");
        });
        const TCliRun Run =
            RunCli(QStringList{u"check"_s, u"--judge"_s, NoAddress.Url(u"/"_s)} + Quick,
                   Address.value("squid elite") + '\n');
        QCOMPARE(Run.ExitCode, 3);
        // The message has to name both places an address may stand in: REMOTE_ADDR for the line
        // form and "origin" for the JSON form.
        QVERIFY2(Run.Err.contains("REMOTE_ADDR"), Run.Err.constData());
        QVERIFY2(Run.Err.contains("\"origin\""), Run.Err.constData());
    }

    // The first judge dies after a few requests; the second takes over, and
    // no working proxy is reported as failed.
    void dyingJudgeIsTakenOut()
    {
        TJudgeServer Dying, Healthy;
        // Set before Start, so that the limit holds from the first request on.
        Dying.DieAfter = 3;
        QString Error;
        // If the first start fails the second isn't tried, so Error belongs to the server that
        // failed.
        QVERIFY2(Dying.Start(&Error) && Healthy.Start(&Error), qPrintable(Error));
        const QList<QByteArray> Names = {"squid anonymous", "squid elite", "dante", "microsocks",
                                         "tinyproxy"};
        TCliRun Run;
        // The dying judge stands first in the list and the checks go one at a time, so its three
        // answers are used up while proxies are still waiting.
        const auto Got = Check(Names,
                               {u"--judge"_s, Dying.Url() + u","_s + Healthy.Url(),
                                u"--concurrency"_s, u"1"_s, u"--types"_s, u"http,socks5"_s},
                               &Run);
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        // Shows that the first judge really was used until it gave out. Without this the slot
        // would also pass if the healthy judge had served the whole run, and the change from one
        // to the other would go untested.
        QVERIFY(Dying.Refused() > 0 || Dying.Echoed() == 3);
        // A proxy missing from the output gives an empty value here and fails as well.
        for (const QByteArray &Name : Names)
            QVERIFY2(Got.value(Name).value(0) == "ok",
                     QByteArray(Name + ": " + Run.Out + Run.Err).constData());
    }

    // Judges that cannot serve the run end it with an error, never with
    // a list of false failures.
    void failingJudgeMakesNoFalseFailures_data()
    {
        QTest::addColumn<int>("DieAfter");
        QTest::addColumn<int>("ThrottleAfter");
        // Each row sets one limit and leaves the other at -1, so the judge gives out in one way at
        // a time. Four is less than the six proxies of the test, each of which has a type that
        // works, so the judge fails with proxies still to be checked.
        QTest::newRow("dies mid-run") << 4 << -1;
        QTest::newRow("throttles mid-run") << -1 << 4;
    }

    void failingJudgeMakesNoFalseFailures()
    {
        QFETCH(int, DieAfter);
        QFETCH(int, ThrottleAfter);
        TJudgeServer Failing;
        Failing.DieAfter = DieAfter;
        Failing.ThrottleAfter = ThrottleAfter;
        QString Error;
        QVERIFY2(Failing.Start(&Error), qPrintable(Error));
        const QList<QByteArray> Names = {"squid transparent", "squid anonymous",
                                         "squid elite",       "dante",
                                         "microsocks",        "tinyproxy"};
        TCliRun Run;
        const auto Got = Check(Names,
                               {u"--judge"_s, Failing.Url(), u"--concurrency"_s, u"1"_s,
                                u"--types"_s, u"http,socks5"_s},
                               &Run);
        bool FalseFailure = false;
        // A proxy without a line is allowed, since the run may end before its turn. A line with a
        // status other than "ok" is not, because all six proxies work.
        for (const QByteArray &Name : Names)
            FalseFailure = FalseFailure || (Got.contains(Name) && Got.value(Name).value(0) != "ok");
        QVERIFY2(!FalseFailure, Run.Out.constData());
        QVERIFY2(Run.ExitCode != 0 && !Run.Err.trimmed().isEmpty(), Run.Err.constData());
    }

    // A judge that refuses what comes through proxies (429, 503, a close)
    // while it answers directly makes no proxy fail: with another judge the
    // run goes on, alone it ends saying so, the proxies not judged named as
    // not checked. A burst of 429s that passes ends nothing.
    void refusingJudgeMakesNoFalseFailures_data()
    {
        QTest::addColumn<int>("Proxied");
        QTest::addColumn<int>("BurstMs");
        QTest::addColumn<bool>("Second"); // a healthy judge beside it
        QTest::addColumn<int>("ExitCode");
        QTest::newRow("429 with Retry-After, alone") << int(TJudgeServer::jp429) << 0 << false << 3;
        QTest::newRow("503, alone") << int(TJudgeServer::jp503) << 0 << false << 3;
        QTest::newRow("closes, alone") << int(TJudgeServer::jpClose) << 0 << false << 3;
        QTest::newRow("429 beside a healthy judge")
            << int(TJudgeServer::jp429) << 0 << true << 0;
        QTest::newRow("closes beside a healthy judge")
            << int(TJudgeServer::jpClose) << 0 << true << 0;
        QTest::newRow("a burst of 429s that passes")
            << int(TJudgeServer::jpEcho) << 3000 << false << 0;
    }

    void refusingJudgeMakesNoFalseFailures()
    {
        QFETCH(int, Proxied);
        QFETCH(int, BurstMs);
        QFETCH(bool, Second);
        QFETCH(int, ExitCode);
        TJudgeServer Refusing, Healthy;
        Refusing.Proxied = TJudgeServer::TProxied(Proxied);
        Refusing.BurstMs = BurstMs;
        Refusing.RetryAfter = 1;
        QString Error;
        QVERIFY2(Refusing.Start(&Error) && Healthy.Start(&Error), qPrintable(Error));
        const QList<QByteArray> Names = {"squid anonymous", "squid elite", "dante", "microsocks",
                                         "tinyproxy"};
        const QString Judges = Second ? Refusing.Url() + u","_s + Healthy.Url() : Refusing.Url();
        TCliRun Run;
        const auto Got = Check(Names,
                               {u"--judge"_s, Judges, u"--all"_s, u"--types"_s, u"http,socks5"_s},
                               &Run);
        const QByteArray Both = Run.Out + Run.Err;
        QVERIFY2(Run.ExitCode == ExitCode, Both.constData());
        for (const QByteArray &Name : Names)
            QVERIFY2(!Got.contains(Name) || Got.value(Name).value(0) == "ok",
                     QByteArray(Name + ": " + Both).constData());
        const QByteArray Line = "the judge refuses requests that come through proxies: " +
                                Refusing.Url().toUtf8() + '\n';
        // Said once; beside a healthy judge the run may end before it is sure.
        QVERIFY2(Run.Err.count(Line) == (BurstMs > 0 ? 0 : 1) || (Second && !Run.Err.count(Line)),
                 Run.Err.constData());
        if (ExitCode == 0) {
            for (const QByteArray &Name : Names)
                QVERIFY2(Got.contains(Name), QByteArray(Name + ": " + Both).constData());
        } else {
            QVERIFY2(Run.Err.contains(" proxies not checked: "), Run.Err.constData());
        }
        // Retry-After is honoured: the judge is not hammered.
        QVERIFY2(Refusing.Refused() < 200, QByteArray::number(Refusing.Refused()).constData());
    }

    // A proxy that hands out a stored echo is found out by the token each
    // check carries, and the verdict says why.
    void aStoredEchoIsTampering()
    {
        const QStringList Args = QStringList{u"check"_s, u"--all"_s, u"--judge"_s, Judge.Url(),
                                             u"--types"_s, u"http"_s, u"--format"_s,
                                             u"{status}|{reasons}"_s} +
                                 Quick;
        const QByteArray Input = Replaying->Address() + '\n';
        TCliRun Run = RunCli(Args, Input);
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(Run.Out, QByteArray("ok|-\n"));
        Run = RunCli(Args, Input);
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(Run.Out, QByteArray("tampered|tampered (the echo lacks this check's token: it is "
                                     "not of this request)\n"));
    }

    // With two judges, a proxy that exits from another address for each is
    // found out; one exit for both is believed.
    void anExitThatDiffersBetweenJudgesIsTampering()
    {
        TJudgeServer Second;
        QString Error;
        QVERIFY2(Second.Start(&Error), qPrintable(Error));
        const QStringList Args = QStringList{u"check"_s, u"--all"_s, u"--judge"_s,
                                             Judge.Url() + u","_s + Second.Url(), u"--types"_s,
                                             u"http"_s, u"--format"_s,
                                             u"{host}:{port}|{status}|{reasons}"_s} +
                                 Quick;
        const TCliRun Run = RunCli(Args, Alternating->Address() + '\n' +
                                             Address.value("squid elite") + '\n');
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QVERIFY2(Run.Out.contains(QByteArray(Alternating->Address() +
                                             "|tampered|tampered (two judges saw it exit from "
                                             "different addresses)\n")),
                 Run.Out.constData());
        QVERIFY2(Run.Out.contains(QByteArray(Address.value("squid elite") + "|ok|-\n")),
                 Run.Out.constData());
    }

    void credentialsAreUsedAndKept()
    {
        const QByteArray Squid = "user:pass@" + SquidAuth.Address();
        const QByteArray Socks = MicrosocksPassword.Address() + ":user:pass";
        const QByteArray Wrong = "user:wrong@" + MicrosocksPassword.Address();
        const TCliRun Run =
            RunCli(QStringList{u"check"_s, u"--all"_s, u"--judge"_s, Judge.Url()} + Quick,
                   Squid + '\n' + Socks + '\n' + Wrong + '\n');
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QMap<QByteArray, QByteArray> ByInput;
        for (const QByteArray &Line : Run.Out.split('\n'))
            ByInput.insert(Line.left(Line.indexOf(' ')), Line);
        // The default line starts with the proxy as the input wrote it.
        QVERIFY2(ByInput.value(Squid).contains(" http,https "), Run.Out.constData());
        QVERIFY2(ByInput.value(Socks).contains(" socks5 "), Run.Out.constData());
        QVERIFY2(ByInput.value(Wrong).contains("authentication failed"), Run.Out.constData());
    }

    void targetIsChecked()
    {
        WebServer.AddStatic("/page", 200, "OK",
                            "<html><body>Welcome to the target page</body></html>", "text/html");
        const QList<QByteArray> Names = {"squid elite", "squid denied", "dante", "login page"};
        TCliRun Run;
        // There is no --judge here, so the verdict rests on the target page and on the words it
        // must contain.
        const auto Got = Check(Names,
                               {u"--target"_s, WebServer.Url(u"/page"_s), u"--expect"_s,
                                u"target page"_s, u"--types"_s, u"http,socks5"_s},
                               &Run);
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        // No judge: the anonymity is not known.
        QCOMPARE(Got.value("squid elite").mid(0, 3), QList<QByteArray>({"ok", "http", "unknown"}));
        QCOMPARE(Got.value("dante").mid(0, 3), QList<QByteArray>({"ok", "socks5", "unknown"}));
        // A refusal by the proxy must be told from a page that lacks the words, also without a
        // judge.
        QCOMPARE(Got.value("squid denied").value(0), "denied");
        // Which failure is reported is left open; a page other than the target must not count as a
        // pass.
        QVERIFY(Got.value("login page").value(0) != "ok");
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCmdCheckReal)
#include "tst_cmdCheckReal.moc"
