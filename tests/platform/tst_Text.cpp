#include "platform/Log.h"
#include "platform/Text.h"

#include <QLocale>
#include <QTest>

class TestGlobal : public QObject
{
    Q_OBJECT

private slots:
    void isValidUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("example.com") << true;
        QTest::newRow("www and path") << QStringLiteral("www.example.com/list.txt") << true;
        QTest::newRow("scheme port query") << QStringLiteral("http://a-b.example.org:8080/x?y") << true;
        QTest::newRow("upper case") << QStringLiteral("HTTP://WWW.EXAMPLE.COM") << true;
        QTest::newRow("ip host with a path") << QStringLiteral("1.2.3.4/list.txt") << true;
        QTest::newRow("ip host and port alone") << QStringLiteral("1.2.3.4:8080") << false;
        QTest::newRow("ip host, scheme, no path") << QStringLiteral("http://1.2.3.4:8080") << true;
        QTest::newRow("ip part above 255") << QStringLiteral("1.2.3.256/list.txt") << false;
        QTest::newRow("three parts") << QStringLiteral("http://1.2.3/list.txt") << false;
        QTest::newRow("ipv6") << QStringLiteral("[::1]:8080/list") << true;
        QTest::newRow("ipv6 with scheme") << QStringLiteral("https://[2001:db8::7]/l") << true;
        QTest::newRow("ipv6 unbracketed") << QStringLiteral("http://::1/list") << false;
        QTest::newRow("localhost with a path") << QStringLiteral("localhost/list") << true;
        QTest::newRow("localhost, scheme") << QStringLiteral("HTTP://LOCALHOST:8080") << true;
        QTest::newRow("localhost and port alone") << QStringLiteral("localhost:8080") << false;
        QTest::newRow("no dot") << QStringLiteral("localhost") << false;
        QTest::newRow("short tld") << QStringLiteral("example.c") << false;
        QTest::newRow("https") << QStringLiteral("https://www.example.com/list.txt") << true;
        QTest::newRow("https, ip host") << QStringLiteral("https://1.2.3.4/list.txt") << true;
        QTest::newRow("ftp is no scheme") << QStringLiteral("ftp://example.com") << false;
        QTest::newRow("line break after host") << QStringLiteral("example.com\nrest") << true;
        QTest::newRow("leading line break") << QStringLiteral("\nexample.com") << false;
        QTest::newRow("hyphen ends label") << QStringLiteral("a-.example.com") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void isValidUrl()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidUrl(text), valid);
    }

    void stripUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("both") << QStringLiteral("http://www.example.com/a") << QStringLiteral("example.com/a");
        QTest::newRow("www only, any case") << QStringLiteral("WWW.Example.com") << QStringLiteral("Example.com");
        QTest::newRow("https kept") << QStringLiteral("https://example.com") << QStringLiteral("https://example.com");
        QTest::newRow("https keeps www") << QStringLiteral("HTTPS://www.example.com")
                                         << QStringLiteral("HTTPS://www.example.com");
        QTest::newRow("ftp kept") << QStringLiteral("ftp.example.com") << QStringLiteral("ftp.example.com");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one www only") << QStringLiteral("http://www.www.example.com") << QStringLiteral("www.example.com");
        QTest::newRow("line breaks kept") << QStringLiteral("HTTP://a\nb\n") << QStringLiteral("a\nb\n");
    }
    void stripUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(StripUrl(text), stripped);
    }

    void urlToFileName()
    {
        QCOMPARE(UrlToFileName(QStringLiteral("example.com/cgi?a=1")), QStringLiteral("example.com_cgi_a=1"));
        QCOMPARE(UrlToFileName(QStringLiteral("\"*?:<>|\\/")), QStringLiteral("'__;{}___"));
        QCOMPARE(UrlToFileName(QStringLiteral("plain.txt")), QStringLiteral("plain.txt"));
    }

    void compareInt()
    {
        QCOMPARE(CompareInt(5, 5), 0);
        QCOMPARE(CompareInt(-1, 0), -1);
        QCOMPARE(CompareInt(0, -1), 1);
        QCOMPARE(CompareInt(INT_MIN, INT_MAX), -1);
    }

    void trimTrailingLineBreak()
    {
        QCOMPARE(TrimTrailingLineBreak(QStringLiteral("a\r\nb\r\n")), QStringLiteral("a\r\nb"));
        QCOMPARE(TrimTrailingLineBreak(QStringLiteral("ab")), QStringLiteral("ab"));
        QCOMPARE(TrimTrailingLineBreak(QString()), QString());
    }

    // Every parser of a port takes it from here: the upstream proxy field,
    // parsed records, history keys, filter values, check targets.
    void portFromText_data()
    {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<int>("Port"); // 0: no port
        QTest::newRow("plain") << QStringLiteral("3128") << 3128;
        QTest::newRow("lowest") << QStringLiteral("1") << 1;
        QTest::newRow("highest") << QStringLiteral("65535") << 65535;
        QTest::newRow("leading zeros") << QStringLiteral("08080") << 8080;
        QTest::newRow("six digits, leading zero") << QStringLiteral("008080") << 0;
        QTest::newRow("just above") << QStringLiteral("65536") << 0;
        QTest::newRow("five nines") << QStringLiteral("99999") << 0;
        QTest::newRow("zero") << QStringLiteral("0") << 0;
        QTest::newRow("zeros") << QStringLiteral("00000") << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("sign") << QStringLiteral("+80") << 0;
        QTest::newRow("minus") << QStringLiteral("-80") << 0;
        QTest::newRow("blank before") << QStringLiteral(" 80") << 0;
        QTest::newRow("blank after") << QStringLiteral("80 ") << 0;
        QTest::newRow("blank inside") << QStringLiteral("31 28") << 0;
        QTest::newRow("dotted") << QStringLiteral("31.28") << 0;
        QTest::newRow("hex") << QStringLiteral("0x50") << 0;
        QTest::newRow("letter after") << QStringLiteral("80a") << 0;
        // Digits of other scripts are digits to QChar, not to a port.
        QTest::newRow("arabic-indic digits") << QStringLiteral("\u0668\u0660") << 0;
        QTest::newRow("fullwidth digits") << QStringLiteral("\uFF18\uFF10") << 0;
    }
    void portFromText()
    {
        QFETCH(QString, Text);
        QFETCH(int, Port);
        QCOMPARE(int(PortFromText(Text)), Port);
        // Bytes as the parser's records and the history's keys hold them.
        const QByteArray Bytes = Text.toUtf8();
        QCOMPARE(int(PortFromText(QByteArrayView(Bytes))), Port);
        QCOMPARE(int(PortFromText(QLatin1StringView(Bytes))), Port);
    }

    void logLine()
    {
        const QLocale Locale(QLocale::English, QLocale::Ireland);
        const QString Line = FormatLogLine(QTime(9, 5, 3), QStringLiteral("x"), Locale);
        QVERIFY2(Line.endsWith(QStringLiteral("     x")), qPrintable(Line));
        QVERIFY2(Line.startsWith(QStringLiteral("09:05:03")), qPrintable(Line));
        QVERIFY(!Line.contains(QStringLiteral("UTC")));

        QStringList Lines;
        SetLogSink([&](const QString &L) { Lines << L; });
        Log(QStringLiteral("hello"));
        SetLogSink({});
        QCOMPARE(Lines.size(), 1);
        QVERIFY(Lines.first().endsWith(QStringLiteral("     hello")));
    }
};

QTEST_GUILESS_MAIN(TestGlobal)
#include "tst_Text.moc"
