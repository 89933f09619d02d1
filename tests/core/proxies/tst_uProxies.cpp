#include "core/proxies/uProxies.h"
#include "core/filters/MaxMindDB.h"
#include "fixtures/helper_Proxies.h"
#include "core/filters/uFilters.h"
#include "core/sources/uSources.h"
#include "fixtures/MmdbWriter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QStringList Lines(const QByteArray &Data)
{
    QStringList Result = QString::fromLatin1(Data).split(u"\r\n"_s);
    if (!Result.isEmpty() && Result.back().isEmpty())
        Result.removeLast();
    return Result;
}

QStringList ShownOf(const TProxies &Store)
{
    return Lines(Store.ExportData(emShown));
}

QStringList AllOf(const TProxies &Store)
{
    QStringList Result;
    for (const TProxyData *P : Store.Proxies())
        Result.append(P->Host() + u':' + QString::number(P->Port()));
    return Result;
}

// A filter set of the test's own, for the store to judge by.
class TFiltersScope
{
public:
    explicit TFiltersScope(const QString &FileName) : Set(FileName) {}
    TFilters Set;
};

// The selection the proxies view would report.
class TSelection : public TProxiesView
{
public:
    void ProxiesAdded(qsizetype) override {}
    void ProxiesShownChanged() override {}
    QList<TProxyData *> SelectedProxies() const override { return Selected; }
    QList<TProxyData *> Selected;
};

// The values the store's count signals carried, in order.
struct TEvents
{
    explicit TEvents(TProxies &Store)
        : FoundSpy(&Store, &TProxies::FoundChanged), AllowedSpy(&Store, &TProxies::AllowedChanged)
    {
    }
    QList<qint32> Found() const { return Values(FoundSpy); }
    QList<qint32> Allowed() const { return Values(AllowedSpy); }
    void Clear()
    {
        FoundSpy.clear();
        AllowedSpy.clear();
    }

private:
    static QList<qint32> Values(const QSignalSpy &Spy)
    {
        QList<qint32> Result;
        for (const QList<QVariant> &Arguments : Spy)
            Result << Arguments.at(0).value<qint32>();
        return Result;
    }
    QSignalSpy FoundSpy;
    QSignalSpy AllowedSpy;
};

} // namespace

class TestProxies : public QObject
{
    Q_OBJECT

private slots:
    void batchStoresEachProxyOnce_data();
    void batchStoresEachProxyOnce();
    void octetsKeepTheirLowBits_data();
    void octetsKeepTheirLowBits();
    void proxyFoundAgainAddsNothing();
    void addFoundRecordsOriginAndFillsTheItemsList();
    void isDuplicateComparesAddressesAndDomainsApart();
    void countriesAreLookedUpOnlyForAddresses();
    void countryLookupAnswersAsTheDatabaseReader();
    void networksAreLookedUpForAddressesAndKeptOnce();
    void ipv6ProxiesAreStoredOnceLookedUpAndExportedInBrackets();
    void deniedProxyIsStoredHiddenAndShownAgainWhenFiltersRelax();
    void reapplyWithUnchangedFiltersChangesNothing();
    void exportShownWritesOnlyShownInViewOrder();
    void exportSelectedAndClipboardFollowTheSelection();
    void exportToUnwritablePlaceFailsAndKeepsOldFile();
    void compareAddress_data();
    void compareAddress();
    void compareCountry_data();
    void compareCountry();
    void manyRecordsGrowTheIndex();
};

