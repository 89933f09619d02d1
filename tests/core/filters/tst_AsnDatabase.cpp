#include "core/filters/AsnDatabase.h"
#include "core/filters/MaxMindDB.h"
#include "fixtures/MmdbWriter.h"

#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <maxminddb.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

TMmdbWriter::TValue AsnRecord(quint32 Number, const QByteArray &Organisation)
{
    QList<std::pair<QByteArray, TMmdbWriter::TValue>> Pairs{{"autonomous_system_number", TMmdbWriter::UInt(Number)}};
    if (!Organisation.isNull())
        Pairs.append({"autonomous_system_organization", TMmdbWriter::Text(Organisation)});
    return TMmdbWriter::Map(Pairs);
}

// "15169 Google LLC", "-" when none; the form both sides are compared in.
QByteArray OurAnswer(const TAsnDatabase &Db, const QString &Address)
{
    TAsnInfo Info;
    if (Db.Lookup(Address, Info) != grFound)
        return "-";
    return QByteArray::number(Info.Number) + ' ' + Info.Organisation.toUtf8();
}

QByteArray LibraryAnswer(MMDB_s &Db, const QString &Address)
{
    int Gai = 0, Error = 0;
    MMDB_lookup_result_s Result = MMDB_lookup_string(&Db, Address.toLatin1().constData(), &Gai, &Error);
    if (Gai || Error || !Result.found_entry)
        return "-";
    MMDB_entry_data_s Number, Name;
    if (MMDB_get_value(&Result.entry, &Number, "autonomous_system_number", nullptr) != MMDB_SUCCESS ||
        !Number.has_data || Number.type != MMDB_DATA_TYPE_UINT32)
        return "-";
    QByteArray Answer = QByteArray::number(Number.uint32) + ' ';
    if (MMDB_get_value(&Result.entry, &Name, "autonomous_system_organization", nullptr) == MMDB_SUCCESS &&
        Name.has_data && Name.type == MMDB_DATA_TYPE_UTF8_STRING)
        Answer += QByteArray(Name.utf8_string, Name.data_size);
    return Answer;
}

} // namespace

class TestAsnDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

    QString Write(const QString &Name, const QByteArray &Data)
    {
        const QString FileName = Dir.filePath(Name);
        if (!WriteTestFile(FileName, Data))
            qFatal("cannot write %s", qPrintable(FileName));
        return FileName;
    }

