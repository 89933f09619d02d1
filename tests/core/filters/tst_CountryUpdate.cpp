#include "core/filters/AsnDatabase.h"
#include "core/filters/CountryUpdate.h"
#include "core/filters/MaxMindDB.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/MmdbWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray CountryFile(const QByteArray &Code, const QByteArray &Type = "Test-Country")
{
    TMmdbWriter W;
    W.DatabaseType = Type;
    W.Insert(u"0.0.0.0/1"_s, TMmdbWriter::CountryRecord(Code));
    W.Insert(u"128.0.0.0/1"_s, TMmdbWriter::CountryRecord(Code));
    return W.Build();
}

TMmdbWriter::TValue AsnRecord(quint32 Number)
{
    return TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(Number)},
                             {"autonomous_system_organization", TMmdbWriter::Text("Example")}});
}

QByteArray NetworkFile(quint32 Number, int IPVersion = 6)
{
    TMmdbWriter W;
    W.DatabaseType = IPVersion == 4 ? "asn ipv4" : "GeoLite2-ASN";
    W.IPVersion = IPVersion;
    W.Insert(u"0.0.0.0/1"_s, AsnRecord(Number));
    W.Insert(u"128.0.0.0/1"_s, AsnRecord(Number));
    return W.Build();
}

quint32 NumberIn(const QString &FileName)
{
    TAsnDatabase Db;
    TAsnInfo Info;
    if (!Db.Open(FileName, nullptr) || Db.Lookup(u"8.8.8.8"_s, Info) != grFound)
        return 0;
    return Info.Number;
}

QString CodeIn(const QString &FileName)
{
    TMaxMindDB Db;
    TGeoIPCountry Country;
    if (!Db.Open(FileName, nullptr) || Db.GetCountryCode(u"8.8.8.8"_s, Country) != grFound)
        return u"none"_s;
    return Country.Code;
}

} // namespace

class TestCountryUpdate : public QObject
{
    Q_OBJECT