void TestProxies::batchStoresEachProxyOnce_data()
{
    QTest::addColumn<QStringList>("Batch");
    QTest::addColumn<QStringList>("Stored");

    QTest::newRow("same proxy three times")
        << QStringList{u"1.2.3.4:80"_s, u"1.2.3.4:80"_s, u"1.2.3.4:80"_s}
        << QStringList{u"1.2.3.4:80"_s};
    QTest::newRow("same host, other port") << QStringList{u"1.2.3.4:80"_s, u"1.2.3.4:8080"_s}
                                           << QStringList{u"1.2.3.4:80"_s, u"1.2.3.4:8080"_s};
    QTest::newRow("domains differ in case")
        << QStringList{u"Proxy.Example.org:80"_s, u"proxy.example.org:80"_s}
        << QStringList{u"Proxy.Example.org:80"_s, u"proxy.example.org:80"_s};
    QTest::newRow("address with a leading zero is another text")
        << QStringList{u"1.2.3.4:80"_s, u"01.2.3.4:80"_s}
        << QStringList{u"1.2.3.4:80"_s, u"01.2.3.4:80"_s};
    QTest::newRow("port texts with the same value")
        << QStringList{u"1.2.3.4:080"_s, u"1.2.3.4:80"_s, u"1.2.3.4:00080"_s}
        << QStringList{u"1.2.3.4:80"_s};
    // A port outside 1 to 65535 makes no proxy; it never wraps onto a real one.
    QTest::newRow("port above 65535 is no proxy")
        << QStringList{u"1.2.3.4:70000"_s, u"1.2.3.4:4464"_s, u"a.example.org:99999"_s}
        << QStringList{u"1.2.3.4:4464"_s};
    QTest::newRow("port 0 is no proxy, 65535 is")
        << QStringList{u"1.2.3.4:0"_s, u"1.2.3.4:00000"_s, u"1.2.3.4:65535"_s, u"1.2.3.4:65536"_s,
                       u"5.6.7.8:00001"_s}
        << QStringList{u"1.2.3.4:65535"_s, u"5.6.7.8:1"_s};
    QTest::newRow("duplicates interleaved")
        << QStringList{u"a.example.org:1"_s, u"5.6.7.8:1"_s, u"a.example.org:1"_s, u"5.6.7.8:2"_s,
                       u"5.6.7.8:1"_s}
        << QStringList{u"a.example.org:1"_s, u"5.6.7.8:1"_s, u"5.6.7.8:2"_s};
    // Long names are kept apart from the short ones' text blocks.
    const QString Long = QString(20000, u'a') + u".example.org"_s;
    QTest::newRow("very long domain")
        << QStringList{Long + u":80"_s, u"1.1.1.1:80"_s, Long + u":80"_s, Long + u":81"_s}
        << QStringList{Long + u":80"_s, u"1.1.1.1:80"_s, Long + u":81"_s};
    QTest::newRow("empty batch") << QStringList{} << QStringList{};
}

void TestProxies::batchStoresEachProxyOnce()
{
    QFETCH(QStringList, Batch);
    QFETCH(QStringList, Stored);
    TProxies Store;
    TEvents Events(Store);
    TProxyRecList List = Records(Batch);
    qint32 Found = -1, Allowed = -1;
    Store.AddFound(List, nullptr, Found, Allowed);
    QVERIFY(List.isEmpty());
    QCOMPARE(AllOf(Store), Stored);
    QCOMPARE(Found, Stored.size());
    QCOMPARE(Allowed, Stored.size());
    QCOMPARE(Store.FoundCount, Stored.size());
    QCOMPARE(Store.AllowedCount, Stored.size());
    // Signals only for a real change.
    const QList<qint32> Expected =
        Stored.isEmpty() ? QList<qint32>{} : QList<qint32>{qint32(Stored.size())};
    QCOMPARE(Events.Found(), Expected);
    QCOMPARE(Events.Allowed(), Expected);
}

void TestProxies::octetsKeepTheirLowBits_data()
{
    QTest::addColumn<QString>("IP");
    QTest::addColumn<QList<int>>("Octets");
    QTest::newRow("plain") << u"1.2.3.4"_s << QList<int>{1, 2, 3, 4};
    QTest::newRow("300 gives 44") << u"300.256.999.255"_s << QList<int>{44, 0, 231, 255};
    QTest::newRow("leading zeros") << u"010.002.0.00"_s << QList<int>{10, 2, 0, 0};
}

void TestProxies::octetsKeepTheirLowBits()
{
    QFETCH(QString, IP);
    QFETCH(QList<int>, Octets);
    TProxies Store;
    TProxyRecList List = Records({IP + u":80"_s, u"a.example.org:80"_s});
    qint32 Found, Allowed;
    Store.AddFound(List, nullptr, Found, Allowed);
    const TProxyData *P = Store.Proxies().at(0);
    QCOMPARE((QList<int>{P->Octet(0), P->Octet(1), P->Octet(2), P->Octet(3)}), Octets);
    QCOMPARE(P->IP(), IP);
    QVERIFY(P->Domain().isEmpty());
    const TProxyData *D = Store.Proxies().at(1);
    QCOMPARE(D->Address(), 0u);
    QVERIFY(D->IP().isEmpty());
    QCOMPARE(D->Domain(), u"a.example.org"_s);

    const TProxyData Alone(IP, QString(), 80, QString(), QString(), nullptr);
    QCOMPARE((QList<int>{Alone.Octet(0), Alone.Octet(1), Alone.Octet(2), Alone.Octet(3)}), Octets);
}

