#include "core/proxies/uProxiesModel.h"
#include "core/filters/uFilters.h"
#include "fixtures/helper_Proxies.h"
#include "core/sources/uSources.h"
#include "core/uActions.h"
#include "fixtures/MmdbWriter.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A store with its model under the model tester, sources to find from, and
// a filter set of its own.
struct TFixture
{
    // The tester walks every row at each change: a test of thousands of
    // changes to a long list goes without it.
    explicit TFixture(bool Tested = true) : Filter(Dir.filePath(u"filters.xml"_s)), Model(&Store)
    {
        // The tester is attached while the model is still empty, so it follows the changes from
        // the first row on. QtTest mode turns a broken model rule into a failure of the running
        // test.
        if (Tested)
            Tester.emplace(&Model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The store gets only a pointer to the filter set, so a test can change Filter later and
        // have the store apply it with ReapplyFilters.
        Store.Filters = &Filter;
        // The captions build the texts of the From column: Daily inside this section reads
        // "/Lists/daily", while Weekly, directly under the root, reads "/Weekly".
        Lists = Sources.Root()->AddSection(u"Lists"_s);
        Daily = Lists->AddUrl(u"daily"_s, u"example.org/daily"_s, true);
        Weekly = Sources.Root()->AddUrl(u"Weekly"_s, u"example.org/weekly"_s, true);
    }

    // Sends the entries to the store as one batch, credited to Daily unless another source is
    // given. One call is one batch, which matters to the tests that count insertions.
    void Add(const QStringList &Entries, TSourceContent *Content = nullptr)
    {
        TProxyRecList L = Records(Entries);
        // AddFound fills these two counts; the tests ignore them and look at the rows and the
        // store instead.
        qint32 Found, Allowed;
        Store.AddFound(L, Content ? Content : Daily, Found, Allowed);
    }
    // The column's texts, row by row.
    QStringList Column(int C = TProxiesModel::colHost) const
    {
        QStringList Result;
        for (int R = 0; R < Model.rowCount(); ++R)
            Result.append(Model.index(R, C).data().toString());
        return Result;
    }
    // Returns the exported lines in the order the store writes them. The clipboard mode hands its
    // text back through a pointer, the other modes go through a file in the temporary folder. A
    // failed export returns its error as the only line, so the comparison in the test fails and
    // shows the reason.
    QStringList Saved(TExportMode Mode = emShown)
    {
        QString Error, Text;
        if (Mode == emClipboard) {
            Store.ExportList(QString(), emClipboard, &Error, &Text);
        } else {
            const QString File = Dir.filePath(u"saved.txt"_s);
            if (!Store.ExportList(File, Mode, &Error))
                return {Error};
            QFile F(File);
            if (!F.open(QIODevice::ReadOnly))
                return {};
            Text = QString::fromLatin1(F.readAll());
        }
        // Lines end with CR LF, so the split leaves an empty piece after the last one: two lines
        // give three pieces, and the last is dropped. An empty export splits into one empty piece
        // and so becomes an empty list, which also keeps removeLast valid.
        QStringList Result = Text.split(u"\r\n"_s);
        Result.removeLast();
        return Result;
    }
    // Adds a whole row to the selection without clearing what is selected already, so repeated
    // calls build up a set. The current row is not touched; tests that need one set it themselves.
    void Select(int Row)
    {
        Model.SelectionModel()->select(Model.index(Row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The order of these members matters. Filter takes its file name from Dir and Model takes the
    // address of Store, so each has to be built after the other. Destruction runs backwards: the
    // tester goes before the model it watches, the model before its store, and the store before
    // the sources and filters its proxies were made with.
    QTemporaryDir Dir;
    TFilters Filter;
    TSources Sources;
    TSourceSection *Lists;
    TSourceContent *Daily;
    TSourceContent *Weekly;
    TProxies Store;
    TProxiesModel Model;
    std::optional<QAbstractItemModelTester> Tester;
};

} // namespace

class TestProxiesModel : public QObject
{
    Q_OBJECT

private slots:
    void cellsShowHostPortCountryAndOrigin();
    void deniedProxiesHaveNoRow();
    void rowsComeAndGoWhenFiltersAreApplied();
    void manyScatteredChangesResetAndKeepSelection();
    void sortByColumn_data();
    void sortByColumn();
    void sortingReordersTheStoreForExports();
    void headerClickFlipsDirection();
    void addedBatchTakesItsSortedPlace();
    void batchWithManyPlacesMovesByOneLayoutChange_data();
    void batchWithManyPlacesMovesByOneLayoutChange();
    void deferredBatchesWaitForTheEventLoop();
    void deferredStepsLeaveTheRestWaiting();
    void batchWithManyPlacesInALongListGoesInByRuns();
    void batchesMergeAsOneStableSort_data();
    void batchesMergeAsOneStableSort();
    void selectionExportsInViewOrder();
    void selectionFollowsRowsThroughSorting();
    void verdictCellsShowTheLastCheck();
    void verdictColumnsSortNeverCheckedLast_data();
    void verdictColumnsSortNeverCheckedLast();
    void viewFilterNarrowsTheRows_data();
    void viewFilterNarrowsTheRows();
    void viewFilterKeepsSelectionAndAddedRows();
    void verdictBatchesRefreshCellsAndSettleAfterTheRun();
    void newFilterShowsTheProxiesNamedNew();
    void networkColumnsShowSortAndMatchTheSearch();
};

namespace {

// A verdict that works over Types, or fails with Failure when Types is 0.
TCheckVerdict Verdict(TCheckTypes Types, quint32 LatencyMs = 0, TAnonymity Anonymity = anUnknown,
                      quint32 Exit = 0, TCheckFailure Failure = cfNone)
{
    TCheckVerdict V;
    V.Types = Types;
    V.LatencyMs = LatencyMs;
    V.Anonymity = Anonymity;
    V.Exit = Exit;
    // A proxy that works over at least one protocol has no failure as a whole, so the Failure
    // argument counts only when Types is 0.
    V.Failure = Types ? cfNone : Failure;
    // Fills in the parts for the separate protocols so that they agree with the total.
    // Verdict(ctHttp, 900) gives HTTP no failure and 900 ms and marks the other protocols in the
    // list as refused; Verdict(0, 0, anUnknown, 0, cfTimedOut) marks them all as timed out.
    for (const TCheckType T : CheckTypeOrder) {
        TProtocolVerdict &P = V.Of(T);
        P.Tried = true;
        P.Failure = (Types & T) ? cfNone : (Types ? cfRefused : Failure);
        if (Types & T) {
            P.LatencyMs = LatencyMs;
            P.Anonymity = Anonymity;
            P.Exit = Exit;
        }
    }
    return V;
}

// Six proxies: a..e checked, f never; the verdicts in a mixed order.
void AddChecked(TFixture &F)
{
    F.Add({u"10.0.0.1:80"_s, u"10.0.0.2:8080"_s, u"10.0.0.3:3128"_s, u"10.0.0.4:1080"_s,
           u"10.0.0.5:81"_s, u"10.0.0.6:82"_s});
    // These indexes are store order, which still equals the order of adding because nothing has
    // been sorted yet: P[0] is 10.0.0.1. The verdicts go straight into the store with no
    // VerdictsChanged call, so callers sort, filter or read cells afterwards.
    const auto &P = F.Store.Proxies();
    // The exit address is a number with its first part in the highest byte: 0x0A000009 is
    // 10.0.0.9.
    F.Store.SetVerdict(P[0], Verdict(ctHttp, 900, anTransparent, 0x0A000009));
    F.Store.SetVerdict(P[1], Verdict(0, 0, anUnknown, 0, cfTimedOut));
    F.Store.SetVerdict(P[2], Verdict(ctHttp | ctHttps, 80, anElite, 0x0B000001));
    F.Store.SetVerdict(P[3], Verdict(ctSocks5, 1000, anAnonymous, 0x02000001));
    F.Store.SetVerdict(P[4], Verdict(0, 0, anUnknown, 0, cfRefused));
}

QStringList Hosts(const TProxiesModel &Model)
{
    QStringList Result;
    for (int R = 0; R < Model.rowCount(); ++R)
        Result << Model.index(R, 0).data().toString().section(u'.', 3);
    return Result;
}

} // namespace

void TestProxiesModel::networkColumnsShowSortAndMatchTheSearch()
{
    TFixture F;
    QVERIFY(!F.Model.AnyNetwork());
    TMmdbWriter Writer;
    Writer.DatabaseType = "GeoLite2-ASN";
    const auto Record = [](quint32 Number, const QByteArray &Name) {
        return TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(Number)},
                                 {"autonomous_system_organization", TMmdbWriter::Text(Name)}});
    };
    // Numbers and names in different orders: 9 Zeta, 100 Alpha, 20 beta.
    Writer.Insert(u"10.0.1.0/24"_s, Record(9, "Zeta Net"));
    Writer.Insert(u"10.0.2.0/24"_s, Record(100, "Alpha Cloud"));
    Writer.Insert(u"10.0.3.0/24"_s, Record(20, "beta hosting"));
    const QString FileName = F.Dir.filePath(u"asn.mmdb"_s);
    QVERIFY(WriteTestFile(FileName, Writer.Build()));
    QString Error;
    F.Store.Networks = TAsnDatabase::Create(FileName, &Error);
    QVERIFY2(F.Store.Networks, qPrintable(Error));
    // Hosts 1 to 4: three networks and one unknown; 5 a domain, no lookup.
    F.Add({u"10.0.1.1:80"_s, u"10.0.2.2:80"_s, u"10.0.3.3:80"_s, u"10.0.4.4:80"_s, u"a5.example.org:80"_s});
    QVERIFY(F.Model.AnyNetwork());
    QCOMPARE(F.Column(TProxiesModel::colAsn), (QStringList{u"AS9"_s, u"AS100"_s, u"AS20"_s, u"--"_s, QString()}));
    QCOMPARE(F.Column(TProxiesModel::colNetwork),
             (QStringList{u"Zeta Net"_s, u"Alpha Cloud"_s, u"beta hosting"_s, QString(), QString()}));
    QCOMPARE(F.Model.headerData(TProxiesModel::colNetwork, Qt::Horizontal).toString(), u"Network"_s);
    const auto Last = [&] {
        QStringList Result;
        for (const QString &Host : F.Column())
            Result << (Host.endsWith(u".org"_s) ? u"5"_s : Host.right(1));
        return Result;
    };
    // By number, then the failed lookup, then none; names by the locale,
    // ignoring case, empty ones last.
    F.Model.sort(TProxiesModel::colAsn, Qt::AscendingOrder);
    QCOMPARE(Last(), (QStringList{u"1"_s, u"3"_s, u"2"_s, u"4"_s, u"5"_s}));
    F.Model.sort(TProxiesModel::colNetwork, Qt::AscendingOrder);
    QCOMPARE(Last().mid(0, 3), (QStringList{u"2"_s, u"3"_s, u"1"_s}));
    // A batch added to the sorted view takes its place.
    F.Add({u"10.0.2.9:81"_s});
    QCOMPARE(Last().mid(0, 4), (QStringList{u"2"_s, u"9"_s, u"3"_s, u"1"_s}));

