#include "core/filters/CountryDatabase.h"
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
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Codes[] = {"US", "GB", "DE", "FR", "JP", "BR", "A1", "EU", "ZZ", "CN"};

QString V4Text(quint32 A)
{
    return QHostAddress(A).toString();
}

QString V6Text(const QByteArray &Bytes)
{
    return QHostAddress(reinterpret_cast<const quint8 *>(Bytes.constData())).toString();
}

// The first and last address of a network, and one past each end.
void AddEdges(QStringList &Addresses, const QByteArray &Network, int Prefix)
{
    const int Bits = int(Network.size()) * 8;
    QByteArray First = Network, Last = Network;
    for (int Bit = Prefix; Bit < Bits; ++Bit) {
        First[Bit / 8] = char(quint8(First[Bit / 8]) & ~(0x80 >> (Bit % 8)));
        Last[Bit / 8] = char(quint8(Last[Bit / 8]) | (0x80 >> (Bit % 8)));
    }
    QByteArray Before = First, After = Last;
    for (int I = int(Before.size()) - 1; I >= 0 && quint8(Before[I]--) == 0; --I) {}
    for (int I = int(After.size()) - 1; I >= 0 && quint8(++After[I]) == 0; --I) {}
    for (const QByteArray &A : {First, Last, Before, After})
        Addresses << (A.size() == 4 ? V4Text(qFromBigEndian<quint32>(A.constData())) : V6Text(A));
}

// A country database of random networks with their edges as addresses to
// look up, plus random addresses.
struct TRandomDatabase
{
    QByteArray File;
    QStringList Addresses;
};

TRandomDatabase MakeRandom(int IPVersion, int RecordSize, bool Flat, quint32 Seed, int Networks,
                           int RandomAddresses)
{
    QRandomGenerator Random(Seed);
    TMmdbWriter Writer;
    Writer.IPVersion = IPVersion;
    Writer.RecordSize = RecordSize;
    TRandomDatabase Db;
    // Broad networks first, so that narrower ones cut holes into them.
    QList<std::tuple<int, QByteArray>> Planned;
    for (int I = 0; I < Networks; ++I) {
        const bool Six = IPVersion == 6 && Random.bounded(2) == 1;
        QByteArray Address(Six ? 16 : 4, '\0');
        for (char &C : Address)
            C = char(Random.bounded(256));
        if (Six)
            Address[0] = char(0x20 | Random.bounded(16)); // 2000::/3, away from the IPv4 part
        const int Prefix = Six ? 16 + int(Random.bounded(113)) : 4 + int(Random.bounded(29));
        Planned.append({Prefix, Address});
    }
    std::sort(Planned.begin(), Planned.end(),
              [](const auto &A, const auto &B) { return std::get<0>(A) < std::get<0>(B); });
    for (const auto &[Prefix, Address] : Planned) {
        const QByteArray &Code = Codes[Random.bounded(int(std::size(Codes)))];
        Writer.Insert(Address, Prefix,
                      Flat ? TMmdbWriter::FlatCountryRecord(Code) : TMmdbWriter::CountryRecord(Code));
        AddEdges(Db.Addresses, Address, Prefix);
    }
    // Whole-range edges too.
    Db.Addresses << u"0.0.0.0"_s << u"255.255.255.255"_s << u"0.0.0.1"_s;
    if (IPVersion == 6)
        Db.Addresses << u"::"_s << u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"_s << u"::ffff:8.8.8.8"_s;
    for (int I = 0; I < RandomAddresses; ++I) {
        if (IPVersion == 6 && Random.bounded(3) == 0) {
            QByteArray A(16, '\0');
            for (char &C : A)
                C = char(Random.bounded(256));
            A[0] = char(0x20 | Random.bounded(16));
            Db.Addresses << V6Text(A);
        } else {
            Db.Addresses << V4Text(Random.generate());
        }
    }
    Db.File = Writer.Build();
    return Db;
}

