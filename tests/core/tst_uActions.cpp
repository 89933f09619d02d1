#include "core/AppCore.h"
#include "core/check/uJudge.h"
#include "core/proxies/uProxiesModel.h"
#include "core/uActions.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/helper_Proxies.h"

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TSavePlan)

namespace {

TCheckVerdict Works()
{
    TCheckVerdict V;
    V.Types = ctHttp;
    V.Of(ctHttp).Tried = true;
    return V;
}

// A program's state of its own in a folder, as a front end makes it, its
// history recorded by hand.
struct TBench
{
    explicit TBench(const QString &Folder)
        : Core(Folder + u"/settings.xml"_s, Folder + u"/filters.xml"_s, false)
    {
    }

    void Add(const QList<QByteArray> &Keys)
    {
        QStringList Entries;
        for (const QByteArray &K : Keys)
            Entries << QString::fromLatin1(K);
        TProxyRecList List = Records(Entries);
        qint32 Found = 0, Allowed = 0;
        Core.Work.Proxies.AddFound(List, nullptr, Found, Allowed);
    }
    TProxyData *Proxy(const QByteArray &Key) const
    {
        const qsizetype Colon = Key.lastIndexOf(':');
        return Core.Work.Proxies.FindProxy(QLatin1StringView(Key.first(Colon)),
                                           quint16(Key.mid(Colon + 1).toUInt()));
    }
    void RecordScan(const QList<QPair<QString, QList<QByteArray>>> &Sources)
    {
        THistory &H = Core.History;
        H.BeginScan();
        for (const auto &[Name, Keys] : Sources) {
            THistorySource S;
            S.Source = Name;
            S.Status = ssComplete;
            S.Failed = Keys.isEmpty();
            S.StatusText = S.Failed ? u"Error"_s : u"Complete"_s;
            S.Proxies = Keys.join('\n');
            H.SourceScanned(std::move(S));
        }
        H.EndScan();
        H.Flush();
    }

    TAppCore Core;
};

} // namespace

