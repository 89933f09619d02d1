#include "core/check/uVerdictBuilder.h"

#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 Own = 0x0A000001; // 10.0.0.1

// The judge's direct answer, as read before the run.
TJudgeEcho DirectEcho()
{
    // The fields have the same names and order as those of Echo below, so a proxied answer built
    // by Echo differs from this one in address and token alone unless a test adds more.
    return ReadJudgeEcho("REMOTE_ADDR = 10.0.0.1\nREQUEST_URI = /?vexlune=direct\n"
                         "HTTP_USER_AGENT = x\nHTTP_X_VEXLUNE_CHECK = direct\n",
                         "direct", 0);
}

// Extra is appended as it is, so each line in it has to bring its own line end, as in "HTTP_VIA =
// 1.1 p\n".
QByteArray Echo(const QByteArray &Address, const QByteArray &Extra = QByteArray())
{
    return "REMOTE_ADDR = " + Address + "\nREQUEST_URI = /?vexlune=tok123\n" +
           "HTTP_USER_AGENT = x\nHTTP_X_VEXLUNE_CHECK = tok123\n" + Extra;
}

// Failure is left at its default, which Works() takes for success. Tried has to be set, as a
// protocol that was not tried is shown as "-".
TProtocolVerdict Working(quint32 Latency, TAnonymity Anonymity, quint32 Exit)
{
    TProtocolVerdict P;
    P.Tried = true;
    P.LatencyMs = Latency;
    P.Anonymity = Anonymity;
    P.Exit = Exit;
    return P;
}

TProtocolVerdict Failed(TCheckFailure Failure)
{
    TProtocolVerdict P;
    P.Tried = true;
    P.Failure = Failure;
    return P;
}

} // namespace

class TestVerdictBuilder : public QObject
{
    Q_OBJECT

private slots:
    void transfersEndInTheirFailure_data()
    {
        QTest::addColumn<int>("Code");
        QTest::addColumn<int>("ProxyError");
        QTest::addColumn<int>("OsError");
        QTest::addColumn<int>("ConnectCode");
        QTest::addColumn<bool>("AuthAsked");
        QTest::addColumn<bool>("Ready");
        QTest::addColumn<bool>("Credentials");
        QTest::addColumn<int>("Failure");
        QTest::addColumn<int>("Doubt");

        const auto Row = [](const char *Name, TTransferError Code, TProxyRefusal ProxyError,
                            int OsError, int ConnectCode, bool AuthAsked, bool Ready,
                            bool Credentials, TCheckFailure Failure, TDoubt Doubt) {
            QTest::newRow(Name) << int(Code) << int(ProxyError) << OsError << ConnectCode
                                << AuthAsked << Ready << Credentials << int(Failure)
                                << int(Doubt);
        };
        Row("refused", teNoConnection, prNone, ECONNREFUSED, 0, false, false, false, cfRefused,
            dbNone);
        Row("reset while connecting", teNoConnection, prNone, ECONNRESET, 0, false, false, false,
            cfReset, dbNone);
        Row("host not found", teNoHost, prNone, 0, 0, false, false, false, cfHostNotFound, dbNone);
        Row("silent before the request", teTimedOut, prNone, 0, 0, false, false, false, cfTimedOut,
            dbNone);
        Row("silent after the request", teTimedOut, prNone, 0, 0, false, true, false, cfTimedOut,
            dbJudge);
        Row("FIN before an answer", teNothing, prNone, 0, 0, false, true, false, cfClosed, dbJudge);
        Row("FIN inside the body", tePartial, prNone, 0, 0, false, true, false, cfClosed, dbJudge);
        Row("FIN in the CONNECT answer", teReceive, prNone, 0, 0, false, false, false, cfClosed,
            dbNone);
        Row("RST after the request", teReceive, prNone, ECONNRESET, 0, false, true, false, cfReset,
            dbJudge);
        Row("no HTTP", teOther, prNone, 0, 0, false, true, false, cfBadReply, dbNone);
        Row("an answer too large", teAborted, prNone, 0, 0, false, true, false, cfWrongAnswer,
            dbNone);
        Row("CONNECT 407, no credentials given", teReceive, prNone, 0, 407, true, false, false,
            cfAuthNeeded, dbNone);
        Row("CONNECT 407, the credentials refused", teReceive, prNone, 0, 407, true, false, true,
            cfAuthFailed, dbNone);
        Row("CONNECT 407 without asking", teReceive, prNone, 0, 407, false, false, false,
            cfWrongAnswer, dbNone);
        Row("CONNECT 403", teReceive, prNone, 0, 403, false, false, false, cfDenied, dbNone);
        Row("CONNECT 405", teReceive, prNone, 0, 405, false, false, false, cfWrongAnswer, dbNone);
        Row("CONNECT 501 from a web server", teReceive, prNone, 0, 501, false, false, false,
            cfNotAProxy, dbNone);
        Row("CONNECT 502: the judge may be down", teReceive, prNone, 0, 502, false, false, false,
            cfWrongAnswer, dbJudgeError);
        Row("CONNECT 503: the judge refuses", teReceive, prNone, 0, 503, false, false, false,
            cfJudgeRefused, dbRefused);
        Row("CONNECT unanswered", teTimedOut, prNone, 0, 0, false, false, false, cfTimedOut,
            dbNone);
        Row("SOCKS5 method 0xFF, none given", teProxy, prNoAuth, 0, 0, false, false, false,
            cfAuthNeeded, dbNone);
        Row("SOCKS5 credentials rejected", teProxy, prUserRejected, 0, 0, false, false, true,
            cfAuthFailed, dbNone);
        Row("SOCKS4 91", teProxy, prRequestFailed, 0, 0, false, false, false, cfDenied, dbJudge);
        Row("SOCKS5 02", teProxy, prNotAllowed, 0, 0, false, false, false, cfDenied, dbNone);
        Row("SOCKS5 05", teProxy, prTargetRefused, 0, 0, false, false, false, cfWrongAnswer,
            dbJudge);
        Row("SOCKS5 07", teProxy, prNotSupported, 0, 0, false, false, false, cfWrongAnswer,
            dbNone);
        Row("SOCKS closed", teProxy, prClosed, 0, 0, false, false, false, cfBadReply, dbJudge);
        Row("SOCKS reset", teProxy, prBrokenHandshake, ECONNRESET, 0, false, false, false, cfReset,
            dbJudge);
        Row("SOCKS of another version", teProxy, prOther, 0, 0, false, false, false, cfBadReply,
            dbNone);
        Row("a certificate not the site's", teCertificate, prNone, 0, 0, false, true, false,
            cfTampered, dbNone);
    }

