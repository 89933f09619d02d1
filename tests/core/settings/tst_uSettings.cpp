#include "fixtures/helper_Settings.h"

#include "core/filters/uFilters.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/Xml.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The store without a session bus: the password goes to the key file.
class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir FKeyDir;
    QTemporaryDir FDir;
    QString FFile;

    // Writes Content, constructs from it and checks the file was not touched.
    QString ConstructFailing(const QByteArray &Content, TSettings **Out = nullptr)
    {
        WriteWholeFile(FFile, Content);
        QString Error;
        auto *S = new TSettings(FFile, &Error);
        if (ReadWholeFile(FFile) != Content)
            Error += QStringLiteral(" [file was changed]");
        if (DescribeSettings(*S) != DefaultDescription)
            Error += QStringLiteral(" [fields are not the defaults]");
        if (Out)
            *Out = S;
        else
            delete S;
        return Error;
    }

private slots:
    void initTestCase()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(!SecretKeyringAvailable());
        SetSecretKeyDir(FKeyDir.path() + QStringLiteral("/vexlune"));
    }

    void init()
    {
        FFile = FDir.filePath(QStringLiteral("settings.xml"));
        QFile::remove(FFile);
    }

    void missingFileIsWrittenWithDefaults()
    {
        QString Error;
        const TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(S.FileName, FFile);
        QCOMPARE(DescribeSettings(S), DefaultDescription);
        QCOMPARE(ReadWholeFile(FFile), DefaultSettingsFile);
    }

    void missingFileIsNotWrittenUnlessAsked()
    {
        QString Error;
        const TSettings S(FFile, &Error, nullptr, false);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(DescribeSettings(S), DefaultDescription);
        QVERIFY(!QFileInfo::exists(FFile));
        QVERIFY(!S.Unread());
    }

    void savedValuesReadBackUnchanged()
    {
        TSettings S(FFile);
        S.ThreadsMaxCount = 10;
        S.ThreadsPriority = QStringLiteral("high");
        S.InetTimeout = 7;
        S.InetRetries = 0;
        S.InetCheckConnection = false;
        S.InetProxyUse = true;
        S.InetProxyServer = QStringLiteral("a\"b&c<d>e.example");
        S.InetProxyPort = QStringLiteral("8080");
        S.InetProxyUsername = QStringLiteral("Šárka & \"Bob\" 中");
        S.InetProxyPassword = QStringLiteral("p<&>\"w");
        S.ProxiesCountriesGet = true;
        S.ViewLogShow = false;
        S.OtherSaveUrlToFile = true;
        QString Error;
        QVERIFY2(S.Save(&Error), qPrintable(Error));

        const QByteArray Bytes = ReadWholeFile(FFile);
        QVERIFY(Bytes.contains("server=\"a&quot;b&amp;c&lt;d&gt;e.example\""));
        QVERIFY(Bytes.contains("\t<threads maxCount=\"10\" priority=\"high\"/>\r\n"));
        QVERIFY(Bytes.contains("\t<inet timeout=\"7\" retries=\"0\" checkConnection=\"0\">\r\n"));
        QVERIFY(Bytes.contains("\t<proxies getCountries=\"1\"/>\r\n\t<view logShow=\"0\"/>\r\n"
                               "\t<other saveUrlToFile=\"1\"/>\r\n</vexlune-settings>"));

        const TSettings Back(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(DescribeSettings(Back), DescribeSettings(S));
    }

    void countryElementIsWrittenOnlyWhenItDiffersFromTheDefaults()
    {
        TSettings S(FFile);
        QCOMPARE(S.CountryUrl, QString(SettingDefaults::CountryUrl));
        QVERIFY(S.CountryFile.isEmpty());
        QString Error;
        const auto Written = [&] {
            if (!S.Save(&Error))
                return QByteArray("save failed");
            const TSettings Back(FFile, &Error);
            if (Back.CountryFile != S.CountryFile || Back.CountryUrl != S.CountryUrl)
                return QByteArray("read back differs");
            const QByteArray Bytes = ReadWholeFile(FFile);
            const qsizetype At = Bytes.indexOf("\t<country");
            return At < 0 ? QByteArray() : Bytes.mid(At, Bytes.indexOf('\n', At) - At + 1);
        };
        S.CountryFile = QStringLiteral("/data/my country.mmdb");
        QCOMPARE(Written(), QByteArray("\t<country file=\"/data/my country.mmdb\"/>\r\n"));
        S.CountryUrl = QStringLiteral("http://127.0.0.1/c.mmdb");
        QCOMPARE(Written(), QByteArray("\t<country file=\"/data/my country.mmdb\" url=\"http://127.0.0.1/c.mmdb\"/>\r\n"));
        S.CountryFile.clear();
        QCOMPARE(Written(), QByteArray("\t<country url=\"http://127.0.0.1/c.mmdb\"/>\r\n"));
        S.CountryUrl = QString(SettingDefaults::CountryUrl);
        QCOMPARE(Written(), QByteArray());
        QCOMPARE(ReadWholeFile(FFile), DefaultSettingsFile);

        // The network database's element follows the same rule.
        S.AsnFile = QStringLiteral("/data/asn.mmdb");
        S.AsnUrl = QStringLiteral("http://127.0.0.1/a.mmdb");
        QVERIFY(S.Save(&Error));
        const TSettings Back(FFile, &Error);
        QCOMPARE(Back.AsnFile, S.AsnFile);
        QCOMPARE(Back.AsnUrl, S.AsnUrl);
        QVERIFY(ReadWholeFile(FFile).contains("\t<asn file=\"/data/asn.mmdb\" url=\"http://127.0.0.1/a.mmdb\"/>\r\n"));
        S.AsnFile.clear();
        S.AsnUrl = QString(SettingDefaults::AsnUrl);
        QVERIFY(S.Save(&Error));
        QCOMPARE(ReadWholeFile(FFile), DefaultSettingsFile);
    }

    // The connection check's address is an attribute of inet, written only
    // off its default.
    void checkUrlIsWrittenOnlyOffItsDefault()
    {
        TSettings S(FFile);
        QCOMPARE(S.InetCheckUrl, QString(SettingDefaults::InetCheckUrl));
        QString Error;
        S.InetCheckUrl = QStringLiteral("http://intranet.example.org/ping?a=1&b=\"2\"");
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QVERIFY(ReadWholeFile(FFile).contains(
            "checkConnection=\"1\" checkUrl=\"http://intranet.example.org/ping?a=1&amp;b="
            "&quot;2&quot;\">"));
        QCOMPARE(TSettings(FFile, &Error).InetCheckUrl, S.InetCheckUrl);
        S.InetCheckUrl = QString(SettingDefaults::InetCheckUrl);
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QCOMPARE(ReadWholeFile(FFile), DefaultSettingsFile);
    }

    // The history's element appears only for values off their defaults, so
    // a file of defaults keeps its form.
    void historyElementIsWrittenOnlyOffTheDefaults()
    {
        TSettings S(FFile);
        S.HistoryKeptDays = 30;
        QString Error;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QVERIFY(ReadWholeFile(FFile).contains("\t<history keptDays=\"30\"/>\r\n"));
        TSettings Back(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Back.HistoryKeptDays, 30);
        QCOMPARE(Back.HistoryWeakScans, SettingDefaults::HistoryWeakScans);

        Back.HistoryKeptDays = SettingDefaults::HistoryKeptDays;
        QVERIFY2(Back.Save(&Error), qPrintable(Error));
        QCOMPARE(ReadWholeFile(FFile), DefaultSettingsFile);
    }

    // Each check setting joins the element alone when it differs from its
    // default, so a file of defaults keeps its form; all of them read back.
    void checkElementHoldsWhatDiffersFromTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("Element");
        QTest::newRow("protocols") << QByteArray("<check types=\"https,socks5\"/>");
        QTest::newRow("checks in flight") << QByteArray("<check concurrency=\"10000\"/>");
        QTest::newRow("time-out") << QByteArray("<check timeoutMs=\"5000\"/>");
        QTest::newRow("connection time-out") << QByteArray("<check connectTimeoutMs=\"1500\"/>");
        QTest::newRow("after a scan") << QByteArray("<check afterScan=\"1\"/>");
        QTest::newRow("everything")
            << QByteArray("<check judge=\"http://j.example/\" target=\"https://t.example/\" "
                          "expect=\"a &amp; b\" types=\"http\" concurrency=\"7\" "
                          "timeoutMs=\"900\" connectTimeoutMs=\"800\" afterScan=\"1\"/>");
    }

    void checkElementHoldsWhatDiffersFromTheDefaults()
    {
        QFETCH(QByteArray, Element);
        const QByteArray Content =
            SettingsFileWith("maxCount=\"3\" priority=\"normal\"",
                             "timeout=\"5\" retries=\"3\" checkConnection=\"1\"",
                             "use=\"0\" server=\"\" port=\"\" username=\"\" "
                             "password=\"\"",
                             "\t<proxies getCountries=\"0\"/>\r\n"
                             "\t<view logShow=\"1\"/>\r\n"
                             "\t<other saveUrlToFile=\"0\"/>\r\n\t" +
                                 Element);
        QVERIFY(WriteWholeFile(FFile, Content));
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QCOMPARE(ReadWholeFile(FFile), Content);

        // Back to the defaults, the element goes and the file is the fresh one.
        TSettings Fresh(FDir.filePath(u"fresh.xml"_s), nullptr, nullptr, false);
        Fresh.FileName = FFile;
        QVERIFY(S.Commit(Fresh, &Error));
        QCOMPARE(ReadWholeFile(FFile), DefaultSettingsFile);
    }

    // The serve element holds only what differs from its defaults; its
    // password is kept protected and comes back; back to the defaults, the
    // file is the fresh one.
    void serveElementHoldsWhatDiffersFromTheDefaults()
    {
        TSettings S(FFile);
        S.ServeSocksListen = u"127.0.0.1:1080"_s;
        S.ServeStrategy = u"every"_s;
        S.ServeRotateEvery = 5;
        S.ServeUser = u"me"_s;
        S.ServePassword = u"serve-pw"_s;
        S.ServeRecheckMinutes = 15;
        QString Error;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const QByteArray Bytes = ReadWholeFile(FFile);
        QVERIFY2(Bytes.contains("\t<serve socks=\"127.0.0.1:1080\" strategy=\"every\" "
                                "rotateEvery=\"5\" user=\"me\" password=\"sodium:"),
                 Bytes.constData());
        QVERIFY(Bytes.contains("recheckMinutes=\"15\"/>\r\n"));
        QVERIFY(!Bytes.contains("serve-pw"));
        QVERIFY(!Bytes.contains(" http="));
        QVERIFY(!Bytes.contains(" tries="));

        TSettings Back(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Back.ServeHttpListen, u"127.0.0.1:8899"_s);
        QCOMPARE(Back.ServeSocksListen, u"127.0.0.1:1080"_s);
        QCOMPARE(Back.ServeStrategy, u"every"_s);
        QCOMPARE(Back.ServeRotateEvery, 5);
        QCOMPARE(Back.ServeUser, u"me"_s);
        QCOMPARE(Back.ServePassword, u"serve-pw"_s);
        QCOMPARE(Back.ServeTries, 3);
        QCOMPARE(Back.ServeMaxFails, 3);
        QCOMPARE(Back.ServeRecheckMinutes, 15);
        // An unchanged password keeps its stored form.
        QVERIFY2(Back.Save(&Error), qPrintable(Error));
        QCOMPARE(ReadWholeFile(FFile), Bytes);

        Back.ServeHttpListen = u"0.0.0.0:3128"_s;
        Back.ServeTries = 1;
        Back.ServeMaxFails = 9;
        QVERIFY2(Back.Save(&Error), qPrintable(Error));
        QVERIFY(ReadWholeFile(FFile).contains("<serve http=\"0.0.0.0:3128\" socks="));
        QVERIFY(ReadWholeFile(FFile).contains("tries=\"1\" maxFails=\"9\""));

        TSettings Fresh(FDir.filePath(u"fresh.xml"_s), nullptr, nullptr, false);
        QVERIFY(Back.Commit(Fresh, &Error));
        QCOMPARE(ReadWholeFile(FFile), DefaultSettingsFile);
    }

    void checkSettingsReadBack()
    {
        TSettings S(FFile);
        S.CheckTypes = quint8(2 | 8);
        S.CheckConcurrency = 25000;
        S.CheckTimeoutMs = 4000;
        S.CheckConnectTimeoutMs = 2500;
        S.CheckAfterScan = true;
        QString Error;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const TSettings Back(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Back.CheckTypes, S.CheckTypes);
        QCOMPARE(Back.CheckConcurrency, 25000);
        QCOMPARE(Back.CheckTimeoutMs, 4000);
        QCOMPARE(Back.CheckConnectTimeoutMs, 2500);
        QVERIFY(Back.CheckAfterScan);
        const TSettings Defaults(FDir.filePath(u"none.xml"_s), nullptr, nullptr, false);
        QCOMPARE(Defaults.CheckTypes, quint8(15));
        QCOMPARE(Defaults.CheckConcurrency, 1000);
        QCOMPARE(Defaults.CheckTimeoutMs, 10000);
        QCOMPARE(Defaults.CheckConnectTimeoutMs, 5000);
        QVERIFY(!Defaults.CheckAfterScan);
    }

    void missingValuesTakeTheirDefaults_data()
    {
        QTest::addColumn<QByteArray>("Content");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("proxy without username and password")
            << SettingsFileWith("maxCount=\"4\" priority=\"low\"",
                                "timeout=\"6\" retries=\"2\" checkConnection=\"0\"",
                                "use=\"1\" server=\"h\" port=\"81\"",
                                "\t<proxies getCountries=\"1\"/>\r\n\t<view logShow=\"0\"/>\r\n"
                                "\t<other saveUrlToFile=\"1\"/>")
            << QStringLiteral("threads 4 low | inet 6 2 0 | proxy 1 [h] [81] [] [] | 1 0 1");
        QTest::newRow("every attribute missing")
            << SettingsFileWith("", "", "", "\t<proxies/>\r\n\t<view/>\r\n\t<other/>")
            << DefaultDescription;
        QTest::newRow("groups and proxy missing")
            << QByteArray(
                   "<vexlune-settings>\r\n\t<inet timeout=\"9\"/>\r\n\t<view logShow=\"0\"/>\r\n"
                   "</vexlune-settings>")
            << QStringLiteral("threads 3 normal | inet 9 3 1 | proxy 0 [] [] [] [] | 0 0 0");
        QTest::newRow("proxy outside inet is not read")
            << QByteArray(
                   "<vexlune-settings><proxy use=\"1\" server=\"x\"/><inet/></vexlune-settings>")
            << DefaultDescription;
        QTest::newRow("any root name, no declaration")
            << QByteArray("<old-name><threads maxCount=\"5\"/></old-name>")
            << QStringLiteral("threads 5 normal | inet 5 3 1 | proxy 0 [] [] [] [] | 0 1 0");
        QTest::newRow("empty root") << QByteArray("<x/>") << DefaultDescription;
    }

    void missingValuesTakeTheirDefaults()
    {
        QFETCH(QByteArray, Content);
        QFETCH(QString, Expected);
        WriteWholeFile(FFile, Content);
        QString Error;
        const TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(DescribeSettings(S), Expected);
        QCOMPARE(ReadWholeFile(FFile), Content);
    }

    void booleansRead_data()
    {
        QTest::addColumn<QByteArray>("Text");
        QTest::addColumn<bool>("Expected");
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("other number") << QByteArray("2") << true;
        QTest::newRow("negative number") << QByteArray("-1") << true;
        QTest::newRow("zeros") << QByteArray("000") << false;
        QTest::newRow("negative zero") << QByteArray("-0") << false;
        QTest::newRow("zero fraction") << QByteArray("0.0") << false;
        QTest::newRow("fraction") << QByteArray("0.5") << true;
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999999") << true;
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("False") << QByteArray("False") << false;
        QTest::newRow("blanks around") << QByteArray(" 0 ") << false;
    }

    void booleansRead()
    {
        QFETCH(QByteArray, Text);
        QFETCH(bool, Expected);
        const QByteArray Attr = "=\"" + Text + "\"";
        WriteWholeFile(FFile,
                       SettingsFileWith("", "checkConnection" + Attr, "use" + Attr,
                                        "\t<proxies getCountries" + Attr + "/>\r\n\t<view logShow" +
                                            Attr + "/>\r\n\t<other saveUrlToFile" + Attr + "/>"));
        QString Error;
        const TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(S.InetCheckConnection, Expected);
        QCOMPARE(S.InetProxyUse, Expected);
        QCOMPARE(S.ProxiesCountriesGet, Expected);
        QCOMPARE(S.ViewLogShow, Expected);
        QCOMPARE(S.OtherSaveUrlToFile, Expected);
    }

    void integersReadAsWritten_data()
    {
        QTest::addColumn<QByteArray>("Text");
        QTest::addColumn<int>("Expected");
        QTest::newRow("plain") << QByteArray("10") << 10;
        QTest::newRow("negative count") << QByteArray("-1") << -1;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        QTest::newRow("leading zeros") << QByteArray("0008") << 8;
        QTest::newRow("blanks around") << QByteArray(" 4 ") << 4;
        QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
        QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483647 - 1);
    }

    // The store does not range-check: what the file holds is what the fields hold.
    void integersReadAsWritten()
    {
        QFETCH(QByteArray, Text);
        QFETCH(int, Expected);
        const QByteArray Attr = "=\"" + Text + "\"";
        WriteWholeFile(FFile,
                       SettingsFileWith("maxCount" + Attr, "timeout" + Attr + " retries" + Attr, "",
                                        QByteArray()));
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(S.ThreadsMaxCount, Expected);
        QCOMPARE(S.InetTimeout, Expected);
        QCOMPARE(S.InetRetries, Expected);

        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QVERIFY(ReadWholeFile(FFile).contains(
            QByteArray("timeout=\"" + QByteArray::number(Expected) + "\"")));
    }

    void valueThatDoesNotConvertFailsLoad_data()
    {
        QTest::addColumn<QByteArray>("Content");
        QTest::addColumn<QString>("Named");
        QTest::newRow("time-out of 2^31 seconds")
            << SettingsFileWith("", "timeout=\"2147483648\"", "", QByteArray())
            << QStringLiteral("timeout");
        QTest::newRow("below the 32-bit range")
            << SettingsFileWith("maxCount=\"-2147483649\"", "", "", QByteArray())
            << QStringLiteral("maxCount");
        QTest::newRow("beyond 64 bits")
            << SettingsFileWith("", "retries=\"99999999999999999999999\"", "", QByteArray())
            << QStringLiteral("retries");
        QTest::newRow("fraction as integer")
            << SettingsFileWith("maxCount=\"1.5\"", "", "", QByteArray())
            << QStringLiteral("maxCount");
        QTest::newRow("hexadecimal") << SettingsFileWith("maxCount=\"0x10\"", "", "", QByteArray())
                                     << QStringLiteral("maxCount");
        QTest::newRow("empty integer")
            << SettingsFileWith("", "timeout=\"\"", "", QByteArray()) << QStringLiteral("timeout");
        QTest::newRow("sign alone")
            << SettingsFileWith("", "retries=\"-\"", "", QByteArray()) << QStringLiteral("retries");
        QTest::newRow("word as boolean")
            << SettingsFileWith("", "checkConnection=\"yes\"", "", QByteArray())
            << QStringLiteral("checkConnection");
        QTest::newRow("empty boolean")
            << SettingsFileWith("", "", "use=\"\"", QByteArray()) << QStringLiteral("use");
        QTest::newRow("point alone")
            << SettingsFileWith("", "", "", "\t<view logShow=\".\"/>") << QStringLiteral("logShow");
        QTest::newRow("a protocol the checks do not speak")
            << SettingsFileWith("", "", "", "\t<check types=\"http,gopher\"/>")
            << QStringLiteral("types");
        QTest::newRow("no protocol at all")
            << SettingsFileWith("", "", "", "\t<check types=\" , \"/>") << QStringLiteral("types");
        QTest::newRow("checks in flight in words")
            << SettingsFileWith("", "", "", "\t<check concurrency=\"many\"/>")
            << QStringLiteral("concurrency");
        QTest::newRow("check time-out with a unit")
            << SettingsFileWith("", "", "", "\t<check timeoutMs=\"5s\"/>")
            << QStringLiteral("timeoutMs");
        QTest::newRow("serve tries in words")
            << SettingsFileWith("", "", "", "\t<serve tries=\"few\"/>") << QStringLiteral("tries");
        QTest::newRow("re-check minutes as a fraction")
            << SettingsFileWith("", "", "", "\t<serve recheckMinutes=\"1.5\"/>")
            << QStringLiteral("recheckMinutes");
    }

    // A hand-edited file is left for the user to mend; the program runs on defaults.
    void valueThatDoesNotConvertFailsLoad()
    {
        QFETCH(QByteArray, Content);
        QFETCH(QString, Named);
        const QString Error = ConstructFailing(Content);
        QVERIFY2(Error.contains(QStringLiteral("does not convert")), qPrintable(Error));
        QVERIFY2(Error.contains(Named), qPrintable(Error));
        QVERIFY2(Error.contains(QDir::toNativeSeparators(FFile)), qPrintable(Error));
        QVERIFY2(!Error.contains(QStringLiteral("[")), qPrintable(Error));
    }

    void unreadableFileFailsLoad_data()
    {
        QTest::addColumn<QByteArray>("Content");
        QTest::newRow("truncated") << DefaultSettingsFile.left(DefaultSettingsFile.size() / 2);
        QTest::newRow("not XML") << QByteArray("maxCount=3\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        QTest::newRow("NUL byte") << QByteArray("<vexlune-settings>\0</vexlune-settings>", 38);
    }

    void unreadableFileFailsLoad()
    {
        QFETCH(QByteArray, Content);
        const QString Error = ConstructFailing(Content);
        QVERIFY2(Error.contains(FFile), qPrintable(Error));
        QVERIFY2(!Error.contains(QStringLiteral("[")), qPrintable(Error));
    }

    void fileThatCannotBeOpenedFailsLoad()
    {
        // A directory in place of the file cannot be opened, even by root.
        QVERIFY(QDir().mkdir(FFile));
        QString Error;
        const TSettings S(FFile, &Error);
        QVERIFY2(Error.contains(FFile), qPrintable(Error));
        QCOMPARE(DescribeSettings(S), DefaultDescription);
        QVERIFY(QFileInfo(FFile).isDir());
        QVERIFY(QDir().rmdir(FFile));
    }

    void pipesAndOversizedFilesAreRefusedAndLeftAlone_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("named pipe") << u"fifo"_s << u"named pipe"_s;
        QTest::newRow("over 1 MiB") << u"large"_s << u"larger than 1 MiB"_s;
        QTest::newRow("a link to a pipe") << u"link"_s << u"named pipe"_s;
    }

    void pipesAndOversizedFilesAreRefusedAndLeftAlone()
    {
        // Reading a pipe with no writer would never end.
        QFETCH(QString, Kind);
        QFETCH(QString, Expected);
        const QString Fifo = FDir.filePath(u"settings.fifo"_s);
        QFile::remove(Fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
        QByteArray Large;
        if (Kind == u"fifo") {
            QCOMPARE(::rename(QFile::encodeName(Fifo).constData(),
                              QFile::encodeName(FFile).constData()),
                     0);
        } else if (Kind == u"link") {
            QVERIFY(QFile::link(Fifo, FFile));
        } else {
            // Well-formed, with a comment that makes it too large to take.
            Large = QByteArray(DefaultSettingsFile).append("<!--" + QByteArray(1 << 20, '-') + ">");
            QVERIFY(WriteWholeFile(FFile, Large));
        }
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY2(Error.contains(FFile) && Error.contains(Expected), qPrintable(Error));
        QCOMPARE(DescribeSettings(S), DefaultDescription);
        QVERIFY(S.Unread());
        // The log's visibility is kept in memory; the file stays as it is.
        bool Kept = false;
        QVERIFY(S.SaveViewLogShow(false, &Error, &Kept));
        QVERIFY(Kept);
        QCOMPARE(S.ViewLogShow, false);
        if (Kind == u"large")
            QCOMPARE(ReadWholeFile(FFile), Large);
        else
            QVERIFY(QFileInfo(FFile).isSymLink() || !QFileInfo(FFile).isFile());
        QFile::remove(FFile);
        QFile::remove(Fifo);
    }

    void logVisibilityIsSavedOnlyInAFileThatWasRead()
    {
        // A value that does not convert: the user's other values are in the file.
        const QByteArray Broken =
            SettingsFileWith("maxCount=\"8\"", "timeout=\"x\" checkConnection=\"0\"", "", QByteArray());
        WriteWholeFile(FFile, Broken);
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY(!Error.isEmpty());
        bool Kept = false;
        for (const bool Show : {false, true, false}) {
            QVERIFY(S.SaveViewLogShow(Show, &Error, &Kept));
            QVERIFY(Kept);
            QCOMPARE(ReadWholeFile(FFile), Broken);
        }
        // A save the user asks for replaces it, and then the log is saved too.
        TSettings Edited = S;
        Edited.ThreadsMaxCount = 5;
        QVERIFY2(S.Commit(Edited, &Error), qPrintable(Error));
        QVERIFY(!S.Unread());
        QVERIFY(S.SaveViewLogShow(true, &Error, &Kept));
        QVERIFY(!Kept);
        QVERIFY(ReadWholeFile(FFile).contains("logShow=\"1\""));
        QVERIFY(ReadWholeFile(FFile).contains("maxCount=\"5\""));
    }

    void savesGoOnlyThroughLinksIntoTheProgramFolder()
    {
        QTemporaryDir Outside;
        const QString Victim = Outside.filePath(u"victim"_s);
        QVERIFY(WriteWholeFile(Victim, "the user's file"));
        const QString FiltersFile = FDir.filePath(u"filters.xml"_s);
        for (const QString &Own : {FFile, FiltersFile}) {
            QFile::remove(Own);
            QVERIFY(QFile::link(Victim, Own));
        }
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY(S.Unread());
        TSettings Edited = S;
        QVERIFY(!S.Commit(Edited, &Error));
        QVERIFY2(Error.contains(u"it is a link to "_s + Victim), qPrintable(Error));
        TFilters Filters(FiltersFile);
        QVERIFY(!Filters.SaveToFile(&Error));
        QVERIFY2(Error.contains(u"outside the folder"_s), qPrintable(Error));
        QCOMPARE(ReadWholeFile(Victim), "the user's file");

        // A link into the same folder is the user's own arrangement.
        const QString Real = FDir.filePath(u"real-settings.xml"_s);
        QFile::remove(FFile);
        QVERIFY(QFile::link(u"real-settings.xml"_s, FFile));
        TSettings Linked(FFile, &Error);
        QVERIFY2(Error.contains(u"No such file"_s), qPrintable(Error));
        Edited = Linked;
        QVERIFY2(Linked.Commit(Edited, &Error), qPrintable(Error));
        QVERIFY(QFileInfo(FFile).isSymLink());
        QCOMPARE(ReadWholeFile(Real), DefaultSettingsFile);
        QFile::remove(FFile);
        QFile::remove(FiltersFile);
        QFile::remove(Real);
    }

    void failedLoadChangesNoField()
    {
        TSettings S(FFile);
        S.ThreadsMaxCount = 9;
        WriteWholeFile(FFile,
                       SettingsFileWith("maxCount=\"1\"", "timeout=\"x\"", "", QByteArray()));
        QString Error;
        QVERIFY(!S.Load(&Error));
        QCOMPARE(S.ThreadsMaxCount, 9);
    }

    void firstElementOfANameIsReadAndOthersDropOnSave()
    {
        WriteWholeFile(
            FFile,
            "<?xml version=\"1.0\"?>\n<vexlune-settings>"
            "<threads maxCount=\"7\" extra=\"x\"/><threads maxCount=\"8\" priority=\"low\"/>"
            "<inet retries=\"1\"><proxy server=\"first\"/><proxy server=\"second\"/></inet>"
            "<inet retries=\"2\"/><unknown a=\"b\"/><view logShow=\"0\"/><view logShow=\"1\"/>"
            "</vexlune-settings>");
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(
            DescribeSettings(S),
            QStringLiteral("threads 7 normal | inet 5 1 1 | proxy 0 [first] [] [] [] | 0 0 0"));

        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QByteArray Expected = DefaultSettingsFile;
        Expected.replace("maxCount=\"3\"", "maxCount=\"7\"")
            .replace("retries=\"3\"", "retries=\"1\"")
            .replace("server=\"\"", "server=\"first\"")
            .replace("logShow=\"1\"", "logShow=\"0\"");
        QCOMPARE(ReadWholeFile(FFile), Expected);
    }

    void saveThatFailsKeepsFieldsAndReportsTheFile()
    {
        const QString Missing = FDir.filePath(QStringLiteral("no-such-dir/settings.xml"));
        QString Error;
        TSettings S(Missing, &Error);
        QVERIFY2(Error.contains(Missing), qPrintable(Error));
        QVERIFY(!QFileInfo::exists(Missing));
        S.InetProxyPassword = QStringLiteral("hunter2");
        S.ThreadsMaxCount = 6;
        QVERIFY(!S.Save(&Error));
        QVERIFY2(Error.contains(Missing), qPrintable(Error));
        QVERIFY(!Error.contains(QStringLiteral("hunter2")));
        QCOMPARE(S.ThreadsMaxCount, 6);
        QCOMPARE(S.InetProxyPassword, QStringLiteral("hunter2"));
    }

    void plainPasswordIsReadAndProtectedOnNextSave()
    {
        WriteWholeFile(FFile, SettingsFileWith("", "", "username=\"u\" password=\"pl&amp;in-pw\"",
                                               QByteArray()));
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(S.InetProxyPassword, QStringLiteral("pl&in-pw"));

        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const QByteArray Bytes = ReadWholeFile(FFile);
        QVERIFY(!Bytes.contains("pl&amp;in-pw"));
        QVERIFY(Bytes.contains("password=\"sodium:"));
        QCOMPARE(FileMode(SecretKeyFile()), 0600);

        const TSettings Back(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Back.InetProxyPassword, QStringLiteral("pl&in-pw"));
        QVERIFY(!Back.PlainPasswordInFile());
    }

    void plainPasswordIsProtectedBySavingTheLogVisibility()
    {
        WriteWholeFile(FFile, SettingsFileWith("", "", "password=\"plain-pw\"", QByteArray()));
        TSettings S(FFile);
        QVERIFY(S.PlainPasswordInFile());
        QString Error;
        bool Kept = true;
        QVERIFY2(S.SaveViewLogShow(false, &Error, &Kept), qPrintable(Error));
        QVERIFY(!Kept);
        QVERIFY(!S.PlainPasswordInFile());
        const QByteArray Bytes = ReadWholeFile(FFile);
        QVERIFY(!Bytes.contains("plain-pw"));
        QVERIFY(Bytes.contains("password=\"sodium:"));
    }

    void loadedPasswordIsHeldUntilItsLastCopyGoes()
    {
        QCOMPARE(TSecretHold::Count(), 0);
        {
            TSettings S(FFile);
            QCOMPARE(TSecretHold::Count(), 0);
            S.InetProxyPassword = u"held-pw"_s;
            QString Error;
            QVERIFY2(S.Save(&Error), qPrintable(Error));
            QCOMPARE(TSecretHold::Count(), 1);
            const TSettings Copy = S;
            const TSettings Read(FFile);
            QCOMPARE(Read.InetProxyPassword, u"held-pw"_s);
            QCOMPARE(TSecretHold::Count(), 3);
            S.SetDefaults();
            QCOMPARE(TSecretHold::Count(), 2);
            QCOMPARE(Copy.InetProxyPassword, u"held-pw"_s);
        }
        QCOMPARE(TSecretHold::Count(), 0);
    }

    void unchangedPasswordKeepsItsStoredForm()
    {
        TSettings S(FFile);
        S.InetProxyPassword = QStringLiteral("same");
        QString Error;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const QByteArray First = ReadWholeFile(FFile);
        S.ViewLogShow = false;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const QByteArray Second = ReadWholeFile(FFile);
        QCOMPARE(Second, QByteArray(First).replace("logShow=\"1\"", "logShow=\"0\""));
    }

    // Without the key, the password is lost to this program, but the stored
    // form is not thrown away until the user enters a new password.
    void passwordWhoseKeyIsGoneLoadsEmpty()
    {
        TSettings S(FFile);
        S.InetProxyPassword = QStringLiteral("secret-pw");
        QString Error;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const QByteArray Saved = ReadWholeFile(FFile);
        const QString KeyFile = SecretKeyFile();
        const QString Moved = KeyFile + QStringLiteral(".moved");
        QVERIFY(QFile::rename(KeyFile, Moved));

        QStringList LogLines;
        SetLogSink([&](const QString &Line) { LogLines << Line; });
        TSettings Lost(FFile, &Error);
        SetLogSink(nullptr);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Lost.InetProxyPassword, QString());
        QCOMPARE(LogLines.size(), 1);
        QVERIFY2(LogLines[0].contains(QStringLiteral("could not be recovered")),
                 qPrintable(LogLines[0]));
        QVERIFY2(LogLines[0].contains(QStringLiteral("key file")), qPrintable(LogLines[0]));
        QVERIFY(!LogLines[0].contains(QStringLiteral("secret-pw")));

        Lost.ThreadsMaxCount = 4;
        QVERIFY2(Lost.Save(&Error), qPrintable(Error));
        QCOMPARE(ReadWholeFile(FFile),
                 QByteArray(Saved).replace("maxCount=\"3\"", "maxCount=\"4\""));

        // With the key back, the password is there again.
        QVERIFY(QFile::rename(Moved, KeyFile));
        QString Notice;
        const TSettings Found(FFile, &Error, &Notice);
        QCOMPARE(Found.InetProxyPassword, QStringLiteral("secret-pw"));
        QVERIFY(Notice.isEmpty());
    }

    void damagedStoredPasswordLoadsEmptyWithNotice_data()
    {
        QTest::addColumn<QByteArray>("Form");
        QTest::newRow("not base64") << QByteArray("sodium:@@@@");
        QTest::newRow("too short") << QByteArray("sodium:AAAA");
        QTest::newRow("changed cipher") << QByteArray(
            "sodium:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        QTest::newRow("keyring without a bus") << QByteArray("keyring:0123456789abcdef");
        QTest::newRow("keyring id that is no id") << QByteArray("keyring:../x");
    }

    void damagedStoredPasswordLoadsEmptyWithNotice()
    {
        QFETCH(QByteArray, Form);
        WriteWholeFile(FFile, SettingsFileWith("", "", "password=\"" + Form + "\"", QByteArray()));
        QString Error;
        QString Notice;
        TSettings S(FFile, &Error, &Notice);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(S.InetProxyPassword, QString());
        QVERIFY2(Notice.contains(QDir::toNativeSeparators(FFile)), qPrintable(Notice));
        QVERIFY2(Notice.contains(QStringLiteral("could not be recovered")), qPrintable(Notice));
    }

    void commandLinePrintsValuesButNotThePassword()
    {
        WriteWholeFile(FFile, SettingsFileWith("maxCount=\"-1\"", "timeout=\"2147483647\"",
                                               "password=\"plain-pw\"", QByteArray()));
        QProcess Cli;
        Cli.start(QStringLiteral(VEXLUNE_CLI),
                  {QStringLiteral("settings"), QStringLiteral("--file"), FFile});
        QVERIFY(Cli.waitForFinished(30000));
        const QByteArray Out = Cli.readAllStandardOutput();
        QCOMPARE(Cli.exitCode(), 0);
        QVERIFY(Out.contains("ThreadsMaxCount=-1\n"));
        QVERIFY(Out.contains("InetTimeout=2147483647\n"));
        QVERIFY(Out.contains("InetProxyPassword=(set)\n"));
        QVERIFY(!Out.contains("plain-pw"));

        const QByteArray Broken = SettingsFileWith("", "timeout=\"2147483648\"", "", QByteArray());
        WriteWholeFile(FFile, Broken);
        Cli.start(QStringLiteral(VEXLUNE_CLI),
                  {QStringLiteral("settings"), QStringLiteral("--file"), FFile});
        QVERIFY(Cli.waitForFinished(30000));
        QCOMPARE(Cli.exitCode(), 1);
        const QByteArray Err = Cli.readAllStandardError();
        QVERIFY2(Err.contains(FFile.toLocal8Bit()) && Err.contains("does not convert"),
                 Err.constData());
        QCOMPARE(ReadWholeFile(FFile), Broken);
    }

    void commandLineProtectsAPlainPasswordOnlyWhenAsked()
    {
        const QByteArray Plain = SettingsFileWith("", "", "password=\"plain-pw\"", QByteArray());
        WriteWholeFile(FFile, Plain);
        QProcess Cli;
        // The key file of this test, not the user's.
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(u"XDG_DATA_HOME"_s, FKeyDir.path());
        Env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        Cli.setProcessEnvironment(Env);
        Cli.start(QStringLiteral(VEXLUNE_CLI), {u"settings"_s, u"--file"_s, FFile});
        QVERIFY(Cli.waitForFinished(30000));
        QCOMPARE(Cli.exitCode(), 0);
        QCOMPARE(ReadWholeFile(FFile), Plain);

        Cli.start(QStringLiteral(VEXLUNE_CLI),
                  {u"settings"_s, u"--file"_s, FFile, u"--protect-password"_s});
        QVERIFY(Cli.waitForFinished(30000));
        QCOMPARE(Cli.exitCode(), 0);
        QVERIFY(Cli.readAllStandardError().contains("now kept protected"));
        QVERIFY(Cli.readAllStandardOutput().contains("InetProxyPassword=(set)\n"));
        const QByteArray Bytes = ReadWholeFile(FFile);
        QVERIFY(!Bytes.contains("plain-pw"));
        const TSettings Back(FFile);
        QCOMPARE(Back.InetProxyPassword, u"plain-pw"_s);

        // Already protected: nothing to write.
        Cli.start(QStringLiteral(VEXLUNE_CLI),
                  {u"settings"_s, u"--file"_s, FFile, u"--protect-password"_s});
        QVERIFY(Cli.waitForFinished(30000));
        QCOMPARE(Cli.exitCode(), 0);
        QCOMPARE(ReadWholeFile(FFile), Bytes);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_uSettings.moc"