void TestProxies::proxyFoundAgainAddsNothing()
{
    TSources Sources;
    TSourceContent *A = Sources.Root()->AddUrl(u"a"_s, u"a.example.org/list"_s, true);
    TSourceContent *B = Sources.Root()->AddUrl(u"b"_s, u"b.example.org/list"_s, true);
    TProxies Store;
    TEvents Events(Store);
    qint32 Found, Allowed;
    TProxyRecList First = Records({u"1.2.3.4:80"_s, u"c.example.org:3128"_s});
    Store.AddFound(First, A, Found, Allowed);
    QCOMPARE(Found, 2);

    // Another source, then a later scan of the same one: nothing new.
    TProxyRecList Again = Records({u"c.example.org:3128"_s, u"1.2.3.4:80"_s});
    Store.AddFound(Again, B, Found, Allowed);
    QCOMPARE(Found, 0);
    QCOMPARE(Allowed, 0);
    QVERIFY(B->Proxies().isEmpty());
    TProxyRecList Later = Records({u"1.2.3.4:80"_s, u"1.2.3.4:81"_s});
    Store.AddFound(Later, A, Found, Allowed);
    QCOMPARE(Found, 1);
    QCOMPARE(A->Proxies().size(), 3);
    QCOMPARE(Store.FoundCount, 3);
    QCOMPARE(Events.Found(), (QList<qint32>{2, 3}));
    QCOMPARE(Events.Allowed(), (QList<qint32>{2, 3}));
}

void TestProxies::addFoundRecordsOriginAndFillsTheItemsList()
{
    TSources Sources;
    TSourceSection *Lists = Sources.Root()->AddSection(u"Lists"_s);
    TSourceContent *Daily = Lists->AddUrl(u"daily"_s, u"example.org/daily"_s, true);
    TSourceContent *Top = Sources.Root()->AddFile(u"top"_s, u"/tmp/top.txt"_s, true);
    TProxies Store;
    qint32 Found, Allowed;
    TProxyRecList L1 = Records({u"1.2.3.4:80"_s, u"x.example.org:8080"_s});
    Store.AddFound(L1, Daily, Found, Allowed);
    TProxyRecList L2 = Records({u"5.6.7.8:80"_s});
    Store.AddFound(L2, Top, Found, Allowed);
    QCOMPARE(Store.Proxies().at(0)->From(), u"/Lists/daily"_s);
    QCOMPARE(Store.Proxies().at(1)->From(), u"/Lists/daily"_s);
    QCOMPARE(Store.Proxies().at(2)->From(), u"/top"_s);
    QCOMPARE(Daily->Proxies(), (QList<TProxyData *>{Store.Proxies().at(0), Store.Proxies().at(1)}));
    QCOMPARE(Top->Proxies(), QList<TProxyData *>{Store.Proxies().at(2)});
    QCOMPARE(Store.Proxies().at(0)->Content(), Daily);
    // The store leaves the item's numbers to the scan controller.
    QCOMPARE(Daily->ProxiesFound(), 0);

    // Batches of one source share one text however they interleave with
    // others', until the source's path changes.
    TProxyRecList L3 = Records({u"9.9.9.9:80"_s});
    Store.AddFound(L3, Daily, Found, Allowed);
    QCOMPARE(Store.Proxies().at(3)->From().constData(), Store.Proxies().at(0)->From().constData());
    Daily->SetCaption(u"weekly"_s);
    TProxyRecList L4 = Records({u"9.9.9.8:80"_s});
    Store.AddFound(L4, Daily, Found, Allowed);
    QCOMPARE(Store.Proxies().at(4)->From(), u"/Lists/weekly"_s);
    QCOMPARE(Store.Proxies().at(0)->From(), u"/Lists/daily"_s);
}

