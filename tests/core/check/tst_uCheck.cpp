#include "core/check/uCheckVerdict.h"
#include "core/check/uTunnelAnswer.h"
#include "core/proxies/uProxies.h"
#include "core/settings/uSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestCheck : public QObject
{
    Q_OBJECT

private slots:
    void tunnelAnswerIsRead_data()
    {
        QTest::addColumn<QByteArray>("Bytes");
        QTest::addColumn<bool>("Closed");
        QTest::addColumn<bool>("Done");
        QTest::addColumn<int>("Failure");
        QTest::addColumn<bool>("Spoke");

        const QByteArray Ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        QTest::newRow("the tunnel stands") << Ok << false << true << int(cfNone) << true;
        QTest::newRow("bare line feeds, no reason")
            << QByteArray("HTTP/1.0 200\n\n") << false << true << int(cfNone) << true;
        QTest::newRow("a line feed, then CR LF")
            << QByteArray("HTTP/1.1 200 OK\n\r\n") << false << true << int(cfNone) << true;
        QTest::newRow("interim answers come first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102\n\n") + Ok << false << true
            << int(cfNone) << true;
        // A clean close before a whole answer is no protocol the check speaks.
        QTest::newRow("an interim answer, then the proxy hangs up")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << true << true << int(cfBadReply)
            << true;
        QTest::newRow("refused in words")
            << QByteArray("HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\n\r\n") << false << true
            << int(cfWrongAnswer) << true;
        QTest::newRow("a web server's answer")
            << QByteArray("HTTP/1.0 501 Unsupported method ('CONNECT')\r\n\r\n") << false
            << true << int(cfNotAProxy) << true;
        QTest::newRow("credentials wanted")
            << QByteArray("HTTP/1.0 407 Proxy Authentication Required\r\nServer: x\r\n"
                          "proxy-authenticate: Basic realm=\"p\"\r\n\r\n")
            << false << true << int(cfAuthNeeded) << true;
        QTest::newRow("407 without asking for credentials")
            << QByteArray("HTTP/1.1 407 Nope\r\nX-Proxy-Authenticate: Basic\r\n\r\n") << false
            << true << int(cfWrongAnswer) << true;
        QTest::newRow("forbidden")
            << QByteArray("HTTP/1.1 403 Forbidden\n\n") << false << true << int(cfDenied) << true;
        QTest::newRow("a page of its own after the head")
            << Ok + "<html>" << false << true << int(cfWrongAnswer) << true;
        QTest::newRow("closed right after the head")
            << Ok << true << true << int(cfBadReply) << true;
        QTest::newRow("half a head")
            << QByteArray("HTTP/1.1 200 Conn") << false << false << int(cfNone) << false;
        QTest::newRow("half a head, then the end")
            << QByteArray("HTTP/1.1 200 Conn") << true << true << int(cfBadReply) << true;
        QTest::newRow("less than the protocol's name")
            << QByteArray("HTT") << false << false << int(cfNone) << false;
        QTest::newRow("nothing, then the end")
            << QByteArray() << true << true << int(cfClosed) << false;
        QTest::newRow("no HTTP") << QByteArray("\x05\x00") << false << true << int(cfBadReply)
                                 << false;
        // The code's last digit ends the head: nothing may be read beyond it.
        QTest::newRow("no code") << QByteArray("HTTP/ \n\r\n") << false << true << int(cfBadReply)
                                 << false;
        QTest::newRow("a code cut by the line end")
            << QByteArray("HTTP/1.1 20\n\n") << false << true << int(cfBadReply) << false;
        QTest::newRow("a code that runs on")
            << QByteArray("HTTP/1.1 2000\r\n\r\n") << false << true << int(cfBadReply) << false;
        QTest::newRow("a code on the second line only")
            << QByteArray("HTTP/1.1\n200 OK\n\n") << false << true << int(cfBadReply) << false;
        QTest::newRow("a head with no end")
            << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(MaxTunnelHead, 'x') << false
            << true << int(cfBadReply) << true;
    }

    void tunnelAnswerIsRead()
    {
        QFETCH(QByteArray, Bytes);
        QFETCH(bool, Closed);
        QFETCH(bool, Done);
        QFETCH(int, Failure);
        QFETCH(bool, Spoke);
        // A copy of exactly its size, no terminator behind it: a read past
        // the end shows under the address sanitizer.
        const auto Exact = std::make_unique<char[]>(size_t(Bytes.size()));
        std::copy(Bytes.begin(), Bytes.end(), Exact.get());
        const TTunnelAnswer Answer =
            ReadTunnelAnswer(QByteArrayView(Exact.get(), Bytes.size()), Closed);
        // Done is compared first, since the other two fields count only once the answer is
        // settled.
        QCOMPARE(Answer.Done, Done);
        if (Done) {
            QCOMPARE(int(Answer.Failure), Failure);
            QCOMPARE(Answer.Spoke, Spoke);
        }
    }

    void typesReadAndWrite()
    {
        TCheckTypes Types = 0;
        // Case, order and the space after the comma do not matter on input. The text written back
        // is in lower case and fixed order: "socks5, HTTP" returns as "http,socks5".
        QVERIFY(ParseCheckTypes(u"socks5, HTTP"_s, Types));
        QCOMPARE(Types, TCheckTypes(ctHttp | ctSocks5));
        QCOMPARE(CheckTypesText(Types), u"http,socks5"_s);
        QVERIFY(!ParseCheckTypes(u"http,gopher"_s, Types));
        QVERIFY(!ParseCheckTypes(u""_s, Types));
        // Both failed calls, one with an unknown name and one with an empty list, must leave the
        // caller's value as the earlier success set it.
        QCOMPARE(Types, TCheckTypes(ctHttp | ctSocks5));
    }

    void theStoreKeepsVerdictsBesideItsProxies()
    {
        TProxies Store;
        TProxyRecList Records;
        Records.Append("1.2.3.4", true, "80");
        Records.Append("5.6.7.8", true, "8080");
        qint32 Found = 0;
        qint32 Allowed = 0;
        Store.AddFound(Records, nullptr, Found, Allowed);
        QCOMPARE(Store.Count(), 2);
        TProxyData *A = Store.Proxies()[0];
        TProxyData *B = Store.Proxies()[1];
        QVERIFY(!Store.Verdict(A));
        TCheckVerdict V;
        V.Types = ctHttp;
        V.Anonymity = anElite;
        V.LatencyMs = 42;
        Store.SetVerdict(B, V);
        QVERIFY(!Store.Verdict(A));
        QCOMPARE(Store.Verdict(B)->LatencyMs, 42u);
        // A second check replaces the verdict.
        V.Types = 0;
        // V still carries the anonymity and latency of the first verdict. Works() must be false
        // all the same, with no types left and a failure set.
        V.Failure = cfTimedOut;
        Store.SetVerdict(B, V);
        QCOMPARE(Store.Verdict(B)->Failure, cfTimedOut);
        QVERIFY(!Store.Verdict(B)->Works());
        // The other fields stay as they were.
        QCOMPARE(B->Host(), u"5.6.7.8"_s);
        QCOMPARE(B->Port(), quint16(8080));
    }

    void theJudgeSettingKeepsTheDefaultFileAsItWas()
    {
        QTemporaryDir Dir;
        const QString Name = Dir.filePath(u"settings.xml"_s);
        QString Error;
        {
            // Nothing here calls Save, yet the file has to exist once this scope ends, because it
            // is opened right after.
            TSettings Fresh(Name, &Error);
            QVERIFY2(Error.isEmpty(), qPrintable(Error));
            QCOMPARE(Fresh.CheckJudge, QString(SettingDefaults::CheckJudge));
        }
        QFile File(Name);
        QVERIFY(File.open(QIODevice::ReadOnly));
        // A judge equal to the default is not written, so the file gains no check element at all.
        QVERIFY(!File.readAll().contains("<check"));
        File.close();
        {
            TSettings Changed(Name, &Error);
            // The ampersand and the quotes would break an XML attribute if written raw, so this
            // value tests escaping on the way out and unescaping on the way back.
            Changed.CheckJudge = u"http://judge.example/echo?a=1&b=\"2\""_s;
            QVERIFY(Changed.Save(&Error));
        }
        QVERIFY(File.open(QIODevice::ReadOnly));
        const QByteArray Bytes = File.readAll();
        File.close();
        // Compares exact bytes: the tab, the CR LF and the place of the element as the last one
        // before the closing tag.
        QVERIFY2(
            Bytes.endsWith("\t<check judge=\"http://judge.example/echo?a=1&amp;b=&quot;2&quot;\"/>"
                           "\r\n</vexlune-settings>"),
            Bytes.constData());
        const TSettings Read(Name, &Error);
        QCOMPARE(Read.CheckJudge, u"http://judge.example/echo?a=1&b=\"2\""_s);

        // The target and its text join the element; the default judge stays out of it.
        {
            TSettings Target(Name, &Error);
            // The file still holds the custom judge from the previous save. Setting the default
            // again must drop that attribute, not leave the old value behind.
            Target.CheckJudge = QString(SettingDefaults::CheckJudge);
            Target.CheckTarget = u"https://shop.example/"_s;
            Target.CheckExpect = u"Add to cart"_s;
            QVERIFY(Target.Save(&Error));
        }
        QVERIFY(File.open(QIODevice::ReadOnly));
        const QByteArray Again = File.readAll();
        File.close();
        QVERIFY2(
            Again.contains("\t<check target=\"https://shop.example/\" expect=\"Add to cart\"/>"),
            Again.constData());
        const TSettings Back(Name, &Error);
        QCOMPARE(Back.CheckTarget, u"https://shop.example/"_s);
        QCOMPARE(Back.CheckExpect, u"Add to cart"_s);
        // With no judge attribute in the file, loading falls back to the default.
        QCOMPARE(Back.CheckJudge, QString(SettingDefaults::CheckJudge));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCheck)
#include "tst_uCheck.moc"