    void transfersEndInTheirFailure()
    {
        QFETCH(int, Code);
        QFETCH(int, ProxyError);
        QFETCH(int, OsError);
        QFETCH(int, ConnectCode);
        QFETCH(bool, AuthAsked);
        QFETCH(bool, Ready);
        QFETCH(bool, Credentials);
        QFETCH(int, Failure);
        QFETCH(int, Doubt);
        TTransferFacts F;
        F.Error = TTransferError(Code);
        F.Refusal = TProxyRefusal(ProxyError);
        F.Credentials = Credentials;
        F.OsError = OsError;
        F.ConnectCode = ConnectCode;
        F.AuthAsked = AuthAsked;
        F.Ready = Ready;
        F.TooLarge = Code == teAborted;
        const TFailureFacts Got = TransferFailure(F);
        QCOMPARE(CheckFailureText(Got.Failure), CheckFailureText(TCheckFailure(Failure)));
        QCOMPARE(int(Got.Doubt), Doubt);
    }

    void answersThroughTheProxyGiveTheVerdict_data()
    {
        QTest::addColumn<int>("Status");
        QTest::addColumn<bool>("AuthAsked");
        QTest::addColumn<QByteArray>("Body");
        QTest::addColumn<QString>("Verdict"); // the status text, and the anonymity when working
        QTest::addColumn<QString>("Exit");
        QTest::addColumn<int>("Doubt");

        QTest::newRow("elite") << 200 << false << Echo("5.6.7.8") << u"working elite"_s
                               << u"5.6.7.8"_s << int(dbNone);
        QTest::newRow("anonymous") << 200 << false << Echo("5.6.7.8", "HTTP_VIA = 1.1 p\n")
                                   << u"working anonymous"_s << u"5.6.7.8"_s << int(dbNone);
        QTest::newRow("transparent")
            << 200 << false << Echo("5.6.7.8", "HTTP_X_FORWARDED_FOR = 10.0.0.1\n")
            << u"working transparent"_s << u"5.6.7.8"_s << int(dbNone);
        QTest::newRow("a page quoting the request")
            << 200 << false
            << QByteArray("<html>Log in to reach http://judge/?vexlune=tok123</html>")
            << u"tampered"_s << QString() << int(dbNone);
        QTest::newRow("an address put before the judge's")
            << 200 << false << "REMOTE_ADDR = 1.1.1.1\n" + Echo("5.6.7.8") << u"tampered"_s
            << QString() << int(dbNone);
        QTest::newRow("a page of its own")
            << 200 << false << QByteArray("<html>Please log in</html>") << u"wrong answer"_s
            << QString() << int(dbNone);
        QTest::newRow("needs authentication")
            << 407 << true << QByteArray() << u"needs authentication"_s << QString() << int(dbNone);
        QTest::newRow("403") << 403 << false << QByteArray() << u"denied"_s << QString()
                             << int(dbNone);
        QTest::newRow("a web server's 404")
            << 404 << false << QByteArray("Not Found") << u"not a proxy"_s << QString()
            << int(dbNone);
        QTest::newRow("the judge throttles")
            << 429 << false << QByteArray() << u"judge refused"_s << QString() << int(dbRefused);
        QTest::newRow("the judge is unavailable")
            << 503 << false << QByteArray() << u"judge refused"_s << QString() << int(dbRefused);
        QTest::newRow("the judge fails")
            << 500 << false << QByteArray() << u"wrong answer"_s << QString() << int(dbJudgeError);
        QTest::newRow("a redirect")
            << 302 << false << QByteArray() << u"wrong answer"_s << QString() << int(dbNone);
    }