    // The search field finds the organisation or the number.
    for (const auto &[Search, Rows] : {std::pair{u"alpha"_s, 2}, std::pair{u"AS20"_s, 1}, std::pair{u"as1"_s, 2}}) {
        TProxiesModel::TViewFilter Filter;
        Filter.Search = Search;
        F.Model.SetViewFilter(Filter);
        QVERIFY2(F.Model.rowCount() == Rows, qPrintable(Search + u' ' + QString::number(F.Model.rowCount())));
    }
    // The network filter: a number exactly, or part of the organisation.
    for (const auto &[Network, Rows] : {std::pair{u"AS100"_s, 2}, std::pair{u"as 20"_s, 1}, std::pair{u"AS2"_s, 0},
                                        std::pair{u"CLOUD"_s, 2}, std::pair{u" net "_s, 1}}) {
        TProxiesModel::TViewFilter Filter;
        Filter.Network = Network;
        F.Model.SetViewFilter(Filter);
        QVERIFY2(F.Model.rowCount() == Rows, qPrintable(Network + u' ' + QString::number(F.Model.rowCount())));
    }
    F.Model.SetViewFilter({});

    // The exit's network goes with the verdict; never checked goes last.
    const auto &P = F.Store.Proxies();
    TAsnInfo Info;
    QCOMPARE(F.Store.Networks->LookupNumber(0x0A000303, Info), grFound);
    F.Store.SetVerdict(P[4], Verdict(ctHttp, 100, anElite, 0x0A000303), 0, TProxyData::NetworkIdOf(Info));
    F.Model.VerdictsChanged({P[4]});
    F.Model.VerdictsSettled();
    F.Model.sort(TProxiesModel::colExitNetwork, Qt::DescendingOrder);
    QCOMPARE(F.Model.index(0, TProxiesModel::colExitNetwork).data().toString(), u"beta hosting"_s);
    QCOMPARE(F.Model.index(0, TProxiesModel::colExitAsn).data().toString(), u"AS20"_s);
    QCOMPARE(F.Model.index(1, TProxiesModel::colExitAsn).data().toString(), QString());
}

void TestProxiesModel::verdictCellsShowTheLastCheck()
{
    TFixture F;
    AddChecked(F);
    // Collects the cells from the status to the exit country, six in all, which relies on the
    // verdict columns standing side by side.
    const auto Row = [&](int R) {
        QStringList Cells;
        for (int C = TProxiesModel::colStatus; C <= TProxiesModel::colExitCountry; ++C)
            Cells << F.Model.index(R, C).data().toString();
        return Cells;
    };
    // Row 2 is 10.0.0.3. Its exit country stays empty because the fixture gives the store no
    // country database.
    QCOMPARE(Row(2), (QStringList{u"working"_s, u"http,https"_s, u"80"_s, u"elite"_s,
                                  u"11.0.0.1"_s, QString()}));
    // A failed check shows its reason and nothing else: the latency of 0 and the unknown anonymity
    // appear as empty cells, not as values.
    QCOMPARE(Row(1), (QStringList{u"timed out"_s, QString(), QString(), QString(), QString(),
                                  QString()}));
    QCOMPARE(Row(5), QStringList(6, QString()));
    QCOMPARE(F.Model.headerData(TProxiesModel::colLatency, Qt::Horizontal).toString(),
             u"Latency, ms"_s);
}