void TestProxies::isDuplicateComparesAddressesAndDomainsApart()
{
    TProxies Store;
    qint32 Found, Allowed;
    TProxyRecList L = Records({u"1.2.3.4:80"_s, u"proxy.example.org:3128"_s});
    Store.AddFound(L, nullptr, Found, Allowed);
    QVERIFY(Store.IsDuplicate(u"1.2.3.4"_s, QString(), 80));
    QVERIFY(!Store.IsDuplicate(u"1.2.3.4"_s, QString(), 81));
    QVERIFY(Store.IsDuplicate(QString(), u"proxy.example.org"_s, 3128));
    QVERIFY(!Store.IsDuplicate(QString(), u"Proxy.example.org"_s, 3128));
    // Either text may match; empty texts match nothing.
    QVERIFY(Store.IsDuplicate(u"9.9.9.9"_s, u"proxy.example.org"_s, 3128));
    QVERIFY(!Store.IsDuplicate(QString(), QString(), 80));
    // An address text is never compared with a stored domain.
    QVERIFY(!Store.IsDuplicate(QString(), u"1.2.3.4"_s, 80));
}

void TestProxies::countriesAreLookedUpOnlyForAddresses()
{
    TProxies Store;
    qint32 Found, Allowed;
    TProxyRecList Off = Records({u"8.8.8.8:80"_s, u"a.example.org:80"_s});
    Store.AddFound(Off, nullptr, Found, Allowed);
    for (const TProxyData *P : Store.Proxies())
        QVERIFY(P->Country().isEmpty());

    QString Error;
    Store.GeoIP = TGeoIP::Create(u"/usr/share/GeoIP/GeoIP.dat"_s, &Error);
    if (!Store.GeoIP)
        QSKIP(qPrintable(Error));
    TProxyRecList On = Records({u"8.8.8.8:81"_s, u"b.example.org:80"_s, u"10.0.0.1:80"_s,
                                u"300.1.1.1:80"_s, u"8.8.4.4:80"_s});
    Store.AddFound(On, nullptr, Found, Allowed);
    const auto &P = Store.Proxies();
    QCOMPARE(P.at(2)->Country(), u"US"_s);
    QCOMPARE(P.at(3)->Country(), QString()); // a domain
    QCOMPARE(P.at(4)->Country(), u"--"_s);   // private address
    QCOMPARE(P.at(5)->Country(), u"--"_s);   // not an address to the lookup
    QCOMPARE(P.at(6)->Country(), u"US"_s);   // whatever came before it
}

void TestProxies::networksAreLookedUpForAddressesAndKeptOnce()
{
    QTemporaryDir Dir;
    TMmdbWriter Writer;
    Writer.DatabaseType = "GeoLite2-ASN";
    Writer.Insert(u"8.8.8.0/24"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)},
                                                    {"autonomous_system_organization", TMmdbWriter::Text("Google LLC")}}));
    Writer.Insert(u"1.1.1.0/24"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(13335)}}));
    const QString FileName = Dir.filePath(u"asn.mmdb"_s);
    QVERIFY(WriteTestFile(FileName, Writer.Build()));
    TProxies Store;
    QString Error;
    Store.Networks = TAsnDatabase::Create(FileName, &Error);
    QVERIFY2(Store.Networks, qPrintable(Error));
    qint32 Found, Allowed;
    TProxyRecList List = Records({u"8.8.8.8:80"_s, u"8.8.8.9:3128"_s, u"a.example.org:80"_s,
                                  u"9.9.9.9:80"_s, u"1.1.1.1:80"_s});
    Store.AddFound(List, nullptr, Found, Allowed);
    const auto &P = Store.Proxies();
    QCOMPARE(P.size(), size_t(5));
    const auto Shown = [](const TProxyData *Proxy) -> QString { return Proxy->Asn() + u'|' + Proxy->Organisation(); };
    QCOMPARE(Shown(P[0]), u"AS15169|Google LLC"_s);
    QCOMPARE(P[1]->NetworkId(), P[0]->NetworkId()); // one entry for the network
    QCOMPARE(Shown(P[2]), u"|"_s);                 // a domain: no lookup
    QCOMPARE(Shown(P[3]), u"--|"_s);               // no network known
    QCOMPARE(Shown(P[4]), u"AS13335|"_s);
    // The exit's network goes with the verdict.
    TCheckVerdict Verdict;
    Verdict.Exit = 0x08080808;
    TAsnInfo Info;
    QCOMPARE(Store.Networks->LookupNumber(Verdict.Exit, Info), grFound);
    Store.SetVerdict(P[2], Verdict, 0, TProxyData::NetworkIdOf(Info));
    QCOMPARE(TProxyData::NetworkAsn(Store.ExitNetworkId(P[2])), u"AS15169"_s);
    QCOMPARE(Store.ExitNetworkId(P[0]), quint16(0));
}

