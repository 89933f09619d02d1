/*
 * Checks the tree of sections and sources kept by TSources: how counters and found proxies climb
 * from a source to the root, how a scan queue is built and drained, and how moving, deleting,
 * selecting and checking keep the totals right. Tests that need a tree build their own TSources,
 * add sections and sources below its root, act on them and compare counters, statuses or signals.
 * Workers are played by StartWorker and EndWorker, which make the status and counter calls of a
 * scan without any network. A scan runs in a fixed order: PrepareScan fills the queue, NextForScan
 * hands out sources until it returns null, and EndWorker reports each result.
 */
#include "core/sources/uSources.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using TCounts = QList<qint32>;

// The result is in enum order, so expected lists are read by position: total, checked, selected,
// total scanned, then the two counters of the current scan, ForScan and Scanned. For example {2,
// 1, 0, 1, 1, 1, 0} is two sources, one of them checked, queued and scanned. A change in the order
// of TSectionCounter breaks the literal lists in the tests.
TCounts CountsOf(const TSourceSection *S)
{
    TCounts Result;
    for (int C = 0; C < SectionCounterCount; ++C)
        Result.append(S->Counters()->Counter(TSectionCounter(C)));
    return Result;
}

// What the scan controller does with a source: start its worker, end it.
void StartWorker(TSourceContent *Source)
{
    // The status goes to the section that holds the source, not to the source itself, which stays
    // queued until EndWorker gives it a final status.
    Source->Parent()->SetSectionStatus(ssInProgress);
}

// The order matters to the tests that record root signals: the status is set first, then
// TotalScanned, then Scanned. TotalScanned rises once in the life of a source, guarded by its
// AlreadyScanned flag, while Scanned rises at each call because it belongs to the current scan. A
// source scanned twice thus adds 1 to the first and 1 per scan to the second.
void EndWorker(TSourceContent *Source, TSourceStatus Status, const QString &Text = QString())
{
    Source->SetStatus(Status, Text);
    if (!Source->AlreadyScanned()) {
        Source->SetAlreadyScanned(true);
        Source->Parent()->Counters()->IncCounter(cTotalScanned, +1);
    }
    Source->Parent()->Counters()->IncCounter(cScanned, +1);
}

QStringList Captions(const QList<TSourceContent *> &Items)
{
    QStringList Result;
    for (const TSourceContent *I : Items)
        Result.append(I->Caption());
    return Result;
}

// Separate from Captions because a QList of TSourceContent pointers does not convert to a QList of
// TSourceData pointers, even though the pointers themselves do.
QStringList CaptionsOf(const QList<TSourceData *> &Items)
{
    QStringList Result;
    for (const TSourceData *I : Items)
        Result.append(I->Caption());
    return Result;
}

struct TRootEvent
{
    TSectionCounter Counter;
    qint32 Value;
    // QCOMPARE on lists of events compares them element by element and needs this operator.
    bool operator==(const TRootEvent &O) const { return Counter == O.Counter && Value == O.Value; }
};

