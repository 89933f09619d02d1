/*
 * Tests the reader of the old binary GeoIP country format, from parsing address text to walking
 * the tree and naming the country. Helpers build databases byte by byte: TTreeBuilder turns
 * prefixes into a sound tree, Tree writes hand-made and damaged ones, and Marker adds the trailer
 * that gives the database type. Most slots write such a file into a shared temporary folder and
 * open it both mapped and with positioned reads, which must agree. Where libgeoip or its database
 * is installed, the same questions are put to it; seeded random tests cover texts and damaged
 * files.
 */
#include "core/filters/GeoIP.h"

#include "fixtures/GeoIPOracle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>

#include <map>

namespace {

// A record at or above CountryBegin ends the walk in a country database; what it exceeds
// CountryBegin by is the index into the country tables. Smaller records are node numbers.
constexpr quint32 Leaf(int Index)
{
    return TGeoIP::CountryBegin + quint32(Index);
}

// Records are little-endian: 123456 is 0x01E240 and becomes the bytes 40 E2 01. Bits that do not
// fit into RecordLength bytes are dropped.
QByteArray Record(quint32 Value, int RecordLength)
{
    QByteArray Bytes;
    for (int I = 0; I < RecordLength; ++I)
        Bytes.append(char(Value >> (8 * I) & 0xFF));
    return Bytes;
}

// Nodes as written: the branch for a 0 bit, then the branch for a 1 bit.
QByteArray Tree(const QList<std::pair<quint32, quint32>> &Nodes, int RecordLength = 3)
{
    // A node takes two records, so node N starts at byte N * 2 * RecordLength: with three-byte
    // records node 1 starts at byte 6, with four-byte records at byte 8.
    QByteArray Bytes;
    for (const auto &[Zero, One] : Nodes)
        Bytes += Record(Zero, RecordLength) + Record(One, RecordLength);
    return Bytes;
}

// Seven bytes: three of 0xFF, the type, then the segment start in three bytes. Tests cut it with
// left() or pad behind it to move it away from the end of the file.
QByteArray Marker(int Type, quint32 Segment = 0)
{
    return QByteArray(3, char(0xFF)) + char(Type) + Record(Segment, 3);
}

// A well-formed tree from address prefixes; addresses no prefix covers get
// index 0. Later prefixes override earlier ones where they overlap.
class TTreeBuilder
{
public:
    // Prefix may have bits set below Length, since IndexOfBlock masks them off; the random tests
    // rely on this and pass any number. The order of the calls matters where prefixes overlap.
    void Add(quint32 Prefix, int Length, int Index) { Prefixes.push_back({Prefix, Length, Index}); }

    QByteArray Build() const
    {
        QList<std::pair<quint32, quint32>> Nodes;
        // The walk starts at node 0, so the root must be in the list before Fill appends its
        // children. With no prefixes added, both its branches become Leaf(0).
        Nodes.append({0, 0});
        Fill(Nodes, 0, 0, 0);
        return Tree(Nodes);
    }

private:
    struct TPrefix
    {
        quint32 Value;
        int Length;
        int Index;
    };

    // The index of the last prefix covering all of the block Value/Depth, or
    // -1 when some prefix lies strictly inside the block.
    int IndexOfBlock(quint32 Value, int Depth) const
    {
        // Index 0 is what an address gets that no prefix covers.
        int Index = 0;
        for (const TPrefix &P : Prefixes) {
            const int Common = std::min(P.Length, Depth);
            const quint32 Mask = Common == 0 ? 0 : ~quint32(0) << (32 - Common);
            if ((P.Value & Mask) != (Value & Mask))
                continue;
            // A prefix no longer than the block covers it whole and overrides what came before.
            // The -1 is returned even if a later prefix would cover the block: that costs extra
            // nodes, but the smaller blocks still find the right index.
            if (P.Length <= Depth)
                Index = P.Index;
            else
                return -1;
        }
        return Index;
    }

    // Depth is the number of address bits already fixed by the path to Node, and Value holds those
    // bits with zeros behind them. Each call settles both branches of its node and recurses where
    // a block is not uniform.
    void Fill(QList<std::pair<quint32, quint32>> &Nodes, int Node, quint32 Value, int Depth) const
    {
        for (int Bit = 0; Bit < 2; ++Bit) {
            const quint32 Child = Value | quint32(Bit) << (31 - Depth);
            const int Index = IndexOfBlock(Child, Depth + 1);
            quint32 Branch;
            // At depth 31 the child is a single address and cannot be split, so the recursion ends
            // here whatever the prefixes say; a -1 would then count as no country.
            if (Index >= 0 || Depth == 31) {
                Branch = Leaf(std::max(Index, 0));
            } else {
                // The size before the append is the number the new node will have. Its place is
                // taken before the recursion, so the nodes below it get higher numbers.
                Branch = quint32(Nodes.size());
                Nodes.append({0, 0});
                // The appends in the recursion can move the storage of the list, so the branch is
                // stored afterwards through Nodes[Node] and no reference is held across this call.
                Fill(Nodes, int(Branch), Child, Depth + 1);
            }
            (Bit ? Nodes[Node].second : Nodes[Node].first) = Branch;
        }
    }