void TestProxies::ipv6ProxiesAreStoredOnceLookedUpAndExportedInBrackets()
{
    QTemporaryDir Dir;
    TMmdbWriter Country;
    Country.Insert(u"2001:db8::/32"_s, TMmdbWriter::CountryRecord("JP"));
    Country.Insert(u"8.0.0.0/8"_s, TMmdbWriter::CountryRecord("US"));
    TMmdbWriter Asn;
    Asn.DatabaseType = "GeoLite2-ASN";
    Asn.Insert(u"2001:db8::/32"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(64496)},
                                                    {"autonomous_system_organization", TMmdbWriter::Text("Doc Net")}}));
    QVERIFY(WriteTestFile(Dir.filePath(u"c.mmdb"_s), Country.Build()));
    QVERIFY(WriteTestFile(Dir.filePath(u"a.mmdb"_s), Asn.Build()));
    TProxies Store;
    QString Error;
    Store.GeoIP = TMaxMindDB::Create(Dir.filePath(u"c.mmdb"_s), &Error);
    Store.Networks = TAsnDatabase::Create(Dir.filePath(u"a.mmdb"_s), &Error);
    QVERIFY2(Store.GeoIP && Store.Networks, qPrintable(Error));
    TProxyRecList List;
    TProxyParser Parser(List);
    // One address in two forms, a mapped IPv4 one, an IPv4 one beside it.
    Parser.Parse(QByteArray("[2001:DB8::1]:8080 [2001:db8:0::1]:8080 [::ffff:8.8.8.8]:80 8.8.8.8:80 "
                            "[2001:db8::2]:3128"));
    qint32 Found, Allowed;
    Store.AddFound(List, nullptr, Found, Allowed);
    QCOMPARE(Found, 3);
    const auto &P = Store.Proxies();
    QCOMPARE(P[0]->Host(), u"8.8.8.8"_s); // the first expression's records first
    QCOMPARE(P[1]->Host(), u"[2001:db8::1]"_s);
    QVERIFY(P[1]->HasIP());
    QCOMPARE(P[1]->Address(), 0u);
    QCOMPARE(P[1]->Country(), u"JP"_s);
    QCOMPARE(P[1]->Asn() + u' ' + P[1]->Organisation(), u"AS64496 Doc Net"_s);
    QCOMPARE(P[0]->Country(), u"US"_s);
    QCOMPARE(Store.ExportData(emShown), QByteArray("8.8.8.8:80\r\n[2001:db8::1]:8080\r\n[2001:db8::2]:3128\r\n"));
    QVERIFY(Store.FindProxy(QLatin1StringView("[2001:db8::2]"), 3128));
}

void TestProxies::countryLookupAnswersAsTheDatabaseReader()
{
    TProxies Store;
    QString Error;
    Store.GeoIP = TGeoIP::Create(u"/usr/share/GeoIP/GeoIP.dat"_s, &Error);
    if (!Store.GeoIP)
        QSKIP(qPrintable(Error));
    QStringList Entries{u"0.0.0.0:1"_s,        u"255.255.255.255:1"_s, u"01.2.3.4:1"_s,
                        u"010.10.10.10:1"_s,   u"08.8.8.8:1"_s,        u"1.2.3.999:1"_s,
                        u"001.002.003.004:1"_s};
    QRandomGenerator Random(5);
    for (int I = 0; I < 3000; ++I)
        Entries.append(u"%1.%2.%3.%4:1"_s.arg(Random.bounded(256))
                           .arg(Random.bounded(256))
                           .arg(Random.bounded(256))
                           .arg(Random.bounded(256)));
    TProxyRecList List = Records(Entries);
    qint32 Found, Allowed;
    Store.AddFound(List, nullptr, Found, Allowed);
    TGeoIPCountry Country;
    for (const TProxyData *P : Store.Proxies()) {
        const TGeoIPResult R = Store.GeoIP->GetCountryCode(P->IP(), Country);
        QCOMPARE(P->Country(), R == grFound ? Country.Code : u"--"_s);
    }
}