// libmaxminddb's own answer: the code at the path, "--" when none.
QByteArray LibraryAnswer(MMDB_s &Db, const QString &Address, bool Flat)
{
    int Gai = 0, Error = 0;
    MMDB_lookup_result_s Result = MMDB_lookup_string(&Db, Address.toLatin1().constData(), &Gai, &Error);
    if (Gai || Error || !Result.found_entry)
        return "--";
    MMDB_entry_data_s Data;
    const int Status = Flat ? MMDB_get_value(&Result.entry, &Data, "country_code", nullptr)
                            : MMDB_get_value(&Result.entry, &Data, "country", "iso_code", nullptr);
    if (Status != MMDB_SUCCESS || !Data.has_data || Data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return "--";
    return QByteArray(Data.utf8_string, Data.data_size);
}

QByteArray OurAnswer(TMaxMindDB &Db, const QString &Address)
{
    TGeoIPCountry Country;
    return Db.GetCountryCode(Address, Country) == grFound ? Country.Code.toLatin1() : "--";
}

} // namespace

class TestMaxMindDB : public QObject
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

    void lookupsMatchTheLibraryAndMmdblookup_data()
    {
        QTest::addColumn<int>("ipVersion");
        QTest::addColumn<int>("recordSize");
        QTest::addColumn<bool>("flat");
        QTest::newRow("IPv4 only, 24-bit records") << 4 << 24 << false;
        QTest::newRow("IPv4 and IPv6, 28-bit records") << 6 << 28 << false;
        QTest::newRow("IPv4 and IPv6, 32-bit records, country_code") << 6 << 32 << true;
    }
    void lookupsMatchTheLibraryAndMmdblookup()
    {
        QFETCH(int, ipVersion);
        QFETCH(int, recordSize);
        QFETCH(bool, flat);
        const TRandomDatabase Random = MakeRandom(ipVersion, recordSize, flat, quint32(recordSize), 3000, 100000);
        const QString FileName = Write(u"random-%1.mmdb"_s.arg(recordSize), Random.File);

        TMaxMindDB Ours;
        QString Error;
        QVERIFY2(Ours.Open(FileName, &Error), qPrintable(Error));
        MMDB_s Library;
        QCOMPARE(MMDB_open(QFile::encodeName(FileName).constData(), MMDB_MODE_MMAP, &Library), MMDB_SUCCESS);
        int Found = 0;
        for (const QString &Address : Random.Addresses) {
            const QByteArray Expected = LibraryAnswer(Library, Address, flat);
            Found += Expected != "--";
            QCOMPARE(OurAnswer(Ours, Address) + ' ' + Address.toLatin1(), Expected + ' ' + Address.toLatin1());
            // The number form, as the scan asks, gives the same.
            if (const quint32 Number = TGeoIP::AddressToNumber(Address)) {
                TGeoIPCountry Country;
                const QByteArray ByNumber =
                    Ours.GetCountryByNumber(Number, Country) == grFound ? Country.Code.toLatin1() : "--";
                QCOMPARE(ByNumber + ' ' + Address.toLatin1(), Expected + ' ' + Address.toLatin1());
            }
        }
        MMDB_close(&Library);
        // The set reaches into the networks, not only around them.
        QVERIFY2(Found > Random.Addresses.size() / 10, qPrintable(QString::number(Found)));

        // The program's answers against the command-line tool, for a sample:
        // one run of a shell loop, as the tool takes one address a call.
        const QString Tool = QStandardPaths::findExecutable(u"mmdblookup"_s);
        if (Tool.isEmpty())
            QSKIP("mmdblookup is not installed (Debian's mmdb-bin)");
        QStringList Sample = Random.Addresses.mid(0, 1500) + Random.Addresses.mid(Random.Addresses.size() - 500);
        QProcess Shell;
        const QString Path = flat ? u"country_code"_s : u"country iso_code"_s;
        Shell.start(u"sh"_s, {u"-c"_s, u"while read -r a; do c=$(%1 --file \"$1\" --ip \"$a\" %2 2>/dev/null"
                                        u" | tr -d ' \\n'); echo \"$a $c\"; done"_s.arg(Tool, Path),
                              u"sh"_s, FileName});
        QVERIFY(Shell.waitForStarted());
        Shell.write((Sample.join(u'\n') + u'\n').toLatin1());
        Shell.closeWriteChannel();
        QVERIFY(Shell.waitForFinished(300000));
        const QList<QByteArray> Lines = Shell.readAllStandardOutput().split('\n');
        QCOMPARE(Lines.size(), Sample.size() + 1);
        for (qsizetype I = 0; I < Sample.size(); ++I) {
            const QList<QByteArray> Fields = Lines[I].split(' ');
            QCOMPARE(Fields[0], Sample[I].toLatin1());
            // The tool prints "US"<utf8_string>; nothing when it found none.
            QByteArray Tool = Fields.value(1);
            Tool = Tool.startsWith('"') ? Tool.mid(1, Tool.indexOf('"', 1) - 1) : QByteArray("--");
            QCOMPARE(OurAnswer(Ours, Sample[I]) + ' ' + Fields[0], Tool + ' ' + Fields[0]);
        }
    }

    void addressForms_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("code");
        QTest::newRow("IPv4") << u"10.1.2.3"_s << u"DE"_s;
        QTest::newRow("IPv4, a blank and more") << u"10.1.2.3 anything"_s << u"DE"_s;
        QTest::newRow("IPv4 short form") << u"10.258"_s << u"DE"_s;
        QTest::newRow("IPv4 outside") << u"11.0.0.0"_s << u"--"_s;
        QTest::newRow("IPv4, whole range's first") << u"0.0.0.0"_s << u"AQ"_s;
        QTest::newRow("IPv4, whole range's last") << u"255.255.255.255"_s << u"AQ"_s;
        QTest::newRow("IPv6") << u"2001:db8::1"_s << u"JP"_s;
        QTest::newRow("IPv6 upper case, full form") << u"2001:0DB8:0000:0000:0000:0000:0000:0001"_s << u"JP"_s;
        QTest::newRow("IPv6 outside") << u"2001:db9::"_s << u"--"_s;
        QTest::newRow("IPv4 in IPv6 form") << u"::10.9.9.9"_s << u"DE"_s;
        QTest::newRow("host name") << u"example.com"_s << u"--"_s;
        QTest::newRow("empty") << QString() << u"--"_s;
        QTest::newRow("IPv6 with a zone") << u"fe80::1%eth0"_s << u"--"_s;
        QTest::newRow("too long") << (u"2001:db8::"_s + QString(50, u'0')) << u"--"_s;
        QTest::newRow("not Latin") << u"2001:db8::\u0661"_s << u"--"_s;
    }
    void addressForms()
    {
        QFETCH(QString, address);
        QFETCH(QString, code);
        TMmdbWriter Writer;
        Writer.Insert(u"0.0.0.0/8"_s, TMmdbWriter::CountryRecord("AQ", "Antarctica"));
        Writer.Insert(u"255.0.0.0/8"_s, TMmdbWriter::CountryRecord("AQ", "Antarctica"));
        Writer.Insert(u"10.0.0.0/8"_s, TMmdbWriter::CountryRecord("DE"));
        Writer.Insert(u"2001:db8::/32"_s, TMmdbWriter::CountryRecord("JP"));
        TMaxMindDB Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"forms.mmdb"_s, Writer.Build()), &Error), qPrintable(Error));
        TGeoIPCountry Country;
        const TGeoIPResult Result = Db.GetCountryCode(address, Country);
        QCOMPARE(Result == grFound ? Country.Code : u"--"_s, code);
        if (code == u"DE")
            QCOMPARE(Country.Name, u"Germany"_s);
    }

    void foreignAndDamagedFilesAreRefusedWithTheReason_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        const auto Good = [] {
            auto W = std::make_unique<TMmdbWriter>();
            W->Insert(u"8.0.0.0/8"_s, TMmdbWriter::CountryRecord("US"));
            return W;
        };
        const auto GoodWriter = Good();
        const QByteArray File = GoodWriter->Build();

        TMmdbWriter Asn;
        Asn.DatabaseType = "GeoLite2-ASN";
        Asn.Insert(u"8.0.0.0/8"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)}}));
        QTest::newRow("an ASN database") << Asn.Build() << u"\"GeoLite2-ASN\" database, not a country"_s;

        TMmdbWriter Mislabelled;
        Mislabelled.DatabaseType = "My-Country";
        Mislabelled.Insert(u"8.0.0.0/8"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)}}));
        QTest::newRow("called a country database, holds none") << Mislabelled.Build() << u"no two-letter country code"_s;

        TMmdbWriter Empty;
        QTest::newRow("no networks") << Empty.Build() << u"holds no networks"_s;

        const auto NoType = Good();
        NoType->DatabaseType.clear();
        QTest::newRow("no type") << NoType->Build() << u"names no database type"_s;
        const auto TypeMissing = Good();
        TypeMissing->OmitDatabaseType = true;
        QTest::newRow("no database_type") << TypeMissing->Build() << u"not a country database"_s;

        const auto NoMetadata = Good();
        NoMetadata->OmitMetadata = true;
        QTest::newRow("marker without metadata") << NoMetadata->Build() << u"Cannot open"_s;
        QTest::newRow("no marker") << File.left(GoodWriter->MetadataStart) << u"metadata"_s;
        QTest::newRow("cut in the metadata") << File.left(File.size() - 20) << u"Cannot open"_s;
        QTest::newRow("cut in the tree") << File.left(3) << u"metadata"_s;
        QTest::newRow("empty file") << QByteArray() << u"Cannot open the country database"_s;
        QTest::newRow("a legacy database") << QByteArray::fromHex("4dffff4dffff") << u"metadata"_s;

        // The metadata claims more nodes than the file holds.
        QByteArray Bigger = File;
        const qsizetype NodeCount = Bigger.indexOf("node_count") + 10;
        Bigger[NodeCount + 1] = char(0x7F); // uint32 of one byte, now 127 nodes
        QTest::newRow("tree larger than the file") << Bigger << u"Cannot open the country database"_s;
    }
    void foreignAndDamagedFilesAreRefusedWithTheReason()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        const QString FileName = Write(u"bad.mmdb"_s, data);
        TMaxMindDB Db;
        QString Error;
        QVERIFY(!Db.Open(FileName, &Error));
        QVERIFY(!Db.IsOpen());
        QVERIFY2(Error.contains(FileName) && Error.contains(reason), qPrintable(Error));
        TGeoIPCountry Country;
        QCOMPARE(Db.GetCountryCode(u"8.8.8.8"_s, Country), grNoCountry);
    }

    // A build date that cannot be (later than today, up to 2^64 - 1) is
    // unknown rather than a date of 1969 or of a far future.
    void buildDate_data()
    {
        QTest::addColumn<quint64>("epoch");
        QTest::addColumn<QString>("date");
        QTest::newRow("usual") << quint64(1700000000) << u"2023-11-14"_s;
        QTest::newRow("2^64 - 1") << std::numeric_limits<quint64>::max() << u"unknown"_s;
        QTest::newRow("2^63") << (quint64(1) << 63) << u"unknown"_s;
        QTest::newRow("next century") << quint64(4102444800) << u"unknown"_s; // 2100-01-01
    }
    void buildDate()
    {
        QFETCH(quint64, epoch);
        QFETCH(QString, date);
        TMmdbWriter Writer;
        Writer.BuildEpoch = epoch;
        Writer.Insert(u"8.0.0.0/8"_s, TMmdbWriter::CountryRecord("US"));
        TMaxMindDB Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"dated.mmdb"_s, Writer.Build()), &Error), qPrintable(Error));
        QCOMPARE(Db.BuildDate(), date);
    }

    // Damage that metadata checks cannot see: lookups that reach it answer
    // "--", the others answer as usual.
    void damageInsideTheFileGivesNoCountry_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("tree record past the data section") << 0;
        QTest::newRow("tree record into the separator") << 1;
        QTest::newRow("data: a pointer to itself") << 2;
        QTest::newRow("data: a map whose country is the map") << 3;
        QTest::newRow("data: maps nested far deeper than any record") << 4;
        QTest::newRow("data: a string longer than the file") << 5;
    }
    void damageInsideTheFileGivesNoCountry()
    {
        QFETCH(int, damage);
        TMmdbWriter Writer;
        Writer.IPVersion = 4;
        Writer.RecordSize = 24;
        Writer.Insert(u"0.0.0.0/1"_s, TMmdbWriter::CountryRecord("US"));
        TMmdbWriter::TValue Bad;
        switch (damage) {
        case 2:
            Bad = TMmdbWriter::Pointer(0); // fixed below to its own offset
            break;
        case 3:
            Bad = TMmdbWriter::Map({{"country", TMmdbWriter::Pointer(0)}});
            break;
        case 4: {
            TMmdbWriter::TValue Deep = TMmdbWriter::Text("x");
            for (int I = 0; I < 20000; ++I)
                Deep = TMmdbWriter::Map({{"a", Deep}});
            Bad = TMmdbWriter::Map({{"deep", Deep}, {"country", TMmdbWriter::Map({{"iso_code", TMmdbWriter::Text("GB")}})}});
            break;
        }
        case 5:
            Bad = TMmdbWriter::Map({{"country", TMmdbWriter::Map({{"iso_code", QByteArray("\x5f\xff\xff\xff")}})}});
            break;
        default:
            Bad = TMmdbWriter::CountryRecord("GB");
        }
        Writer.Insert(u"128.0.0.0/1"_s, Bad);
        QByteArray File = Writer.Build();
        const quint32 BadOffset = Writer.RecordOffsets.last();
        if (damage == 2 || damage == 3) {
            // Point the pointer at the record's own start.
            const qsizetype At = Writer.DataStart + BadOffset + (damage == 2 ? 0 : Bad.size() - 5);
            File.replace(At, 5, TMmdbWriter::Pointer(BadOffset));
        }
        // The root: 0 → the US record, 1 → the damaged one.
        if (damage == 0)
            Writer.SetRecord(File, 0, 1, Writer.NodeCount + 16 + 1000000);
        if (damage == 1)
            Writer.SetRecord(File, 0, 1, Writer.NodeCount + 5);

        TMaxMindDB Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"damaged.mmdb"_s, File), &Error), qPrintable(Error));
        for (const QString &Address : {u"128.0.0.1"_s, u"200.1.1.1"_s, u"255.255.255.255"_s}) {
            TGeoIPCountry Country;
            const TGeoIPResult Result = Db.GetCountryCode(Address, Country);
            // Deep nesting is no damage to the reader: it never walks into it.
            if (damage == 4)
                QCOMPARE(Result == grFound ? Country.Code : u"--"_s, u"GB"_s);
            else
                QCOMPARE(Result, grNoCountry);
        }
        TGeoIPCountry Country;
        QCOMPARE(Db.GetCountryCode(u"1.2.3.4"_s, Country), grFound);
        QCOMPARE(Country.Code, u"US"_s);
    }

    // Readers that recurse once per level run out of stack long before the
    // end of such a record; this one passes over it in a loop.
    void recordNestedMillionsDeepIsPassedOverWithoutRecursion()
    {
        TMmdbWriter Writer;
        Writer.IPVersion = 4;
        Writer.RecordSize = 24;
        const TMmdbWriter::TValue Deep = TMmdbWriter::NestedArrays(4000000, TMmdbWriter::Text("x"));
        Writer.Insert(u"0.0.0.0/1"_s, TMmdbWriter::Map({{"deep", Deep}, {"country", TMmdbWriter::Map({{"iso_code", TMmdbWriter::Text("GB")}})}}));
        // Deep enough for the walk to give up: a pointer loop.
        Writer.Insert(u"128.0.0.0/1"_s, TMmdbWriter::Map({{"loop", TMmdbWriter::Array({TMmdbWriter::Pointer(0)})},
                                                         {"country_code", TMmdbWriter::Text("FR")}}));
        QByteArray File = Writer.Build();
        const quint32 Loop = Writer.RecordOffsets.last();
        // The pointer leads back to its own record.
        const qsizetype At = File.indexOf(TMmdbWriter::Pointer(0), Writer.DataStart + Loop);
        File.replace(At, 5, TMmdbWriter::Pointer(Loop));
        TMaxMindDB Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"deep.mmdb"_s, File), &Error), qPrintable(Error));
        TGeoIPCountry Country;
        QCOMPARE(Db.GetCountryCode(u"1.2.3.4"_s, Country), grFound);
        QCOMPARE(Country.Code, u"GB"_s);
        QCOMPARE(Db.GetCountryCode(u"200.1.2.3"_s, Country), grFound);
        QCOMPARE(Country.Code, u"FR"_s);
        // What a downloaded file is checked for before use.
        QCOMPARE(Db.RecordBound(u"1.2.3.4"_s), TMmdbData::mbTooDeep);
        QCOMPARE(Db.RecordBound(u"200.1.2.3"_s), TMmdbData::mbTooDeep);

        // The metadata is checked before libmaxminddb reads it by recursion.
        TMmdbWriter Meta;
        Meta.Insert(u"0.0.0.0/1"_s, TMmdbWriter::CountryRecord("US"));
        QByteArray Hostile = Meta.Build();
        // The map of nine pairs gets a tenth in front, nested far down.
        QCOMPARE(Hostile.at(Meta.MetadataStart + 14), '\xE9');
        const QByteArray Tenth = QByteArray("\xEA") + TMmdbWriter::Text("aaaa") +
                                 TMmdbWriter::NestedArrays(60000, TMmdbWriter::Text("x"));
        Hostile.replace(Meta.MetadataStart + 14, 1, Tenth);
        const QString Name = Write(u"deep-metadata.mmdb"_s, Hostile);
        QVERIFY(!Db.Open(Name, &Error));
        QVERIFY2(Error.contains(Name) && Error.contains(u"nests deeper than 512"_s), qPrintable(Error));
    }

    void truncatedAnywhereNeverCrashes()
    {
        QRandomGenerator Random(7);
        const TRandomDatabase Db = MakeRandom(6, 28, false, 7, 200, 0);
        for (qsizetype Size = 0; Size < Db.File.size(); Size += 1 + Size / 16) {
            const QString FileName = Write(u"cut.mmdb"_s, Db.File.left(Size));
            TMaxMindDB Reader;
            QString Error;
            if (!Reader.Open(FileName, &Error)) {
                QVERIFY(Error.contains(FileName));
                continue;
            }
            for (int I = 0; I < 200; ++I) {
                TGeoIPCountry Country;
                Reader.GetCountryByNumber(Random.generate(), Country);
            }
        }
    }

    void lookupsFromSeveralThreadsAgree()
    {
        const TRandomDatabase Random = MakeRandom(6, 28, false, 11, 2000, 20000);
        TMaxMindDB Db;
        QString Error;
        QVERIFY2(Db.Open(Write(u"threads.mmdb"_s, Random.File), &Error), qPrintable(Error));
        QList<QByteArray> Expected;
        for (const QString &Address : Random.Addresses)
            Expected << OurAnswer(Db, Address);
        TMaxMindDB Shared;
        QVERIFY(Shared.Open(Db.FileName(), &Error));
        std::atomic<int> Mismatches = 0;
        std::vector<std::thread> Threads;
        for (int T = 0; T < 4; ++T)
            Threads.emplace_back([&, T] {
                for (qsizetype I = T; I < Random.Addresses.size(); I += 1 + T)
                    if (OurAnswer(Shared, Random.Addresses[I]) != Expected[I])
                        ++Mismatches;
            });
        for (std::thread &Thread : Threads)
            Thread.join();
        QCOMPARE(Mismatches.load(), 0);
    }

    void searchOrderTakesTheFirstThatOpens()
    {
        QTemporaryDir Root;
        const QString App = Root.filePath(u"app/"_s), System = Root.filePath(u"system"_s);
        QVERIFY(QDir().mkpath(App) && QDir().mkpath(System));
        SetSystemCountryDirs({System});
        TGeoIP::SetSystemFile(Root.filePath(u"legacy/GeoIP.dat"_s));
        const auto Db = [](const QByteArray &Code, const QByteArray &Type = "Test-Country") {
            TMmdbWriter W;
            W.DatabaseType = Type;
            W.Insert(u"0.0.0.0/1"_s, TMmdbWriter::CountryRecord(Code));
            W.Insert(u"128.0.0.0/1"_s, TMmdbWriter::CountryRecord(Code));
            return W.Build();
        };
        const auto Used = [&](const QString &Chosen) -> QString {
            TCountryDatabaseFound Found = FindCountryDatabase(Chosen, App);
            TGeoIPCountry Country;
            QString Code = u"none"_s;
            if (Found.Database && Found.Database->GetCountryCode(u"8.8.8.8"_s, Country) == grFound)
                Code = Country.Code;
            return Code + u" | "_s + Found.Message + u" | "_s + Found.Refused.join(u"; "_s);
        };

        QVERIFY(Used(QString()).startsWith(u"none | No country database found"_s));
        // The legacy system file: a one-node tree, all of it index 77.
        QVERIFY(QDir().mkpath(Root.filePath(u"legacy"_s)));
        QVERIFY(WriteTestFile(TGeoIP::SystemFile(), QByteArray::fromHex("4dffff4dffff")));
        QVERIFY(Used(QString()).startsWith(u"GB | Country database: "_s + TGeoIP::SystemFile()));
        // A system .mmdb of another kind is passed over, a country one taken.
        QVERIFY(WriteTestFile(System + u"/A-ASN.mmdb"_s, Db("US", "GeoLite2-ASN")));
        QVERIFY(WriteTestFile(System + u"/B.mmdb"_s, Db("SE")));
        QString Line = Used(QString());
        QVERIFY2(Line.startsWith(u"SE | Country database: "_s + System + u"/B.mmdb (built 2023-11-14)"_s), qPrintable(Line));
        QVERIFY2(Line.contains(u"not a country database"_s), qPrintable(Line));
        // geoip.dat beside the settings comes before them.
        QVERIFY(WriteTestFile(App + u"geoip.dat"_s, QByteArray::fromHex("63ffff63ffff"))); // index 99: HU
        QVERIFY(Used(QString()).startsWith(u"HU | Country database: "_s + App + u"geoip.dat"_s));
        // A damaged country.mmdb is named with its reason, and the next is taken.
        QVERIFY(WriteTestFile(App + u"country.mmdb"_s, Db("NO").left(100)));
        Line = Used(QString());
        QVERIFY2(Line.startsWith(u"HU | "_s) && Line.contains(App + u"country.mmdb: "_s), qPrintable(Line));
        QVERIFY(WriteTestFile(App + u"country.mmdb"_s, Db("NO")));
        QVERIFY(Used(QString()).startsWith(u"NO | Country database: "_s + App + u"country.mmdb (built 2023-11-14)"_s));
        // The chosen file first; a chosen file that is missing is named.
        QVERIFY(WriteTestFile(Root.filePath(u"mine.db"_s), Db("FI")));
        QVERIFY(Used(Root.filePath(u"mine.db"_s)).startsWith(u"FI | "_s));
        Line = Used(Root.filePath(u"gone.mmdb"_s));
        QVERIFY2(Line.startsWith(u"NO | "_s) && Line.contains(u"gone.mmdb: it does not exist"_s), qPrintable(Line));

        SetSystemCountryDirs({});
        TGeoIP::SetSystemFile(QString());
    }
};

QTEST_GUILESS_MAIN(TestMaxMindDB)
#include "tst_MaxMindDB.moc"
