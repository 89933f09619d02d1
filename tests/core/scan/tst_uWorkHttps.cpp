#include "platform/AppDir.h"
#include "platform/Log.h"
#include "core/scan/uWork.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/TlsFront.h"
#include "platform/Http.h"
#include "core/settings/uSettings.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Web sources that name https, scanned end to end: a front with a certificate
// from the tests' own CA (trusted through the client's CA seam), one with a
// self-signed certificate, and an http page that redirects to https.
class TestWorkHttps : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    std::unique_ptr<TSettings> OwnSettings;
    THttpTestServer Server;
    TTestCertificates Certificates;
    TTlsFront Trusted;
    TTlsFront SelfSigned;
    QStringList LogLines;

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        SetAppDir(Dir.path());
        OwnSettings = std::make_unique<TSettings>(AppDir() + u"settings.xml"_s);
        QString Error;
        QVERIFY2(Server.Start(&Error), qPrintable(Error));
        QVERIFY2(Certificates.Make(&Error), qPrintable(Error));
        QVERIFY2(Trusted.Start(Certificates.ServerCert(), Certificates.ServerKey(), Server.Port(),
                               &Error),
                 qPrintable(Error));
        QVERIFY2(SelfSigned.Start(Certificates.SelfSignedCert(), Certificates.SelfSignedKey(),
                                  Server.Port(), &Error),
                 qPrintable(Error));
        const QByteArray Target = Trusted.Url(u"/list"_s).toLatin1();
        Server.AddRoute("/to-https", [Target](const TTestRequest &, TTestReply &Reply) {
            Reply.Respond(302, "Found", QByteArray(), {"Location: " + Target});
        });
        THttpClient::SetTrustedCaFile(Certificates.CaFile());
        SetLogSink([this](const QString &Line) { LogLines << Line; });
    }

    void cleanupTestCase()
    {
        SetLogSink(nullptr);
        THttpClient::SetTrustedCaFile(QString());
    }

    void fetchUrlKeepsHttpsAndPutsHttpInFrontOfTheRest_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("url");
        QTest::newRow("no scheme") << u"example.com/list"_s << u"http://example.com/list"_s;
        QTest::newRow("https") << u"https://example.com/list"_s << u"https://example.com/list"_s;
        QTest::newRow("https, any case")
            << u"HTTPS://www.example.com"_s << u"HTTPS://www.example.com"_s;
        // Stored as it stands in a sources list: fetched as the old program did.
        QTest::newRow("http kept in a list")
            << u"http://example.com"_s << u"http://http://example.com"_s;
        QTest::newRow("https without slashes")
            << u"https:example.com"_s << u"http://https:example.com"_s;
    }
    void fetchUrlKeepsHttpsAndPutsHttpInFrontOfTheRest()
    {
        QFETCH(QString, source);
        QFETCH(QString, url);
        QCOMPARE(FetchUrl(source), url);
    }

    void mixedScanTrustsTheCaRefusesSelfSignedAndFollowsTheRedirect()
    {
        OwnSettings->SetDefaults();
        OwnSettings->InetTimeout = 5;
        OwnSettings->InetRetries = 0;
        OwnSettings->InetCheckConnection = false;
        LogLines.clear();
        TWork W(OwnSettings.get());
        TSourceSection *Section = W.Sources.Root()->AddSection(u"Mixed"_s);
        const QString SelfSignedUrl = SelfSigned.Url(u"/table"_s);
        TSourceContent *Https = Section->AddUrl(u"trusted"_s, Trusted.Url(u"/list"_s), true);
        TSourceContent *Refused = Section->AddUrl(u"self-signed"_s, SelfSignedUrl, true);
        TSourceContent *Redirect =
            Section->AddUrl(u"redirect"_s, Server.Address(u"/to-https"_s), true);
        TSourceContent *Plain = Section->AddUrl(u"plain"_s, Server.Address(u"/table"_s), true);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QTRY_VERIFY_WITH_TIMEOUT(W.IsIdle(), 30000);

        QCOMPARE(Https->Status(), ssComplete);
        QCOMPARE(Redirect->Status(), ssComplete);
        QCOMPARE(Plain->Status(), ssComplete);
        QCOMPARE(Refused->Status(), ssError);
        QCOMPARE(Refused->StatusText(), u"Error"_s);
        QVERIFY(SelfSigned.FailedHandshakes() >= 1);
        QCOMPARE(Refused->ProxiesFound(), 0);

        // One log line names the refused source and why.
        const QStringList Lines = LogLines.filter(SelfSignedUrl);
        QCOMPARE(Lines.size(), 1);
        QVERIFY2(Lines.first().contains(u"TLS failure"_s) &&
                     Lines.first().contains(u"certificate"_s),
                 qPrintable(Lines.first()));
        QCOMPARE(LogLines.filter(u"TLS"_s).size(), 1);

        // Over https the same proxies came as over http.
        QSet<QString> Found;
        for (const TProxyData *P : W.Proxies.Proxies())
            Found.insert(P->Host() + u':' + QString::number(P->Port()));
        QSet<QString> Expected;
        for (const QString &P : THttpTestServer::ListProxies() + THttpTestServer::TableProxies())
            Expected.insert(P);
        QCOMPARE(Found, Expected);
    }

    void commandLineScanRefusesTheSelfSignedSourceAndSaysWhy()
    {
        QFile List(Dir.filePath(u"mixed.txt"_s));
        QVERIFY(List.open(QIODevice::WriteOnly));
        List.write((SelfSigned.Url(u"/list"_s) + u"\r\n"_s + Server.Url(u"/table"_s) + u"\r\n"_s)
                       .toUtf8());
        List.close();
        QFile Filters(Dir.filePath(u"filters.xml"_s));
        QVERIFY(Filters.open(QIODevice::WriteOnly));
        Filters.write("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<filters/>");
        Filters.close();
        QProcess Process;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        Process.setProcessEnvironment(Env);
        Process.start(QStringLiteral(VEXLUNE_CLI),
                      {u"scan"_s, List.fileName(), u"--settings"_s, AppDir() + u"settings.xml"_s,
                       u"--filters"_s, Filters.fileName(), u"--timeout"_s, u"5"_s, u"--retries"_s,
                       u"0"_s, u"--no-check-connection"_s});
        QVERIFY(Process.waitForFinished(60000));
        const QByteArray Err = Process.readAllStandardError();
        QCOMPARE(Process.exitCode(), 0);
        QVERIFY2(
            Err.contains(QByteArray(SelfSigned.Url(u"/list"_s).toUtf8() + ": TLS failure: ")) &&
                Err.contains("self-signed certificate"),
            Err.constData());
        QSet<QString> Found;
        for (const QByteArray &Line : Process.readAllStandardOutput().split('\n'))
            if (!Line.isEmpty())
                Found.insert(QString::fromUtf8(Line));
        QSet<QString> Expected;
        for (const QString &P : THttpTestServer::TableProxies())
            Expected.insert(P);
        QCOMPARE(Found, Expected);
    }

    void withoutTheSeamTheTestCaIsNotTrusted()
    {
        // The system's store does not know the tests' CA.
        THttpClient::SetTrustedCaFile(QString());
        THttpClient Http;
        Http.SetConnectTimeout(5000);
        Http.SetReadTimeout(5000);
        QByteArray Body;
        QCOMPARE(Http.Get(Trusted.Url(u"/list"_s), &Body), hrError);
        QVERIFY(Http.TlsFailed());
        QVERIFY(Body.isEmpty());
        THttpClient::SetTrustedCaFile(Certificates.CaFile());
        QCOMPARE(Http.Get(Trusted.Url(u"/list"_s), &Body), hrOk);
        QVERIFY(!Http.TlsFailed());
        QCOMPARE(Body, THttpTestServer::ListBody());
    }
};

QTEST_GUILESS_MAIN(TestWorkHttps)
#include "tst_uWorkHttps.moc"