void TestProxies::deniedProxyIsStoredHiddenAndShownAgainWhenFiltersRelax()
{
    QTemporaryDir Dir;
    TFiltersScope Scope(Dir.filePath(u"filters.xml"_s));
    Scope.Set.Ports.Assign(faDeny, {u"80"_s});
    TSources Sources;
    TSourceSection *Lists = Sources.Root()->AddSection(u"Lists"_s);
    TSourceContent *Item = Lists->AddUrl(u"daily"_s, u"example.org/daily"_s, true);
    TProxies Store;
    Store.Filters = &Scope.Set;
    TEvents Events(Store);
    TProxyRecList L =
        Records({u"1.1.1.1:3128"_s, u"2.2.2.2:80"_s, u"a.example.org:80"_s, u"3.3.3.3:8080"_s});
    qint32 Found, Allowed;
    Store.AddFound(L, Item, Found, Allowed);
    QCOMPARE(Found, 4);
    QCOMPARE(Allowed, 2);
    QCOMPARE(Store.FoundCount, 4);
    QCOMPARE(Store.AllowedCount, 2);
    QCOMPARE(ShownOf(Store), (QStringList{u"1.1.1.1:3128"_s, u"3.3.3.3:8080"_s}));
    // What the scan controller adds.
    Item->AddProxiesFound(Found);
    Item->AddProxiesAllowed(Allowed);

    // Relaxed: the denied ones come back, item and sections follow.
    Scope.Set.Ports.Assign(faDeny, {u"8080"_s});
    Events.Clear();
    Store.ReapplyFilters();
    QCOMPARE(ShownOf(Store),
             (QStringList{u"1.1.1.1:3128"_s, u"2.2.2.2:80"_s, u"a.example.org:80"_s}));
    QCOMPARE(Store.AllowedCount, 3);
    QCOMPARE(Store.FoundCount, 4);
    QCOMPARE(Events.Allowed(), QList<qint32>{3});
    QVERIFY(Events.Found().isEmpty());
    QCOMPARE(Item->ProxiesAllowed(), 3);
    QCOMPARE(Lists->ProxiesAllowed(), 3);
    QCOMPARE(Sources.Root()->ProxiesAllowed(), 3);
    QCOMPARE(Item->ProxiesFound(), 4);

    // A deleted item still gets its share.
    Sources.DeleteNode(Item);
    Store.Filters = nullptr;
    Store.ReapplyFilters();
    QCOMPARE(Store.AllowedCount, 4);
    QCOMPARE(Item->ProxiesAllowed(), 4);
    Store.Filters = &Scope.Set;
}

void TestProxies::reapplyWithUnchangedFiltersChangesNothing()
{
    QTemporaryDir Dir;
    TFiltersScope Scope(Dir.filePath(u"filters.xml"_s));
    Scope.Set.Domains.Assign(faDeny, {u"*.example.org"_s});
    TProxies Store;
    Store.Filters = &Scope.Set;
    TProxyRecList L = Records({u"1.1.1.1:80"_s, u"a.example.org:80"_s});
    qint32 Found, Allowed;
    Store.AddFound(L, nullptr, Found, Allowed);
    QCOMPARE(Allowed, 1);

    struct TCounting : TSelection
    {
        int Changes = 0;
        void ProxiesShownChanged() override { ++Changes; }
    } View;
    Store.SetView(&View);
    TEvents Events(Store);
    Store.ReapplyFilters();
    QVERIFY(Events.Found().isEmpty());
    QVERIFY(Events.Allowed().isEmpty());
    QCOMPARE(View.Changes, 0);
    QCOMPARE(ShownOf(Store), QStringList{u"1.1.1.1:80"_s});
}