// What a spy on the root's CounterChanged heard, in order.
QList<TRootEvent> RootEvents(const QSignalSpy &Spy)
{
    QList<TRootEvent> Result;
    // Each spy entry is the argument list of one signal: the counter first, then its new value.
    // The value is the total after the change, not the step, so a second added source is heard as
    // {cTotal, 2}.
    for (const QList<QVariant> &Arguments : Spy)
        Result.append({Arguments.at(0).value<TSectionCounter>(), Arguments.at(1).value<qint32>()});
    return Result;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the rows for the
// slot without that ending, which then runs once per row. No tree is kept between tests, so they
// can run alone or in another order.
class TestSources : public QObject
{
    Q_OBJECT

private slots:
    void newSourceRaisesCheckedBeforeTotalUpTheChain()
    {
        TSources Sources;
        QSignalSpy Root(Sources.Root()->Counters(), &TSectionCounters::CounterChanged);
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        // Sections are not counted, and inner counters signal nothing.
        QSignalSpy Inner(A->Counters(), &TSectionCounters::CounterChanged);
        // Only sources make up the totals, so an added section must leave the root silent.
        QVERIFY(Root.isEmpty());
        A->AddUrl(QStringLiteral("x"), QStringLiteral("x.org"), true);
        QCOMPARE(RootEvents(Root), (QList<TRootEvent>{{cChecked, 1}, {cTotal, 1}}));
        A->AddFile(QStringLiteral("f"), QStringLiteral("/f"), false);
        QCOMPARE(RootEvents(Root).last(), (TRootEvent{cTotal, 2}));
        // Two signals come from the checked URL and one from the unchecked file: a counter that
        // keeps its value, here cChecked at 1, is not reported.
        QCOMPARE(Root.count(), 3);
        QVERIFY(Inner.isEmpty());
        QCOMPARE(CountsOf(A), (TCounts{2, 1, 0, 0, 0, 0, 0}));
        QCOMPARE(CountsOf(Sources.Root()), (TCounts{2, 1, 0, 0, 0, 0, 0}));
        // Setting a value equal to the old one and adding 0 report nothing.
        Sources.Root()->Counters()->SetCounter(cTotal, 2);
        A->Counters()->IncCounter(cChecked, 0);
        QCOMPARE(Root.count(), 3);
    }

    // In both text columns "old" is a marker, not a text the code produces: it says that the
    // status leaves the earlier text as it was. Content is for a source, Section for a section,
    // and they differ because, for instance, "In progress" is shown by sections while "Parsing" is
    // shown by sources.
    void statusTexts_data()
    {
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("Content");
        QTest::addColumn<QString>("Section");
        QTest::newRow("none") << ssNone << "" << "";
        QTest::newRow("queued") << ssQueued << "In queue" << "In queue";
        QTest::newRow("in progress") << ssInProgress << "old" << "In progress";
        QTest::newRow("connecting") << ssConnecting << "Connecting" << "old";
        QTest::newRow("downloading") << ssDownloading << "Downloading" << "old";
        QTest::newRow("parsing") << ssParsing << "Parsing" << "old";
        QTest::newRow("stopped") << ssStopped << "Stopped" << "old";
        QTest::newRow("complete") << ssComplete << "Complete" << "Complete";
        QTest::newRow("error") << ssError << "Timeout" << "old";
        // A number outside the named statuses must leave both texts alone, yet the source still
        // stores it, as the check on Status() in the test shows.
        QTest::newRow("unknown code") << 77 << "old" << "old";
    }

    void statusTexts()
    {
        QFETCH(int, Status);
        QFETCH(QString, Content);
        QFETCH(QString, Section);
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), false);
        // An error first gives a text that the tested code may leave alone.
        X->SetStatus(ssError, QStringLiteral("old"));
        X->SetStatus(Status, QStringLiteral("Timeout"));
        QCOMPARE(X->Status(), Status);
        // X is already in error when the row's status arrives, so the error row keeps "old" and
        // not the new "Timeout".
        QCOMPARE(X->StatusText(), Status == ssError ? QStringLiteral("old") : Content);
        // Brings the section to the text "Complete" and then to a code without a text. The row's
        // status is therefore a change from 99 even when it is ssComplete, and "Complete" is what
        // a row marked "old" must still find.
        B->SetSectionStatus(99);
        B->SetSectionStatus(ssComplete);
        B->SetSectionStatus(99);
        QCOMPARE(B->StatusText(), QStringLiteral("Complete"));
        B->SetSectionStatus(Status);
        QCOMPARE(B->StatusText(), Section == QLatin1String("old") ? QStringLiteral("Complete")
                                                                 : Section);
    }

    // The text passed with ssError is taken when the source enters the error state; a further
    // ssError while it is still there does not replace it.
    void secondErrorKeepsTheFirstReason()
    {
        TSources Sources;
        TSourceContent *X = Sources.Root()->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        X->SetStatus(ssError, QStringLiteral("Not exists"));
        X->SetStatus(ssError, QStringLiteral("Timeout"));
        QCOMPARE(X->StatusText(), QStringLiteral("Not exists"));
    }

    void deletingKeepsFoundButTakesTheCountsOut()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        B->AddUrl(QStringLiteral("y"), QStringLiteral("y"), false);
        Sources.PrepareScan(smChecked);
        StartWorker(X);
        X->AddProxiesFound(5);
        X->AddProxiesAllowed(3);
        EndWorker(X, ssComplete);
        // Both sources count in the total, but just x is checked, so PrepareScan(smChecked) queued
        // one source and one worker ended.
        QCOMPARE(CountsOf(B), (TCounts{2, 1, 0, 1, 1, 1, 0}));
        QCOMPARE(B->Status(), ssComplete);
        // No worker was started directly in A; it completes because its subsection B did.
        QCOMPARE(A->Status(), ssComplete);

        Sources.DeleteNode(X);
        for (TSourceSection *S : {B, A, Sources.Root()}) {
            // Compared with the list before the deletion, total goes from 2 to 1, checked and
            // total scanned from 1 to 0. The two counters of the current scan stay at 1, and so do
            // the proxy sums, since what a scan found is still there after its source is gone. All
            // three levels must agree, as the change climbs from B to the root.
            QCOMPARE(CountsOf(S), (TCounts{1, 0, 0, 0, 1, 1, 0}));
            QCOMPARE(S->ProxiesFound(), 5);
            QCOMPARE(S->ProxiesAllowed(), 3);
        }
        // DeleteNode takes X out of the tree without destroying it, so the pointer stays usable
        // below. A worker that is still running can go on reporting to it.
        QVERIFY(!X->HasNode());
        QCOMPARE(B->Children().size(), 1);
        // The detached source still reaches its former sections.
        X->AddProxiesAllowed(-1);
        // Parent links outlive the node: the -1 climbs from X through B and A and takes the root
        // from 3 to 2.
        QCOMPARE(Sources.Root()->ProxiesAllowed(), 2);
        QCOMPARE(X->Path(), QStringLiteral("/A/B/x"));
    }

    void deletingASectionDetachesEverySourceOnce()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        B->AddUrl(QStringLiteral("y"), QStringLiteral("y"), true);
        A->AddFile(QStringLiteral("f"), QStringLiteral("f"), false);
        Sources.Root()->AddUrl(QStringLiteral("z"), QStringLiteral("z"), true);
        Sources.DeleteNode(A);
        // The root held four sources, three of them checked. Deleting A removes x, y and f,
        // leaving z alone. Were x and y taken out once with B and again with A, the total would
        // end at -1.
        QCOMPARE(CountsOf(Sources.Root()), (TCounts{1, 1, 0, 0, 0, 0, 0}));
        QVERIFY(!B->HasNode());
        QCOMPARE(Sources.Root()->Children().size(), 1);
    }

    void movingASourceMovesItsShares()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = Sources.Root()->AddSection(QStringLiteral("B"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        // Selected first, so that the move has a selected unit to carry besides the total and
        // checked ones.
        Sources.NodeSelectionChanged(X, true);
        X->AddProxiesFound(5);
        X->AddProxiesAllowed(3);
        const TCounts RootBefore = CountsOf(Sources.Root());
        // One call changes caption, address and section together; the new parent is what triggers
        // the transfer of the counts.
        X->Edit(QStringLiteral("x2"), QStringLiteral("x2.org"), B);
        QCOMPARE(X->Parent(), B);
        // Parent is the section that receives the counts, NodeParent the place in the tree. They
        // can part, as after a deletion, so a move has to update both.
        QCOMPARE(X->NodeParent(), B);
        QCOMPARE(X->Caption(), QStringLiteral("x2"));
        QCOMPARE(X->Source(), QStringLiteral("x2.org"));
        // Unlike a deletion, a move takes the found and allowed proxies along: A drops from 5 and
        // 3 to zero and B gains the same.
        QCOMPARE(A->ProxiesFound(), 0);
        QCOMPARE(A->ProxiesAllowed(), 0);
        QCOMPARE(B->ProxiesFound(), 5);
        QCOMPARE(B->ProxiesAllowed(), 3);
        QCOMPARE(CountsOf(A), (TCounts{0, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(CountsOf(B), (TCounts{1, 1, 1, 0, 0, 0, 0}));
        // What leaves through A comes back through B, so the root must end with the values it had
        // before.
        QCOMPARE(CountsOf(Sources.Root()), RootBefore);
        QCOMPARE(Sources.Root()->ProxiesFound(), 5);
        QCOMPARE(X->Path(), QStringLiteral("/B/x2"));
    }

    void movingASectionMovesItsCounts()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = Sources.Root()->AddSection(QStringLiteral("B"));
        TSourceSection *C = A->AddSection(QStringLiteral("C"));
        TSourceContent *X = C->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        C->AddUrl(QStringLiteral("y"), QStringLiteral("y"), false);
        Sources.PrepareScan(smChecked);
        EndWorker(X, ssComplete);
        X->AddProxiesFound(4);
        C->Edit(QStringLiteral("C"), B);
        QCOMPARE(CountsOf(A), (TCounts{0, 0, 0, 0, 1, 1, 0})); // ForScan, Scanned stay
        // B gains the two sources, the checked one and the one scanned so far, but no part of the
        // current scan: ForScan and Scanned remain with A, where the source was queued.
        QCOMPARE(CountsOf(B), (TCounts{2, 1, 0, 1, 0, 0, 0}));
        QCOMPARE(B->ProxiesFound(), 4);
        QCOMPARE(A->ProxiesFound(), 0);
        QCOMPARE(B->Children(), (QList<TSourceData *>{C}));
        QVERIFY(A->Children().isEmpty());
        // A section cannot be moved below itself.
        B->Edit(QStringLiteral("B"), C);
        // C lies in B since the move above, so B below C would form a ring cut off from the root,
        // and climbing the parents would never end. The edit must leave both links of B as they
        // were.
        QCOMPARE(B->Parent(), Sources.Root());
        QCOMPARE(B->NodeParent(), Sources.Root());
    }

    void movedSourceCarriesASelectedUnitOnlyWhenSelected()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = Sources.Root()->AddSection(QStringLiteral("B"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), false);
        TSourceContent *Y = A->AddUrl(QStringLiteral("y"), QStringLiteral("y"), false);
        X->SetParent(B, true);
        // X was not selected. A move that always shifted one selected unit would leave A at -1 and
        // B at 1.
        QCOMPARE(A->Counters()->Selected(), 0);
        QCOMPARE(B->Counters()->Selected(), 0);
        Sources.NodeSelectionChanged(Y, true);
        Y->SetParent(B, true);
        QCOMPARE(A->Counters()->Selected(), 0);
        QCOMPARE(B->Counters()->Selected(), 1);
        // Y's unit leaves through A and returns through B, so the root still counts it once.
        QCOMPARE(Sources.Root()->Counters()->Selected(), 1);
    }

    void selectingASectionCountsEverySourceOnce()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), false);
        TSourceContent *Y = B->AddUrl(QStringLiteral("y"), QStringLiteral("y"), false);
        B->AddUrl(QStringLiteral("z"), QStringLiteral("z"), false);
        // Selecting a source before its section sets up the case where x could be counted twice.
        Sources.NodeSelectionChanged(X, true);
        QCOMPARE(A->Counters()->Selected(), 1);
        Sources.NodeSelectionChanged(A, true);
        QVERIFY(A->Selected() && B->Selected() && Y->Selected());
        // A covers x, y and z. As x was already counted, selecting A adds 2 and not 3, giving 3
        // for A and the root, while B shows its own two sources.
        QCOMPARE(A->Counters()->Selected(), 3);
        QCOMPARE(B->Counters()->Selected(), 2);
        QCOMPARE(Sources.Root()->Counters()->Selected(), 3);

        // Below a selected section, a change reaches B but not A nor the root.
        B->Counters()->IncCounter(cSelected, +1);
        QCOMPARE(B->Counters()->Selected(), 3);
        QCOMPARE(A->Counters()->Selected(), 3);
        QCOMPARE(Sources.Root()->Counters()->Selected(), 3);
        // Takes the extra unit back, so that leaving the selection below starts from B's true
        // count of 2.
        B->Counters()->IncCounter(cSelected, -1);

        // X keeps its own selection when A leaves it.
        Sources.NodeSelectionChanged(A, false);
        QVERIFY(X->Selected() && !Y->Selected() && !B->Selected());
        // Of the three, just x is left: y and z were selected through A and go with it.
        QCOMPARE(A->Counters()->Selected(), 1);
        QCOMPARE(Sources.Root()->Counters()->Selected(), 1);
        // Selecting an empty section changes no counter.
        TSourceSection *E = Sources.Root()->AddSection(QStringLiteral("E"));
        // A selected section counts through the sources below it; E has none, so it adds 0.
        Sources.NodeSelectionChanged(E, true);
        QCOMPARE(Sources.Root()->Counters()->Selected(), 1);
        QVERIFY(!Sources.Root()->Selected());
    }

    void sectionCompletesWhenEveryQueuedWorkerEnded()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        QList<TSourceContent *> Xs;
        for (const char *C : {"1", "2", "3"})
            Xs.append(A->AddUrl(QLatin1String(C), QLatin1String(C), true));
        Sources.PrepareScan(smChecked);
        QCOMPARE(A->StatusText(), QStringLiteral("In queue"));
        QCOMPARE(A->Counters()->ForScan(), 3);
        // NextForScan returns null when the queue is used up, which ends the loop. All three
        // workers are started before the first one ends, as in a parallel scan.
        while (TSourceContent *X = Sources.NextForScan())
            StartWorker(X);
        QCOMPARE(A->StatusText(), QStringLiteral("In progress"));
        EndWorker(Xs[0], ssError, QStringLiteral("Timeout"));
        EndWorker(Xs[1], ssStopped);
        // Failed and stopped workers count as ended too, so two of three are done here and the
        // section has to wait for the last, whatever its outcome.
        QCOMPARE(A->Status(), ssInProgress);
        EndWorker(Xs[2], ssComplete);
        QCOMPARE(A->Status(), ssComplete);
        QCOMPARE(Sources.Root()->Status(), ssComplete);
        QCOMPARE(Sources.Root()->Counters()->TotalScanned(), 3);
        // Each counter of the scan stands at 3, as error, stop and success all raise TotalScanned
        // and Scanned.
        QCOMPARE(CountsOf(A), (TCounts{3, 3, 0, 3, 3, 3, 0}));
    }

    void subsectionCompletingCompletesItsParentAtOnce()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceSection *C = A->AddSection(QStringLiteral("C"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        TSourceContent *Y = C->AddUrl(QStringLiteral("y"), QStringLiteral("y"), true);
        Sources.PrepareScan(smChecked);
        StartWorker(X);
        StartWorker(Y);
        EndWorker(X, ssComplete);
        QCOMPARE(B->Status(), ssComplete);
        // A holds two queued sources and just one has ended, yet A is complete: completion passes
        // from B straight to its parent, without waiting for C. Code that reads a section's status
        // must not take ssComplete to mean that nothing below it is running.
        QCOMPARE(A->Status(), ssComplete);
        QCOMPARE(C->Status(), ssInProgress);
    }

    void queueingACompleteSectionResetsItWithoutCompletingIt()
    {
        TSources Sources;
        TSourceSection *B = Sources.Root()->AddSection(QStringLiteral("B"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        Sources.PrepareScan(smChecked);
        EndWorker(X, ssComplete);
        QCOMPARE(B->Status(), ssComplete);
        QSignalSpy Root(Sources.Root()->Counters(), &TSectionCounters::CounterChanged);
        // Done on the source directly, without PrepareScan, to show what the status change alone
        // does to a completed section: it clears the counters of the last scan but does not add
        // the source to ForScan.
        X->SetStatus(ssQueued);
        QCOMPARE(B->Status(), ssQueued);
        QCOMPARE(B->Counters()->Scanned(), 0);
        QCOMPARE(B->Counters()->ForScan(), 0);
        // Scanned must be cleared before ForScan. Afterwards both are 0 and thus equal, just as
        // they were equal at 1 when the section completed, but this must not complete it again:
        // its status is queued.
        QCOMPARE(RootEvents(Root), (QList<TRootEvent>{{cScanned, 0}, {cForScan, 0}}));
    }

    void rootReportsAScanInOrder()
    {
        TSources Sources;
        TSourceSection *B = Sources.Root()->AddSection(QStringLiteral("B"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        B->AddUrl(QStringLiteral("y"), QStringLiteral("y"), true);
        Sources.PrepareScan(smChecked);
        // Only x ends, so the next PrepareScan meets a section left with one of two sources
        // scanned.
        EndWorker(X, ssComplete);
        QSignalSpy Root(Sources.Root()->Counters(), &TSectionCounters::CounterChanged);
        Sources.PrepareScan(smChecked);
        // The leftovers are cleared first, Scanned before ForScan, and then ForScan rises by one
        // for each queued source.
        QCOMPARE(RootEvents(Root), (QList<TRootEvent>{
                                       {cScanned, 0}, {cForScan, 0}, {cForScan, 1}, {cForScan, 2}}));
        Root.clear();
        while (TSourceContent *S = Sources.NextForScan())
            EndWorker(S, ssComplete);
        // The source x was scanned in the first round, so it raises Scanned alone. For y it is the
        // first time, so TotalScanned goes to 2 before Scanned does.
        QCOMPARE(RootEvents(Root),
                 (QList<TRootEvent>{{cScanned, 1}, {cTotalScanned, 2}, {cScanned, 2}}));
        QCOMPARE(Sources.Root()->Status(), ssComplete);
    }

    void prepareScan_data()
    {
        // A tree: A{X, Y, C{P, Q}}, D{W}, Z; the columns say which are checked
        // and which nodes are selected.
        QTest::addColumn<QStringList>("Checked");
        QTest::addColumn<QStringList>("Selected");
        QTest::addColumn<int>("Mode");
        QTest::addColumn<QStringList>("Queue");
        QTest::newRow("checked sources of a checked section")
            << QStringList{u"X"_s, u"Y"_s, u"P"_s, u"Q"_s} << QStringList{} << int(smChecked)
            << QStringList{u"X"_s, u"Y"_s, u"P"_s, u"Q"_s};
        // A has one checked source among four and gives just X, while D is fully checked and gives
        // W.
        QTest::newRow("mixed section takes its checked sources only")
            << QStringList{u"X"_s, u"W"_s} << QStringList{} << int(smChecked)
            << QStringList{u"X"_s, u"W"_s};
        QTest::newRow("fully checked subsection inside a mixed one")
            << QStringList{u"P"_s, u"Q"_s, u"Z"_s} << QStringList{} << int(smChecked)
            << QStringList{u"P"_s, u"Q"_s, u"Z"_s};
        QTest::newRow("nothing checked") << QStringList{} << QStringList{} << int(smChecked)
                                         << QStringList{};
        // X is selected by itself and again through A, but may enter the queue once. Nothing is
        // checked here, so the selection alone decides.
        QTest::newRow("selected section and its source queue once")
            << QStringList{} << QStringList{u"A"_s, u"X"_s} << int(smSelected)
            << QStringList{u"X"_s, u"Y"_s, u"P"_s, u"Q"_s};
        // Z is selected before C, yet P and Q come first: the queue follows the order of the tree,
        // not that of the selection. X is checked but not selected, so this mode passes over it.
        QTest::newRow("selected unchecked source outside a selected section")
            << QStringList{u"X"_s} << QStringList{u"Z"_s, u"C"_s} << int(smSelected)
            << QStringList{u"P"_s, u"Q"_s, u"Z"_s};
        QTest::newRow("nothing selected") << QStringList{u"X"_s} << QStringList{}
                                          << int(smSelected) << QStringList{};
    }

    void prepareScan()
    {
        QFETCH(QStringList, Checked);
        QFETCH(QStringList, Selected);
        QFETCH(int, Mode);
        QFETCH(QStringList, Queue);
        TSources Sources;
        QHash<QString, TSourceData *> Items;
        // A single letter serves as caption, address and key in Items, so the rows can name nodes
        // by caption. The order of the Add calls fixes the tree order that the Queue column
        // expects.
        auto Add = [&](TSourceSection *S, const QString &C) {
            Items[C] = S->AddUrl(C, C, Checked.contains(C));
        };
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        Items[u"A"_s] = A;
        Add(A, u"X"_s);
        Add(A, u"Y"_s);
        TSourceSection *C = A->AddSection(QStringLiteral("C"));
        Items[u"C"_s] = C;
        Add(C, u"P"_s);
        Add(C, u"Q"_s);
        TSourceSection *D = Sources.Root()->AddSection(QStringLiteral("D"));
        Items[u"D"_s] = D;
        Add(D, u"W"_s);
        Add(Sources.Root(), u"Z"_s);
        for (const QString &S : Selected)
            Sources.NodeSelectionChanged(Items[S], true);

        Sources.PrepareScan(TScanMode(Mode));
        QCOMPARE(Captions(Sources.Queue()), Queue);
        QCOMPARE(Sources.QueueCount(), Queue.size());
        for (const QString &Name : Queue)
            QCOMPARE(Items[Name]->Status(), ssQueued);
        // ForScan at the root has to match the queue at any depth of nesting; a source counted at
        // two levels would make it larger.
        QCOMPARE(Sources.Root()->Counters()->ForScan(), Queue.size());
        QStringList Handed;
        while (TSourceContent *X = Sources.NextForScan())
            Handed.append(X->Caption());
        QCOMPARE(Handed, Queue);
        // Asking again after the end gives null once more and must not push the index past the
        // size of the queue.
        QVERIFY(!Sources.NextForScan());
        QCOMPARE(Sources.QueueIndex(), Queue.size());
    }

    void sourcesLeftInQueueByAStoppedScanAreCountedOnce()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        TSourceContent *Y = B->AddUrl(QStringLiteral("y"), QStringLiteral("y"), true);
        TSourceContent *Z = A->AddUrl(QStringLiteral("z"), QStringLiteral("z"), true);
        Sources.PrepareScan(smChecked);
        // Stopped after one worker: Y and Z stay "In queue", so does A; B is in progress.
        TSourceContent *First = Sources.NextForScan();
        QCOMPARE(First, X);
        StartWorker(X);
        EndWorker(X, ssStopped);
        QCOMPARE(Y->Status(), ssQueued);

        Sources.PrepareScan(smChecked);
        QCOMPARE(Sources.QueueCount(), 3);
        for (TSourceSection *S : {B, A, Sources.Root()})
            QCOMPARE(S->Counters()->Scanned(), 0);
        // The stopped scan had left ForScan at 2 in B. Without a reset the second PrepareScan
        // would bring it to 4, and with just two workers ending B would never complete.
        QCOMPARE(B->Counters()->ForScan(), 2);
        QCOMPARE(A->Counters()->ForScan(), 3);
        QCOMPARE(Sources.Root()->Counters()->ForScan(), 3);
        while (TSourceContent *S = Sources.NextForScan()) {
            StartWorker(S);
            EndWorker(S, ssComplete);
        }
        // Two of two in B have ended, so the section that was stopped half way completes in the
        // second scan.
        QCOMPARE(B->Status(), ssComplete);
        QCOMPARE(A->Status(), ssComplete);
        QCOMPARE(Z->Status(), ssComplete);
    }

    void prepareScanLeavesOtherItemsAlone()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = Sources.Root()->AddSection(QStringLiteral("B"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        TSourceContent *Y = B->AddUrl(QStringLiteral("y"), QStringLiteral("y"), true);
        Sources.PrepareScan(smChecked);
        // Workers end in queue order without being started; y fails while x succeeds, which gives
        // the two sections different histories.
        while (TSourceContent *S = Sources.NextForScan())
            EndWorker(S, S == Y ? ssError : ssComplete, QStringLiteral("Error"));
        X->SetChecked(false);
        Sources.ClickNodeCheck(X, csUnchecked);
        Sources.PrepareScan(smChecked);
        QCOMPARE(Captions(Sources.Queue()), QStringList{u"y"_s});
        QCOMPARE(X->Status(), ssComplete);
        QCOMPARE(A->Status(), ssComplete);
        // Nothing in A was queued the second time, so its counters keep the result of the first
        // scan, one of one, and its status stays complete. The reset touches just sections that
        // take part in the new scan.
        QCOMPARE(A->Counters()->ForScan(), 1);
        QCOMPARE(A->Counters()->Scanned(), 1);
        QCOMPARE(Y->Retries(), 0);
    }

    void markQueuedClearsRetries()
    {
        TSources Sources;
        TSourceContent *X = Sources.Root()->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        // Stands for retries used up in an earlier scan; queueing must start the count afresh, or
        // the new scan would begin with fewer tries left.
        X->SetRetries(3);
        Sources.PrepareScan(smChecked);
        QCOMPARE(X->Retries(), 0);
        QCOMPARE(X->StatusText(), QStringLiteral("In queue"));
    }

    // The result has the usual sign of a comparison, but 0 ranks above every other number. An
    // ascending sort of 0, 7 and 3 gives 3, 7, 0, which puts sources that found nothing at the
    // end.
    void compareFound_data()
    {
        QTest::addColumn<int>("A");
        QTest::addColumn<int>("B");
        QTest::addColumn<int>("Result");
        QTest::newRow("both zero") << 0 << 0 << 0;
        QTest::newRow("zero is greater") << 0 << 7 << 1;
        QTest::newRow("anything is less than zero") << 7 << 0 << -1;
        QTest::newRow("smaller") << 3 << 7 << -1;
        QTest::newRow("equal") << 7 << 7 << 0;
        QTest::newRow("greater") << 8 << 7 << 1;
    }

    void compareFound()
    {
        QFETCH(int, A);
        QFETCH(int, B);
        QFETCH(int, Result);
        QCOMPARE(TSources::CompareFound(A, B), Result);
    }

    void deleteSelectedTakesSubtreesOnce()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        A->AddUrl(QStringLiteral("y"), QStringLiteral("y"), true);
        TSourceContent *Z = Sources.Root()->AddUrl(QStringLiteral("z"), QStringLiteral("z"), true);
        TSourceContent *W = Sources.Root()->AddUrl(QStringLiteral("w"), QStringLiteral("w"), true);
        Sources.NodeSelectionChanged(X, true);
        Sources.NodeSelectionChanged(A, true);
        Sources.NodeSelectionChanged(W, true);
        // x is selected as well but is left out, because A above it already covers it. Deleting by
        // this list removes each subtree once.
        QCOMPARE(CaptionsOf(Sources.SelectedNodes()), (QStringList{u"A"_s, u"w"_s}));
        // Counts sources and not nodes: x and y through A, plus w.
        QCOMPARE(Sources.Root()->Counters()->Selected(), 3);
        Sources.DeleteSelected();
        QCOMPARE(Sources.Root()->Children(), (QList<TSourceData *>{Z}));
        // Of four checked sources z remains, and the selected counter is back to 0 since the
        // deleted units were taken out.
        QCOMPARE(CountsOf(Sources.Root()), (TCounts{1, 1, 0, 0, 0, 0, 0}));
        QVERIFY(Sources.SelectedNodes().isEmpty());
    }

    void pathsClimbToTheRoot()
    {
        TSources Sources;
        TSourceSection *Free = Sources.Root()->AddSection(QStringLiteral("Free"));
        TSourceContent *List = Free->AddUrl(QStringLiteral("list"), QStringLiteral("l"), false);
        TSourceContent *Top = Sources.Root()->AddUrl(QStringLiteral("list"), QStringLiteral("l"), false);
        QCOMPARE(List->Path(), QStringLiteral("/Free/list"));
        // The parent path ends with a slash, so that adding the caption gives the full path:
        // "/Free/" and "list" make "/Free/list". This also keeps the two sources named "list"
        // apart.
        QCOMPARE(List->ParentPath(), QStringLiteral("/Free/"));
        QCOMPARE(Top->Path(), QStringLiteral("/list"));
        // The root adds no name of its own, which is why the paths below it begin with a single
        // slash.
        QCOMPARE(Sources.Root()->Path(), QString());
        QCOMPARE(Sources.Root()->ParentPath(), QString());
    }

    void checkBoxesFollowTheSourcesBelow()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        QCOMPARE(B->NodeCheckState(), csChecked);
        // A has no direct source yet; its box follows x, which lies one level further down.
        QCOMPARE(A->NodeCheckState(), csChecked);
        TSourceContent *Y = A->AddUrl(QStringLiteral("y"), QStringLiteral("y"), false);
        // One of the two sources below A is checked, hence mixed.
        QCOMPARE(A->NodeCheckState(), csMixed);
        QVERIFY(Sources.ClickNodeCheck(A, csChecked));
        QVERIFY(Y->Checked() && X->Checked());
        // x can be reached through both A and B, and it was already checked, so the click adds y
        // alone.
        QCOMPARE(A->Counters()->Checked(), 2); // X counted once
        QCOMPARE(Sources.Root()->Counters()->Checked(), 2);
        QVERIFY(Sources.ClickNodeCheck(A, csUnchecked));
        QCOMPARE(B->NodeCheckState(), csUnchecked);
        QCOMPARE(Sources.Root()->Counters()->Checked(), 0);
        // A veto keeps every box as it was.
        QVERIFY(!Sources.ClickNodeCheck(A, csChecked, [](TSourceData *, TCheckState) {
            return false;
        }));
        // The callback returned false, so the click reports false and neither the box nor the
        // counter may have changed.
        QCOMPARE(A->NodeCheckState(), csUnchecked);
        QCOMPARE(Sources.Root()->Counters()->Checked(), 0);
        // Deleting the only unchecked box leaves its section checked.
        Sources.ClickNodeCheck(X, csChecked);
        QCOMPARE(A->NodeCheckState(), csMixed);
        Sources.DeleteNode(Y);
        // x is now the one source left below A, so the box has to be worked out again when a node
        // is deleted, not just on clicks.
        QCOMPARE(A->NodeCheckState(), csChecked);
    }

    void changesOfTheTreeMarkTheListModified_data()
    {
        QTest::addColumn<int>("Change");
        QTest::addColumn<bool>("Modified");
        // Each row starts from a section A holding URL x, section B, both unmarked.
        const struct
        {
            const char *Name;
            bool Modified;
        } Rows[] = {
            {"adding a source", true},
            {"adding a section", true},
            {"renaming", true},
            {"renaming to the same caption", false},
            {"changing the address", true},
            {"editing without a change", false},
            {"unchecking", true},
            {"checking a section's box", true},
            {"deleting", true},
            {"moving into another section", true},
            {"moving within the section", true},
            {"a scan's statuses and counts", false},
        };
        // The row's index is the case number in the switch of the test. A row put in the middle
        // shifts those after it, so both places must change together.
        for (int I = 0; I < int(std::size(Rows)); ++I)
            QTest::newRow(Rows[I].Name) << I << Rows[I].Modified;
    }

    void changesOfTheTreeMarkTheListModified()
    {
        QFETCH(int, Change);
        QFETCH(bool, Modified);
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(u"A"_s);
        TSourceContent *X = A->AddUrl(u"x"_s, u"x.org"_s, true);
        TSourceContent *Y = A->AddUrl(u"y"_s, u"y.org"_s, false);
        TSourceSection *B = Sources.Root()->AddSection(u"B"_s);
        // Building the tree has already marked the list, so the flag must be cleared before the
        // change under test can be seen.
        QVERIFY(Sources.Modified());
        QSignalSpy Calls(&Sources, &TSources::ListChanged);
        Sources.SetModified(false);
        // The spy was attached before the flag was cleared, so clearing it is the first signal it
        // hears.
        QCOMPARE(Calls.count(), 1);
        switch (Change) {
        case 0: B->AddFile(u"f"_s, u"/f"_s, true); break;
        case 1: A->AddSection(u"C"_s); break;
        case 2: X->SetCaption(u"x2"_s); break;
        case 3: X->SetCaption(u"x"_s); break;
        case 4: X->Edit(u"x"_s, u"x2.org"_s, A); break;
        case 5: X->Edit(u"x"_s, u"x.org"_s, A); break;
        case 6: Sources.ClickNodeCheck(X, csUnchecked); break;
        // y is unchecked in A, so this click does change a box; x was checked already.
        case 7: Sources.ClickNodeCheck(A, csChecked); break;
        case 8: Sources.DeleteNode(Y); break;
        case 9: X->Edit(u"x"_s, u"x.org"_s, B); break;
        // y stands second in A and moves to the front. The order of sources is part of the list,
        // so this counts as a change even though the section stays the same.
        case 10: Sources.MoveNode(Y, A, 0); break;
        // Runs a whole worker, with retries, proxies and an error. These are results of a scan and
        // not part of the list, so the flag must stay down.
        case 11:
            Sources.PrepareScan(smChecked);
            StartWorker(X);
            X->SetRetries(2);
            X->AddProxiesFound(5);
            X->AddProxiesAllowed(3);
            EndWorker(X, ssError, u"Timeout"_s);
            break;
        }
        QCOMPARE(Sources.Modified(), Modified);
        // Signalled once when the flag changes, never for each further change.
        QCOMPARE(Calls.count(), Modified ? 2 : 1);
    }

    void clearEmptiesTheTreeAndForgetsItsFile()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(u"A"_s);
        A->AddUrl(u"x"_s, u"x.org"_s, true);
        Sources.Root()->AddFile(u"f"_s, u"/f"_s, false);
        Sources.SetLocked(true);
        Sources.Clear();
        // While locked, Clear must do nothing: section A and file f are both still there.
        QCOMPARE(Sources.Root()->Children().size(), 2);
        Sources.SetLocked(false);
        Sources.Clear();
        QVERIFY(Sources.Root()->Children().isEmpty());
        // Round brackets make a list of SectionCounterCount zeros; braces would make a list of two
        // numbers.
        QCOMPARE(CountsOf(Sources.Root()), TCounts(SectionCounterCount, 0));
        // Emptying the tree changes it, but Clear must end with the flag down, as a new list has
        // nothing to save.
        QVERIFY(!Sources.Modified());
        QVERIFY(Sources.ListFileName().isEmpty());
    }
};

// Supplies a main() with a QCoreApplication and no GUI, which is enough because nothing here opens
// a window. The moc file is included below because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestSources)
#include "tst_uSources.moc"