    void answersThroughTheProxyGiveTheVerdict()
    {
        QFETCH(int, Status);
        QFETCH(bool, AuthAsked);
        QFETCH(QByteArray, Body);
        QFETCH(QString, Verdict);
        QFETCH(QString, Exit);
        QFETCH(int, Doubt);
        const TJudgeEcho Direct = DirectEcho();
        TAnswerFacts A;
        A.Status = Status;
        A.AuthAsked = AuthAsked;
        A.Body = Body;
        A.LatencyMs = 12;
        // The judge's facts hold a pointer to Direct, which therefore has to live until the call
        // returns.
        const TAttemptVerdict V = JudgeAnswerVerdict(A, {&Direct, "tok123", Own});
        QVERIFY(V.Verdict.Tried);
        const QString Got = V.Verdict.Works() ? u"working "_s + AnonymityText(V.Verdict.Anonymity)
                                              : CheckFailureText(V.Verdict.Failure);
        QCOMPARE(Got, Verdict);
        QCOMPARE(ExitAddressText(V.Verdict.Exit), Exit);
        // Every row goes in with 12 ms, but the time is kept for a working proxy alone. A failed
        // one reports 0, so that it cannot pass for a fast one.
        QCOMPARE(V.Verdict.LatencyMs, V.Verdict.Works() ? 12u : 0u);
        QCOMPARE(int(V.Doubt), Doubt);
    }

    // Tampering says why: a page that quotes the request, an echo of
    // another request.
    void tamperingSaysWhy()
    {
        const TJudgeEcho Direct = DirectEcho();
        TAnswerFacts A;
        A.Status = 200;
        A.Body = "<html>Log in to reach http://judge/?vexlune=tok123</html>";
        TAttemptVerdict V = JudgeAnswerVerdict(A, {&Direct, "tok123", Own});
        QCOMPARE(FailureWithReason(V.Verdict), u"tampered (the echo is not the judge's own)"_s);
        A.Body = Echo("5.6.7.8").replace("tok123", "oldtok");
        V = JudgeAnswerVerdict(A, {&Direct, "tok123", Own});
        QCOMPARE(FailureWithReason(V.Verdict),
                 u"tampered (the echo lacks this check's token: it is not of this request)"_s);
        TTransferFacts F;
        F.Error = teCertificate;
        V = FailedAttemptVerdict(ctHttps, TransferFailure(F));
        QCOMPARE(FailureWithReason(V.Verdict),
                 u"tampered (the site's certificate through it is not the site's own)"_s);
    }

    void aJudgeThatShowsNoHeadersLeavesTheAnonymityUnknown()
    {
        // The reference shows no headers either, so the two answers have the same shape and the
        // proxy works. That no proxy header is seen proves nothing here, which is why the
        // anonymity is unknown and not elite.
        const TJudgeEcho Direct =
            ReadJudgeEcho("REMOTE_ADDR = 10.0.0.1\nQUERY_STRING = vexlune=direct\n", "direct", 0);
        TAnswerFacts A;
        A.Status = 200;
        A.Body = "REMOTE_ADDR = 5.6.7.8\nQUERY_STRING = vexlune=tok123\n";
        const TAttemptVerdict V = JudgeAnswerVerdict(A, {&Direct, "tok123", Own});
        QVERIFY(V.Verdict.Works());
        QCOMPARE(V.Verdict.Anonymity, anUnknown);
        QCOMPARE(ExitAddressText(V.Verdict.Exit), u"5.6.7.8"_s);
    }

