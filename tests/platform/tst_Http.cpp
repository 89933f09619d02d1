/*
 * Exercises THttpClient against an HTTP server on the loopback interface and checks the result
 * code, status line, body, error message and callbacks of each kind of request. One server is
 * started before the first test and serves the whole run, while the tests make their own clients,
 * so settings do not leak from one to the next. The server's request and connection counts do
 * carry over, which is why tests that compare them call ResetCounts() first. Many tests come in
 * pairs: the _data slot fills a table, and the slot of the same name runs once for each row.
 * Time-outs are checked by measured time as well as by result code.
 */
#include "fixtures/Compress.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/TinyProxy.h"
#include "platform/Http.h"
#include "platform/Thread.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

// Lets THttpResult be a column type for QTest::addColumn and QFETCH. It has to stand at global
// scope, ahead of the first use of the type in a test table.
Q_DECLARE_METATYPE(THttpResult)

namespace {

// In milliseconds. Other durations below are chosen around this value: the 250 ms pauses of the
// trickle row must stay under it, and the holds of 1100 and 1500 ms must stay over it. Changing it
// means checking those too.
constexpr int Timeout = 1000;

// A client as a worker sets it up: read and connect time-out of one second.
void Prepare(THttpClient &Http)
{
    Http.SetReadTimeout(Timeout);
    Http.SetConnectTimeout(Timeout);
}

// For requests that only a time-out of the client can end: past this, the
// request is aborted (hrAborted) instead of hanging the test.
void GuardAgainstHang(THttpClient &Http)
{
    // The deadline starts when the guard is installed, not when the request begins, so install it
    // just before the request. It takes the place of any OnWork callback set earlier.
    Http.OnWork = [Guard = QDeadlineTimer(60000)](qint64, qint64) { return !Guard.hasExpired(); };
}

// Turns a sequence of phases into one string, so that order and repeats are compared in a single
// check: hsResolving then hsConnected gives "resolving,connected". A value other than hsResolving
// is written as connected.
QString StatusNames(const QList<THttpStatus> &Statuses)
{
    QStringList Names;
    for (THttpStatus S : Statuses)
        Names << (S == hsResolving ? QStringLiteral("resolving") : QStringLiteral("connected"));
    return Names.join(u',');
}

} // namespace

// Qt Test runs the private slots one after another in the order of declaration, so the shared
// server handles the requests of one test at a time.
class TestHttp : public QObject
{
    Q_OBJECT

    THttpTestServer Server;

private slots:
    // Runs before the first test; if a check fails here, Qt Test skips the tests. The server is
    // started first because the redirect routes need real port numbers.
    void initTestCase()
    {
        QString Error;
        QVERIFY2(Server.Start(&Error), qPrintable(Error));
        AddCodingRoutes(Server);
        // Leads from the numeric address to a name for the same server, so following it needs a
        // name lookup. The port is read when the request is answered.
        Server.AddRoute("/to-localhost", [this](const TTestRequest &, TTestReply &Reply) {
            Reply.Respond(302, "Found", QByteArray(),
                          {"Location: http://localhost:" + QByteArray::number(Server.Port()) + "/list"});
        });
        // Built once, outside the handler, so that each redirect names the same port. The handler
        // keeps its own copy, because this local is gone by the time requests arrive.
        const QByteArray Dead = "Location: http://127.0.0.1:" + QByteArray::number(UnusedLoopbackPort()) + "/list";
        Server.AddRoute("/to-dead", [Dead](const TTestRequest &, TTestReply &Reply) {
            Reply.Respond(302, "Found", QByteArray(), {Dead});
        });
    }