private slots:
    void initTestCase() { QVERIFY(Dir.isValid()); }

    void lookupsMatchTheLibraryAndMmdblookup()
    {
        QRandomGenerator Random(32);
        TMmdbWriter Writer;
        Writer.DatabaseType = "GeoLite2-ASN";
        QStringList Addresses{u"0.0.0.0"_s, u"255.255.255.255"_s, u"::"_s, u"::ffff:8.8.8.8"_s};
        QList<std::pair<int, QByteArray>> Planned;
        for (int I = 0; I < 2000; ++I) {
            const bool Six = Random.bounded(2) == 1;
            QByteArray Address(Six ? 16 : 4, '\0');
            for (char &C : Address)
                C = char(Random.bounded(256));
            if (Six)
                Address[0] = char(0x20 | Random.bounded(16));
            Planned.append({Six ? 16 + int(Random.bounded(100)) : 4 + int(Random.bounded(29)), Address});
        }
        std::sort(Planned.begin(), Planned.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
        // Organisations with what a text can hold: accents, quotes, blanks,
        // none at all, an empty one.
        const QList<QByteArray> Names{"Google LLC", "Telef\xc3\xb3nica \"Espa\xc3\xb1" "a\"", "  spaced  ",
                                      QByteArray(), "", QByteArray(300, 'x')};
        for (const auto &[Prefix, Address] : std::as_const(Planned)) {
            const quint32 Number = 1 + Random.bounded(4000000000u);
            Writer.Insert(Address, Prefix, AsnRecord(Number, Names[Random.bounded(int(Names.size()))]));
            const QByteArray Inside = Address;
            Addresses << (Inside.size() == 4 ? QHostAddress(qFromBigEndian<quint32>(Inside.constData())).toString()
                                             : QHostAddress(reinterpret_cast<const quint8 *>(Inside.constData())).toString());
        }
        for (int I = 0; I < 20000; ++I)
            Addresses << QHostAddress(Random.generate()).toString();
        const QString FileName = Write(u"random-asn.mmdb"_s, Writer.Build());

        TAsnDatabase Ours;
        QString Error;
        QVERIFY2(Ours.Open(FileName, &Error), qPrintable(Error));
        MMDB_s Library;
        QCOMPARE(MMDB_open(QFile::encodeName(FileName).constData(), MMDB_MODE_MMAP, &Library), MMDB_SUCCESS);
        int Found = 0;
        for (const QString &Address : std::as_const(Addresses)) {
            const QByteArray Expected = LibraryAnswer(Library, Address);
            Found += Expected != "-";
            QCOMPARE(OurAnswer(Ours, Address) + " @" + Address.toLatin1(), Expected + " @" + Address.toLatin1());
        }
        MMDB_close(&Library);
        QVERIFY2(Found > Addresses.size() / 10, qPrintable(QString::number(Found)));

        // Against the command-line tool, for a sample: one shell loop.
        const QString Tool = QStandardPaths::findExecutable(u"mmdblookup"_s);
        if (Tool.isEmpty())
            QSKIP("mmdblookup is not installed (Debian's mmdb-bin)");
        const QStringList Sample = Addresses.mid(0, 1500);
        QProcess Shell;
        Shell.start(u"sh"_s, {u"-c"_s, u"while read -r a; do"
                                        u" n=$(%1 --file \"$1\" --ip \"$a\" autonomous_system_number 2>/dev/null | tr -d ' \\n');"
                                        u" o=$(%1 --file \"$1\" --ip \"$a\" autonomous_system_organization 2>/dev/null | tr -d '\\n');"
                                        u" printf '%s|%s|%s\\n' \"$a\" \"$n\" \"$o\"; done"_s.arg(Tool),
                              u"sh"_s, FileName});
        QVERIFY(Shell.waitForStarted());
        Shell.write((Sample.join(u'\n') + u'\n').toLatin1());
        Shell.closeWriteChannel();
        QVERIFY(Shell.waitForFinished(300000));
        const QList<QByteArray> Lines = Shell.readAllStandardOutput().split('\n');
        QCOMPARE(Lines.size(), Sample.size() + 1);
        for (qsizetype I = 0; I < Sample.size(); ++I) {
            // "8.8.8.8|15169<uint32>|  "Google LLC" <utf8_string>"
            const QByteArray &Line = Lines[I];
            const qsizetype Bar1 = Line.indexOf('|'), Bar2 = Line.indexOf('|', Bar1 + 1);
            const QByteArray Number = Line.mid(Bar1 + 1, Bar2 - Bar1 - 1);
            QByteArray Tool = "-";
            if (!Number.isEmpty()) {
                const QByteArray Org = Line.mid(Bar2 + 1);
                const qsizetype Open = Org.indexOf('"'), Close = Org.lastIndexOf('"');
                Tool = Number.left(Number.indexOf('<')) + ' ' + (Open >= 0 ? Org.mid(Open + 1, Close - Open - 1) : QByteArray());
            }
            // The tool prints a quotation mark inside the text as it is.
            QCOMPARE(OurAnswer(Ours, Sample[I]) + " @" + Sample[I].toLatin1(), Tool + " @" + Sample[I].toLatin1());
        }
    }

    void lookupsFromSeveralThreadsAgree()
    {
        TMmdbWriter Writer;
        Writer.DatabaseType = "GeoLite2-ASN";
        QRandomGenerator Random(4);
        for (int I = 0; I < 500; ++I)
            Writer.Insert(QHostAddress(Random.generate() & 0xFFFFFF00u).toString() + u"/24"_s,
                          AsnRecord(1 + quint32(I), "Org " + QByteArray::number(I)));
        TAsnDatabase Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"threads-asn.mmdb"_s, Writer.Build()), &Error), qPrintable(Error));
        QList<quint32> Numbers(20000);
        for (quint32 &N : Numbers)
            N = Random.generate();
        QList<QByteArray> Expected;
        for (const quint32 N : std::as_const(Numbers))
            Expected << OurAnswer(Db, QHostAddress(N).toString());
        std::atomic<int> Mismatches = 0;
        std::vector<std::thread> Threads;
        for (int T = 0; T < 4; ++T)
            Threads.emplace_back([&, T] {
                for (qsizetype I = T; I < Numbers.size(); I += 1 + T) {
                    TAsnInfo Info;
                    const QByteArray Got = Db.LookupNumber(Numbers[I], Info) == grFound
                                               ? QByteArray::number(Info.Number) + ' ' + Info.Organisation.toUtf8()
                                               : QByteArray("-");
                    if (Got != Expected[I])
                        ++Mismatches;
                }
            });
        for (std::thread &Thread : Threads)
            Thread.join();
        QCOMPARE(Mismatches.load(), 0);
    }

    void numberTextAndAddressForms()
    {
        TMmdbWriter Writer;
        Writer.DatabaseType = "asn ipvAll";
        Writer.Insert(u"8.8.8.0/24"_s, AsnRecord(15169, "Google LLC"));
        Writer.Insert(u"2001:4860::/32"_s, AsnRecord(15169, "Google LLC"));
        Writer.Insert(u"10.0.0.0/8"_s, AsnRecord(64512, QByteArray()));
        TAsnDatabase Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"forms.mmdb"_s, Writer.Build()), &Error), qPrintable(Error));
        TAsnInfo Info;
        QCOMPARE(Db.Lookup(u"8.8.8.8 and more"_s, Info), grFound);
        QCOMPARE(Info.NumberText(), u"AS15169"_s);
        QCOMPARE(Info.Organisation, u"Google LLC"_s);
        QCOMPARE(Db.Lookup(u"2001:4860:4860::8888"_s, Info), grFound);
        QCOMPARE(Db.Lookup(u"::ffff:8.8.8.8"_s, Info), grNoCountry); // the writer keeps no IPv4 alias
        QCOMPARE(Db.Lookup(u"10.1.1.1"_s, Info), grFound);
        QCOMPARE(Info.Number, 64512u);
        QVERIFY(Info.Organisation.isEmpty());
        QCOMPARE(Db.Lookup(u"9.9.9.9"_s, Info), grNoCountry);
        QCOMPARE(Db.Lookup(u"example.com"_s, Info), grNotAddress);
        QCOMPARE(Db.Lookup(u"fe80::1%eth0"_s, Info), grNotAddress);
        QCOMPARE(Db.LookupNumber(0x08080808, Info), grFound);
        QCOMPARE(TAsnInfo().NumberText(), QString());
    }

    void foreignAndDamagedFilesAreRefusedWithTheReason_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        TMmdbWriter Good;
        Good.DatabaseType = "GeoLite2-ASN";
        Good.Insert(u"8.0.0.0/8"_s, AsnRecord(15169, "Google LLC"));
        const QByteArray File = Good.Build();

        TMmdbWriter Country;
        Country.DatabaseType = "country ipvAll";
        Country.Insert(u"8.0.0.0/8"_s, TMmdbWriter::FlatCountryRecord("US"));
        QTest::newRow("a country database") << Country.Build()
                                            << u"not a network (ASN) database (it holds country data"_s;
        // ip-location-db's country files built from ASN data keep "asn" in
        // their names; they are country databases all the same.
        Country.DatabaseType = "geo-whois-asn-country";
        QTest::newRow("a country database named after ASN data") << Country.Build() << u"country data"_s;
        TMmdbWriter City;
        City.DatabaseType = "GeoLite2-City";
        City.Insert(u"8.0.0.0/8"_s, TMmdbWriter::Map({{"city", TMmdbWriter::Text("x")}}));
        QTest::newRow("a city database") << City.Build() << u"not a network (ASN) database"_s;
        TMmdbWriter NoNumber;
        NoNumber.DatabaseType = "My-ASN";
        NoNumber.Insert(u"8.0.0.0/8"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::Text("15169")}}));
        QTest::newRow("called an ASN database, holds no numbers") << NoNumber.Build() << u"no autonomous system number"_s;
        TMmdbWriter Empty;
        Empty.DatabaseType = "GeoLite2-ASN";
        QTest::newRow("no networks") << Empty.Build() << u"holds no networks"_s;
        TMmdbWriter NoType;
        NoType.DatabaseType.clear();
        NoType.Insert(u"8.0.0.0/8"_s, AsnRecord(1, "x"));
        QTest::newRow("no type") << NoType.Build() << u"names no database type"_s;
        QTest::newRow("no marker") << File.left(Good.MetadataStart) << u"metadata"_s;
        QTest::newRow("cut in the metadata") << File.left(File.size() - 20) << u"Cannot open"_s;
        QTest::newRow("empty file") << QByteArray() << u"Cannot open the network database"_s;
        QTest::newRow("a legacy database") << QByteArray::fromHex("4dffff4dffff") << u"metadata"_s;
    }
    void foreignAndDamagedFilesAreRefusedWithTheReason()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        const QString FileName = Write(u"bad.mmdb"_s, data);
        TAsnDatabase Db;
        QString Error;
        QVERIFY(!Db.Open(FileName, &Error));
        QVERIFY(!Db.IsOpen());
        QVERIFY2(Error.contains(FileName) && Error.contains(reason), qPrintable(Error));
        TAsnInfo Info;
        QCOMPARE(Db.Lookup(u"8.8.8.8"_s, Info), grNoCountry);
    }

    void networkFileChosenAsCountryFileIsRefusedByName()
    {
        TMmdbWriter Asn;
        Asn.DatabaseType = "asn ipv4";
        Asn.IPVersion = 4;
        Asn.Insert(u"8.0.0.0/8"_s, AsnRecord(15169, "Google LLC"));
        const QString FileName = Write(u"asn.mmdb"_s, Asn.Build());
        TMaxMindDB Country;
        QString Error;
        QVERIFY(!Country.Open(FileName, &Error));
        QVERIFY2(Error.contains(u"not a country database (it holds network data: choose it as the network database)"_s),
                 qPrintable(Error));
    }

    void damagedRecordsGiveNoNetwork()
    {
        TMmdbWriter Writer;
        Writer.DatabaseType = "GeoLite2-ASN";
        Writer.IPVersion = 4;
        Writer.RecordSize = 24;
        Writer.Insert(u"0.0.0.0/2"_s, AsnRecord(1, "first"));
        // A number wider than 32 bits, a text running past the file, a
        // record nested four million deep before its number.
        Writer.Insert(u"64.0.0.0/2"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(1ull << 40, 9)}}));
        Writer.Insert(u"128.0.0.0/2"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(7)},
                                                         {"autonomous_system_organization", QByteArray("\x5f\xff\xff\xff")}}));
        Writer.Insert(u"192.0.0.0/2"_s, TMmdbWriter::Map({{"deep", TMmdbWriter::NestedArrays(4000000, TMmdbWriter::Text("x"))},
                                                         {"autonomous_system_number", TMmdbWriter::UInt(9)}}));
        TAsnDatabase Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"damaged-asn.mmdb"_s, Writer.Build()), &Error), qPrintable(Error));
        TAsnInfo Info;
        QCOMPARE(Db.Lookup(u"1.1.1.1"_s, Info), grFound);
        QCOMPARE(Db.Lookup(u"65.1.1.1"_s, Info), grNoCountry);
        // The number stands; the text that cannot be read is left out.
        QCOMPARE(Db.Lookup(u"129.1.1.1"_s, Info), grFound);
        QCOMPARE(Info.Number, 7u);
        QVERIFY(Info.Organisation.isEmpty());
        QCOMPARE(Db.Lookup(u"200.1.1.1"_s, Info), grFound);
        QCOMPARE(Info.Number, 9u);
        QCOMPARE(Db.RecordBound(u"200.1.1.1"_s), TMmdbData::mbTooDeep);
    }
};

QTEST_GUILESS_MAIN(TestAsnDatabase)
#include "tst_AsnDatabase.moc"