    THttpTestServer Server;
    QByteArray Big; // a good database large enough to be cut in the middle

private slots:
    void initTestCase()
    {
        QString Error;
        QVERIFY2(Server.Start(&Error), qPrintable(Error));
        TMmdbWriter W;
        W.Insert(u"0.0.0.0/1"_s, TMmdbWriter::CountryRecord("NZ"));
        W.Insert(u"128.0.0.0/1"_s, TMmdbWriter::CountryRecord("NZ"));
        for (int I = 0; I < 20000; ++I)
            W.Insert(u"100.%1.%2.0/24"_s.arg(I / 256).arg(I % 256), TMmdbWriter::CountryRecord("NZ"));
        Big = W.Build();
        Server.AddStatic("/good.mmdb", 200, "OK", Big, "application/octet-stream");
        Server.AddStatic("/asn.mmdb", 200, "OK", CountryFile("US", "GeoLite2-ASN"));
        Server.AddStatic("/page.html", 200, "OK", "<html>moved</html>", "text/html");
        TMmdbWriter Part;
        Part.Insert(u"8.0.0.0/8"_s, TMmdbWriter::CountryRecord("US"));
        Server.AddStatic("/part.mmdb", 200, "OK", Part.Build());
        // Every record sound but the one of 8.8.8.8, nested four million deep.
        TMmdbWriter Deep;
        Deep.Insert(u"0.0.0.0/1"_s, TMmdbWriter::CountryRecord("NZ"));
        Deep.Insert(u"128.0.0.0/1"_s, TMmdbWriter::CountryRecord("NZ"));
        Deep.Insert(u"8.8.8.0/24"_s, TMmdbWriter::Map({{"x", TMmdbWriter::NestedArrays(4000000, TMmdbWriter::Text("x"))},
                                                      {"country_code", TMmdbWriter::Text("NZ")}}));
        Server.AddStatic("/deep.mmdb", 200, "OK", Deep.Build());
        Server.AddStatic("/net.mmdb", 200, "OK", NetworkFile(15169, 4));
        TMmdbWriter Six;
        Six.DatabaseType = "asn ipv6";
        Six.Insert(u"2000::/3"_s, AsnRecord(6939));
        Server.AddStatic("/net6.mmdb", 200, "OK", Six.Build());
        TMmdbWriter DeepNet;
        DeepNet.DatabaseType = "GeoLite2-ASN";
        DeepNet.Insert(u"0.0.0.0/1"_s, AsnRecord(1));
        DeepNet.Insert(u"8.8.0.0/16"_s, TMmdbWriter::Map({{"x", TMmdbWriter::NestedArrays(4000000, TMmdbWriter::Text("x"))},
                                                         {"autonomous_system_number", TMmdbWriter::UInt(1)}}));
        Server.AddStatic("/deep-net.mmdb", 200, "OK", DeepNet.Build());
        Server.AddStatic("/country.mmdb", 200, "OK", CountryFile("US", "country ipvAll"));
        // The length of the whole file, half of it, then the connection ends.
        Server.AddRoute("/cut.mmdb", [this](const TTestRequest &, TTestReply &Reply) {
            Reply.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Big.size()) +
                       "\r\n\r\n" + Big.left(Big.size() / 2));
        });
        // Half of the file without a length: the end of the connection looks
        // like the end of the file.
        Server.AddRoute("/cut-unannounced.mmdb", [this](const TTestRequest &, TTestReply &Reply) {
            Reply.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Big.left(Big.size() / 2));
        });
        // Half of the file, then a byte now and then, for ever.
        Server.AddRoute("/slow.mmdb", [this](const TTestRequest &, TTestReply &Reply) {
            Reply.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Big.size()) +
                       "\r\n\r\n" + Big.left(Big.size() / 2));
            for (qsizetype I = Big.size() / 2; I < Big.size() && Reply.Sleep(100); ++I)
                Reply.Send(Big.mid(I, 1));
        });
    }
    void cleanupTestCase() { Server.Stop(); }

    void fileInUseIsReplacedOnlyByACheckedDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("stopAfter"); // bytes; -1: never
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("a good file") << u"/good.mmdb"_s << -1 << int(curDone) << u"(built 2023-11-14)"_s;
        QTest::newRow("a database of another kind") << u"/asn.mmdb"_s << -1 << int(curFailed)
                                                    << u"not a country database"_s;
        QTest::newRow("a web page") << u"/page.html"_s << -1 << int(curFailed) << u"is not usable"_s;
        QTest::newRow("samples missing") << u"/part.mmdb"_s << -1 << int(curFailed) << u"knows no country for 1.1.1.1"_s;
        QTest::newRow("a record nested millions deep") << u"/deep.mmdb"_s << -1 << int(curFailed)
                                                       << u"too deeply nested record for 8.8.8.8"_s;
        QTest::newRow("not found") << u"/missing"_s << -1 << int(curFailed) << u"404"_s;
        QTest::newRow("cut short of its length") << u"/cut.mmdb"_s << -1 << int(curFailed)
                                                 << u"Cannot download the country database"_s;
        QTest::newRow("cut without a length") << u"/cut-unannounced.mmdb"_s << -1 << int(curFailed)
                                              << u"is not usable"_s;
        QTest::newRow("stopped") << u"/slow.mmdb"_s << 1000 << int(curStopped) << u"was stopped"_s;
    }
    void fileInUseIsReplacedOnlyByACheckedDownload()
    {
        QFETCH(QString, path);
        QFETCH(int, stopAfter);
        QFETCH(int, result);
        QFETCH(QString, message);
        QTemporaryDir Dir;
        const QString Target = Dir.filePath(u"country.mmdb"_s);
        QVERIFY(WriteTestFile(Target, CountryFile("SE")));
        // A reader holds the old file open through the update.
        TMaxMindDB Held;
        QVERIFY(Held.Open(Target, nullptr));

        TCountryUpdate Update;
        Update.Url = Server.Url(path);
        Update.Target = Target;
        Update.TimeoutMs = 10000;
        qint64 Last = -1;
        bool Backwards = false;
        QString Message;
        const TCountryUpdateResult Got = UpdateCountryDatabase(
            Update,
            [&](qint64 Received, qint64) {
                Backwards = Backwards || Received < Last;
                Last = Received;
                return stopAfter < 0 || Received < stopAfter;
            },
            &Message);
        QVERIFY2(Message.contains(message), qPrintable(Message));
        QCOMPARE(int(Got), result);
        QVERIFY(!Backwards);
        QCOMPARE(CodeIn(Target), result == curDone ? u"NZ"_s : u"SE"_s);
        // The old mapping still answers; nothing is left beside the target.
        TGeoIPCountry Country;
        QCOMPARE(Held.GetCountryCode(u"8.8.8.8"_s, Country), grFound);
        QCOMPARE(Country.Code, u"SE"_s);
        QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList{u"country.mmdb"_s});
    }

    void networkFileIsReplacedOnlyByACheckedDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint32>("number"); // in the target afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("a good file") << u"/net.mmdb"_s << 15169u << u"Network database updated: "_s;
        QTest::newRow("IPv6 networks alone, answering for the IPv6 samples") << u"/net6.mmdb"_s << 0u
                                                                             << u"Network database updated: "_s;
        QTest::newRow("a country database") << u"/country.mmdb"_s << 64500u
                                            << u"not a network (ASN) database (it holds country data"_s;
        QTest::newRow("a record nested millions deep") << u"/deep-net.mmdb"_s << 64500u
                                                       << u"too deeply nested record for 8.8.8.8"_s;
        QTest::newRow("not found") << u"/missing"_s << 64500u << u"Cannot download the network database"_s;
    }
    void networkFileIsReplacedOnlyByACheckedDownload()
    {
        QFETCH(QString, path);
        QFETCH(quint32, number);
        QFETCH(QString, message);
        QTemporaryDir Dir;
        const QString Target = Dir.filePath(u"asn.mmdb"_s);
        QVERIFY(WriteTestFile(Target, NetworkFile(64500)));
        // A link left where the download goes must not carry the data
        // elsewhere.
        const QString Victim = Dir.filePath(u"victim"_s);
        QVERIFY(WriteTestFile(Victim, "keep"));
        QVERIFY(QFile::link(Victim, Target + u".download"_s));

        TCountryUpdate Update;
        Update.Url = Server.Url(path);
        Update.Target = Target;
        Update.TimeoutMs = 10000;
        QString Message;
        const TCountryUpdateResult Got = UpdateNetworkDatabase(Update, {}, &Message);
        QVERIFY2(Message.contains(message), qPrintable(Message));
        QCOMPARE(Got, number == 64500u ? curFailed : curDone);
        QCOMPARE(NumberIn(Target), number);
        QFile Kept(Victim);
        QVERIFY(Kept.open(QIODevice::ReadOnly));
        QCOMPARE(Kept.readAll(), QByteArray("keep"));
        QCOMPARE(QDir(Dir.path()).entryList(QDir::Files | QDir::System), (QStringList{u"asn.mmdb"_s, u"victim"_s}));
    }
};

QTEST_GUILESS_MAIN(TestCountryUpdate)
#include "tst_CountryUpdate.moc"