    QList<TPrefix> Prefixes;
};

// The first part becomes the highest byte, the order in which the tree is walked: Ip(10, 0, 0, 1)
// is 167772161. The casts come before the shifts, as a first part of 128 or more would not fit a
// signed int once shifted.
quint32 Ip(int A, int B, int C, int D)
{
    return quint32(A) << 24 | quint32(B) << 16 | quint32(C) << 8 | quint32(D);
}

// 8.0.0.0/8 US, 10.0.0.0/8 GB, 128.0.0.0/2 Anonymous Proxy, 192.0.0.0/2 no country.
QByteArray SmallDatabase()
{
    TTreeBuilder Builder;
    Builder.Add(Ip(0, 0, 0, 0), 1, 56);
    Builder.Add(Ip(8, 0, 0, 0), 8, 225);
    Builder.Add(Ip(10, 0, 0, 0), 8, 77);
    Builder.Add(Ip(128, 0, 0, 0), 2, 244);
    return Builder.Build() + Marker(1);
}

// The reverse of TGeoIP::CountryCode by linear search, -1 for an unknown code. The lookup test
// uses it to check that name and code come from the same index.
int IndexOfCode(const QString &Code)
{
    for (int I = 0; I < TGeoIP::CountryCount; ++I)
        if (TGeoIP::CountryCode(I) == Code)
            return I;
    return -1;
}

// Tests loop over both modes on the same file, so a difference between them shows as a failure of
// one pass.
constexpr TGeoIPReadMode ReadModes[] = {grmMapped, grmPositioned};

} // namespace

class TestGeoIP : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots and removed with the test object. Files written under the default name
    // replace one another, so a test must write its own before opening it.
    QTemporaryDir Dir;

    // Name may contain a folder, which must exist already. A failed write ends the whole run
    // through qFatal, since the checks after it would read a missing or partial file.
    QString WriteDatabase(const QByteArray &Data, const QString &Name = QStringLiteral("geoip.dat"))
    {
        const QString FileName = Dir.filePath(Name);
        QFile File(FileName);
        if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Data) != Data.size())
            qFatal("cannot write %s", qPrintable(FileName));
        return FileName;
    }

