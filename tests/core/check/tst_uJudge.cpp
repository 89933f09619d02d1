/*
 * Checks how a judge's answer, the page that echoes a request back, is read and compared.
 * ReadJudgeEcho turns a body, the token sent with the request and the user's own address into a
 * TJudgeEcho, and the other functions work on that result. EchoTampered sets the echo of a direct
 * answer against one that came through a proxy, and JudgeAnswerProblem words why a direct answer
 * cannot serve as the reference. The larger tests are tables: the slot ending in _data fills the
 * rows, and QTest calls the slot of the same name once for each. FirstIPv4, which finds an address
 * in text, is tested by itself at the end.
 */
#include "core/check/uCheckVerdict.h"
#include "core/check/uJudge.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 Own = 0x0A000001; // 10.0.0.1

} // namespace

class TestJudge : public QObject
{
    Q_OBJECT

private slots:
    void judgeEchoIsRead_data()
    {
        QTest::addColumn<QByteArray>("Body");
        QTest::addColumn<bool>("HasToken");
        QTest::addColumn<QString>("Exit"); // "-": an address field without an IPv4 address
        QTest::addColumn<bool>("ShowsHeaders");
        QTest::addColumn<bool>("ProxyHeaders");
        QTest::addColumn<bool>("ShowsOwn");

        // "NAME = value" server variables.
        QTest::newRow("server variables, elite")
            << QByteArray("REMOTE_ADDR = 5.6.7.8\nREQUEST_URI = /?vexlune=tok123\n"
                          "HTTP_HOST = judge.example\nHTTP_USER_AGENT = x\n")
            << true << u"5.6.7.8"_s << true << false << false;
        // Two variables share a line here and are parted by the break tag, which is known in
        // either case and with or without the slash. The <b> around REMOTE_ADDR must not become
        // part of its name or value.
        QTest::newRow("server variables in a page, one a line or split by <br>")
            << QByteArray("<html><head><title>Env 1.04</title></head><body><pre>\n"
                          "HTTP_VIA = 1.1 squid<br>HTTP_X_VEXLUNE_CHECK = tok123<BR />\n"
                          "<b>REMOTE_ADDR = 5.6.7.8</b>\n</pre></body></html>\n")
            << true << u"5.6.7.8"_s << true << true << false;
        QTest::newRow("X-Forwarded-For with the user")
            << QByteArray("REMOTE_ADDR = 5.6.7.8\nHTTP_X_FORWARDED_FOR = 10.0.0.1, 5.6.7.8\n"
                          "QUERY_STRING = vexlune=tok123\n")
            << true << u"5.6.7.8"_s << true << true << true;
        // ShowsOwn comes from the values and ProxyHeaders from the names. A header that no list
        // knows can still give the user away, so the two flags have to be told apart.
        QTest::newRow("the user's address in a header of no known name")
            << QByteArray("REMOTE_ADDR = 5.6.7.8\nHTTP_X_SOMETHING = 10.0.0.1\n"
                          "HTTP_X_VEXLUNE_CHECK = tok123")
            << true << u"5.6.7.8"_s << true << false << true;
        QTest::newRow("the user's address only as a longer number")
            << QByteArray("REMOTE_ADDR = 10.0.0.12\nHTTP_X_REAL_IP = 110.0.0.1\n"
                          "REQUEST_URI = /?vexlune=tok123")
            << true << u"10.0.0.12"_s << true << true << false;
        QTest::newRow("the user's address behind a null one")
            << QByteArray("REMOTE_ADDR = 0.0.0.0, 5.6.7.8\nHTTP_X_FORWARDED_FOR = 0.0.0.0, "
                          "10.0.0.1\nREQUEST_URI = /?vexlune=tok123")
            << true << u"5.6.7.8"_s << true << true << true;
        // With a judge on the user's own machine or address, Host and the request's URL hold that
        // address without any proxy having revealed it. These fields are therefore left out of the
        // search for it.
        QTest::newRow("the judge's own host is not the user's")
            << QByteArray("REMOTE_ADDR = 5.6.7.8\nHTTP_HOST = 10.0.0.1:8080\nREQUEST_URI = "
                          "http://10.0.0.1/?vexlune=tok123\n")
            << true << u"5.6.7.8"_s << true << false << false;
        // ShowsHeaders false means that the lack of proxy headers proves nothing. The verdict
        // needs this to tell an elite proxy from one whose anonymity cannot be known.
        QTest::newRow("no headers: address and query only")
            << QByteArray("REMOTE_ADDR = 5.6.7.8\nQUERY_STRING = vexlune=tok123\n") << true
            << u"5.6.7.8"_s << false << false << false;

        // The request as it came: request line, then header lines.
        QTest::newRow("request echo, Forwarded")
            << QByteArray("GET /?vexlune=tok123 HTTP/1.1\r\nForwarded: for=192.0.2.60\r\n"
                          "Remote-Addr: 5.6.7.8\r\n")
            << true << u"5.6.7.8"_s << true << true << false;

        // JSON, read as JSON wherever the members stand.
        QTest::newRow("pretty JSON")
            << QByteArray("{\n  \"args\": {\"vexlune\": \"tok123\"},\n  \"headers\": {\n"
                          "    \"Via\": \"1.1 proxy\"\n  },\n  \"origin\": \"5.6.7.8\"\n}\n")
            << true << u"5.6.7.8"_s << true << true << false;
        // The query arguments are empty, so the token has to be found through the X-Vexlune-Check
        // header alone.
        QTest::newRow("compact JSON on one line")
            << QByteArray("{\"args\":{},\"headers\":{\"Host\":\"j\",\"X-Vexlune-Check\":"
                          "\"tok123\"},\"origin\":\"5.6.7.8\"}")
            << true << u"5.6.7.8"_s << true << false << false;
        QTest::newRow("JSON origin as a list: the last is the peer")
            << QByteArray("{\"args\":{\"vexlune\":\"tok123\"},\"headers\":{\"X-Forwarded-For\":"
                          "\"10.0.0.1\"},\"origin\":\"10.0.0.1, 5.6.7.8\"}")
            << true << u"5.6.7.8"_s << true << true << true;
        // Each header is an array of two strings, and both the headers and REMOTE_ADDR lie one
        // level down, inside "request". Reading must not depend on a fixed path from the top.
        QTest::newRow("JSON headers as a list of pairs, the address nested")
            << QByteArray("{\"request\":{\"headers\":[[\"Host\",\"j\"],[\"X-Vexlune-Check\","
                          "\"tok123\"],[\"Via\",\"1.0 p\"]],\"REMOTE_ADDR\":\"5.6.7.8\"}}")
            << true << u"5.6.7.8"_s << true << true << false;
        // Here the header's name is itself a value, under "name". The address field is in lower
        // case and is found all the same.
        QTest::newRow("JSON headers as name and value objects")
            << QByteArray("{\"remote_addr\":\"5.6.7.8\",\"headers\":[{\"name\":\"X-Vexlune-Check\","
                          "\"value\":\"tok123\"},{\"name\":\"X-Real-IP\",\"value\":\"10.0.0.1\"}]}")
            << true << u"5.6.7.8"_s << true << true << true;
        QTest::newRow("JSON server variables")
            << QByteArray("{\"server\":{\"HTTP_VIA\":\"1.1 p\",\"REMOTE_ADDR\":\"5.6.7.8\","
                          "\"QUERY_STRING\":\"vexlune=tok123\"}}")
            << true << u"5.6.7.8"_s << true << true << false;
        QTest::newRow("JSON without headers")
            << QByteArray("{\"args\":{\"vexlune\":\"tok123\"},\"origin\":\"5.6.7.8\"}") << true
            << u"5.6.7.8"_s << false << false << false;
        // A browser's Origin header is no address.
        QTest::newRow("JSON Origin header")
            << QByteArray("{\"headers\":{\"Origin\":\"http://9.9.9.9\",\"X-Vexlune-Check\":"
                          "\"tok123\"}}")
            << true << QString() << true << false << false;
        // The field is there but holds no IPv4 address, which is not the same as having no field:
        // HasAddress is true while Exit stays 0.
        QTest::newRow("JSON address that is not IPv4")
            << QByteArray("{\"args\":{\"vexlune\":\"tok123\"},\"origin\":\"::1\"}") << true
            << u"-"_s << false << false << false;
        // The closing brace is missing, so the text is not valid JSON. Because each member stands
        // on a line of its own, reading by lines still finds the token, the header and the origin.
        QTest::newRow("JSON cut short is read by lines")
            << QByteArray("{\n  \"headers\": {\n    \"X-Vexlune-Check\": \"tok123\"\n  },\n"
                          "  \"origin\": \"5.6.7.8\"")
            << true << u"5.6.7.8"_s << true << false << false;

        // The token outside any echoed field does not count.
        QTest::newRow("a login page quoting the request")
            << QByteArray("<html><body><p>Please log in to reach\n"
                          "http://127.0.0.1:8080/?vexlune=tok123</p>\n"
                          "<form action=\"/login?next=/?vexlune=tok123\">\n"
                          "next=/?vexlune=tok123\n</form></body></html>")
            << false << QString() << false << false << false;
        // A bare token has no field name before it, so it does not show that the request was
        // echoed. The address on the line above is read nonetheless: the two findings do not
        // depend on each other.
        QTest::newRow("the token on a line of its own")
            << QByteArray("REMOTE_ADDR = 5.6.7.8\ntok123\n") << false << u"5.6.7.8"_s << false
            << false << false;
    }