void TestProxies::exportShownWritesOnlyShownInViewOrder()
{
    QTemporaryDir Dir;
    TFiltersScope Scope(Dir.filePath(u"filters.xml"_s));
    Scope.Set.Ports.Assign(faDeny, {u"1"_s});
    TProxies Store;
    Store.Filters = &Scope.Set;
    TProxyRecList L = Records({u"9.9.9.9:1"_s, u"1.2.3.4:8080"_s, u"8.8.8.8:1"_s,
                               u"proxy.example.org:3128"_s, u"7.7.7.7:1"_s});
    qint32 Found, Allowed;
    Store.AddFound(L, nullptr, Found, Allowed);
    const QString File = Dir.filePath(u"shown.txt"_s);
    QFile Old(File);
    QVERIFY(Old.open(QIODevice::WriteOnly));
    Old.write("old content that is longer than the new one\r\n\r\n\r\n");
    Old.close();
    QString Error;
    QVERIFY(Store.ExportList(File, emShown, &Error));
    QFile Written(File);
    QVERIFY(Written.open(QIODevice::ReadOnly));
    QCOMPARE(Written.readAll(), QByteArray("1.2.3.4:8080\r\nproxy.example.org:3128\r\n"));

    // No lines, an empty file.
    Scope.Set.Ports.Assign(faAllow, {u"2"_s});
    Store.ReapplyFilters();
    QVERIFY(Store.ExportList(File, emShown, &Error));
    QCOMPARE(QFileInfo(File).size(), 0);
}

void TestProxies::exportSelectedAndClipboardFollowTheSelection()
{
    TProxies Store;
    TProxyRecList L = Records({u"1.1.1.1:1"_s, u"2.2.2.2:2"_s, u"3.3.3.3:3"_s});
    qint32 Found, Allowed;
    Store.AddFound(L, nullptr, Found, Allowed);
    QTemporaryDir Dir;
    const QString File = Dir.filePath(u"selected.txt"_s);
    QString Error;
    QString Clipboard = u"unchanged"_s;

    // No view, no selection.
    QVERIFY(Store.ExportList(QString(), emClipboard, &Error, &Clipboard));
    QCOMPARE(Clipboard, QString());
    QVERIFY(Store.ExportList(File, emSelected, &Error));
    QCOMPARE(QFileInfo(File).size(), 0);

    TSelection View;
    Store.SetView(&View);
    View.Selected = {Store.Proxies().at(0), Store.Proxies().at(2)};
    QVERIFY(Store.ExportList(u"/ignored/for/clipboard"_s, emClipboard, &Error, &Clipboard));
    QCOMPARE(Clipboard, u"1.1.1.1:1\r\n3.3.3.3:3\r\n"_s);
    QVERIFY(Store.ExportList(File, emSelected, &Error));
    QFile Written(File);
    QVERIFY(Written.open(QIODevice::ReadOnly));
    QCOMPARE(Written.readAll(), QByteArray("1.1.1.1:1\r\n3.3.3.3:3\r\n"));
    Store.SetView(nullptr);
}