    void aTargetWorksWithItsText()
    {
        TAnswerFacts A;
        A.Status = 200;
        A.LatencyMs = 7;
        TAttemptVerdict V = TargetAnswerVerdict(A, true);
        QVERIFY(V.Verdict.Works());
        QCOMPARE(V.Verdict.Anonymity, anUnknown);
        QCOMPARE(V.Verdict.Exit, 0u);
        QCOMPARE(TargetAnswerVerdict(A, false).Verdict.Failure, cfWrongAnswer);
        A.Status = 502;
        V = TargetAnswerVerdict(A, true);
        QCOMPARE(V.Verdict.Failure, cfWrongAnswer);
        QCOMPARE(V.Doubt, dbJudgeError);

        // A judge beside it tells the anonymity and the exit, never whether it works.
        const TProtocolVerdict Joined =
            JoinTargetAndJudge(Working(7, anUnknown, 0), Working(9, anAnonymous, 0x05060708));
        QVERIFY(Joined.Works());
        QCOMPARE(Joined.LatencyMs, 7u);
        QCOMPARE(Joined.Anonymity, anAnonymous);
        QCOMPARE(Joined.Exit, 0x05060708u);
        QCOMPARE(JoinTargetAndJudge(Failed(cfDenied), Working(9, anElite, 1)).Failure, cfDenied);
        QVERIFY(JoinTargetAndJudge(Working(7, anUnknown, 0), Failed(cfTampered)).Works());
    }

    void theSummaryGivesTheWeakestAndTheFastest()
    {
        TCheckVerdict V;
        V.Of(ctHttp) = Working(30, anTransparent, 0x01010101);
        V.Of(ctHttps) = Working(20, anElite, 0x02020202);
        V.Of(ctSocks5) = Failed(cfTimedOut);
        Summarize(V);
        QCOMPARE(CheckTypesText(V.Types), u"http,https"_s);
        // The fields of the summary may come from different protocols: 20 ms is the faster of 30
        // and 20 and belongs to https, while the weaker anonymity belongs to http.
        QCOMPARE(V.LatencyMs, 20u);
        QCOMPARE(V.Anonymity, anTransparent);
        QCOMPARE(ExitAddressText(V.Exit), u"1.1.1.1"_s);
        // One working protocol is enough: the timeout of SOCKS5 stays in its own entry and does
        // not reach the summary.
        QCOMPARE(V.Failure, cfNone);
        QCOMPARE(ProtocolStatusText(V.Of(ctSocks4)), u"-"_s);
        QCOMPARE(ProtocolStatusText(V.Of(ctSocks5)), u"timed out"_s);
        QCOMPARE(ProtocolStatusText(V.Of(ctHttps)), u"working"_s);

        // A protocol whose anonymity is unknown may give away anything.
        TCheckVerdict U;
        U.Of(ctHttp) = Working(5, anElite, 0);
        U.Of(ctSocks4) = Working(5, anUnknown, 0);
        Summarize(U);
        QCOMPARE(U.Anonymity, anUnknown);

        // None works: the most telling reason.
        TCheckVerdict F;
        F.Of(ctHttp) = Failed(cfTimedOut);
        F.Of(ctHttps) = Failed(cfRefused);
        F.Of(ctSocks4) = Failed(cfDenied);
        F.Of(ctSocks5) = Failed(cfAuthNeeded);
        Summarize(F);
        QVERIFY(!F.Works());
        // The request for credentials outranks a denial, a refusal and a timeout, and it is found
        // although it stands in the last of the four protocols.
        QCOMPARE(F.Failure, cfAuthNeeded);
        QCOMPARE(F.Anonymity, anUnknown);
        QCOMPARE(F.Exit, 0u);
    }

    void verdictWordings()
    {
        const QStringList Texts = {CheckFailureText(cfRefused),     CheckFailureText(cfTimedOut),
                                   CheckFailureText(cfReset),       CheckFailureText(cfWrongAnswer),
                                   CheckFailureText(cfBadReply),    CheckFailureText(cfAuthNeeded),
                                   CheckFailureText(cfDenied),      CheckFailureText(cfTampered),
                                   CheckFailureText(cfHostNotFound), CheckFailureText(cfAuthFailed),
                                   CheckFailureText(cfNotAProxy),   CheckFailureText(cfJudgeRefused),
                                   CheckFailureText(cfClosed)};
        QCOMPARE(Texts, QStringList({u"refused"_s, u"timed out"_s, u"reset"_s, u"wrong answer"_s,
                                     u"bad protocol reply"_s, u"needs authentication"_s,
                                     u"denied"_s, u"tampered"_s, u"host not found"_s,
                                     u"authentication failed"_s, u"not a proxy"_s,
                                     u"judge refused"_s, u"closed"_s}));
        QCOMPARE(AnonymityText(anUnknown), u"unknown"_s);
        TCheckTypes Types = 0;
        QString Bad;
        QVERIFY(!ParseCheckTypes(u"http, foo"_s, Types, &Bad));
        QCOMPARE(Bad, u"foo"_s);
    }
};

QTEST_GUILESS_MAIN(TestVerdictBuilder)
#include "tst_uVerdictBuilder.moc"