// The rules the window and the command line share: what Save writes, which
// judges a check asks, what is checked after a scan, where a verdict goes,
// and the commands that wait for the history's answers.
class TestActions : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    TProxyFarm Farm;
    int FBenches = 0;

    std::unique_ptr<TBench> NewBench()
    {
        const QString Folder = FDir.filePath(QString::number(++FBenches));
        QDir().mkpath(Folder);
        auto B = std::make_unique<TBench>(Folder);
        TSettings &S = B->Core.Settings;
        S.CheckJudge = Farm.JudgeUrl();
        S.CheckTypes = ctHttp;
        S.CheckTimeoutMs = 3000;
        S.CheckConnectTimeoutMs = 2000;
        return B;
    }

    static void WaitForCheck(TCheckWork &Check)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Check.Running(), 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QString Error;
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
    }

    void savePlanFollowsTheNameThenTheFilter_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<int>("Filter");
        QTest::addColumn<bool>("Filtered");
        QTest::addColumn<TSavePlan>("Plan");
        const TSavePlan Store{false, TListFormat::Text, true};
        const TSavePlan Text{false, TListFormat::Text, false};
        const TSavePlan Csv{false, TListFormat::Csv, false};
        const TSavePlan Json{false, TListFormat::Json, false};
        const TSavePlan Folder{true, TListFormat::Text, false};
        const QString Here = FDir.path();
        QTest::newRow("txt") << u"a.txt"_s << int(sfTextFiles) << false << Store;
        QTest::newRow("txt under a view filter") << u"a.txt"_s << int(sfTextFiles) << true << Text;
        QTest::newRow("the ending beats the filter")
            << u"a.CSV"_s << int(sfJsonFiles) << false << Csv;
        QTest::newRow("txt beats the csv filter") << u"a.txt"_s << int(sfCsvFiles) << true << Text;
        QTest::newRow("another ending, csv filter")
            << u"a.lst"_s << int(sfCsvFiles) << false << Csv;
        QTest::newRow("no ending, json filter") << u"a"_s << int(sfJsonFiles) << false << Json;
        QTest::newRow("json under all files") << u"a.json"_s << int(sfAllFiles) << false << Json;
        QTest::newRow("no filter chosen") << u"a"_s << -1 << false << Store;
        QTest::newRow("per protocol") << u"a.txt"_s << int(sfPerProtocol) << false << Folder;
        QTest::newRow("a folder") << Here << int(sfTextFiles) << false << Folder;
        const TSavePlan Url{false, TListFormat::Url, false};
        const TSavePlan Chains{false, TListFormat::Proxychains, false};
        const TSavePlan Pac{false, TListFormat::Pac, false};
        const TSavePlan PacDirect{false, TListFormat::Pac, false, true};
        QTest::newRow("url lines in a .txt") << u"a.txt"_s << int(sfUrlFiles) << false << Url;
        QTest::newRow("csv beats the url filter") << u"a.csv"_s << int(sfUrlFiles) << false << Csv;
        QTest::newRow(".conf under any filter") << u"a.conf"_s << int(sfTextFiles) << false << Chains;
        QTest::newRow("proxychains filter") << u"a"_s << int(sfProxychainsFiles) << false << Chains;
        QTest::newRow(".pac under any filter") << u"a.PAC"_s << int(sfAllFiles) << false << Pac;
        QTest::newRow("pac with direct") << u"a.pac"_s << int(sfPacDirectFiles) << true << PacDirect;
    }

    void savePlanFollowsTheNameThenTheFilter()
    {
        QFETCH(QString, Name);
        QFETCH(int, Filter);
        QFETCH(bool, Filtered);
        QFETCH(TSavePlan, Plan);
        const TSavePlan Got = SavePlanOf(Name, Filter, Filtered);
        QCOMPARE(Got.PerProtocol, Plan.PerProtocol);
        QCOMPARE(Got.Format, Plan.Format);
        QCOMPARE(Got.StoreList, Plan.StoreList);
        QCOMPARE(Got.PacDirect, Plan.PacDirect);
    }

    void judgesBesideATarget_data()
    {
        QTest::addColumn<QString>("Chosen");
        QTest::addColumn<QString>("Target");
        QTest::addColumn<QStringList>("Judges");
        const QString BuiltIn = QString(SettingDefaults::CheckJudge);
        const QString Own = u"http://judge.example/echo"_s;
        const QString Page = u"https://page.example/"_s;
        QTest::newRow("built-in, no target") << BuiltIn << QString() << SplitJudges(BuiltIn);
        QTest::newRow("built-in beside a target") << BuiltIn << Page << QStringList();
        QTest::newRow("chosen beside a target") << Own << Page << QStringList{Own};
        QTest::newRow("none chosen, no target") << QString() << QString() << QStringList();
    }

    // The window's settings and the command line's flags meet the same rule.
    void judgesBesideATarget()
    {
        QFETCH(QString, Chosen);
        QFETCH(QString, Target);
        QFETCH(QStringList, Judges);
        QCOMPARE(TCheckWork::JudgesBeside(Chosen, Target), Judges);
        TSettings S(FDir.filePath(u"judges.xml"_s), nullptr, nullptr, false);
        S.CheckJudge = Chosen;
        S.CheckTarget = Target;
        QCOMPARE(TCheckWork::OptionsOf(S).Judges, Judges);
    }

    void checkAfterScanTakesWhatTheScanFoundWithoutAVerdict()
    {
        auto B = NewBench();
        TAppCore &C = B->Core;
        const QByteArray Checked = Farm.Address(fkElite, 0);
        const QByteArray Fresh = Farm.Address(fkElite, 1);
        const QByteArray Refused = Farm.Address(fkRefused, 0);
        B->Add({Checked, Fresh, Refused});
        C.Work.Proxies.SetVerdict(B->Proxy(Checked), Works());
        QSignalSpy Started(&C.Check, &TCheckWork::Started);

        // Off by default.
        C.Actions.CheckAfterScan();
        QCOMPARE(Started.size(), 0);

        C.Settings.CheckAfterScan = true;
        C.Actions.CheckAfterScan();
        QCOMPARE(Started.size(), 1);
        QCOMPARE(C.Check.Progress().Total, 2);
        // One check at a time: a scan's end meanwhile starts nothing.
        C.Actions.CheckAfterScan();
        QCOMPARE(Started.size(), 1);
        WaitForCheck(C.Check);
        QVERIFY(C.Work.Proxies.Verdict(B->Proxy(Fresh))->Works());
        QVERIFY(!C.Work.Proxies.Verdict(B->Proxy(Refused))->Works());

        // Under a window's view filter: all the same, what the scan found.
        // A proxy the last scan did not find waits for a check of its own.
        C.Work.Proxies.ClearSeen();
        B->Add({Farm.Address(fkElite, 4)});
        C.Work.Proxies.ClearSeen();
        B->Add({Farm.Address(fkElite, 2), Farm.Address(fkElite, 3)});
        TProxiesModel Model(&C.Work.Proxies);
        C.Actions.SetModels(nullptr, &Model);
        TProxiesModel::TViewFilter Filter;
        Filter.Search = QString::fromLatin1(Farm.Address(fkElite, 3));
        Model.SetViewFilter(Filter);
        C.Actions.CheckAfterScan();
        QCOMPARE(Started.size(), 2);
        QCOMPARE(C.Check.Progress().Total, 2);
        WaitForCheck(C.Check);
        QVERIFY(C.Work.Proxies.Verdict(B->Proxy(Farm.Address(fkElite, 3))));
        QVERIFY(C.Work.Proxies.Verdict(B->Proxy(Farm.Address(fkElite, 2))));
        QVERIFY(!C.Work.Proxies.Verdict(B->Proxy(Farm.Address(fkElite, 4))));
        // Nothing the scan found is left without a verdict: nothing starts.
        C.Actions.CheckAfterScan();
        QCOMPARE(Started.size(), 2);
    }

    // A check's verdicts go beside their proxies and into the history, a
    // batch at a time, and the writer tells when they are in the file.
    void verdictsGoToTheStoreAndTheHistory()
    {
        auto B = NewBench();
        TAppCore &C = B->Core;
        B->Add({"1.1.1.1:80", "h.example:8080"});
        B->RecordScan({{u"a"_s, {"1.1.1.1:80", "h.example:8080"}}});
        QSignalSpy Recorded(&C.History, &THistory::VerdictsRecorded);
        const std::vector<TProxyData *> Proxies = C.Work.Proxies.Proxies();
        TCheckVerdict Failed;
        Failed.Failure = cfRefused;
        // An index past the list is passed over.
        const std::vector<TProxyData *> Kept =
            KeepVerdicts(C.Work.Proxies, &C.History, nullptr, nullptr, Proxies,
                         {{1, Works()}, {0, Failed}, {7, Works()}});
        QCOMPARE(Kept, (std::vector<TProxyData *>{Proxies[1], Proxies[0]}));
        QVERIFY(C.Work.Proxies.Verdict(Proxies[1])->Works());
        QCOMPARE(C.Work.Proxies.Verdict(Proxies[0])->Failure, cfRefused);
        QCOMPARE(C.Work.Proxies.ExitCountry(Proxies[1]), QString());
        QTRY_COMPARE(Recorded.size(), 1);
        std::vector<THistoryProxy> Known;
        QString Error;
        QVERIFY2(C.History.ProxyInfo({"1.1.1.1:80", "h.example:8080"}, Known, &Error),
                 qPrintable(Error));
        QCOMPARE(Known.size(), size_t(2));
        QVERIFY(Known[0].Checked > 0 && !Known[0].Verdict.Works());
        QVERIFY(Known[1].Checked > 0 && Known[1].Verdict.Works());
        // Without a history only the store keeps them.
        KeepVerdicts(C.Work.Proxies, nullptr, nullptr, nullptr, Proxies, {{0, Works()}});
        QVERIFY(C.Work.Proxies.Verdict(Proxies[0])->Works());
    }

    void weakSourcesAndWorkedBeforeComeFromTheHistory()
    {
        auto B = NewBench();
        TAppCore &C = B->Core;
        TSourceContent *Dry = C.Work.Sources.Root()->AddUrl(u"dry"_s, u"dry.example"_s, true);
        TSourceSection *Inner = C.Work.Sources.Root()->AddSection(u"inner"_s);
        TSourceContent *Failing = Inner->AddUrl(u"failing"_s, u"failing.example"_s, true);
        TSourceContent *Fresh = Inner->AddUrl(u"fresh"_s, u"fresh.example"_s, true);
        const QByteArray Elite = Farm.Address(fkElite);
        B->Add({Elite, "10.0.0.1:80", "10.0.0.2:80"});
        B->RecordScan({{Dry->Source(), {"10.0.0.1:80"}},
                       {Failing->Source(), {}},
                       {Fresh->Source(), {Elite}}});
        B->RecordScan({{Dry->Source(), {"10.0.0.1:80"}},
                       {Failing->Source(), {}},
                       {Fresh->Source(), {Elite, "10.0.0.2:80"}}});

        QSignalSpy Weak(&C.Actions, &TActions::WeakSourcesFound);
        C.Settings.HistoryWeakScans = 2;
        C.Actions.FindWeakSources();
        QTRY_COMPARE(Weak.size(), 1);
        QCOMPARE(Weak[0][0].value<QList<TSourceContent *>>(), (QList<TSourceContent *>{Failing}));
        C.Settings.HistoryWeakScans = 1;
        C.Actions.FindWeakSources();
        QTRY_COMPARE(Weak.size(), 2);
        QCOMPARE(Weak[1][0].value<QList<TSourceContent *>>(),
                 (QList<TSourceContent *>{Dry, Failing}));

        // Nothing worked yet; then only what worked is checked again.
        QSignalSpy None(&C.Actions, &TActions::NothingWorkedBefore);
        QSignalSpy Started(&C.Check, &TCheckWork::Started);
        C.Actions.CheckWorkedBefore();
        QTRY_COMPARE(None.size(), 1);
        QCOMPARE(None[0][0].toInt(), C.Settings.HistoryKeptDays);
        QCOMPARE(Started.size(), 0);
        KeepVerdicts(C.Work.Proxies, &C.History, nullptr, nullptr, {B->Proxy(Elite)}, {{0, Works()}});
        C.History.Flush();
        C.Actions.CheckWorkedBefore();
        QTRY_COMPARE(Started.size(), 1);
        QCOMPARE(C.Check.Progress().Total, 1);
        WaitForCheck(C.Check);
        QCOMPARE(C.Check.Progress().Working, 1);
    }

    // The proxies that worked are picked by host and port, in the store's
    // (the view's) order; a known proxy the store does not hold, or one on
    // another port, is passed over. A closing front end does not wait for an
    // answer it will not use.
    void workedBeforeIsPickedByHostAndPortInTheStoresOrder()
    {
        auto B = NewBench();
        B->Add({"10.0.0.1:80", "h.example:3128", "10.0.0.2:80", "10.0.0.3:80"});
        std::vector<TProxyData *> Order = B->Core.Work.Proxies.Proxies();
        std::reverse(Order.begin(), Order.end());
        const std::vector<TProxyKey> Known{{"10.0.0.1", 80},  {"h.example", 3128},
                                           {"10.0.0.3", 81},  {"10.0.0.9", 80},
                                           {"h.example", 80}, {"10.0.0.2", 80}};
        QCOMPARE(WorkedProxies(Order, Known),
                 (std::vector<TProxyData *>{B->Proxy("10.0.0.2:80"), B->Proxy("h.example:3128"),
                                            B->Proxy("10.0.0.1:80")}));
        QVERIFY(WorkedProxies(Order, {}).empty());

        KeepVerdicts(B->Core.Work.Proxies, &B->Core.History, nullptr, nullptr,
                     {B->Proxy("10.0.0.2:80")}, {{0, Works()}});
        B->Core.History.Flush();
        QSignalSpy Answered(&B->Core.History, &THistory::ProxiesAnswered);
        B->Core.Actions.CheckWorkedBefore();
        QTRY_COMPARE(Answered.size(), 1);
        B.reset();
    }

    // The answer names each proxy by its key: rows sorted meanwhile take
    // their own fields, and the proxies the history does not know lose theirs.
    void historyFieldsLandOnTheirProxiesAfterTheRowsMoved()
    {
        auto B = NewBench();
        TAppCore &C = B->Core;
        B->Add({"10.0.0.1:80", "10.0.0.2:80", "h.example:3128", "10.0.0.9:80"});
        B->RecordScan({{u"a"_s, {"10.0.0.1:80", "10.0.0.2:80"}}});
        B->RecordScan({{u"a"_s, {"10.0.0.1:80", "h.example:3128"}}});
        TProxies &Store = C.Work.Proxies;
        TProxiesModel Model(&Store);
        C.Actions.SetModels(nullptr, &Model);
        Store.SetHistoryFields(B->Proxy("10.0.0.9:80"), {1, 2, 3});
        QSignalSpy Cells(&Model, &QAbstractItemModel::dataChanged);

        C.Actions.RefreshHistoryFields({Store.Proxies().cbegin(), Store.Proxies().cend()});
        Model.sort(TProxiesModel::colHost, Qt::DescendingOrder);
        QTRY_COMPARE(Cells.size(), 1);
        QCOMPARE(Store.HistoryFields(B->Proxy("10.0.0.1:80"))->TimesSeen, 2);
        QCOMPARE(Store.HistoryFields(B->Proxy("10.0.0.2:80"))->TimesSeen, 1);
        QCOMPARE(Store.HistoryFields(B->Proxy("h.example:3128"))->TimesSeen, 1);
        QCOMPARE(Store.HistoryFields(B->Proxy("10.0.0.9:80")), nullptr);
        const QModelIndex Row = Model.IndexOf(B->Proxy("10.0.0.1:80"), TProxiesModel::colTimesSeen);
        QCOMPARE(Row.data().toString(), u"2"_s);
    }

    // A command that waits for the history hears why when it cannot be read;
    // the cells stay empty.
    void anUnreadableHistoryIsTold()
    {
        auto B = NewBench();
        TAppCore &C = B->Core;
        QVERIFY(QDir().mkpath(C.History.FileName()));
        QSignalSpy Unreadable(&C.Actions, &TActions::HistoryUnreadable);
        QSignalSpy Weak(&C.Actions, &TActions::WeakSourcesFound);
        C.Actions.FindWeakSources();
        C.Actions.CheckWorkedBefore();
        QTRY_COMPARE(Unreadable.size(), 2);
        QVERIFY2(Unreadable[0][0].toString().contains(u"directory"_s),
                 qPrintable(Unreadable[0][0].toString()));
        QCOMPARE(Weak.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestActions)
#include "tst_uActions.moc"