void TestProxies::exportToUnwritablePlaceFailsAndKeepsOldFile()
{
    TProxies Store;
    TProxyRecList L = Records({u"1.1.1.1:1"_s});
    qint32 Found, Allowed;
    Store.AddFound(L, nullptr, Found, Allowed);
    QTemporaryDir Dir;
    QString Error;
    QVERIFY(!Store.ExportList(Dir.filePath(u"missing/dir/list.txt"_s), emShown, &Error));
    QVERIFY(!Error.isEmpty());
    QVERIFY(!Store.ExportList(Dir.path(), emShown, &Error)); // a directory
    QVERIFY(QFileInfo(Dir.path()).isDir());

    // A read-only folder keeps the file that was there.
    const QString Sub = Dir.filePath(u"ro"_s);
    QVERIFY(QDir().mkdir(Sub));
    const QString File = Sub + u"/list.txt"_s;
    QFile Old(File);
    QVERIFY(Old.open(QIODevice::WriteOnly));
    Old.write("kept\r\n");
    Old.close();
    QFile::setPermissions(Sub, QFile::ReadOwner | QFile::ExeOwner);
    if (QFileInfo(Sub).isWritable()) {
        QFile::setPermissions(Sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("running with rights that ignore folder permissions");
    }
    Error.clear();
    const bool Saved = Store.ExportList(File, emShown, &Error);
    QFile::setPermissions(Sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!Saved);
    QVERIFY(!Error.isEmpty());
    QVERIFY(Old.open(QIODevice::ReadOnly));
    QCOMPARE(Old.readAll(), QByteArray("kept\r\n"));
    QCOMPARE(Store.FoundCount, 1);
}

void TestProxies::compareAddress_data()
{
    QTest::addColumn<QString>("A");
    QTest::addColumn<QString>("B");
    QTest::addColumn<int>("Expected");
    QTest::newRow("numeric by octet") << u"9.255.0.1"_s << u"10.0.0.2"_s << -1;
    QTest::newRow("last octet") << u"10.0.0.10"_s << u"10.0.0.9"_s << 1;
    QTest::newRow("same value, other text") << u"1.2.3.4"_s << u"01.2.3.4"_s << 0;
    QTest::newRow("address before domain") << u"255.255.255.255"_s << u"a.example.org"_s << -1;
    QTest::newRow("domain after address") << u"a.example.org"_s << u"0.0.0.0"_s << 1;
    QTest::newRow("domains ignore case") << u"a.example.org"_s << u"B.example.org"_s << -1;
    QTest::newRow("domains equal but for case") << u"A.example.org"_s << u"a.example.org"_s << 0;
}

void TestProxies::compareAddress()
{
    QFETCH(QString, A);
    QFETCH(QString, B);
    QFETCH(int, Expected);
    const auto Make = [](const QString &Host) {
        const bool IsIP = Host.back().isDigit();
        return std::make_unique<TProxyData>(IsIP ? Host : QString(), IsIP ? QString() : Host, 80,
                                            QString(), QString(), nullptr);
    };
    const auto PA = Make(A);
    const auto PB = Make(B);
    QCOMPARE(TProxies::CompareAddress(PA.get(), PB.get()), Expected);
    QCOMPARE(TProxies::CompareAddress(PB.get(), PA.get()), -Expected);
}

void TestProxies::compareCountry_data()
{
    QTest::addColumn<QString>("A");
    QTest::addColumn<QString>("B");
    QTest::addColumn<int>("Expected");
    QTest::newRow("codes") << u"DE"_s << u"US"_s << -1;
    QTest::newRow("case of A to Z ignored") << u"us"_s << u"US"_s << 0;
    QTest::newRow("failed lookup before codes") << u"--"_s << u"AD"_s << -1;
    QTest::newRow("empty after a code") << QString() << u"ZW"_s << 1;
    QTest::newRow("empty after failed") << QString() << u"--"_s << 1;
    QTest::newRow("both empty") << QString() << QString() << 0;
    // Folding to capitals: '_' sits between 'Z' and 'a'.
    QTest::newRow("plain order beyond letters") << u"a"_s << u"_"_s << -1;
}

void TestProxies::compareCountry()
{
    QFETCH(QString, A);
    QFETCH(QString, B);
    QFETCH(int, Expected);
    const TProxyData PA(u"1.1.1.1"_s, QString(), 1, A, QString(), nullptr);
    const TProxyData PB(u"1.1.1.2"_s, QString(), 1, B, QString(), nullptr);
    QCOMPARE(PA.Country(), A);
    QCOMPARE(TProxies::CompareCountry(&PA, &PB), Expected);
    QCOMPARE(TProxies::CompareCountry(&PB, &PA), -Expected);
}

void TestProxies::manyRecordsGrowTheIndex()
{
    // Enough proxies to fill several blocks and grow the index a few times,
    // half of them found twice.
    TProxies Store;
    QStringList Entries;
    for (int I = 0; I < 20000; ++I)
        Entries.append(u"10.%1.%2.1:%3"_s.arg(I >> 8).arg(I & 255).arg(I % 7 + 1));
    for (int I = 0; I < 20000; I += 2)
        Entries.append(u"10.%1.%2.1:%3"_s.arg(I >> 8).arg(I & 255).arg(I % 7 + 1));
    TProxyRecList L = Records(Entries);
    qint32 Found, Allowed;
    Store.AddFound(L, nullptr, Found, Allowed);
    QCOMPARE(Found, 20000);
    QCOMPARE(Store.Count(), 20000);
    QVERIFY(Store.IsDuplicate(u"10.78.31.1"_s, QString(), quint16(19999 % 7 + 1)));
    QVERIFY(!Store.IsDuplicate(u"10.78.31.1"_s, QString(), quint16(19999 % 7 + 2)));
}

QTEST_GUILESS_MAIN(TestProxies)
#include "tst_uProxies.moc"