void TestProxiesModel::verdictColumnsSortNeverCheckedLast_data()
{
    QTest::addColumn<int>("Column");
    QTest::addColumn<QStringList>("Ascending");
    QTest::addColumn<QStringList>("Descending");
    // Working first, then failed, then never checked (6) in both directions.
    QTest::newRow("status") << int(TProxiesModel::colStatus)
                            << QStringList{u"1"_s, u"3"_s, u"4"_s, u"5"_s, u"2"_s, u"6"_s}
                            << QStringList{u"2"_s, u"5"_s, u"1"_s, u"3"_s, u"4"_s, u"6"_s};
    // A failed proxy counts as greater than a working one, so 2 and 5 come after the rest
    // ascending and before them descending. They tie with each other and keep the order 2, 5 both
    // ways, which a plain reversal of the ascending list would break.
    QTest::newRow("protocols") << int(TProxiesModel::colProtocols)
                               << QStringList{u"1"_s, u"3"_s, u"4"_s, u"2"_s, u"5"_s, u"6"_s}
                               << QStringList{u"2"_s, u"5"_s, u"4"_s, u"3"_s, u"1"_s, u"6"_s};
    // 80 before 900 before 1000: numbers, not texts.
    QTest::newRow("latency") << int(TProxiesModel::colLatency)
                             << QStringList{u"3"_s, u"1"_s, u"4"_s, u"2"_s, u"5"_s, u"6"_s}
                             << QStringList{u"2"_s, u"5"_s, u"4"_s, u"1"_s, u"3"_s, u"6"_s};
    // Ascending goes from elite through anonymous to transparent. Turning the direction moves the
    // failed ones to the front, while 6 stays at the end.
    QTest::newRow("anonymity") << int(TProxiesModel::colAnonymity)
                               << QStringList{u"3"_s, u"4"_s, u"1"_s, u"2"_s, u"5"_s, u"6"_s}
                               << QStringList{u"2"_s, u"5"_s, u"1"_s, u"4"_s, u"3"_s, u"6"_s};
    // 2.0.0.1 before 10.0.0.9 before 11.0.0.1: addresses by their parts.
    QTest::newRow("exit") << int(TProxiesModel::colExit)
                          << QStringList{u"4"_s, u"1"_s, u"3"_s, u"2"_s, u"5"_s, u"6"_s}
                          << QStringList{u"2"_s, u"5"_s, u"3"_s, u"1"_s, u"4"_s, u"6"_s};
}

void TestProxiesModel::verdictColumnsSortNeverCheckedLast()
{
    QFETCH(int, Column);
    QFETCH(QStringList, Ascending);
    QFETCH(QStringList, Descending);
    TFixture F;
    AddChecked(F);
    F.Model.sort(Column, Qt::AscendingOrder);
    QCOMPARE(Hosts(F.Model), Ascending);
    // This sort starts from the ascending result, not from the order of adding, so ties hold only
    // if both sorts are stable.
    F.Model.sort(Column, Qt::DescendingOrder);
    QCOMPARE(Hosts(F.Model), Descending);

    // A batch added to the sorted list, never checked, goes after the checked
    // ones; one proxy checked since goes by the comparison too.
    F.Model.sort(Column, Qt::AscendingOrder);
    // The new proxy has no verdict and so ties with 10.0.0.6. Coming later, it takes the place
    // after it at the very end, and the five checked rows stay as they were.
    F.Add({u"10.0.0.7:83"_s});
    QCOMPARE(Hosts(F.Model).constLast(), u"7"_s);
    QCOMPARE(Hosts(F.Model).mid(0, 5), Ascending.mid(0, 5));
}

void TestProxiesModel::viewFilterNarrowsTheRows_data()
{
    QTest::addColumn<int>("State");
    // A Protocol of 0, an Anonymity of -1 and an empty Search each leave their condition out. The
    // conditions that remain must all hold for a row to show.
    QTest::addColumn<int>("Protocol");
    QTest::addColumn<int>("Anonymity");
    QTest::addColumn<QString>("Search");
    QTest::addColumn<QStringList>("Rows");
    const QStringList All{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s};
    QTest::newRow("all") << int(TProxiesModel::sfAll) << 0 << -1 << QString() << All;
    QTest::newRow("working") << int(TProxiesModel::sfWorking) << 0 << -1 << QString()
                             << QStringList{u"1"_s, u"3"_s, u"4"_s};
    QTest::newRow("not working") << int(TProxiesModel::sfNotWorking) << 0 << -1 << QString()
                                 << QStringList{u"2"_s, u"5"_s};
    QTest::newRow("not checked") << int(TProxiesModel::sfNotChecked) << 0 << -1 << QString()
                                 << QStringList{u"6"_s};
    QTest::newRow("https") << int(TProxiesModel::sfAll) << int(ctHttps) << -1 << QString()
                           << QStringList{u"3"_s};
    // Both conditions have to match the same proxy: 1, 3 and 4 work, but only 4 works over SOCKS5.
    QTest::newRow("socks5 working") << int(TProxiesModel::sfWorking) << int(ctSocks5) << -1
                                    << QString() << QStringList{u"4"_s};
    QTest::newRow("elite") << int(TProxiesModel::sfAll) << 0 << int(anElite) << QString()
                           << QStringList{u"3"_s};
    // Proxy 1 is the only transparent one and it works, so the two conditions together leave no
    // row.
    QTest::newRow("transparent, not working") << int(TProxiesModel::sfNotWorking) << 0
                                              << int(anTransparent) << QString() << QStringList{};
    // The search finds its text anywhere within the host, here at the end of 10.0.0.5.
    QTest::newRow("host part") << int(TProxiesModel::sfAll) << 0 << -1 << u"0.0.5"_s
                               << QStringList{u"5"_s};
    QTest::newRow("port") << int(TProxiesModel::sfAll) << 0 << -1 << u"312"_s
                          << QStringList{u"3"_s};
    QTest::newRow("host:port") << int(TProxiesModel::sfAll) << 0 << -1 << u"0.4:10"_s
                               << QStringList{u"4"_s};
    QTest::newRow("exit") << int(TProxiesModel::sfAll) << 0 << -1 << u"11.0"_s
                          << QStringList{u"3"_s};
    QTest::newRow("nothing") << int(TProxiesModel::sfAll) << 0 << -1 << u"zz"_s << QStringList{};
}

void TestProxiesModel::viewFilterNarrowsTheRows()
{
    QFETCH(int, State);
    QFETCH(int, Protocol);
    QFETCH(int, Anonymity);
    QFETCH(QString, Search);
    QFETCH(QStringList, Rows);
    TFixture F;
    AddChecked(F);
    TProxiesModel::TViewFilter Filter;
    Filter.State = TProxiesModel::TStateFilter(State);
    Filter.Protocol = TCheckTypes(Protocol);
    Filter.Anonymity = Anonymity;
    Filter.Search = Search;
    F.Model.SetViewFilter(Filter);
    QCOMPARE(Hosts(F.Model), Rows);
    // The rows shown are what a save writes; the store keeps every proxy.
    QCOMPARE(int(F.Model.ShownProxies().size()), Rows.size());
    QCOMPARE(F.Store.Count(), 6);
    // A default filter has no conditions, so it brings back the rows hidden before.
    F.Model.SetViewFilter({});
    QCOMPARE(F.Model.rowCount(), 6);
}