    void judgeEchoIsRead()
    {
        QFETCH(QByteArray, Body);
        QFETCH(bool, HasToken);
        QFETCH(QString, Exit);
        QFETCH(bool, ShowsHeaders);
        QFETCH(bool, ProxyHeaders);
        QFETCH(bool, ShowsOwn);
        const TJudgeEcho Echo = ReadJudgeEcho(Body, "tok123", Own);
        QCOMPARE(Echo.HasToken, HasToken);
        // An empty Exit in the table stands for no address field. The mark "-" counts as a field
        // that is present, and the next check turns it back into the empty text that an exit of 0
        // gives.
        QCOMPARE(Echo.HasAddress, !Exit.isEmpty());
        QCOMPARE(ExitAddressText(Echo.Exit), Exit == u"-"_s ? QString() : Exit);
        QCOMPARE(Echo.ShowsHeaders, ShowsHeaders);
        QCOMPARE(Echo.ProxyHeaders, ProxyHeaders);
        QCOMPARE(Echo.ShowsOwn, ShowsOwn);
        // The user's address unknown (the direct answer): the rest reads the same.
        const TJudgeEcho Direct = ReadJudgeEcho(Body, "tok123", 0);
        // With 0 as the user's address there is nothing to look for, so ShowsOwn is false even in
        // the rows where it was true above.
        QVERIFY(!Direct.ShowsOwn);
        QCOMPARE(Direct.Exit, Echo.Exit);
        QCOMPARE(Direct.Shape, Echo.Shape);
    }