    // Crosses three framings with four codings, each whole and cut: 3 * 4 * 2 = 24 rows. Seven
    // special cases follow, for 31 in all.
    void compressedBodyMustEndWithItsStream_data()
    {
        QTest::addColumn<QString>("Query");
        QTest::addColumn<bool>("Whole");
        for (const char *Frame : {"len", "close", "chunked"}) {
            for (const char *Enc : {"gzip", "deflate", "deflate-raw", "br"}) {
                const QString Base =
                    QStringLiteral("enc=%1&frame=%2").arg(QLatin1String(Enc), QLatin1String(Frame));
                QTest::addRow("%s, %s", Enc, Frame) << Base << true;
                QTest::addRow("%s cut in half, %s", Enc, Frame)
                    << Base + QStringLiteral("&cutafter=1") << false;
            }
        }
        QTest::newRow("x-gzip") << QStringLiteral("enc=x-gzip") << true;
        // A gzip stream may consist of several members in a row. A decoder that stopped at the end
        // of the first would return only part of the body and fail here.
        QTest::newRow("two gzip members") << QStringLiteral("enc=gzip&members=2") << true;
        // Codings are listed in the order they were applied, so decoding runs backwards: br is
        // undone first, then gzip.
        QTest::newRow("gzip inside br") << QStringLiteral("enc=gzip,br") << true;
        // The outer br stream is complete and only the gzip stream within lacks its end. Checking
        // the outermost decoder alone would let this row pass as whole.
        QTest::newRow("cut gzip inside whole br")
            << QStringLiteral("enc=gzip,br&cutafter=1") << false;
        QTest::newRow("corrupt gzip") << QStringLiteral("enc=gzip&corrupt=1") << false;
        QTest::newRow("corrupt br") << QStringLiteral("enc=br&corrupt=1") << false;
        QTest::newRow("unknown coding") << QStringLiteral("enc=compress") << false;
    }
    void compressedBodyMustEndWithItsStream()
    {
        QFETCH(QString, Query);
        QFETCH(bool, Whole);
        THttpClient Http;
        Prepare(Http);
        QByteArray Body;
        const THttpResult Result = Http.Get(Server.Url(QStringLiteral("/coded?") + Query), &Body);
        // The code is 200 in the failing rows too: the head came through intact, and only the body
        // could not be decoded. A caller must therefore look at the result, not just at the code.
        QCOMPARE(Http.ResponseCode(), 200);
        if (Whole) {
            QCOMPARE(Result, hrOk);
            QCOMPARE(Body, CodedPlainBody());
        } else {
            // A cut stream decodes to a plausible prefix, its last line cut
            // mid-port: only the missing end tells it from a whole one.
            QCOMPARE(Result, hrError);
            // The message has to point to the coding rather than to the connection. Either word
            // will do, so rows that fail for different reasons share the check.
            QVERIFY2(Http.ErrorMessage().contains(QLatin1String("compressed")) ||
                         Http.ErrorMessage().contains(QLatin1String("encoding")),
                     qPrintable(Http.ErrorMessage()));
        }
        // The client goes on with the next request.
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), &Body), hrOk);
    }

    void requestOffersTheDecodedCodings()
    {
        THttpClient Http;
        QByteArray Head;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/echo")), &Head), hrOk);
        // /echo sends the request head back as the body. The line end in the pattern pins the
        // list: a further coding after br would fail the test, as would a missing one.
        QVERIFY2(Head.contains("Accept-Encoding: gzip, deflate, br\r\n"), Head.constData());
    }

    void oversizedHeadIsNamedSo_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::newRow("one huge line") << QStringLiteral("line");
        QTest::newRow("many lines") << QStringLiteral("many");
    }
    // A single overlong line and a great many lines must both end in the same message, so the
    // caller sees one kind of failure whichever way the head grows too large.
    void oversizedHeadIsNamedSo()
    {
        QFETCH(QString, Kind);
        THttpClient Http;
        Prepare(Http);
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/big-head?kind=") + Kind), nullptr), hrError);
        QCOMPARE(Http.ErrorMessage(), QStringLiteral("The response head is too large"));
    }

    // Result and Code are separate columns because they answer separate questions: whether the
    // exchange was completed, and what the server said. A 404 is hrOk, while a redirect that
    // cannot be followed to its end is hrError with code 302.
    void routesGiveCodeStatusLineAndBody_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<THttpResult>("Result");
        QTest::addColumn<int>("Code");
        QTest::addColumn<QString>("StatusLine");
        QTest::addColumn<QByteArray>("Body");

        const QByteArray List = THttpTestServer::ListBody();
        QTest::newRow("list") << "/list" << hrOk << 200 << "HTTP/1.1 200 OK" << List;
        QTest::newRow("table") << "/table" << hrOk << 200 << "HTTP/1.1 200 OK" << THttpTestServer::TableBody();
        QTest::newRow("not found") << "/missing" << hrOk << 404 << "HTTP/1.1 404 Not Found"
                                   << QByteArray("Not Found\n");
        // The reason phrase differs from the standard one for 203, so the row shows that
        // StatusLine() gives the server's own text.
        QTest::newRow("other 2xx") << "/status?code=203&reason=Non-Authoritative" << hrOk << 203
                                   << "HTTP/1.1 203 Non-Authoritative" << QByteArray();
        // Guards the length handling: treating the data as a C string anywhere on the way would
        // cut the body at the NUL.
        QTest::newRow("body with a NUL") << "/nul" << hrOk << 200 << "HTTP/1.1 200 OK" << THttpTestServer::NulBody();
        QTest::newRow("generated list") << "/gen?n=3&seed=7" << hrOk << 200 << "HTTP/1.1 200 OK"
                                        << THttpTestServer::GeneratedBody(3, 7);
        QTest::newRow("302 chain") << "/redirect?n=3" << hrOk << 200 << "HTTP/1.1 200 OK" << List;
        // A chain with n makes n + 1 redirects, so n=14 gives 15 and n=15 gives 16. These two rows
        // fix the limit from both sides: 15 are followed, the sixteenth is an error.
        QTest::newRow("15 redirects") << "/redirect?n=14" << hrOk << 200 << "HTTP/1.1 200 OK" << List;
        QTest::newRow("16 redirects") << "/redirect?n=15" << hrError << 302 << "HTTP/1.1 302 Found" << QByteArray();
        QTest::newRow("redirect loop") << "/loop" << hrError << 302 << "HTTP/1.1 302 Found" << QByteArray();
        // The second connection fails before any answer, so the code and status line are still
        // those of the 302 that led there.
        QTest::newRow("redirect to a closed port")
            << "/to-dead" << hrError << 302 << "HTTP/1.1 302 Found" << QByteArray();
        QTest::newRow("redirect to file") << "/to-file" << hrError << 302 << "HTTP/1.1 302 Found" << QByteArray();
        // What arrived before the connection was cut stays in the body. Only the result tells the
        // caller that it is incomplete.
        QTest::newRow("cut mid-body") << "/cut" << hrError << 200 << "HTTP/1.1 200 OK" << List.left(List.size() / 2);
        // Eight chunks 250 ms apart take about 2 s, twice the read time-out, yet no single pause
        // comes near 1 s. The time-out limits silence, not the length of the whole transfer.
        QTest::newRow("trickle slower than the time-out in all")
            << "/trickle?chunks=8&ms=250" << hrOk << 200 << "HTTP/1.1 200 OK" << List;
    }

    void routesGiveCodeStatusLineAndBody()
    {
        QFETCH(QString, Path);
        QFETCH(THttpResult, Result);
        QFETCH(int, Code);
        QFETCH(QString, StatusLine);
        QFETCH(QByteArray, Body);

        THttpClient Http;
        Prepare(Http);
        QByteArray Received;
        QCOMPARE(Http.Get(Server.Url(Path), &Received), Result);
        QCOMPARE(Http.LastResult(), Result);
        QCOMPARE(Http.ResponseCode(), Code);
        QCOMPARE(Http.StatusLine(), StatusLine);
        QCOMPARE(Received, Body);
        // The message is empty exactly when the result is hrOk. That includes the 404 row, since
        // an error status is not a failure of the request.
        QCOMPARE(Http.ErrorMessage().isEmpty(), Result == hrOk);
    }

    void redirectChainEndsAtTheTarget()
    {
        Server.ResetCounts();
        THttpClient Http;
        QByteArray Body;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/redirect?n=3")), &Body), hrOk);
        // Three requests would mean that the chain ended early, and more than four that a step was
        // repeated. The count of one for /list likewise rules out a second fetch of the target.
        QCOMPARE(Server.RequestCount("/redirect"), 4);
        QCOMPARE(Server.RequestCount("/list"), 1);
        QCOMPARE(Http.EffectiveUrl(), Server.Url(QStringLiteral("/list")));
    }

    void redirectToFileReadsNothing()
    {
        THttpClient Http;
        QByteArray Body;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/to-file")), &Body), hrError);
        // Checked besides the result, because a client could read the file into the body and
        // report an error afterwards.
        QVERIFY(!Body.contains("root:"));
    }

    void onlyHttpAndHttpsAreRequested_data()
    {
        QTest::addColumn<QString>("Url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("ftp") << "ftp://127.0.0.1/";
        QTest::newRow("no host") << "http://";
    }

    // These addresses are turned down without an answer from any server, which is what the
    // response code -1 stands for. The caller still gets a message to show.
    void onlyHttpAndHttpsAreRequested()
    {
        QFETCH(QString, Url);
        THttpClient Http;
        QByteArray Body;
        QCOMPARE(Http.Get(Url, &Body), hrError);
        QVERIFY(Body.isEmpty());
        QCOMPARE(Http.ResponseCode(), -1);
        QVERIFY(!Http.ErrorMessage().isEmpty());
    }

    void blanksInTheAddressAreEncoded()
    {
        THttpClient Http;
        QByteArray Body;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/echo?q=a b")), &Body), hrOk);
        // A raw blank would split the request line into one part too many. The echoed line shows
        // that the blank was sent as %20 and not as a plus sign.
        QVERIFY2(Body.startsWith("GET /echo?q=a%20b HTTP/1.1"), Body.constData());
    }

    void stallBeforeHeadersIsAReadTimeout()
    {
        // The server answers after 10 s: only the client's time-out gives
        // hrReadTimeout, and not before the time-out.
        Server.ResetCounts();
        THttpClient Http;
        Prepare(Http);
        QByteArray Body;
        QElapsedTimer Clock;
        Clock.start();
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/stall-headers")), &Body), hrReadTimeout);
        // Allows for 50 ms of timer inaccuracy: 950 ms passes, an earlier return does not.
        QVERIFY(Clock.elapsed() >= Timeout - 50);
        // The client does not try again by itself after a time-out. Repeating is left to the
        // caller, as timedOutAttemptCanBeRepeated() does.
        QCOMPARE(Server.RequestCount("/stall-headers"), 1);
        QCOMPARE(Http.ResponseCode(), -1);
        QVERIFY(Http.StatusLine().isEmpty());
        QVERIFY(Body.isEmpty());
    }

    void timedOutAttemptCanBeRepeated()
    {
        THttpClient Http;
        Prepare(Http);
        // Makes each attempt start with an empty body, so the same QByteArray can be passed again
        // without the list ending up behind remains of the first attempt.
        Http.SetClearBody(true);
        QByteArray Body;
        const QString Url = Server.Url(QStringLiteral("/flaky?stalls=1&id=repeat"));
        QCOMPARE(Http.Get(Url, &Body), hrReadTimeout);
        QCOMPARE(Http.Get(Url, &Body), hrOk);
        QCOMPARE(Body, THttpTestServer::ListBody());
    }

    // The counterpart of stallBeforeHeadersIsAReadTimeout(): the result is the same, but here the
    // head has arrived, so code, status line and the first half of the body are kept.
    void stallMidBodyIsAReadTimeoutAfterTheStatusLine()
    {
        THttpClient Http;
        Prepare(Http);
        QByteArray Body;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/stall-body")), &Body), hrReadTimeout);
        QCOMPARE(Http.ResponseCode(), 200);
        QCOMPARE(Http.StatusLine(), QStringLiteral("HTTP/1.1 200 OK"));
        const QByteArray List = THttpTestServer::ListBody();
        QCOMPARE(Body, List.left(List.size() / 2));
    }

    // With a full listen queue the connect is neither accepted nor refused, so waiting is all the
    // client can do. A refused connection ends differently, see
    // refusedConnectionIsAnErrorNotATimeout().
    void fullListenQueueIsAConnectTimeout()
    {
        TBlackholeListener Hole;
        QString Error;
        QVERIFY2(Hole.Start(&Error), qPrintable(Error));
        THttpClient Http;
        Prepare(Http);
        // libcurl's own connect time-out is minutes long; the guard aborts
        // long before it, so hrConnectTimeout can only be ours.
        GuardAgainstHang(Http);
        QByteArray Body;
        QElapsedTimer Clock;
        Clock.start();
        QCOMPARE(Http.Get(Hole.Url(QStringLiteral("/")), &Body), hrConnectTimeout);
        QVERIFY(Clock.elapsed() >= Timeout - 50);
        QCOMPARE(Http.ResponseCode(), -1);
    }

    void heldTimeIsGivenBackToTheConnectTimeout()
    {
        // Held for 1.5 s while the connect hangs: the connect time-out still
        // allows its whole second of waiting after the release.
        TBlackholeListener Hole;
        QVERIFY(Hole.Start());
        THttpClient Http;
        Prepare(Http);
        bool HeldOnce = false;
        Http.OnWork = [&](qint64, qint64) {
            // Sleeps in the first call only. Later calls return at once, so the time after the
            // hold is the client's own waiting.
            if (!HeldOnce) {
                HeldOnce = true;
                QThread::msleep(1500);
            }
            return true;
        };
        QElapsedTimer Clock;
        Clock.start();
        QCOMPARE(Http.Get(Hole.Url(QStringLiteral("/")), nullptr), hrConnectTimeout);
        // The hold of 1500 ms plus the full time-out of 1000 ms, less 100 ms of tolerance, makes
        // at least 2400 ms. If held time counted as waiting, the request would end soon after 1500
        // ms.
        QVERIFY2(Clock.elapsed() >= 1500 + Timeout - 100, qPrintable(QString::number(Clock.elapsed())));
    }

    // A closed port answers at once with a refusal. Callers can tell this from a host that does
    // not answer, which gives hrConnectTimeout.
    void refusedConnectionIsAnErrorNotATimeout()
    {
        const QString Url = QStringLiteral("http://127.0.0.1:%1/").arg(UnusedLoopbackPort());
        THttpClient Http;
        Prepare(Http);
        QCOMPARE(Http.Get(Url, nullptr), hrError);
        QCOMPARE(Http.ResponseCode(), -1);
    }

    void workCallbackAbortsAStalledRequestAtOnce()
    {
        // The server stalls for 10 s, as long as the read time-out: only the
        // callback can give hrAborted. It is called while nothing arrives,
        // asks to stop on its third such call and is never called again.
        Server.ResetCounts();
        THttpClient Http;
        Http.SetReadTimeout(10000);
        int CallsWhileStalled = 0;
        int CallsAfterStop = 0;
        Http.OnWork = [&](qint64, qint64) {
            // The third counted call raises the counter to 3 and returns false. Any call after
            // that would find the counter at 3 and show up in CallsAfterStop.
            if (CallsWhileStalled == 3) {
                ++CallsAfterStop;
                return false;
            }
            // Calls made while still connecting or sending are not counted. Counting starts once
            // the server has logged the request, when only the stalled answer is outstanding.
            if (Server.RequestCount("/stall-headers") > 0)
                ++CallsWhileStalled;
            return CallsWhileStalled < 3;
        };
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/stall-headers")), nullptr), hrAborted);
        QCOMPARE(CallsWhileStalled, 3);
        QCOMPARE(CallsAfterStop, 0);
    }

    void workCallbackReportsBodyProgress()
    {
        THttpClient Http;
        // Starting at -1 lets a first report of 0 bytes pass as growth. The start value -2 for the
        // total cannot be mistaken for the size expected at the end.
        qint64 LastReceived = -1;
        qint64 LastTotal = -2;
        bool Monotonic = true;
        Http.OnWork = [&](qint64 Received, qint64 Total) {
            // Equal values are allowed, as the callback also runs while nothing new arrives. Only
            // a count that goes backwards is wrong.
            Monotonic = Monotonic && Received >= LastReceived;
            LastReceived = Received;
            LastTotal = Total;
            return true;
        };
        QByteArray Body;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/trickle?chunks=4&ms=50")), &Body), hrOk);
        QVERIFY(Monotonic);
        QVERIFY(LastReceived > 0);
        QCOMPARE(LastTotal, qint64(THttpTestServer::ListBody().size()));
    }

    void headAsksForTheHeadOnly_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<bool>("Follow");
        QTest::addColumn<int>("Code");
        QTest::newRow("ok") << "/list" << true << 200;
        QTest::newRow("not found") << "/missing" << true << 404;
        // Following is off here because a second request would break the check for exactly one. A
        // 302 that is not to be followed is a complete answer, hence hrOk.
        QTest::newRow("redirect not followed") << "/redirect?n=1" << false << 302;
    }

    void headAsksForTheHeadOnly()
    {
        QFETCH(QString, Path);
        QFETCH(bool, Follow);
        QFETCH(int, Code);
        Server.ResetCounts();
        THttpClient Http;
        Prepare(Http);
        Http.SetFollowRedirects(Follow);
        QCOMPARE(Http.Head(Server.Url(Path)), hrOk);
        QCOMPARE(Http.ResponseCode(), Code);
        // The log holds all requests since the reset, so a single HEAD entry also rules out a GET
        // sent before or after it.
        const QList<TTestRequest> Requests = Server.Requests();
        QCOMPARE(Requests.size(), 1);
        QCOMPARE(Requests[0].Method, QByteArray("HEAD"));
    }

    void phasesAreReported_data()
    {
        QTest::addColumn<QString>("Host");
        QTest::addColumn<QString>("Path");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("name") << "localhost"
                              << "/list"
                              << "resolving,connected";
        // A numeric address needs no lookup, so the resolving phase is left out altogether.
        QTest::newRow("numeric address") << "127.0.0.1"
                                         << "/list"
                                         << "connected";
        QTest::newRow("redirect to a name") << "127.0.0.1"
                                            << "/to-localhost"
                                            << "connected,resolving,connected";
        // Three redirects and the final /list all travel over one connection. Phases belong to
        // connections and not to requests, so connected is reported once.
        QTest::newRow("redirect on the same connection") << "127.0.0.1"
                                                         << "/redirect?n=2"
                                                         << "connected";
    }

    void phasesAreReported()
    {
        QFETCH(QString, Host);
        QFETCH(QString, Path);
        QFETCH(QString, Expected);
        THttpClient Http;
        Prepare(Http);
        QList<THttpStatus> Seen;
        Http.OnStatus = [&](THttpStatus S) { Seen << S; };
        QByteArray Body;
        QCOMPARE(Http.Get(QStringLiteral("http://%1:%2%3").arg(Host).arg(Server.Port()).arg(Path), &Body), hrOk);
        QCOMPARE(StatusNames(Seen), Expected);
        QCOMPARE(Body, THttpTestServer::ListBody());
    }

    // The lookup succeeds and the connect is refused, so hsConnected must not appear: it reports
    // an established connection, not an attempt.
    void refusedNameReportsResolvingOnly()
    {
        const quint16 Port = UnusedLoopbackPort();
        THttpClient Http;
        QList<THttpStatus> Seen;
        Http.OnStatus = [&](THttpStatus S) { Seen << S; };
        QCOMPARE(Http.Get(QStringLiteral("http://localhost:%1/").arg(Port), nullptr), hrError);
        QCOMPARE(StatusNames(Seen), QStringLiteral("resolving"));
    }

    void bodyIsAppendedOrCleared_data()
    {
        QTest::addColumn<bool>("Clear");
        QTest::newRow("appended") << false;
        QTest::newRow("cleared") << true;
    }

    void bodyIsAppendedOrCleared()
    {
        QFETCH(bool, Clear);
        THttpClient Http;
        Http.SetClearBody(Clear);
        // Stands for what a failed attempt may leave behind. Without clearing, the new list is
        // added after it, so a caller that repeats requests has to choose the mode on purpose.
        QByteArray Body("left from an earlier attempt");
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), &Body), hrOk);
        QCOMPARE(Body,
                 (Clear ? QByteArray() : QByteArray("left from an earlier attempt")) + THttpTestServer::ListBody());
    }

    void oversizedBodyFails_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<qint64>("Limit");
        QTest::newRow("plain") << QStringLiteral("/list") << qint64(10);
        // This body has no end of its own, so the limit of 1 MiB is what ends the request.
        QTest::newRow("endless") << QStringLiteral("/endless") << qint64(1 << 20);
        // Counted after decoding: a few KiB on the wire unpack past the limit.
        QTest::newRow("gzip") << QStringLiteral("/bomb?enc=gzip") << qint64(1 << 20);
        QTest::newRow("deflate") << QStringLiteral("/bomb?enc=deflate") << qint64(1 << 20);
    }
    void oversizedBodyFails()
    {
        QFETCH(QString, Path);
        QFETCH(qint64, Limit);
        THttpClient Http;
        Prepare(Http);
        Http.SetMaxBodySize(Limit);
        QByteArray Body;
        QCOMPARE(Http.Get(Server.Url(Path), &Body), hrTooLarge);
        // The limit holds for the data handed over too, not only for the result: with a limit of
        // 10, at most 10 bytes reach the caller.
        QVERIFY(Body.size() <= Limit);
        QCOMPARE(Http.ResponseCode(), 200);
        // The connection is not reused for the rest of the page.
        Http.SetMaxBodySize(0);
        // A limit of 0 means no limit: the same list that was too large for 10 bytes now arrives
        // in full.
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), &Body), hrOk);
    }

    void compressedBodyArrivesDecoded()
    {
        THttpClient Http;
        Prepare(Http);
        // The decoded body is 1 MiB and the limit 2 MiB, so a compressed body that stays below the
        // limit after unpacking must pass.
        Http.SetMaxBodySize(2 << 20);
        QByteArray Body;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/bomb?enc=gzip&mb=1")), &Body), hrOk);
        QCOMPARE(Body.size(), 1 << 20);
        QVERIFY(Body.startsWith("10.9.8.7:3128\r\n10.9.8.7:3128\r\n"));
    }

    void dataBelowTheMinimumSpeedTimesOut()
    {
        THttpClient Http;
        Prepare(Http);
        // One byte every 50 ms is about 20 bytes a second, far below the 256 set here.
        Http.SetMinSpeed(256);
        GuardAgainstHang(Http);
        // One byte every 50 ms: never idle for the time-out, never done, so
        // only the speed floor ends it.
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/drip?ms=50")), nullptr), hrReadTimeout);
        QCOMPARE(Http.ResponseCode(), 200);
        // A transfer that is too slow shares hrReadTimeout with one that falls silent. The message
        // is what tells the two apart.
        QCOMPARE(Http.ErrorMessage(), QStringLiteral("The transfer was too slow"));
    }

    void failingSinkFailsOnlyItsRequest_data()
    {
        QTest::addColumn<bool>("OutOfMemory");
        QTest::addColumn<THttpResult>("Result");
        QTest::newRow("allocation failure") << true << hrNoMemory;
        QTest::newRow("other exception") << false << hrError;
    }
    // An exception from the sink does not leave Get(): std::bad_alloc becomes hrNoMemory, others
    // become hrError. This differs from OnWork, whose exceptions do reach the caller, see
    // callbackExceptionLeavesTheClientUsable().
    void failingSinkFailsOnlyItsRequest()
    {
        // Nothing may unwind through libcurl: the failure becomes the result.
        QFETCH(bool, OutOfMemory);
        QFETCH(THttpResult, Result);
        THttpClient Http;
        Prepare(Http);
        const THttpClient::TBodySink Failing = [OutOfMemory](const char *, qsizetype) {
            if (OutOfMemory)
                throw std::bad_alloc();
            throw std::runtime_error("sink failed");
        };
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), Failing), Result);
        QByteArray Taken;
        const THttpClient::TBodySink Keeping = [&Taken](const char *Data, qsizetype Size) {
            Taken.append(Data, Size);
        };
        // Uses the same client again, which shows that the earlier failure is not carried into the
        // next request.
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), Keeping), hrOk);
        QCOMPARE(Taken, THttpTestServer::ListBody());
    }

    void callbackExceptionLeavesTheClientUsable()
    {
        THttpClient Http;
        Prepare(Http);
        bool Throw = true;
        Http.OnWork = [&Throw](qint64, qint64) -> bool {
            if (Throw)
                throw std::runtime_error("progress failed");
            return true;
        };
        // The exception comes out of Get() with its type intact. The stall of 500 ms gives the
        // callback time to run while the request is still open.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            Http.Get(Server.Url(QStringLiteral("/stall-headers?ms=500")), nullptr));
        Throw = false;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), nullptr), hrOk);
    }

    void connectionIsReusedUntilDisconnected()
    {
        Server.ResetCounts();
        THttpClient Http;
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), nullptr), hrOk);
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), nullptr), hrOk);
        // Two requests, one connection: the client keeps it open between them. After Disconnect()
        // the next request has to open a second one, which raises the count to 2.
        QCOMPARE(Server.ConnectionCount(), 1);
        Http.Disconnect();
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), nullptr), hrOk);
        QCOMPARE(Server.ConnectionCount(), 2);
    }

    void environmentProxyIsIgnored()
    {
        // If either variable were heeded, the request would go to port 1 on this machine instead
        // of to the server, and fail.
        qputenv("http_proxy", "http://127.0.0.1:1");
        qputenv("HTTP_PROXY", "http://127.0.0.1:1");
        THttpClient Http;
        // The result is kept and checked only after the variables are removed. A failing QCOMPARE
        // returns from the function at once and would leave the proxy set for the tests that
        // follow.
        const THttpResult Result = Http.Get(Server.Url(QStringLiteral("/list")), nullptr);
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        QCOMPARE(Result, hrOk);
        QCOMPARE(Http.ResponseCode(), 200);
    }

    void heldWorkerDoesNotRunIntoAReadTimeout()
    {
        // The server is silent for 1.5 s; the worker is held for 1.2 s of it,
        // so only 0.3 s of waiting is its own: no time-out.
        class THoldingThread : public TThread
        {
        public:
            QString Url;
            // Starts as a failure, so a thread that ends without making its request cannot pass
            // the test.
            THttpResult Result = hrError;
            QByteArray Body;
            // Written by the worker in its callback and polled by the test, hence atomic.
            std::atomic<bool> InGate{false};

        protected:
            void Execute() override
            {
                THttpClient Http;
                Prepare(Http);
                Http.OnWork = [this](qint64, qint64) {
                    // Set before WaitIfHeld(), since the worker cannot report anything once it is
                    // blocked there. The test starts timing the hold only after seeing it.
                    InGate = Held();
                    return WaitIfHeld();
                };
                Result = Http.Get(Url, &Body);
            }
        };
        Server.ResetCounts();
        auto *T = new THoldingThread;
        T->Url = Server.Url(QStringLiteral("/stall-headers?ms=1500"));
        // The test reads Result and Body after the thread has ended, so the thread object must not
        // free itself. In return the test deletes it at the end.
        T->FreeOnTerminate = false;
        bool Ended = false;
        T->OnTerminate = [&](TThread *) { Ended = true; };
        T->Resume();
        // The hold must fall into the server's silence. Holding before the request has reached the
        // server would test the connect phase instead.
        QTRY_COMPARE(Server.RequestCount("/stall-headers"), 1);
        T->Hold();
        QTRY_VERIFY(T->InGate);
        // The hold itself: longer than the read time-out.
        QTest::qWait(1100);
        T->Release();
        QTRY_VERIFY_WITH_TIMEOUT(Ended, 10000);
        QCOMPARE(T->Result, hrOk);
        QCOMPARE(T->Body, THttpTestServer::ListBody());
        delete T;
    }

    void holdWhileConnectingIsNoConnectTimeout()
    {
        // A name is resolved on libcurl's own thread, so the first call of
        // the callback comes while connecting; holding there for longer than
        // the connect time-out must not fail the request.
        THttpClient Http;
        Prepare(Http);
        bool Connected = false;
        bool HeldWhileConnecting = false;
        QList<THttpStatus> Seen;
        Http.OnStatus = [&](THttpStatus S) {
            Seen << S;
            // Stays true once set, so the callback below can tell whether the connection has been
            // made.
            Connected = Connected || S == hsConnected;
        };
        Http.OnWork = [&](qint64, qint64) {
            if (!Connected && !HeldWhileConnecting) {
                HeldWhileConnecting = true;
                QThread::msleep(1500);
            }
            return true;
        };
        QByteArray Body;
        QCOMPARE(Http.Get(QStringLiteral("http://localhost:%1/list").arg(Server.Port()), &Body), hrOk);
        // Without the hold this run has proved nothing about the connect time-out, so it is
        // skipped. The request itself was checked first, so a failure there is still reported.
        if (!HeldWhileConnecting)
            QSKIP("the connection stood before the first callback");
        QCOMPARE(Body, THttpTestServer::ListBody());
        QCOMPARE(StatusNames(Seen), QStringLiteral("resolving,connected"));
    }

    // The request counts as hrOk in all three rows: a refusal by the proxy is a complete HTTP
    // answer, and only the code shows that the target was not reached.
    void upstreamProxy_data()
    {
        QTest::addColumn<QString>("Username");
        QTest::addColumn<QString>("Password");
        QTest::addColumn<int>("Code");
        QTest::addColumn<QString>("StatusLine");
        QTest::newRow("right credentials") << "user"
                                           << "pass" << 200 << "HTTP/1.1 200 OK";
        // tinyproxy answers wrong credentials with 401, not 407.
        QTest::newRow("wrong password") << "user"
                                        << "wrong" << 401 << "HTTP/1.0 401 Unauthorized";
        QTest::newRow("no credentials") << ""
                                        << "" << 407 << "HTTP/1.0 407 Proxy Authentication Required";
    }

    void upstreamProxy()
    {
        QFETCH(QString, Username);
        QFETCH(QString, Password);
        QFETCH(int, Code);
        QFETCH(QString, StatusLine);
        if (!TTinyProxy::Available())
            QSKIP("tinyproxy is not installed");
        TTinyProxy Proxy;
        QString Error;
        QVERIFY2(Proxy.Start(QStringLiteral("user"), QStringLiteral("pass"), &Error), qPrintable(Error));

        THttpClient Http;
        Prepare(Http);
        Http.SetProxy({Proxy.Host(), Proxy.Port(), Username, Password});
        QList<THttpStatus> Seen;
        Http.OnStatus = [&](THttpStatus S) { Seen << S; };
        QByteArray Body;
        // The target is a name, the proxy a number: nothing is resolved here.
        QCOMPARE(Http.Get(QStringLiteral("http://localhost:%1/echo").arg(Server.Port()), &Body), hrOk);
        QCOMPARE(Http.ResponseCode(), Code);
        QCOMPARE(Http.StatusLine(), StatusLine);
        // The phases describe the connection to the proxy. Looking up the name of the target is
        // left to the proxy, so resolving does not appear.
        QCOMPARE(StatusNames(Seen), QStringLiteral("connected"));
        if (Code == 200)
            QVERIFY2(Body.contains("tinyproxy"), Body.constData()); // its Via header
    }

    // The server itself is running and could answer /list, so hrError also shows that the client
    // does not go around a dead proxy and connect directly.
    void upstreamProxyNotListeningIsAnError()
    {
        const quint16 Port = UnusedLoopbackPort();
        THttpClient Http;
        Prepare(Http);
        Http.SetProxy({QStringLiteral("127.0.0.1"), Port, QStringLiteral("user"), QStringLiteral("pass")});
        QCOMPARE(Http.Get(Server.Url(QStringLiteral("/list")), nullptr), hrError);
        QCOMPARE(Http.ResponseCode(), -1);
    }

    // Six threads, each with its own client, fetch the list five times, which makes 30 good
    // answers. One failed lookup or damaged body leaves the sum short.
    void clientsOnManyThreadsShareNames()
    {
        std::atomic<int> Good{0};
        std::vector<std::thread> Threads;
        for (int I = 0; I < 6; ++I) {
            Threads.emplace_back([&] {
                THttpClient Http;
                Prepare(Http);
                for (int R = 0; R < 5; ++R) {
                    QByteArray Body;
                    // Successes are counted instead of compared here, because a failing QCOMPARE
                    // would merely return from the thread's lambda. The single check follows on
                    // the test's own thread.
                    if (Http.Get(QStringLiteral("http://localhost:%1/list").arg(Server.Port()), &Body) == hrOk &&
                        Body == THttpTestServer::ListBody())
                        ++Good;
                    // Drops the connection so that the next round has to connect by name again
                    // instead of reusing it.
                    Http.Disconnect();
                }
            });
        }
        // The threads use Good and the server by reference, so they must all have ended before the
        // sum is read and the function returns.
        for (std::thread &T : Threads)
            T.join();
        QCOMPARE(Good.load(), 30);
    }

    void cleanupTestCase() { Server.Stop(); }
};

// Provides a main() with a QCoreApplication, so there is an event loop but no display is needed.
// The include after it brings in the moc output, which a Q_OBJECT class defined in a source file
// requires.
QTEST_GUILESS_MAIN(TestHttp)
#include "tst_Http.moc"