void TestProxiesModel::viewFilterKeepsSelectionAndAddedRows()
{
    TFixture F;
    AddChecked(F);
    F.Select(0);
    F.Select(2);
    F.Select(1);
    TProxiesModel::TViewFilter Working;
    Working.State = TProxiesModel::sfWorking;
    F.Model.SetViewFilter(Working);
    QCOMPARE(Hosts(F.Model), (QStringList{u"1"_s, u"3"_s, u"4"_s}));
    // The selected rows that stay keep their selection; the hidden one drops.
    QCOMPARE(F.Model.SelectedProxies().size(), 2);
    QCOMPARE(F.Model.SelectedProxies().at(1)->Host(), u"10.0.0.3"_s);
    // A new proxy, never checked, is not working: no row while filtered.
    F.Add({u"10.0.0.8:80"_s});
    QCOMPARE(F.Model.rowCount(), 3);
    TProxiesModel::TViewFilter Search;
    Search.Search = u"0.0.8"_s;
    F.Model.SetViewFilter(Search);
    QCOMPARE(Hosts(F.Model), QStringList{u"8"_s});

    // Many scattered changes: the rows are made anew through a reset.
    TFixture Big(false);
    QStringList Entries;
    // The number is spread over the last three parts of the address, so each of the 200000 hosts
    // is different: 65536 becomes 10.1.0.0.
    for (int I = 0; I < 200000; ++I)
        Entries << u"10.%1.%2.%3:%4"_s.arg(I >> 16).arg((I >> 8) & 255).arg(I & 255).arg(I % 7 + 80);
    Big.Add(Entries);
    // Gives every second proxy a working verdict, so hiding the others takes away 100000 separate
    // single rows. Row 1 of the filtered model is then the proxy at store index 2.
    for (int I = 0; I < 200000; I += 2)
        Big.Store.SetVerdict(Big.Store.Proxies()[size_t(I)], Verdict(ctHttp, quint32(I)));
    Big.Model.SetViewFilter(Working);
    QCOMPARE(Big.Model.rowCount(), 100000);
    QCOMPARE(Big.Model.ProxyAt(1), Big.Store.Proxies()[2]);
}