    // Each judge answered directly (token "direct0001", seen from 10.0.0.1)
    // and through a proxy (token "proxied002").
    void proxiedAnswerIsTampered_data()
    {
        QTest::addColumn<QByteArray>("Direct");
        QTest::addColumn<QByteArray>("Proxied");
        QTest::addColumn<bool>("Tampered");

        const QByteArray Lines = "<html><body><pre>\nHTTP_HOST = 127.0.0.1:8080\n"
                                 "HTTP_CONNECTION = close\nHTTP_X_VEXLUNE_CHECK = direct0001\n"
                                 "REMOTE_ADDR = 10.0.0.1\nREMOTE_PORT = 41234\n"
                                 "REQUEST_URI = /?vexlune=direct0001\n"
                                 "REQUEST_TIME = 1700000000\n</pre>Took 3 ms</body></html>\n";
        // Against the direct answer this one has HTTP_CONNECTION dropped, the token's header moved
        // to the top and three headers added. The address, port, time, token and the "3 ms" of the
        // footer differ too. All of this is what an honest proxy or a second request changes, so
        // none of it may count as tampering.
        const QByteArray Proxied = "<html><body><pre>\nHTTP_X_VEXLUNE_CHECK = proxied002\n"
                                   "HTTP_HOST = 127.0.0.1:8080\nHTTP_VIA = 1.1 p (x/5.7)\n"
                                   "HTTP_X_FORWARDED_FOR = 10.0.0.1\n"
                                   "HTTP_CACHE_CONTROL = max-age=259200\n"
                                   "REMOTE_ADDR = 127.0.0.2\nREMOTE_PORT = 5\n"
                                   "REQUEST_URI = /?vexlune=proxied002\n"
                                   "REQUEST_TIME = 1700000003\n</pre>Took 12 ms</body></html>\n";
        QTest::newRow("lines: headers added, dropped and moved, numbers changed")
            << Lines << Proxied << false;
        QTest::newRow("lines: a second REMOTE_ADDR at the top")
            << Lines << "REMOTE_ADDR = 1.1.1.1\n" + Proxied << true;
        // The copy is needed because replace changes the array it is called on, and Proxied serves
        // the other rows too.
        QTest::newRow("lines: a line injected into the page")
            << Lines
            << QByteArray(Proxied).replace("</pre>", "</pre>\n<script src=\"http://ads/x.js\">"
                                                     "</script>")
            << true;
        QTest::newRow("lines: the page rewritten")
            << Lines << QByteArray(Proxied).replace("<body>", "<body class=\"p\">") << true;
        // The token is still echoed here, so finding the token is not enough: a field that the
        // direct answer had must also be in the proxied one.
        QTest::newRow("lines: the address field gone")
            << Lines << QByteArray(Proxied).replace("REMOTE_ADDR = 127.0.0.2\n", "") << true;
        QTest::newRow("a login page quoting the request")
            << Lines
            << QByteArray("<html><body><p>Please log in to reach "
                          "http://127.0.0.1:8080/?vexlune=proxied002</p></body></html>\n")
            << true;

        const QByteArray Request = "GET /?vexlune=direct0001 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                                   "X-Vexlune-Check: direct0001\r\nRemote-Addr: 10.0.0.1\r\n";
        // A client asks an HTTP proxy with the full URL in the request line, and a proxy may pass
        // that on and speak HTTP/1.0. The same path with another form of target and version is no
        // tampering.
        QTest::newRow("request echo: absolute target, HTTP/1.0, headers added")
            << Request
            << QByteArray("GET http://127.0.0.1:8080/?vexlune=proxied002 HTTP/1.0\r\n"
                          "Via: 1.0 p\r\nHost: 127.0.0.1:8080\r\nX-Vexlune-Check: proxied002\r\n"
                          "Remote-Addr: 127.0.0.2\r\n")
            << false;

        const QByteArray Json =
            "{\n  \"args\": {\n    \"vexlune\": \"direct0001\"\n  },\n  \"headers\": {\n"
            "    \"Host\": \"127.0.0.1:8080\",\n    \"X-Vexlune-Check\": \"direct0001\"\n  },\n"
            "  \"origin\": \"10.0.0.1\",\n  \"url\": "
            "\"http://127.0.0.1:8080/?vexlune=direct0001\"\n}\n";
        // Objects have no order in JSON, and blanks between members mean nothing, so the
        // comparison goes by members. The origin turning from one address into a list of two is a
        // proxy's doing and is allowed.
        QTest::newRow("JSON: pretty direct, compact through the proxy, origin a list")
            << Json
            << QByteArray("{\"url\":\"http://127.0.0.1:8080/?vexlune=proxied002\","
                          "\"origin\":\"10.0.0.1, 127.0.0.2\",\"headers\":{\"Via\":\"1.1 p\","
                          "\"Host\":\"127.0.0.1:8080\",\"X-Vexlune-Check\":\"proxied002\"},"
                          "\"args\":{\"vexlune\":\"proxied002\"}}")
            << false;
        // Unlike an added header, an added member outside the headers is not something that
        // passing through a proxy brings about, so "ad" is enough.
        QTest::newRow("JSON: a member injected")
            << Json
            << QByteArray("{\"url\":\"http://127.0.0.1:8080/?vexlune=proxied002\","
                          "\"origin\":\"127.0.0.2\",\"ad\":\"buy\",\"headers\":{},"
                          "\"args\":{\"vexlune\":\"proxied002\"}}")
            << true;
        // The token and the address are both readable in this answer. It fails because a judge
        // that answers in JSON does not change to lines for another visitor.
        QTest::newRow("JSON answered as lines")
            << Json << QByteArray("REMOTE_ADDR = 127.0.0.2\nQUERY_STRING = vexlune=proxied002\n")
            << true;
    }