private slots:
    // When initTestCase fails, Qt Test skips the other slots, so they can rely on the folder.
    void initTestCase() { QVERIFY(Dir.isValid()); }

    void tablesHoldTheCodesAndNames()
    {
        // The indexes run from 0 to 246: 0 stands for no country, 1 and 2 for regions, 3 to 243
        // for countries in code order, and 244 to 246 for special entries.
        QCOMPARE(TGeoIP::CountryCount, 247);
        const std::pair<int, const char *> Fixed[] = {
            {0, "--"}, {1, "AP"}, {2, "EU"}, {3, "AD"}, {77, "GB"}, {225, "US"},
            {243, "ZW"}, {244, "A1"}, {245, "A2"}, {246, "O1"}};
        for (const auto &[Index, Code] : Fixed)
            QCOMPARE(TGeoIP::CountryCode(Index), QLatin1String(Code));
        const std::pair<int, const char *> Names[] = {
            {0, "N/A"}, {1, "Asia/Pacific Region"}, {2, "Europe"}, {3, "Andorra"},
            {4, "United Arab Emirates"}, {77, "United Kingdom"}, {225, "United States"},
            {244, "Anonymous Proxy"}, {245, "Satellite Provider"}, {246, "Other"}};
        for (const auto &[Index, Name] : Names)
            QCOMPARE(TGeoIP::CountryName(Index), QLatin1String(Name));
        // The countries stand in ascending order of their codes, each once.
        for (int I = 4; I <= 243; ++I)
            QVERIFY2(TGeoIP::CountryCode(I - 1) < TGeoIP::CountryCode(I), qPrintable(TGeoIP::CountryCode(I)));
        for (int I = 0; I < TGeoIP::CountryCount; ++I) {
            QCOMPARE(TGeoIP::CountryCode(I).size(), 2);
            QVERIFY(!TGeoIP::CountryName(I).isEmpty());
        }
        // Indexes come from files and may be anything, so one outside the tables must give an
        // empty string on either side of the range.
        QVERIFY(TGeoIP::CountryCode(-1).isEmpty());
        QVERIFY(TGeoIP::CountryCode(247).isEmpty());
        QVERIFY(TGeoIP::CountryName(247).isEmpty());
    }

    void codesAgreeWithLibGeoIPWhereItWasNotRevised()
    {
#ifndef VEXLUNE_GEOIP_ORACLE
        QSKIP("libgeoip is not installed");
#endif
        // Left out of the comparison; at each of the other indexes the code must equal the
        // library's exactly.
        const QSet<int> Revised = {10, 75, 216, 239, 242};
        for (int I = 0; I < TGeoIP::CountryCount; ++I)
            if (!Revised.contains(I))
                QCOMPARE(TGeoIP::CountryCode(I), TGeoIPOracle::CodeById(I));
    }

    void addressToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("number");
        QTest::newRow("dotted decimal") << QStringLiteral("10.0.0.1") << 167772161u;
        QTest::newRow("leading zeros are octal") << QStringLiteral("010.001.002.003") << Ip(8, 1, 2, 3);
        QTest::newRow("octal part") << QStringLiteral("1.2.3.0377") << Ip(1, 2, 3, 255);
        QTest::newRow("hex parts") << QStringLiteral("0x7F.0Xa.0x0.0x1") << Ip(127, 10, 0, 1);
        // The last part fills the bytes that are left. With three parts that is 16 bits, so 65535
        // becomes 255.255 and 65536, tried further down, is one too many.
        QTest::newRow("three parts, last 16 bits") << QStringLiteral("1.2.65535") << Ip(1, 2, 255, 255);
        QTest::newRow("two parts, last 24 bits") << QStringLiteral("127.1") << Ip(127, 0, 0, 1);
        // 3232235777 is 0xC0A80101, whose bytes are 192, 168, 1 and 1.
        QTest::newRow("one part") << QStringLiteral("3232235777") << Ip(192, 168, 1, 1);
        QTest::newRow("blank ends the address") << QStringLiteral("1.2.3.4 rest") << Ip(1, 2, 3, 4);
        QTest::newRow("carriage return") << QStringLiteral("1.2.3.4\r") << Ip(1, 2, 3, 4);
        QTest::newRow("0.0.0.0") << QStringLiteral("0.0.0.0") << 0u;
        QTest::newRow("255.255.255.255") << QStringLiteral("255.255.255.255") << 0u;
        QTest::newRow("all ones as one part") << QStringLiteral("0xffffffff") << 0u;
        QTest::newRow("part above 255") << QStringLiteral("999.1.1.1") << 0u;
        QTest::newRow("three parts, last too big") << QStringLiteral("1.2.65536") << 0u;
        // This is 2 to the power of 32, the first value that no longer fits; 32-bit arithmetic
        // would wrap it to 0.
        QTest::newRow("one part above 32 bits") << QStringLiteral("4294967296") << 0u;
        // Too large even for 64 bits, so the parser must notice the excess while reading digits
        // and not after the part is complete.
        QTest::newRow("huge part") << QStringLiteral("1.2.3.99999999999999999999999") << 0u;
        QTest::newRow("8 is no octal digit") << QStringLiteral("08.1.1.1") << 0u;
        QTest::newRow("0x without digits") << QStringLiteral("0x.1.1.1") << 0u;
        QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << 0u;
        QTest::newRow("trailing dot") << QStringLiteral("1.2.3.4.") << 0u;
        QTest::newRow("empty part") << QStringLiteral("1..2.3") << 0u;
        QTest::newRow("leading blank") << QStringLiteral(" 1.2.3.4") << 0u;
        QTest::newRow("trailing letters") << QStringLiteral("1.2.3.4x") << 0u;
        QTest::newRow("sign") << QStringLiteral("+1.2.3.4") << 0u;
        QTest::newRow("host name") << QStringLiteral("proxy.example.com") << 0u;
        QTest::newRow("empty") << QString() << 0u;
        // Unicode counts U+0664 as a digit and U+00A0 as a space, so classifying with QChar's
        // isDigit or isSpace would accept this row and the next. The parser has to compare with
        // the ASCII characters.
        QTest::newRow("non-ASCII digit") << QStringLiteral("1.2.3.\u0664") << 0u;
        QTest::newRow("non-ASCII blank") << QStringLiteral("1.2.3.4\u00a0") << 0u;
        // A C string function would stop at the NUL and accept 1.2.3.4. The text is joined from
        // pieces so that the QString really holds the character and what follows it.
        QTest::newRow("NUL") << QString(QStringLiteral("1.2.3.4") + QChar(0) + QStringLiteral("5")) << 0u;
    }
    void addressToNumber()
    {
        QFETCH(QString, text);
        QFETCH(quint32, number);
        QCOMPARE(TGeoIP::AddressToNumber(text), number);
    }

    void addressToNumberReadsAsInetAddr()
    {
        // Differential against the C library on texts built from the
        // characters that matter to the parser.
        static const char Alphabet[] = "0123456789.....xXaAfFg \t-+";
        // The fixed seed gives the same texts on each run, so a failure can be repeated.
        QRandomGenerator Random(20261215);
        for (int Round = 0; Round < 100000; ++Round) {
            QByteArray Text;
            // Lengths run from 0 to 17, so the empty text is tried too. The dot stands in the
            // alphabet several times to make texts with several parts more frequent, and the 1
            // taken off sizeof keeps out the terminating NUL.
            const int Length = int(Random.bounded(18));
            for (int I = 0; I < Length; ++I)
                Text.append(Alphabet[Random.bounded(int(sizeof Alphabet) - 1)]);
            const in_addr_t Address = inet_addr(Text.constData());
            // inet_addr answers in network byte order, while AddressToNumber gives a host number.
            // INADDR_NONE becomes 0, the parser's own answer for a failure.
            const quint32 Expected = Address == INADDR_NONE ? 0 : ntohl(Address);
            QVERIFY2(TGeoIP::AddressToNumber(QString::fromLatin1(Text)) == Expected, Text.constData());
        }
    }

    void readDatabaseInfo_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("recordLength");
        QTest::addColumn<quint32>("segmentStart");
        // A single node of six bytes; these rows look at the trailer, not at the tree.
        const QByteArray Body = Tree({{Leaf(1), Leaf(2)}});
        QTest::newRow("no marker") << Body << 1 << 3 << TGeoIP::CountryBegin;
        QTest::newRow("country") << Body + Marker(1) << 1 << 3 << TGeoIP::CountryBegin;
        // A type of 106 or 107 is read less 105, which gives 1 and 2.
        QTest::newRow("type 106 is country") << Body + Marker(106) << 1 << 3 << TGeoIP::CountryBegin;
        QTest::newRow("type 107 is 2") << Body + Marker(107, 123456) << 2 << 3 << 123456u;
        // The proxy edition has the layout of a country database: the 5 in its trailer is ignored
        // and the leaves start at CountryBegin.
        QTest::newRow("proxy edition 8") << Body + Marker(8, 5) << 8 << 3 << TGeoIP::CountryBegin;
        // Types 7 and 3 have fixed segment starts, whatever the trailer holds. Types 2, 4, 5, 6
        // and 9 take theirs from its three bytes.
        QTest::newRow("type 7") << Body + Marker(7) << 7 << 3 << 16700000u;
        QTest::newRow("type 3") << Body + Marker(3) << 3 << 3 << 16000000u;
        QTest::newRow("type 4, four-byte records") << Body + Marker(4, 0x010203) << 4 << 4 << 0x010203u;
        QTest::newRow("type 5, four-byte records") << Body + Marker(5, 77) << 5 << 4 << 77u;
        QTest::newRow("type 6") << Body + Marker(6, 99) << 6 << 3 << 99u;
        QTest::newRow("type 9") << Body + Marker(9, 42) << 9 << 3 << 42u;
        QTest::newRow("other type sets nothing") << Body + Marker(11) << 11 << 3 << 0u;
        // The marker is 7 bytes long, so 15 bytes behind it put its first byte 22 from the end,
        // the farthest place where it is found. One more byte, in the next row, and the file
        // counts as having no marker.
        QTest::newRow("marker 22 bytes from the end")
            << Body + Marker(2, 7) + QByteArray(15, 0) << 2 << 3 << 7u;
        QTest::newRow("marker 23 bytes from the end")
            << Body + Marker(2, 7) + QByteArray(16, 0) << 1 << 3 << TGeoIP::CountryBegin;
        QTest::newRow("marker without type byte") << Body + QByteArray(3, char(0xFF)) << 1 << 3
                                                  << TGeoIP::CountryBegin;
        // Of the three segment bytes one is left. The type still counts, but the segment start
        // becomes 0 and is not put together from a part.
        QTest::newRow("segment bytes cut off") << Body + Marker(2).left(5) << 2 << 3 << 0u;
        QTest::newRow("empty file") << QByteArray() << 1 << 3 << TGeoIP::CountryBegin;
        QTest::newRow("only a marker") << QByteArray("\xFF\xFF\xFF\x02") << 2 << 3 << 0u;
    }
    void readDatabaseInfo()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, type);
        QFETCH(int, recordLength);
        QFETCH(quint32, segmentStart);
        const QString FileName = WriteDatabase(data);
        for (TGeoIPReadMode Mode : ReadModes) {
            TGeoIP GeoIP;
            QString Error;
            // Open succeeds for every row, even the empty file: a missing or cut trailer is no
            // reason to refuse a database.
            QVERIFY2(GeoIP.Open(FileName, &Error, Mode), qPrintable(Error));
            QCOMPARE(int(GeoIP.DatabaseType()), type);
            QCOMPARE(GeoIP.RecordLength(), recordLength);
            QCOMPARE(GeoIP.SegmentStart(), segmentStart);
        }
    }

    void lookup_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("address");
        // The numbers are those of TGeoIPResult: 0 found, 1 no country, 2 not an address, 3 not a
        // country database.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("code");
        const QByteArray Small = SmallDatabase();
        QTest::newRow("found") << Small << QStringLiteral("8.8.8.8") << 0 << QStringLiteral("US");
        // 010 is octal for 8 and falls into the US prefix, while a decimal 10 falls into the GB
        // one. A parser that ignored the leading zero would answer GB here.
        QTest::newRow("leading zeros read as octal")
            << Small << QStringLiteral("010.001.002.003") << 0 << QStringLiteral("US");
        QTest::newRow("decimal ten") << Small << QStringLiteral("10.1.2.3") << 0 << QStringLiteral("GB");
        QTest::newRow("short form") << Small << QStringLiteral("10.1") << 0 << QStringLiteral("GB");
        QTest::newRow("other prefix") << Small << QStringLiteral("9.0.0.1") << 0 << QStringLiteral("DE");
        QTest::newRow("index 244") << Small << QStringLiteral("130.0.0.1") << 0 << QStringLiteral("A1");
        QTest::newRow("index 0") << Small << QStringLiteral("200.0.0.1") << 1 << QString();
        QTest::newRow("0.0.0.0") << Small << QStringLiteral("0.0.0.0") << 2 << QString();
        QTest::newRow("255.255.255.255") << Small << QStringLiteral("255.255.255.255") << 2 << QString();
        QTest::newRow("host name") << Small << QStringLiteral("example.com") << 2 << QString();
        QTest::newRow("part above 255") << Small << QStringLiteral("999.1.1.1") << 2 << QString();
        QTest::newRow("index 247 is beyond the tables")
            << Tree({{Leaf(247), Leaf(246)}}) << QStringLiteral("1.1.1.1") << 1 << QString();
        QTest::newRow("index 246 is the last")
            << Tree({{Leaf(247), Leaf(246)}}) << QStringLiteral("200.1.1.1") << 0 << QStringLiteral("O1");
        QTest::newRow("largest leaf") << Tree({{0xFFFFFF, 0xFFFFFF}}) << QStringLiteral("1.1.1.1") << 1 << QString();
        // SmallDatabase already ends with a marker of type 1. The marker nearest the end decides,
        // so the appended one makes this type 2.
        QTest::newRow("not a country database")
            << SmallDatabase() + Marker(107) << QStringLiteral("8.8.8.8") << 3 << QString();
        QTest::newRow("city edition") << SmallDatabase() + Marker(2, 3) << QStringLiteral("8.8.8.8") << 3 << QString();
        // The address is judged first: with both wrong, the answer is 2 and not 3.
        QTest::newRow("bad address before database type")
            << SmallDatabase() + Marker(2, 3) << QStringLiteral("x") << 2 << QString();
        QTest::newRow("proxy edition is read as countries")
            << SmallDatabase() + Marker(8) << QStringLiteral("8.8.8.8") << 0 << QStringLiteral("US");
        // Damaged trees end the walk without a leaf.
        QTest::newRow("self loop") << Tree({{0, 0}}) << QStringLiteral("1.2.3.4") << 1 << QString();
        QTest::newRow("loop of two") << Tree({{1, 1}, {0, 0}}) << QStringLiteral("1.2.3.4") << 1 << QString();
        // Node 1 would start at byte 6, but the file is just 6 bytes long. The next row shows that
        // the other branch of the same node remains usable.
        QTest::newRow("branch past the end") << Tree({{1, Leaf(225)}}) << QStringLiteral("1.2.3.4") << 1 << QString();
        QTest::newRow("sound branch beside one past the end")
            << Tree({{1, Leaf(225)}}) << QStringLiteral("200.2.3.4") << 0 << QStringLiteral("US");
        // One less than the smallest leaf is still a node number, and such a node lies far behind
        // the end of this file.
        QTest::newRow("branch just below the leaves")
            << Tree({{TGeoIP::CountryBegin - 1, 0}}) << QStringLiteral("1.2.3.4") << 1 << QString();
        QTest::newRow("node cut short") << Tree({{1, Leaf(225)}, {Leaf(77), Leaf(77)}}).chopped(1)
                                         << QStringLiteral("1.2.3.4") << 1 << QString();
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("1.2.3.4") << 1 << QString();
        QTest::newRow("two bytes") << QByteArray("\xFF\xFF") << QStringLiteral("1.2.3.4") << 1 << QString();
        // The last record looks like the start of a marker, but no type byte follows. The file
        // must stay a country database, and the bytes must still be read as part of the tree.
        QTest::newRow("marker bytes at the very end")
            << Tree({{Leaf(225), Leaf(255)}}) << QStringLiteral("1.2.3.4") << 0 << QStringLiteral("US");
        QTest::newRow("index 255 at the very end")
            << Tree({{Leaf(225), Leaf(255)}}) << QStringLiteral("200.1.2.3") << 1 << QString();
    }
    void lookup()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, address);
        QFETCH(int, result);
        QFETCH(QString, code);
        const QString FileName = WriteDatabase(data);
        for (TGeoIPReadMode Mode : ReadModes) {
            TGeoIP GeoIP;
            QVERIFY(GeoIP.Open(FileName, nullptr, Mode));
            // Filled beforehand to show that a lookup without a result leaves the caller's record
            // as it was.
            TGeoIPCountry Country{QStringLiteral("untouched"), QStringLiteral("untouched")};
            QCOMPARE(int(GeoIP.GetCountryCode(address, Country)), result);
            QCOMPARE(Country.Code, result == 0 ? code : QStringLiteral("untouched"));
            if (result == 0)
                QCOMPARE(Country.Name, TGeoIP::CountryName(IndexOfCode(code)));
            // Rows whose text is no address have no number to look up, so they are left out of the
            // second way in.
            const quint32 Number = TGeoIP::AddressToNumber(address);
            if (Number != 0) {
                TGeoIPCountry ByNumber;
                QCOMPARE(int(GeoIP.GetCountryByNumber(Number, ByNumber)), result);
                QCOMPARE(ByNumber.Code, code);
            }
        }
    }

    void seekRecordEndsAtTheLeafOrZero()
    {
        const QString FileName = WriteDatabase(SmallDatabase());
        TGeoIP GeoIP;
        QVERIFY(GeoIP.Open(FileName, nullptr));
        // SeekRecord returns the raw record, not the index. Leaf(0) therefore means that the tree
        // was read and names no country, while a plain 0 means that no leaf was reached.
        QCOMPARE(GeoIP.SeekRecord(Ip(8, 8, 8, 8)), Leaf(225));
        QCOMPARE(GeoIP.SeekRecord(Ip(200, 1, 1, 1)), Leaf(0));
        // A closed reader finds nothing.
        GeoIP.Close();
        QVERIFY(!GeoIP.IsOpen());
        QCOMPARE(GeoIP.SeekRecord(Ip(8, 8, 8, 8)), 0u);
        TGeoIPCountry Country;
        // The address is valid, so a closed reader answers no country and not that the address is
        // bad.
        QCOMPARE(GeoIP.GetCountryCode(QStringLiteral("8.8.8.8"), Country), grNoCountry);
    }

    void fourByteRecordsAreWalked()
    {
        // Type 4 keeps four-byte records; the walk serves it even though the
        // country lookup answers 3.
        const QByteArray Data = Tree({{1, 0xFFFFFFF0u}, {0xABCDEF01u, 2}}, 4) + Marker(4, 0x100000);
        const QString FileName = WriteDatabase(Data);
        for (TGeoIPReadMode Mode : ReadModes) {
            TGeoIP GeoIP;
            QVERIFY(GeoIP.Open(FileName, nullptr, Mode));
            QCOMPARE(GeoIP.SeekRecord(0x80000000u), 0xFFFFFFF0u);
            QCOMPARE(GeoIP.SeekRecord(0x00000000u), 0xABCDEF01u);
            // Two nodes and the marker make 23 bytes, and node 2 would need bytes 16 to 23.
            QCOMPARE(GeoIP.SeekRecord(0x40000000u), 0u); // node 2 lies past the end
            TGeoIPCountry Country;
            QCOMPARE(GeoIP.GetCountryByNumber(1, Country), grNotCountryDatabase);
        }
    }

    void openReportsTheFileAndTheReason_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("missing") << Dir.filePath(QStringLiteral("missing/geoip.dat"));
        // A directory exists and may even be opened by the system, yet it must fail like a missing
        // file and be named in the error.
        QTest::newRow("directory") << Dir.path();
    }
    void openReportsTheFileAndTheReason()
    {
        QFETCH(QString, fileName);
        TGeoIP GeoIP;
        QString Error;
        QVERIFY(!GeoIP.Open(fileName, &Error));
        QVERIFY(!GeoIP.IsOpen());
        QVERIFY2(Error.contains(fileName), qPrintable(Error));
        // Create must report the same failure by returning null, without leaving a half-open
        // reader to the caller.
        QVERIFY(!TGeoIP::Create(fileName, &Error));
        TGeoIPCountry Country;
        QCOMPARE(GeoIP.GetCountryCode(QStringLiteral("8.8.8.8"), Country), grNoCountry);
    }

    void reopeningReadsTheNewFile()
    {
        TGeoIP GeoIP;
        // Type 3 has its own segment start. If anything of it outlived the second Open, which
        // comes without a Close, the type or the segment start checked below would be wrong.
        QVERIFY(GeoIP.Open(WriteDatabase(SmallDatabase() + Marker(3), QStringLiteral("a.dat")), nullptr));
        QCOMPARE(int(GeoIP.DatabaseType()), 3);
        QVERIFY(GeoIP.Open(WriteDatabase(SmallDatabase(), QStringLiteral("b.dat")), nullptr));
        QCOMPARE(int(GeoIP.DatabaseType()), 1);
        QCOMPARE(GeoIP.SegmentStart(), TGeoIP::CountryBegin);
        QVERIFY(GeoIP.FileName().endsWith(QLatin1String("b.dat")));
    }

    void defaultFileIsTheProgramsOwnElseTheSystems()
    {
        // FindFile appends the file name directly to the folder, hence the slash at the end.
        const QString Own = Dir.filePath(QStringLiteral("own/"));
        const QString System = Dir.filePath(QStringLiteral("system.dat"));
        QVERIFY(QDir().mkpath(Own));
        // The path is static and shared by the whole program, so this test has to put it back at
        // its end.
        TGeoIP::SetSystemFile(System);
        QCOMPARE(TGeoIP::SystemFile(), System);
        // Neither file exists yet. They are then created one after the other, the system's first,
        // to show that the program's own wins once both are there.
        QCOMPARE(TGeoIP::FindFile(Own), QString());
        WriteDatabase(SmallDatabase(), QStringLiteral("system.dat"));
        QCOMPARE(TGeoIP::FindFile(Own), System);
        WriteDatabase(SmallDatabase(), QStringLiteral("own/geoip.dat"));
        QCOMPARE(TGeoIP::FindFile(Own), Own + QStringLiteral("geoip.dat"));
        TGeoIP::SetSystemFile(QString());
        QCOMPARE(TGeoIP::SystemFile(), QStringLiteral("/usr/share/GeoIP/GeoIP.dat"));
    }

    void realDatabaseMatchesLibGeoIP()
    {
#ifndef VEXLUNE_GEOIP_ORACLE
        QSKIP("libgeoip is not installed");
#endif
        if (!QFile::exists(RealDatabasePath()))
            QSKIP("geoip-database is not installed");
        // The library opens the same file, so differences come from the readers and not from the
        // data.
        TGeoIPOracle Oracle(RealDatabasePath());
        QVERIFY(Oracle.IsOpen());
        QString Error;
        const auto Mapped = TGeoIP::Create(RealDatabasePath(), &Error);
        const auto Positioned = TGeoIP::Create(RealDatabasePath(), &Error, grmPositioned);
        QVERIFY2(Mapped && Positioned, qPrintable(Error));
        QCOMPARE(int(Mapped->DatabaseType()), 1);

        QRandomGenerator Random(4242);
        int Found = 0;
        int Checked = 0;
        // Half of the rounds are the sweep: 30000 steps of 143165 make 4294950000, just under 2 to
        // the power of 32 (4294967296), so the sweep spans the address space once without
        // wrapping.
        const int Count = 60000;
        for (int I = 0; I < Count; ++I) {
            // Random addresses, then a sweep at a stride over the whole space.
            const quint32 Drawn = I < Count / 2 ? Random.generate() : quint32(I - Count / 2) * 143165u;
            const QString Text = QStringLiteral("%1.%2.%3.%4")
                                     .arg(Drawn >> 24).arg(Drawn >> 16 & 0xFF)
                                     .arg(Drawn >> 8 & 0xFF).arg(Drawn & 0xFF);
            const quint32 Number = TGeoIP::AddressToNumber(Text);
            TGeoIPCountry Country;
            const TGeoIPResult Result = Mapped->GetCountryCode(Text, Country);
            // These two numbers cannot be told from a failed parse. The sweep starts at 0, so this
            // case does occur.
            if (Drawn == 0 || Drawn == 0xFFFFFFFFu) {
                QCOMPARE(Result, grNotAddress);
                continue;
            }
            QCOMPARE(Number, Drawn);
            const int Id = Oracle.IdByNumber(Number);
            // If the walk reached no leaf, SeekRecord gives 0 and the index becomes negative,
            // which shows up as a difference from the library.
            const int Index = int(Mapped->SeekRecord(Number) - TGeoIP::CountryBegin);
            QVERIFY2(Index == Id, qPrintable(Text));
            if (Id > 0 && Id < TGeoIP::CountryCount) {
                QCOMPARE(Result, grFound);
                QCOMPARE(Country.Code, TGeoIP::CountryCode(Id));
                ++Found;
            } else {
                QCOMPARE(Result, grNoCountry);
            }
            // Positioned reads are slower, so one address in sixteen is compared. Without a result
            // both codes are empty and still equal.
            if (I % 16 == 0) {
                TGeoIPCountry Other;
                QCOMPARE(Positioned->GetCountryCode(Text, Other), Result);
                QCOMPARE(Other.Code, Country.Code);
            }
            ++Checked;
        }
        qInfo("%d addresses agree with libgeoip, %d of them with a country", Checked, Found);
        // Guards against a run that agrees merely because neither side finds anything.
        QVERIFY(Found > Checked / 2);
    }

    void damagedDatabasesAlwaysAnswer()
    {
        // Thousands of damaged databases: random bytes, bit flips and cuts of
        // sound trees, crafted loops and branches out of the file, four-byte
        // records. Every lookup must end with a result code, and both ways of
        // reading must agree, as they bound their reads differently.
        QRandomGenerator Random(31337);
        const QString FileName = Dir.filePath(QStringLiteral("fuzz.dat"));
        const int Rounds = 3000;
        int Lookups = 0;
        std::map<int, int> Results;
        for (int Round = 0; Round < Rounds; ++Round) {
            QByteArray Data;
            switch (Round % 5) {
            case 0: { // random bytes, sometimes with a marker of any type
                // Half of these files are under 64 bytes, where the search for a marker comes
                // close to the start of the file.
                Data.resize(Random.bounded(2) ? Random.bounded(64) : Random.bounded(3000));
                for (char &C : Data)
                    C = char(Random.bounded(256));
                // The marker is cut to between 0 and 7 bytes and followed by up to 23 more, so it
                // starts at most 30 bytes from the end, on either side of the limit of 22.
                if (Random.bounded(2))
                    Data += Marker(int(Random.bounded(256)), Random.bounded(1u << 24))
                                .left(int(Random.bounded(8))) +
                            QByteArray(int(Random.bounded(24)), char(Random.bounded(256)));
                break;
            }
            case 1:   // bit flips of a sound tree
            case 2: { // a sound tree cut anywhere
                TTreeBuilder Builder;
                // Between 1 and 39 prefixes with lengths from 1 to 32. The indexes go up to 259,
                // beyond the 247 entries of the tables.
                for (int P = int(Random.bounded(1, 40)); P > 0; --P)
                    Builder.Add(Random.generate(), int(Random.bounded(1, 33)), int(Random.bounded(260)));
                // Three files in four keep the country type; the others get one from 101 to 110,
                // so that the refusal of other databases is met as well.
                Data = Builder.Build() + Marker(Random.bounded(4) ? 1 : 101 + int(Random.bounded(10)));
                if (Round % 5 == 1) {
                    for (int Flips = int(Random.bounded(1, 9)); Flips > 0; --Flips)
                        Data[Random.bounded(Data.size())] ^= char(1 << Random.bounded(8));
                } else {
                    // The new size may be anything from 0 to the full length, both included.
                    Data.truncate(Random.bounded(Data.size() + 1));
                }
                break;
            }
            case 3: { // loops and branches out of the file
                const int Nodes = int(Random.bounded(1, 50));
                QList<std::pair<quint32, quint32>> Graph;
                // Picks among the node itself, the node or an earlier one, the root, a number just
                // past the tree, a number just below the leaves, a leaf, and any node. If a marker
                // follows, the first number past the tree falls on the marker's bytes.
                auto Branch = [&](int Node) -> quint32 {
                    switch (Random.bounded(7)) {
                    case 0: return quint32(Node);
                    case 1: return quint32(Random.bounded(Node + 1));
                    case 2: return 0;
                    case 3: return quint32(Nodes + Random.bounded(3));
                    case 4: return TGeoIP::CountryBegin - 1 - Random.bounded(3u);
                    case 5: return Leaf(int(Random.bounded(256)));
                    default: return quint32(Random.bounded(Nodes));
                    }
                };
                for (int N = 0; N < Nodes; ++N)
                    Graph.append({Branch(N), Branch(N)});
                Data = Tree(Graph);
                if (Random.bounded(2))
                    Data += Marker(Random.bounded(2) ? 1 : 8);
                break;
            }
            default: { // four-byte records with any segment start
                // Types 4 and 5 are not country databases, so GetCountryByNumber answers 3 here.
                // The tree walk is exercised by the comparison of SeekRecord further down.
                Data.resize(Random.bounded(400));
                for (char &C : Data)
                    C = char(Random.bounded(256));
                Data += Marker(Random.bounded(2) ? 4 : 5, Random.bounded(1u << 24));
                break;
            }
            }
            {
                // The block closes the file before it is opened for reading; otherwise data still
                // in QFile's buffer could be missing from what the readers see.
                QFile File(FileName);
                QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QCOMPARE(File.write(Data), Data.size());
            }
            // Positioned reads cost system calls: every other database and a
            // third of its lookups suffice to compare the two ways.
            const bool Compare = Round % 2 == 0;
            TGeoIP Mapped;
            TGeoIP Positioned;
            // Opening has to succeed however damaged the content is; damage may show only in the
            // answers.
            QVERIFY(Mapped.Open(FileName, nullptr, grmMapped));
            if (Compare) {
                QVERIFY(Positioned.Open(FileName, nullptr, grmPositioned));
                QCOMPARE(Mapped.DatabaseType(), Positioned.DatabaseType());
                QCOMPARE(Mapped.SegmentStart(), Positioned.SegmentStart());
            }
            for (int L = 0; L < 24; ++L) {
                // The first four numbers are 0, 0x55555555, 0xAAAAAAAA and 0xFFFFFFFF: walks that
                // keep to one side or change sides at each bit.
                const quint32 Number = L < 4 ? quint32(L) * 0x55555555u : Random.generate();
                TGeoIPCountry A;
                TGeoIPCountry B;
                const int Result = Mapped.GetCountryByNumber(Number, A);
                // Results 1 to 3 must leave the code empty, and anything outside 0 to 3 fails.
                QVERIFY(Result >= 1 && Result <= 3 ? A.Code.isEmpty() : Result == 0);
                if (Compare && L % 3 == 0) {
                    QCOMPARE(int(Positioned.GetCountryByNumber(Number, B)), Result);
                    QCOMPARE(A.Code, B.Code);
                    QCOMPARE(Mapped.SeekRecord(Number), Positioned.SeekRecord(Number));
                }
                ++Results[Result];
                ++Lookups;
            }
        }
        qInfo("%d damaged databases, %d lookups: %d found, %d no country, %d not a country database",
              Rounds, Lookups, Results[0], Results[1], Results[3]);
        // If one of these results did not occur, the generated files would no longer reach that
        // path and the test would prove less than it seems to.
        QVERIFY(Results[0] > 0 && Results[1] > 0 && Results[3] > 0);
    }

    void truncatedRealDatabaseAlwaysAnswers()
    {
        if (!QFile::exists(RealDatabasePath()))
            QSKIP("geoip-database is not installed");
        const QString FileName = Dir.filePath(QStringLiteral("cut.dat"));
        // QFile::copy does not overwrite an existing file. It also copies the permissions, and an
        // installed database is often read-only, so writing is allowed below before resize needs
        // it.
        QFile::remove(FileName);
        QVERIFY(QFile::copy(RealDatabasePath(), FileName));
        QFile::setPermissions(FileName, QFile::ReadOwner | QFile::WriteOwner);
        QRandomGenerator Random(99);
        qint64 Size = QFileInfo(FileName).size();
        int Cuts = 0;
        // Above 4096 bytes a step takes off between 1 byte and an eighth of the size plus 1, at
        // 8192 for example 1 to 1025. From 4096 down the size is halved. The last pass sets it to
        // 0 and so tests the empty file too.
        while (Size > 0) {
            // Shrink in steps that land anywhere inside a node.
            Size = Size > 4096 ? Size - qint64(Random.bounded(Size / 8 + 1)) - 1 : Size / 2;
            // The readers of the pass before are destroyed by now. This matters for the mapped
            // one: on Unix systems, touching a mapped page that lies wholly past the new end of a
            // file raises SIGBUS.
            QVERIFY(QFile::resize(FileName, Size));
            TGeoIP Mapped;
            TGeoIP Positioned;
            QVERIFY(Mapped.Open(FileName, nullptr, grmMapped));
            QVERIFY(Positioned.Open(FileName, nullptr, grmPositioned));
            for (int L = 0; L < 64; ++L) {
                const quint32 Number = Random.generate();
                TGeoIPCountry A;
                TGeoIPCountry B;
                const int Result = Mapped.GetCountryByNumber(Number, A);
                // The cuts take away the end of the file and with it the trailer. A file without
                // one is read as a country database, so found and no country are the results left.
                QVERIFY(Result == 0 || Result == 1);
                QCOMPARE(int(Positioned.GetCountryByNumber(Number, B)), Result);
                QCOMPARE(A.Code, B.Code);
            }
            ++Cuts;
        }
        qInfo("%d cuts of the real database", Cuts);
    }
};

QTEST_GUILESS_MAIN(TestGeoIP)
#include "tst_GeoIP.moc"