void TestProxiesModel::verdictBatchesRefreshCellsAndSettleAfterTheRun()
{
    TFixture F;
    F.Add({u"10.0.0.1:80"_s, u"10.0.0.2:80"_s, u"10.0.0.3:80"_s});
    // Nothing has been checked, so all three tie and keep their order. The sort only sets the
    // column that later verdicts are settled by.
    F.Model.sort(TProxiesModel::colLatency, Qt::AscendingOrder);
    TProxiesModel::TViewFilter Working;
    Working.State = TProxiesModel::sfWorking;
    QVERIFY(!F.Model.AnyVerdict());
    QSignalSpy Changed(&F.Model, &QAbstractItemModel::dataChanged);
    QSignalSpy Layout(&F.Model, &QAbstractItemModel::layoutChanged);
    const auto &P = F.Store.Proxies();
    TProxyData *Third = P[2];
    TProxyData *First = P[0];
    F.Store.SetVerdict(Third, Verdict(ctHttp, 50));
    F.Store.SetVerdict(First, Verdict(0, 0, anUnknown, 0, cfRefused));
    // The verdicts must be in the store before this call, which tells the model which proxies have
    // news. Rows 2 and 0 are not neighbours, yet the batch is announced by a single dataChanged.
    F.Model.VerdictsChanged({Third, First});
    QVERIFY(F.Model.AnyVerdict());
    // The cells show the verdicts at once; the rows stay where they were.
    QCOMPARE(Changed.size(), 1);
    QCOMPARE(Layout.size(), 0);
    QCOMPARE(Hosts(F.Model), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QCOMPARE(F.Model.index(2, TProxiesModel::colStatus).data().toString(), u"working"_s);
    // The run's end sorts by the verdict column again.
    F.Model.VerdictsSettled();
    QCOMPARE(Hosts(F.Model), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
    // And applies a filter that reads verdicts again.
    F.Model.SetViewFilter(Working);
    QCOMPARE(Hosts(F.Model), QStringList{u"3"_s});
    F.Store.SetVerdict(P[2], Verdict(ctSocks4, 20));
    F.Model.VerdictsChanged({P[2]});
    QCOMPARE(F.Model.rowCount(), 1);
    F.Model.VerdictsSettled();
    QCOMPARE(F.Model.rowCount(), 2);
}


void TestProxiesModel::cellsShowHostPortCountryAndOrigin()
{
    TFixture F;
    F.Add({u"1.2.3.4:8080"_s, u"proxy.example.org:3128"_s});
    QCOMPARE(F.Model.rowCount(), 2);
    QCOMPARE(F.Model.columnCount(), 19);
    QCOMPARE(F.Column(0), (QStringList{u"1.2.3.4"_s, u"proxy.example.org"_s}));
    QCOMPARE(F.Column(1), (QStringList{u"8080"_s, u"3128"_s}));
    // No lookup made: empty countries.
    QCOMPARE(F.Column(2), (QStringList{QString(), QString()}));
    QCOMPARE(F.Column(3), (QStringList{u"/Lists/daily"_s, u"/Lists/daily"_s}));
    QCOMPARE(F.Model.headerData(0, Qt::Horizontal).toString(), u"Host"_s);
    QCOMPARE(F.Model.headerData(1, Qt::Horizontal).toString(), u"Port"_s);
    QCOMPARE(F.Model.headerData(2, Qt::Horizontal).toString(), u"Country"_s);
    QCOMPARE(F.Model.headerData(3, Qt::Horizontal).toString(), u"From"_s);
    QCOMPARE(F.Model.index(0, 0).data(TProxiesModel::ImageIndexRole), QVariant(0));
    QVERIFY(!F.Model.index(0, 1).data(TProxiesModel::ImageIndexRole).isValid());
    QCOMPARE(ProxyOfNode(F.Model.index(1, 2)), F.Store.Proxies().at(1));
    QCOMPARE(ProxyOfNode(QModelIndex()), nullptr);
    QCOMPARE(F.Model.IndexOf(F.Store.Proxies().at(1), 3), F.Model.index(1, 3));
}

void TestProxiesModel::deniedProxiesHaveNoRow()
{
    TFixture F;
    // Set before the first Add, so denied proxies are judged as they arrive and no row has to be
    // removed for them.
    F.Filter.Ports.Assign(faDeny, {u"80"_s});
    QSignalSpy Inserted(&F.Model, &QAbstractItemModel::rowsInserted);
    F.Add({u"1.1.1.1:80"_s, u"2.2.2.2:81"_s, u"3.3.3.3:80"_s, u"4.4.4.4:82"_s});
    QCOMPARE(F.Column(), (QStringList{u"2.2.2.2"_s, u"4.4.4.4"_s}));
    QCOMPARE(Inserted.size(), 1); // one batch, one insertion
    // A denied proxy still has its place in the store. Store indexes and row numbers therefore
    // differ: the proxy at store index 3 is row 1.
    QVERIFY(!F.Store.Proxies().at(0)->HasNode());
    QVERIFY(F.Store.Proxies().at(3)->HasNode());
    QCOMPARE(F.Model.IndexOf(F.Store.Proxies().at(3)), F.Model.index(1, 0));
    QVERIFY(!F.Model.IndexOf(F.Store.Proxies().at(0)).isValid());
    F.Add({u"5.5.5.5:80"_s});
    QCOMPARE(Inserted.size(), 1); // nothing shown, nothing inserted
}

void TestProxiesModel::rowsComeAndGoWhenFiltersAreApplied()
{
    TFixture F;
    F.Add({u"1.1.1.1:1"_s, u"2.2.2.2:2"_s, u"3.3.3.3:2"_s, u"4.4.4.4:1"_s, u"5.5.5.5:2"_s,
           u"6.6.6.6:1"_s});
    F.Select(0);
    F.Select(3);
    QSignalSpy Removed(&F.Model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy Inserted(&F.Model, &QAbstractItemModel::rowsInserted);
    QSignalSpy Reset(&F.Model, &QAbstractItemModel::modelReset);

    F.Filter.Ports.Assign(faDeny, {u"2"_s});
    F.Store.ReapplyFilters();
    QCOMPARE(F.Column(), (QStringList{u"1.1.1.1"_s, u"4.4.4.4"_s, u"6.6.6.6"_s}));
    // Two runs: rows 1-2 (2.2.2.2, 3.3.3.3) and then 5.5.5.5.
    QCOMPARE(Removed.size(), 2);
    QCOMPARE(Removed.at(0).at(1).toInt(), 1);
    QCOMPARE(Removed.at(0).at(2).toInt(), 2);
    QCOMPARE(Removed.at(1).at(1).toInt(), 2);
    QCOMPARE(Inserted.size(), 0);
    QCOMPARE(F.Saved(emSelected), (QStringList{u"1.1.1.1:1"_s, u"4.4.4.4:1"_s}));

    // Allow only 2: the three come back where they were, the others go.
    F.Filter.Ports.Assign(faAllow, {u"2"_s});
    F.Store.ReapplyFilters();
    QCOMPARE(F.Column(), (QStringList{u"2.2.2.2"_s, u"3.3.3.3"_s, u"5.5.5.5"_s}));
    QCOMPARE(F.Saved(), (QStringList{u"2.2.2.2:2"_s, u"3.3.3.3:2"_s, u"5.5.5.5:2"_s}));
    // The selected rows went away, and the rows that took their places do not inherit the
    // selection.
    QVERIFY(!F.Model.HasSelection());

    F.Filter.Ports.Assign(faNone, {});
    F.Store.ReapplyFilters();
    QCOMPARE(F.Model.rowCount(), 6);
    // With so few separate runs the model reports them row by row. A reset would make a view drop
    // its state, so it is kept for larger changes.
    QCOMPARE(Reset.size(), 0);
    for (int R = 0; R < 6; ++R)
        QCOMPARE(ProxyOfNode(F.Model.index(R, 0)), F.Store.Proxies().at(R));
}

void TestProxiesModel::manyScatteredChangesResetAndKeepSelection()
{
    TFixture F;
    QStringList Entries;
    // Every second proxy gets port 2, so denying that port removes MaxRowRuns + 5 separate runs of
    // one row each, just over the limit for reporting them singly.
    const int N = int(TProxiesModel::MaxRowRuns) * 2 + 10;
    for (int I = 0; I < N; ++I)
        Entries.append(u"10.0.%1.%2:%3"_s.arg(I >> 8).arg(I & 255).arg(I % 2 ? 2 : 1));
    F.Add(Entries);
    F.Select(0);
    F.Select(1);
    // N is even, so the last row is odd and has port 2, like row 1. Of the three selected rows
    // only row 0 survives the filter.
    F.Select(N - 1);
    QSignalSpy Reset(&F.Model, &QAbstractItemModel::modelReset);
    F.Filter.Ports.Assign(faDeny, {u"2"_s});
    F.Store.ReapplyFilters();
    QCOMPARE(Reset.size(), 1);
    QCOMPARE(F.Model.rowCount(), (N + 1) / 2);
    // A selection model clears itself when its model resets, so the selected proxy is here only
    // because the selection was put back afterwards.
    QCOMPARE(F.Saved(emClipboard), QStringList{u"10.0.0.0:1"_s});
    F.Filter.Ports.Assign(faNone, {});
    F.Store.ReapplyFilters();
    QCOMPARE(F.Model.rowCount(), N);
}

void TestProxiesModel::sortByColumn_data()
{
    QTest::addColumn<int>("Column");
    QTest::addColumn<int>("Order");
    QTest::addColumn<QStringList>("Expected");
    // Hosts: addresses numerically first, then domains ignoring case.
    QTest::newRow("host ascending")
        << 0 << int(Qt::AscendingOrder)
        << QStringList{u"9.255.255.255:80"_s,   u"10.0.0.2:3128"_s,    u"10.0.0.10:80"_s,
                       u"a.example.org:8080"_s, u"B.example.org:80"_s, u"c.example.org:1"_s};
    QTest::newRow("host descending")
        << 0 << int(Qt::DescendingOrder)
        << QStringList{u"c.example.org:1"_s, u"B.example.org:80"_s, u"a.example.org:8080"_s,
                       u"10.0.0.10:80"_s,    u"10.0.0.2:3128"_s,    u"9.255.255.255:80"_s};
    // Ports as numbers; equal ones keep their order either way.
    QTest::newRow("port ascending")
        << 1 << int(Qt::AscendingOrder)
        << QStringList{u"c.example.org:1"_s,  u"10.0.0.10:80"_s,  u"B.example.org:80"_s,
                       u"9.255.255.255:80"_s, u"10.0.0.2:3128"_s, u"a.example.org:8080"_s};
    QTest::newRow("port descending")
        << 1 << int(Qt::DescendingOrder)
        << QStringList{u"a.example.org:8080"_s, u"10.0.0.2:3128"_s,    u"10.0.0.10:80"_s,
                       u"B.example.org:80"_s,   u"9.255.255.255:80"_s, u"c.example.org:1"_s};
    // From: '/Lists/daily' before '/Weekly', case ignored.
    QTest::newRow("from ascending")
        << 3 << int(Qt::AscendingOrder)
        << QStringList{u"10.0.0.10:80"_s,     u"B.example.org:80"_s,   u"10.0.0.2:3128"_s,
                       u"9.255.255.255:80"_s, u"a.example.org:8080"_s, u"c.example.org:1"_s};
}

void TestProxiesModel::sortByColumn()
{
    QFETCH(int, Column);
    QFETCH(int, Order);
    QFETCH(QStringList, Expected);
    TFixture F;
    F.Add({u"10.0.0.10:80"_s, u"B.example.org:80"_s, u"10.0.0.2:3128"_s});
    F.Add({u"9.255.255.255:80"_s, u"a.example.org:8080"_s, u"c.example.org:1"_s}, F.Weekly);
    F.Model.sort(Column, Qt::SortOrder(Order));
    // Compares the export and not the cells, which proves that the store itself was put in order.
    QCOMPARE(F.Saved(), Expected);
    QCOMPARE(F.Model.SortColumn(), Column);
}

void TestProxiesModel::sortingReordersTheStoreForExports()
{
    TFixture F;
    // Countries can be checked only with the system's database; where it is missing the test is
    // skipped, not failed.
    F.Store.GeoIP = TGeoIP::Create(u"/usr/share/GeoIP/GeoIP.dat"_s, nullptr);
    if (!F.Store.GeoIP)
        QSKIP("no country database");
    F.Filter.Ports.Assign(faDeny, {u"1"_s});
    // US, private ("--"), domain (empty), DE; one of them hidden.
    F.Add({u"8.8.8.8:80"_s, u"10.1.1.1:80"_s, u"z.example.org:80"_s, u"5.9.0.1:1"_s,
           u"5.9.0.2:80"_s});
    F.Model.sort(TProxiesModel::colCountry, Qt::AscendingOrder);
    QCOMPARE(F.Column(2), (QStringList{u"--"_s, u"DE"_s, u"US"_s, QString()}));
    QCOMPARE(F.Saved(), (QStringList{u"10.1.1.1:80"_s, u"5.9.0.2:80"_s, u"8.8.8.8:80"_s,
                                     u"z.example.org:80"_s}));
    // The hidden one was sorted with the rest and shows up in its place.
    F.Filter.Ports.Assign(faNone, {});
    F.Store.ReapplyFilters();
    QCOMPARE(F.Column(), (QStringList{u"10.1.1.1"_s, u"5.9.0.1"_s, u"5.9.0.2"_s, u"8.8.8.8"_s,
                                      u"z.example.org"_s}));
}

void TestProxiesModel::headerClickFlipsDirection()
{
    TFixture F;
    F.Add({u"1.1.1.1:2"_s, u"1.1.1.1:1"_s, u"1.1.1.1:3"_s});
    // The first click on a column sorts ascending and a second one turns it around. A click on
    // another column starts ascending again, whatever the direction was before.
    F.Model.ClickHeader(TProxiesModel::colPort);
    QCOMPARE(F.Column(1), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    F.Model.ClickHeader(TProxiesModel::colPort);
    QCOMPARE(F.Model.SortOrder(), Qt::DescendingOrder);
    QCOMPARE(F.Column(1), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    F.Model.ClickHeader(TProxiesModel::colHost);
    QCOMPARE(F.Model.SortOrder(), Qt::AscendingOrder);
}

void TestProxiesModel::addedBatchTakesItsSortedPlace()
{
    TFixture F;
    F.Add({u"10.0.0.1:80"_s, u"10.0.0.5:80"_s, u"a.example.org:80"_s});
    F.Model.sort(TProxiesModel::colHost, Qt::AscendingOrder);
    F.Select(1); // 10.0.0.5
    QSignalSpy Inserted(&F.Model, &QAbstractItemModel::rowsInserted);
    QSignalSpy Layout(&F.Model, &QAbstractItemModel::layoutChanged);
    // The batch comes unsorted. Each of its four proxies has an older row between it and the next,
    // so there are four places and four insertions.
    F.Add({u"b.example.org:80"_s, u"10.0.0.3:80"_s, u"9.0.0.1:80"_s, u"10.0.0.5:81"_s});
    QCOMPARE(F.Column(), (QStringList{u"9.0.0.1"_s, u"10.0.0.1"_s, u"10.0.0.3"_s, u"10.0.0.5"_s,
                                      u"10.0.0.5"_s, u"a.example.org"_s, u"b.example.org"_s}));
    // The equal address found later comes after the one already there.
    QCOMPARE(F.Column(1).at(3), u"80"_s);
    QCOMPARE(F.Column(1).at(4), u"81"_s);
    // One insertion per place, no layout change.
    QCOMPARE(Inserted.size(), 4);
    QCOMPARE(Layout.size(), 0);
    QCOMPARE(F.Saved(emSelected), QStringList{u"10.0.0.5:80"_s});
}

void TestProxiesModel::batchWithManyPlacesMovesByOneLayoutChange_data()
{
    // With a selection the rows go in at the end first; without one they are
    // spliced in place, and only the current row has to follow.
    QTest::addColumn<bool>("Selected");
    QTest::addRow("selection") << true;
    QTest::addRow("current row only") << false;
}

void TestProxiesModel::batchWithManyPlacesMovesByOneLayoutChange()
{
    QFETCH(bool, Selected);
    TFixture F;
    // Enough places to exceed MaxRowRuns, so the model has to give up one insertion per place.
    const int N = int(TProxiesModel::MaxRowRuns) + 50;
    const auto Address = [](int I) { return u"10.%1.%2.1:80"_s.arg(I >> 8).arg(I & 255); };
    QStringList Even, Odd;
    // The old rows get the even numbers in rising order, the new batch the odd ones in falling
    // order. After sorting, old and new alternate, so no two new rows share a place and the batch
    // itself has to be sorted first.
    for (int I = 0; I < 2 * N; I += 2) {
        Even.append(Address(I));
        Odd.append(Address(2 * N - 1 - I));
    }
    F.Add(Even);
    F.Model.sort(TProxiesModel::colHost, Qt::AscendingOrder);
    if (Selected)
        F.Select(1);
    // NoUpdate moves the current cell without selecting it, so the case without a selection really
    // has none.
    F.Model.SelectionModel()->setCurrentIndex(F.Model.index(1, 1), QItemSelectionModel::NoUpdate);
    QSignalSpy Inserted(&F.Model, &QAbstractItemModel::rowsInserted);
    QSignalSpy Layout(&F.Model, &QAbstractItemModel::layoutChanged);
    F.Add(Odd);
    // With a selection the new rows are announced by one insertion and then moved. Without one no
    // insertion is reported, and the layout change alone brings them in.
    QCOMPARE(Inserted.size(), Selected ? 1 : 0);
    QCOMPARE(Layout.size(), 1);
    const QStringList Saved = F.Saved();
    QCOMPARE(Saved.size(), 2 * N);
    for (int I = 0; I < 2 * N; ++I)
        QCOMPARE(Saved.at(I), Address(I));
    // Address(2) was row 1 and is now row 2, because Address(1) went in above it. The selection
    // has to follow the proxy and not the row number.
    QCOMPARE(F.Saved(emSelected), Selected ? QStringList{Address(2)} : QStringList());
    // Address(1) went in before it.
    QCOMPARE(F.Model.SelectionModel()->currentIndex(), F.Model.index(2, 1));
}

void TestProxiesModel::deferredBatchesWaitForTheEventLoop()
{
    TFixture F;
    F.Model.SetDeferredMerge(true);
    F.Add({u"10.0.0.5:80"_s, u"10.0.0.1:80"_s});
    F.Model.sort(TProxiesModel::colHost, Qt::AscendingOrder);
    QCOMPARE(F.Column(), (QStringList{u"10.0.0.1"_s, u"10.0.0.5"_s}));

    // A batch waits for the event loop; several go in as one.
    F.Add({u"10.0.0.3:80"_s});
    F.Add({u"10.0.0.7:80"_s, u"10.0.0.2:80"_s});
    QVERIFY(F.Model.MergePending());
    QCOMPARE(F.Model.rowCount(), 2);
    // The spy starts after both batches were added, so it counts only what the delayed merge does.
    QSignalSpy Inserted(&F.Model, &QAbstractItemModel::rowsInserted);
    QTRY_VERIFY(!F.Model.MergePending());
    QCOMPARE(Inserted.size(), 2); // 2 and 3 share a place
    QCOMPARE(F.Column(), (QStringList{u"10.0.0.1"_s, u"10.0.0.2"_s, u"10.0.0.3"_s, u"10.0.0.5"_s,
                                      u"10.0.0.7"_s}));

    // Whatever reads the store's order, or changes it, takes the waiting
    // ones in first.
    F.Add({u"10.0.0.4:80"_s});
    // ReapplyFilters, sort and an export each need the full order, so none of them may leave a
    // batch waiting. The event loop does not run between these steps: the proxies can get in only
    // through the calls themselves.
    F.Store.ReapplyFilters();
    QVERIFY(!F.Model.MergePending());
    QCOMPARE(F.Column().at(3), u"10.0.0.4"_s);
    F.Add({u"10.0.0.6:80"_s});
    F.Model.sort(TProxiesModel::colHost, Qt::DescendingOrder);
    QCOMPARE(F.Column(), (QStringList{u"10.0.0.7"_s, u"10.0.0.6"_s, u"10.0.0.5"_s, u"10.0.0.4"_s,
                                      u"10.0.0.3"_s, u"10.0.0.2"_s, u"10.0.0.1"_s}));
    F.Add({u"10.0.0.0:80"_s});
    QCOMPARE(F.Saved().last(), u"10.0.0.0:80"_s);
    QCOMPARE(F.Model.rowCount(), 8);
}

void TestProxiesModel::batchWithManyPlacesInALongListGoesInByRuns()
{
    // Many places, but few beside the rows: each new row goes into its place
    // by itself, and the selection and current row stay on their proxies.
    TFixture F(false);
    // N new rows go among 20 times as many old ones: the old rows take the even numbers, the new
    // ones 1, 41, 81 and so on. The number of places is over MaxRowRuns as in the alternating
    // test, but here moving all rows would cost more than N small insertions.
    const int N = int(TProxiesModel::MaxRowRuns) + 50;
    constexpr int Step = 40;
    const auto Address = [](int I) { return u"10.%1.%2.1:80"_s.arg(I >> 8).arg(I & 255); };
    QStringList Old, New;
    QList<int> All;
    for (int I = 0; I < N * Step; I += 2) {
        Old.append(Address(I));
        All.append(I);
    }
    for (int I = 1; I < N * Step; I += Step) {
        New.prepend(Address(I));
        All.append(I);
    }
    // Sorted, the numbers give the expected order of the addresses, since a larger number makes a
    // larger address.
    std::sort(All.begin(), All.end());
    F.Add(Old);
    F.Model.sort(TProxiesModel::colHost, Qt::AscendingOrder);
    F.Select(3); // Address(6)
    F.Select(4); // Address(8)
    F.Model.SelectionModel()->setCurrentIndex(F.Model.index(7, 2), QItemSelectionModel::NoUpdate);
    QSignalSpy Inserted(&F.Model, &QAbstractItemModel::rowsInserted);
    QSignalSpy Layout(&F.Model, &QAbstractItemModel::layoutChanged);
    F.Add(New);
    // One insertion for each new row and no layout change: the shape of the batch decides the
    // method, not only the number of places.
    QCOMPARE(Inserted.size(), N);
    QCOMPARE(Layout.size(), 0);
    QCOMPARE(F.Model.rowCount(), int(All.size()));
    const QStringList Saved = F.Saved();
    QCOMPARE(Saved.size(), All.size());
    for (qsizetype I = 0; I < All.size(); ++I)
        QCOMPARE(Saved.at(I), Address(All.at(I)));
    QCOMPARE(F.Saved(emSelected), (QStringList{Address(6), Address(8)}));
    QCOMPARE(F.Model.SelectionModel()->selectedRows().size(), 2);
    // Address(1) went in before them all.
    QCOMPARE(F.Model.SelectionModel()->currentIndex(), F.Model.index(8, 2));
}

void TestProxiesModel::deferredStepsLeaveTheRestWaiting()
{
    // More than one step's worth, scattered among selected rows: the first
    // step goes in by a layout change that rebuilds the rows from the store,
    // and the proxies of the next step must not get rows there.
    TFixture F(false);
    // More than MaxMergeStep proxies, so the waiting batch cannot go in as a single step.
    const int N = int(TProxiesModel::MaxMergeStep) + 5000;
    const auto Address = [](int I) {
        return u"10.%1.%2.%3:80"_s.arg(I >> 16).arg((I >> 8) & 255).arg(I & 255);
    };
    QStringList Old, New;
    for (int I = 0; I < 2000; ++I)
        Old.append(Address(I * 80));
    // Scatters the new addresses over the odd numbers, while the old ones are multiples of 80, so
    // the two cannot meet. 7919 and 80000 have no common factor, so no address repeats as long as
    // N is at most 80000; a larger MaxMergeStep would need a larger range here.
    for (int I = 0; I < N; ++I)
        New.append(Address(2 * (I * 7919 % 80000) + 1));
    F.Add(Old);
    F.Model.sort(TProxiesModel::colHost, Qt::AscendingOrder);
    F.Model.SetDeferredMerge(true);
    F.Select(5);
    F.Add(New);
    // Nothing goes in before the event loop runs. The wait below then lets the steps follow each
    // other until none is left.
    QCOMPARE(F.Model.rowCount(), 2000);
    QTRY_VERIFY(!F.Model.MergePending());
    QCOMPARE(int(F.Store.Count()), 2000 + N);
    QCOMPARE(F.Model.rowCount(), int(F.Store.Count()));
    const QStringList Saved = F.Saved();
    QCOMPARE(Saved.size(), F.Model.rowCount());
    // Row by row, the host shown must match the exported line. A proxy given a row too early, or
    // twice, would shift the rows against the store.
    for (int R = 0; R < F.Model.rowCount(); ++R)
        QCOMPARE(F.Model.index(R, 0).data().toString() + u":80"_s, Saved.at(R));
    // Checks neighbours only, which is enough to show that the whole list is in order.
    for (int R = 1; R < F.Model.rowCount(); ++R)
        QVERIFY(TProxiesModel::CompareNodes(F.Model.ProxyAt(R - 1), F.Model.ProxyAt(R),
                                            TProxiesModel::colHost) <= 0);
    QCOMPARE(F.Saved(emSelected), QStringList{Address(5 * 80)});
}

void TestProxiesModel::batchesMergeAsOneStableSort_data()
{
    QTest::addColumn<int>("Column");
    QTest::addColumn<int>("Order");
    QTest::addColumn<QString>("Locale");
    QTest::addColumn<bool>("Deferred");
    // The default locale can affect how texts compare, so both locales run through every column
    // and direction. Deferred merging repeats the columns in one locale and one direction.
    for (const QString &Locale : {u"C"_s, u"en_US"_s})
        for (int C = 0; C < TProxiesModel::ColumnCount; ++C)
            for (const int O : {int(Qt::AscendingOrder), int(Qt::DescendingOrder)})
                QTest::addRow("%s column %d %s", qPrintable(Locale), C,
                              O == Qt::AscendingOrder ? "ascending" : "descending")
                    << C << O << Locale << false;
    for (int C = 0; C < TProxiesModel::ColumnCount; ++C)
        QTest::addRow("deferred column %d descending", C)
            << C << int(Qt::DescendingOrder) << u"en_US"_s << true;
}

void TestProxiesModel::batchesMergeAsOneStableSort()
{
    QFETCH(int, Column);
    QFETCH(int, Order);
    QFETCH(QString, Locale);
    QFETCH(bool, Deferred);
    // A default QLocale is a copy of the present default, taken before it is changed. The guard
    // puts it back even when a failed comparison leaves the function early, so later tests are not
    // run in a foreign locale.
    const QLocale Before;
    QLocale::setDefault(QLocale(Locale));
    const auto Restore = qScopeGuard([&] { QLocale::setDefault(Before); });
    // Sorted batch by batch against sorted once at the end: the same order.
    TSources Sources;
    QList<TSourceContent *> Items;
    // "A" and "a" differ only by case, so proxies from different sources can tie in the From
    // column.
    for (const QString &Caption : {u"b"_s, u"A"_s, u"c"_s, u"a"_s})
        Items.append(Sources.Root()->AddUrl(Caption, u"example.org/"_s + Caption, true));
    TProxies Sorted, Plain;
    TProxiesModel SortedModel(&Sorted), PlainModel(&Plain);
    // Set while the store is empty, so each later batch has to be merged into an order that
    // already holds. The other model stays unsorted until all batches are in.
    SortedModel.sort(Column, Qt::SortOrder(Order));
    SortedModel.SetDeferredMerge(Deferred);
    // The seed comes from the column and direction, so a failing row fails again with the same
    // data, and the other rows get different data.
    QRandomGenerator Random(Column * 2 + Order);
    QString Error;
    // The error text is not read: the comparison of the two stores goes on without the database
    // too.
    Sorted.GeoIP = TGeoIP::Create(u"/usr/share/GeoIP/GeoIP.dat"_s, &Error);
    Plain.GeoIP = TGeoIP::Create(u"/usr/share/GeoIP/GeoIP.dat"_s, &Error);
    for (int Batch = 0; Batch < 12; ++Batch) {
        QStringList Entries;
        for (int I = 0; I < 60; ++I) {
            // Few ports and few hosts give many equal keys, and ties are where a merge that is not
            // stable would show.
            const int Port = Random.bounded(6);
            if (Random.bounded(4) == 0)
                Entries.append(
                    u"%1.example.org:%2"_s.arg(QChar(u"aBbCc"[Random.bounded(5)])).arg(Port));
            else
                Entries.append(u"%1.%2.0.%3:%4"_s.arg(Random.bounded(3) * 80)
                                   .arg(Random.bounded(3))
                                   .arg(Random.bounded(4))
                                   .arg(Port));
        }
        TSourceContent *Item = Items.at(Random.bounded(Items.size()));
        // Each store gets records of its own, made from the same entries, so both receive equal
        // batches in the same order.
        TProxyRecList A = Records(Entries), B = Records(Entries);
        qint32 Found, Allowed;
        Sorted.AddFound(A, Item, Found, Allowed);
        Plain.AddFound(B, Item, Found, Allowed);
        // Deferred: some batches go in alone, some together.
        if (Deferred && Batch % 3 == 1)
            QTRY_VERIFY(!SortedModel.MergePending());
    }
    PlainModel.sort(Column, Qt::SortOrder(Order));
    // Ties must stand in the order of arrival in both stores, so the two exports have to be equal
    // to the byte. Reading the export also takes in batches that are still waiting.
    QCOMPARE(Sorted.ExportData(emShown), Plain.ExportData(emShown));
    // And the order agrees with the column's comparison.
    const auto &P = Sorted.Proxies();
    // CompareNodes compares as for ascending order whatever the direction, so descending wants
    // results of 0 or more. Unchecked proxies stay last both ways, but here no proxy has a
    // verdict, so the verdict columns only have ties.
    for (size_t I = 1; I < P.size(); ++I) {
        const int R = TProxiesModel::CompareNodes(P[I - 1], P[I], Column);
        QVERIFY(Order == Qt::AscendingOrder ? R <= 0 : R >= 0);
    }
}

void TestProxiesModel::selectionExportsInViewOrder()
{
    TFixture F;
    F.Add({u"1.1.1.1:1"_s, u"2.2.2.2:2"_s, u"3.3.3.3:3"_s, u"4.4.4.4:4"_s});
    QVERIFY(!F.Model.HasSelection());
    QCOMPARE(F.Saved(emClipboard), QStringList{});
    // Selected bottom-up, with overlapping ranges: written top-down, once.
    F.Select(3);
    // This range ends at column 3 and covers only part of each row; the next one is a single cell
    // in row 1. A row counts as selected by any of its cells, and row 1 is written once although
    // two ranges touch it.
    F.Model.SelectionModel()->select(QItemSelection(F.Model.index(0, 0), F.Model.index(1, 3)),
                                     QItemSelectionModel::Select);
    F.Model.SelectionModel()->select(QItemSelection(F.Model.index(1, 1), F.Model.index(1, 1)),
                                     QItemSelectionModel::Select);
    QVERIFY(F.Model.HasSelection());
    const QStringList Expected{u"1.1.1.1:1"_s, u"2.2.2.2:2"_s, u"4.4.4.4:4"_s};
    QCOMPARE(F.Saved(emSelected), Expected);
    QCOMPARE(F.Saved(emClipboard), Expected);
    F.Model.SelectionModel()->clearSelection();
    QVERIFY(!F.Model.HasSelection());
    QCOMPARE(F.Saved(emSelected), QStringList{});
}

void TestProxiesModel::selectionFollowsRowsThroughSorting()
{
    TFixture F;
    F.Add({u"3.3.3.3:1"_s, u"1.1.1.1:2"_s, u"2.2.2.2:3"_s});
    F.Select(0);
    F.Select(2);
    F.Model.SelectionModel()->setCurrentIndex(F.Model.index(1, 1), QItemSelectionModel::NoUpdate);
    QSignalSpy Selection(F.Model.SelectionModel(), &QItemSelectionModel::selectionChanged);
    F.Model.sort(TProxiesModel::colHost, Qt::AscendingOrder);
    QCOMPARE(F.Saved(emSelected), (QStringList{u"2.2.2.2:3"_s, u"3.3.3.3:1"_s}));
    // Now rows 1 and 2: one range of whole rows.
    QCOMPARE(F.Model.SelectionModel()->selection().size(), 1);
    QCOMPARE(F.Model.SelectionModel()->selectedRows().size(), 2);
    QVERIFY(!Selection.isEmpty());
    // The current row follows its proxy (1.1.1.1, now first).
    QCOMPARE(F.Model.SelectionModel()->currentIndex(), F.Model.index(0, 1));
}

void TestProxiesModel::newFilterShowsTheProxiesNamedNew()
{
    TFixture F;
    F.Add({u"1.2.3.4:80"_s, u"1.2.3.40:80"_s, u"1.2.3.4:8080"_s, u"proxy.example.org:3128"_s,
           u"other.example.org:3128"_s, u"10.0.0.1:80"_s});
    // Addresses and host names, a line without an end, and lines that are no key.
    QCOMPARE(MarkNewProxies(F.Store, "1.2.3.4:80\nproxy.example.org:3128\n\nnonsense\n300.1.1.1:"
                                     "80\n10.0.0.1:80"),
             3);
    TProxiesModel::TViewFilter Filter;
    Filter.NewOnly = true;
    F.Model.SetViewFilter(Filter);
    QStringList Rows;
    for (int R = 0; R < F.Model.rowCount(); ++R)
        Rows << F.Model.index(R, 0).data().toString() + u':' +
                    F.Model.index(R, 1).data().toString();
    Rows.sort();
    QCOMPARE(Rows, (QStringList{u"1.2.3.4:80"_s, u"10.0.0.1:80"_s, u"proxy.example.org:3128"_s}));
    // A new scan starts over: nothing is new until the history says so.
    F.Store.ClearNew();
    F.Model.Refilter();
    QCOMPARE(F.Model.rowCount(), 0);
    MarkNewProxies(F.Store, "1.2.3.40:80\n");
    F.Model.Refilter();
    QCOMPARE(F.Model.rowCount(), 1);
}

// Starts the tests with an application object but no GUI. The event loop that the deferred merges
// wait for is there, and no display is needed.
QTEST_GUILESS_MAIN(TestProxiesModel)
#include "tst_uProxiesModel.moc"