    void proxiedAnswerIsTampered()
    {
        QFETCH(QByteArray, Direct);
        QFETCH(QByteArray, Proxied);
        QFETCH(bool, Tampered);
        const TJudgeEcho D = ReadJudgeEcho(Direct, "direct0001", 0);
        const TJudgeEcho P = ReadJudgeEcho(Proxied, "proxied002", Own);
        // The reference has to be usable first. Without a token or an exit in it, a result of
        // "tampered" would say nothing about the proxied answer.
        QVERIFY(D.HasToken && D.Exit != 0);
        QCOMPARE(EchoTampered(D, P), Tampered);
        // The same body, read once without and once with the user's address, must agree with
        // itself. What is known about the user may not weigh in the comparison.
        QVERIFY(!EchoTampered(D, ReadJudgeEcho(Direct, "direct0001", Own)));
    }

    void unusableDirectAnswerIsNamed_data()
    {
        QTest::addColumn<QByteArray>("Body");
        QTest::addColumn<QString>("Problem"); // empty: usable

        // The token stands under "q" here, not "vexlune": it is the value that counts, whatever
        // the argument is called.
        QTest::newRow("usable") << QByteArray(
                                       "{\"args\":{\"q\":\"tok123\"},\"origin\":\"1.2.3.4\"}")
                                << QString();
        QTest::newRow("no token") << QByteArray("REMOTE_ADDR = 1.2.3.4\n")
                                  << u"does not echo the request (the check's token is in none of "
                                     "its query or header fields)."_s;
        QTest::newRow("no address")
            << QByteArray("{\"args\":{\"q\":\"tok123\"},\"headers\":{}}")
            << u"does not show the address it sees (no REMOTE_ADDR line and "
               "no JSON \"origin\" in its answer)."_s;
        // HasAddress is true and Exit is 0 for ::1, so the wording says that the field holds no
        // IPv4 address. In the row above the field is missing, and the text says that instead.
        QTest::newRow("an address that is not IPv4")
            << QByteArray("REMOTE_ADDR = ::1\nQUERY_STRING = q=tok123\n")
            << u"does not show the address it sees (neither its REMOTE_ADDR "
               "line nor its JSON \"origin\" holds an IPv4 address)."_s;
    }

    void unusableDirectAnswerIsNamed()
    {
        QFETCH(QByteArray, Body);
        QFETCH(QString, Problem);
        const TJudgeEcho Echo = ReadJudgeEcho(Body, "tok123", 0);
        QCOMPARE(JudgeAnswerProblem(Echo), Problem);
    }

    void addressesStandAlone()
    {
        QCOMPARE(FirstIPv4("at 1.2.3.4."), 0u); // followed by a dot: part of something longer
        QCOMPARE(FirstIPv4("x 256.1.1.1 and 9.8.7.6"), 0x09080706u);
        QCOMPARE(FirstIPv4("1.2.3"), 0u);
        QCOMPARE(FirstIPv4("0001.2.3.4 1.2.3.4"), 0x01020304u);
        // A null address would give 0, the same as no address, so it is skipped in favour of a
        // later one.
        QCOMPARE(FirstIPv4("0.0.0.0 1.2.3.4"), 0x01020304u);
    }
};

QTEST_GUILESS_MAIN(TestJudge)
#include "tst_uJudge.moc"
