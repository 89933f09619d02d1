/*
 * Exercises the tree model that shows a list of sources in sections: its rows, cell texts, icons,
 * sorting, check and selection counts, deletion, and drag and drop. Tests that need a tree build
 * their own small one through the source items, then act either on the items or on the model. They
 * then compare both sides, since a change made to the items has to show in the model's rows and a
 * change made through the model has to reach the items and the section counters. A model tester
 * runs beside them and fails the test when the model breaks Qt's rules for indexes and change
 * signals.
 */
#include "core/sources/uSourcesModel.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A tree with a model and the model tester watching every change.
struct TFixture
{
    // Declared before the model, which keeps its address. Members are destroyed in reverse order,
    // so the tester goes first, then the model, and the sources last.
    TSources Sources;
    TSourcesModel Model{&Sources};
    // QtTest mode turns each broken model rule into a failure of the running test instead of a
    // mere warning.
    QAbstractItemModelTester Tester{&Model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    TSourceSection *Root() { return Sources.Root(); }
    // An item that has left the tree gives an invalid index, which the deletion test relies on.
    QModelIndex Index(const TSourceData *Item, int Column = 0) { return Model.IndexOf(Item, Column); }
    QString Text(const TSourceData *Item, int Column, int Role = Qt::DisplayRole)
    {
        // An invalid variant also becomes an empty string here, so tests that must tell "no value"
        // from "empty text" call data() and isValid() themselves.
        return Model.data(Index(Item, Column), Role).toString();
    }
    void Select(const TSourceData *Item, bool On = true)
    {
        // The Rows flag widens the single cell to the whole row. Drag() depends on it, because
        // selectedRows() reports only rows selected in all their columns.
        Model.SelectionModel()->select(Index(Item), (On ? QItemSelectionModel::Select
                                                        : QItemSelectionModel::Deselect) |
                                                        QItemSelectionModel::Rows);
    }
    std::unique_ptr<QMimeData> Drag()
    {
        // The model hands over a plain pointer that the caller has to delete, so it is wrapped at
        // once. The data describes the selection at this moment, so select the rows before
        // calling.
        return std::unique_ptr<QMimeData>(
            Model.mimeData(Model.SelectionModel()->selectedRows()));
    }
};

// Reads the item tree directly, without the model. Compared with RowCaptions(), it shows whether
// the model's rows and the items are in the same order.
QStringList Captions(const TSourceSection *Section)
{
    QStringList Result;
    for (const TSourceData *Item : Section->Children())
        Result.append(Item->Caption());
    return Result;
}

// The tree as text: A{x y C{p}} B{q} z
QString Shape(const TSourceSection *Section)
{
    // Depth-first, with children in their stored order, so one string comparison checks both
    // nesting and order. An empty section still shows its braces, as in B{}.
    QStringList Parts;
    for (const TSourceData *Item : Section->Children())
        Parts.append(Item->IsSection() ? Item->Caption() + u'{' +
                                             Shape(static_cast<const TSourceSection *>(Item)) + u'}'
                                       : Item->Caption());
    return Parts.join(u' ');
}

// Every section counts exactly the sources below it.
void VerifyCounts(const TSourceSection *Section, int *Total = nullptr, int *Checked = nullptr,
                  int *Selected = nullptr)
{
    // Sums for this section alone. The recursive call adds each subsection's sums into them, so
    // they cover every level below.
    int T = 0, C = 0, S = 0;
    for (const TSourceData *Item : Section->Children()) {
        // The kind decides which static_cast is valid, so it must be tested before the item is
        // treated as a section or as a source.
        if (Item->IsSection()) {
            VerifyCounts(static_cast<const TSourceSection *>(Item), &T, &C, &S);
        } else {
            ++T;
            C += static_cast<const TSourceContent *>(Item)->Checked();
            // Only sources are counted as selected. A selected section adds nothing for itself,
            // just what its sources contribute.
            S += Item->Selected();
        }
    }
    // QCOMPARE returns from this function on failure, so the helper has to be void. The caller
    // goes on, but the test is already marked as failed.
    QCOMPARE(Section->Counters()->Total(), T);
    QCOMPARE(Section->Counters()->Checked(), C);
    QCOMPARE(Section->Counters()->Selected(), S);
    // The outermost call passes no pointers. The three go together: testing Total alone is enough
    // only because callers pass all of them or none.
    if (Total) {
        *Total += T;
        *Checked += C;
        *Selected += S;
    }
}

// Reads the captions through the model, one level at a time. The default parent is the invalid
// index, which stands for the root.
QStringList RowCaptions(const QAbstractItemModel &Model, const QModelIndex &Parent = {})
{
    QStringList Result;
    for (int Row = 0; Row < Model.rowCount(Parent); ++Row)
        Result.append(Model.index(Row, 0, Parent).data().toString());
    return Result;
}

} // namespace

// QTest runs each private slot as a test and feeds it the rows of the slot with the same name plus
// _data, if there is one. Trees are not shared between tests, so their order does not matter.
class TestSourcesModel : public QObject
{
    Q_OBJECT

private slots:
    void rowsFollowTheItems()
    {
        TFixture F;
        QVERIFY(F.Sources.LoadFromFile(QStringLiteral(VEXLUNE_TEST_DATA "/sources/windows.vxs")));
        QCOMPARE(F.Model.rowCount(), 3);
        const QModelIndex Section = F.Model.index(0, 0);
        // Captions outside ASCII have to survive loading unchanged, and the nested section is a
        // row like the sources beside it.
        QCOMPARE(RowCaptions(F.Model, Section),
                 (QStringList{u"Šťastný seznam"_s, u"Soubor ž"_s, u"Vnořená"_s}));
        QCOMPARE(ItemOfNode(Section), F.Root()->Children()[0]);
        // The root has no index of its own, so the invalid index maps to no item rather than to
        // the root section.
        QCOMPARE(ItemOfNode(QModelIndex()), nullptr);
        QCOMPARE(F.Model.parent(F.Model.index(2, 0, Section)), Section);
        QCOMPARE(F.Model.headerData(2, Qt::Horizontal).toString(), u"Found"_s);
        QCOMPARE(F.Model.columnCount(), 9);
    }

    void cellTexts()
    {
        TFixture F;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        QCOMPARE(F.Text(A, 0), u"A"_s);
        // The static text reads (total: checked, selected) [already scanned], and an empty section
        // still shows its zeros.
        QCOMPARE(F.Text(A, 0, TSourcesModel::StaticTextRole), u" (0: 0, 0) [0]"_s);
        QCOMPARE(F.Text(A, 1), QString());
        // Without a status there must be no value at all. Text() would hide the difference between
        // that and an empty string.
        QVERIFY(!F.Model.data(F.Index(A, 1), TSourcesModel::StaticTextRole).isValid());

        QList<TSourceContent *> Xs;
        // Twelve sources, of which numbers 0 to 4 are checked, so total and checked differ in the
        // text below.
        for (int I = 0; I < 12; ++I)
            Xs.append(A->AddUrl(QString::number(I), QString::number(I), I < 5));
        for (int I = 0; I < 7; ++I) {
            Xs[I]->SetAlreadyScanned(true);
            // The seven steps on the section's counter are what the [7] below shows.
            A->Counters()->IncCounter(cTotalScanned, +1);
        }
        QCOMPARE(F.Text(A, 0, TSourcesModel::StaticTextRole), u" (12: 5, 0) [7]"_s);
        QCOMPARE(F.Text(Xs[0], 2), QString()); // 0 found shows nothing
        QCOMPARE(F.Text(Xs[0], 3), QString());
        QVERIFY(!F.Model.data(F.Index(Xs[0], 0), TSourcesModel::StaticTextRole).isValid());
        Xs[0]->AddProxiesFound(4);
        Xs[0]->AddProxiesAllowed(2);
        QCOMPARE(F.Text(Xs[0], 2), u"4"_s);
        // The amount was added to a source, yet the section shows it too: results add up to the
        // parent.
        QCOMPARE(F.Text(A, 3), u"2"_s);

        // The click checks all twelve sources before the scan is prepared, which gives the 12 in
        // 3/12. The three steps on the scanned counter give the 3.
        F.Sources.ClickNodeCheck(A, csChecked);
        F.Sources.PrepareScan(smChecked);
        A->SetSectionStatus(ssInProgress);
        for (int I = 0; I < 3; ++I)
            A->Counters()->IncCounter(cScanned, +1);
        QCOMPARE(F.Text(A, 1), u"In progress"_s);
        QCOMPARE(F.Text(A, 1, TSourcesModel::StaticTextRole), u" (3/12)"_s);

        TSourceContent *X = Xs[1];
        X->SetStatus(ssConnecting);
        // The retry count appears only once there is a retry, so a first attempt shows the status
        // alone.
        QVERIFY(!F.Model.data(F.Index(X, 1), TSourcesModel::StaticTextRole).isValid());
        X->SetRetries(2);
        QCOMPARE(F.Text(X, 1) + F.Text(X, 1, TSourcesModel::StaticTextRole),
                 u"Connecting (2)"_s);
        X->SetStatus(ssDownloading);
        QCOMPARE(F.Text(X, 1, TSourcesModel::StaticTextRole), u" (2)"_s);
        X->SetStatus(ssParsing);
        // The two retries are still stored, but parsing does not show them, unlike connecting and
        // downloading.
        QVERIFY(!F.Model.data(F.Index(X, 1), TSourcesModel::StaticTextRole).isValid());
    }

    void refreshReachesTheRow()
    {
        TFixture F;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), false);
        // Created after the rows are added, so the spy records only what the status change sends.
        QSignalSpy Spy(&F.Model, &QAbstractItemModel::dataChanged);
        X->SetStatus(ssError, QStringLiteral("Timeout"));
        QCOMPARE(Spy.size(), 1);
        // One signal covers the row from column 0 to column 3. Status and message together must
        // not send two.
        QCOMPARE(Spy[0][0].toModelIndex(), F.Index(X, 0));
        QCOMPARE(Spy[0][1].toModelIndex(), F.Index(X, 3));
        // Source is not shown: no refresh.
        X->SetSource(QStringLiteral("y"));
        QCOMPARE(Spy.size(), 1);
    }

    void imageIndexes_data()
    {
        QTest::addColumn<int>("Kind");
        QTest::addColumn<int>("Status");
        QTest::addColumn<int>("KindImage");
        QTest::addColumn<int>("StatusImage"); // -1: none
        // QTest matches a value to its column by type, so the kinds are cast to int to fit the int
        // columns.
        QTest::newRow("section, none") << int(skSection) << ssNone << 0 << -1;
        QTest::newRow("section, in progress") << int(skSection) << ssInProgress << 0 << 4;
        QTest::newRow("url, queued") << int(skUrl) << ssQueued << 1 << 3;
        QTest::newRow("url, connecting") << int(skUrl) << ssConnecting << 1 << 5;
        QTest::newRow("url, downloading") << int(skUrl) << ssDownloading << 1 << 6;
        QTest::newRow("file, parsing") << int(skFile) << ssParsing << 2 << 7;
        QTest::newRow("file, stopped") << int(skFile) << ssStopped << 2 << 8;
        QTest::newRow("file, complete") << int(skFile) << ssComplete << 2 << 9;
        QTest::newRow("url, error") << int(skUrl) << ssError << 1 << 10;
        // A status code without an image must give no value instead of some neighbouring image.
        QTest::newRow("url, unknown code") << int(skUrl) << 55 << 1 << -1;
    }

    void imageIndexes()
    {
        QFETCH(int, Kind);
        QFETCH(int, Status);
        QFETCH(int, KindImage);
        QFETCH(int, StatusImage);
        TFixture F;
        TSourceData *Item =
            F.Root()->AddItem(TSourceKind(Kind), QStringLiteral("i"), false, QStringLiteral("s"));
        // Sections and sources take their status through different setters, so the kind picks the
        // cast.
        if (Item->IsSection())
            static_cast<TSourceSection *>(Item)->SetSectionStatus(Status);
        else
            static_cast<TSourceContent *>(Item)->SetStatus(Status);
        QCOMPARE(F.Model.data(F.Index(Item, 0), TSourcesModel::ImageIndexRole).toInt(), KindImage);
        const QVariant Image = F.Model.data(F.Index(Item, 1), TSourcesModel::ImageIndexRole);
        // An invalid variant converts to 0, which is a real image index. Checking isValid() first
        // keeps "no image" apart as -1.
        QCOMPARE(Image.isValid() ? Image.toInt() : -1, StatusImage);
        QVERIFY(!F.Model.data(F.Index(Item, 2), TSourcesModel::ImageIndexRole).isValid());
    }

    void sortingByFoundPutsEmptyRowsLast()
    {
        TFixture F;
        // Two zeros and two threes, so the result also shows what happens to equal rows: they keep
        // their earlier order.
        const QList<std::pair<const char *, int>> Rows = {
            {"a", 0}, {"b", 7}, {"c", 3}, {"d", 0}, {"e", 3}};
        for (const auto &[Caption, Found] : Rows)
            F.Root()->AddUrl(QLatin1String(Caption), QLatin1String(Caption), true)
                ->AddProxiesFound(Found);
        F.Select(F.Root()->Children()[1]); // the selection follows the rows
        F.Model.ClickHeader(TSourcesModel::colFound);
        // Ascending puts 3, 3, 7 first and the zeros after them, although 0 is the smallest
        // number. c stays before e, and a before d.
        QCOMPARE(Captions(F.Root()), (QStringList{u"c"_s, u"e"_s, u"b"_s, u"a"_s, u"d"_s}));
        QCOMPARE(RowCaptions(F.Model), Captions(F.Root()));
        QCOMPARE(F.Model.SelectionModel()->selectedRows().value(0).data().toString(), u"b"_s);
        // A second click on the same column reverses the order. The zeros now lead, then 7, 3, 3,
        // and equal rows are still not swapped: a before d, c before e.
        F.Model.ClickHeader(TSourcesModel::colFound);
        QCOMPARE(F.Model.SortOrder(), Qt::DescendingOrder);
        QCOMPARE(Captions(F.Root()), (QStringList{u"a"_s, u"d"_s, u"b"_s, u"c"_s, u"e"_s}));
        // The scan and the saved list follow the view's order.
        F.Sources.PrepareScan(smChecked);
        QCOMPARE(F.Sources.Queue().first()->Caption(), u"a"_s);
        QCOMPARE(F.Sources.Queue().last()->Caption(), u"e"_s);
        // Each URL was given its caption as its source, so the saved lines can be checked against
        // the same letters.
        QVERIFY(F.Sources.PlainListData().startsWith("a\r\nd\r\nb\r\n"));
    }

    void sortingByCaptionIgnoresCaseAndReachesEveryLevel()
    {
        TFixture F;
        TSourceSection *S = F.Root()->AddSection(QStringLiteral("beta"));
        for (const char *C : {"b", "C", "a"})
            S->AddUrl(QLatin1String(C), QString(), false);
        F.Root()->AddUrl(QStringLiteral("Alpha"), QString(), false);
        F.Root()->AddUrl(QStringLiteral("gamma"), QString(), false);
        F.Model.sort(TSourcesModel::colSource, Qt::AscendingOrder);
        // Sections and sources are sorted together: beta is a section and stands between two URLs.
        QCOMPARE(Captions(F.Root()), (QStringList{u"Alpha"_s, u"beta"_s, u"gamma"_s}));
        QCOMPARE(Captions(S), (QStringList{u"a"_s, u"b"_s, u"C"_s}));
        // Once sorted, added rows take their place.
        S->AddUrl(QStringLiteral("B2"), QString(), false);
        // B2 was added last but goes between b and C, so the sort order stays in force after the
        // call to sort().
        QCOMPARE(Captions(S), (QStringList{u"a"_s, u"b"_s, u"B2"_s, u"C"_s}));
        F.Model.sort(TSourcesModel::colSource, Qt::DescendingOrder);
        QCOMPARE(Captions(S), (QStringList{u"C"_s, u"B2"_s, u"b"_s, u"a"_s}));
        QCOMPARE(RowCaptions(F.Model, F.Index(S)), Captions(S));
        // Opening a list while sorted sorts it once at the end.
        QVERIFY(F.Sources.LoadFromFile(QStringLiteral(VEXLUNE_TEST_DATA "/sources/windows.vxs")));
        const auto &Top = F.Root()->Children();
        // Loading adds to the tree: three rows from the file join the three already there.
        QCOMPARE(Top.size(), 6);
        // The order is still descending, so each row must compare equal to or greater than the one
        // after it.
        for (int I = 1; I < Top.size(); ++I)
            QVERIFY(TSourcesModel::CompareNodes(Top[I - 1], Top[I], TSourcesModel::colSource) >= 0);
    }

    void sortingFollowsTheUsersLocale()
    {
        // The default locale belongs to the whole process, so it is kept here and put back for the
        // tests that follow.
        const QLocale Saved;
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        TFixture F;
        for (const char *C : {"ch", "H", "i", "C", "b"})
            F.Root()->AddUrl(QLatin1String(C), QString(), false);
        F.Model.ClickHeader(TSourcesModel::colSource);
        // Restored after the sort but before the comparison, because a failing QCOMPARE returns at
        // once and would leave Czech set for later tests.
        QLocale::setDefault(Saved);
        // In Czech "ch" is a letter of its own, after "h".
        QCOMPARE(Captions(F.Root()), (QStringList{u"b"_s, u"C"_s, u"H"_s, u"ch"_s, u"i"_s}));
    }

    void clickOnASectionChecksEverySourceBelowOnce()
    {
        TFixture F;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        B->AddFile(QStringLiteral("y"), QStringLiteral("y"), false);
        A->AddUrl(QStringLiteral("z"), QStringLiteral("z"), false);
        // One of three sources is checked, and it lies two levels down, so the partial state has
        // to come up through B.
        QCOMPARE(F.Model.data(F.Index(A), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QVERIFY(F.Model.flags(F.Index(A)) & Qt::ItemIsAutoTristate);
        QVERIFY(!(F.Model.flags(F.Index(X)) & Qt::ItemIsAutoTristate));

        QVERIFY(F.Model.setData(F.Index(A), Qt::Checked, Qt::CheckStateRole));
        // x was checked before the click, so the count goes from 1 to 3 and not to 4.
        QCOMPARE(F.Root()->Counters()->Checked(), 3);
        QCOMPARE(A->Counters()->Checked(), 3);
        QCOMPARE(F.Model.data(F.Index(B), Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // While the sources are locked (a scan) every change is refused.
        F.Sources.SetLocked(true);
        // A refusal has to be complete: setData() returns false, and both the counters and the
        // check states stay as they were.
        QVERIFY(!F.Model.setData(F.Index(A), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!F.Model.setData(F.Index(X), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(F.Root()->Counters()->Checked(), 3);
        QCOMPARE(F.Model.data(F.Index(A), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(X->Checked());

        F.Sources.SetLocked(false);
        QVERIFY(F.Model.setData(F.Index(X), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(F.Model.data(F.Index(B), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QCOMPARE(F.Model.data(F.Index(A), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QVERIFY(F.Model.setData(F.Index(B), Qt::Unchecked, Qt::CheckStateRole));
        // Unchecking x left y and z, and unchecking B removes y, so z is the one remaining.
        QCOMPARE(F.Root()->Counters()->Checked(), 1);
        // Only the check state role changes a check; the same value under another role is refused.
        QVERIFY(!F.Model.setData(F.Index(A), Qt::Checked, Qt::EditRole));
    }

    void selectingASectionCountsEverySourceBelow()
    {
        TFixture F;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = A->AddSection(QStringLiteral("B"));
        TSourceContent *X = B->AddUrl(QStringLiteral("x"), QStringLiteral("x"), false);
        B->AddUrl(QStringLiteral("y"), QStringLiteral("y"), false);
        A->AddUrl(QStringLiteral("z"), QStringLiteral("z"), false);
        F.Select(X);
        F.Select(A);
        // x is selected both by itself and through A, yet counts once: x, y and z make 3.
        QCOMPARE(F.Root()->Counters()->Selected(), 3);
        QCOMPARE(F.Text(A, 0, TSourcesModel::StaticTextRole), u" (3: 0, 3) [0]"_s);
        F.Model.SelectionModel()->clearSelection();
        QCOMPARE(F.Root()->Counters()->Selected(), 0);
        QVERIFY(!X->Selected() && !A->Selected());
    }

    void deleteSelectedFreesTheRows()
    {
        TFixture F;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QStringLiteral("x"), true);
        A->AddUrl(QStringLiteral("y"), QStringLiteral("y"), true);
        TSourceContent *Z = F.Root()->AddUrl(QStringLiteral("z"), QStringLiteral("z"), true);
        F.Root()->AddUrl(QStringLiteral("w"), QStringLiteral("w"), false);
        F.Select(A);
        // x is selected as well as its section A, so deletion meets it twice: on its own and as
        // part of A. It must be taken out just once.
        F.Select(X);
        F.Select(Z);
        QCOMPARE(F.Root()->Counters()->Selected(), 3);
        F.Sources.DeleteSelected();
        QCOMPARE(RowCaptions(F.Model), QStringList{u"w"_s});
        QCOMPARE(F.Root()->Counters()->Total(), 1);
        QCOMPARE(F.Root()->Counters()->Checked(), 0);
        QCOMPARE(F.Root()->Counters()->Selected(), 0);
        // x is no longer in the tree, so it has no index, though the pointer still works.
        QVERIFY(!F.Index(X).isValid());
        // The freed item is alive and refreshes nothing.
        X->SetStatus(ssComplete);
        QCOMPARE(X->StatusText(), u"Complete"_s);
    }

    void dropRules_data()
    {
        // Selected rows are dragged from the tree A{x y C{p}} B{q} z.
        QTest::addColumn<QStringList>("Dragged");
        QTest::addColumn<QString>("Parent"); // empty: the root
        QTest::addColumn<int>("Row");        // -1: on the parent
        QTest::addColumn<bool>("Idle");
        QTest::addColumn<QString>("Tree"); // empty: refused
        // A row is refused in two ways at once: canDropMimeData() and dropMimeData() both return
        // false, and the tree stays as it was.
        QTest::newRow("on a url") << QStringList{u"q"_s} << u"z"_s << -1 << true << QString();
        QTest::newRow("above a url") << QStringList{u"q"_s} << u"A"_s << 1 << true
                                     << u"A{x q y C{p}} B{} z"_s;
        // The row number counts the rows before the move. x leaves row 0 of A, so a drop at row 3
        // puts it at row 2, with q after it. x precedes q because it comes first in the tree,
        // although q was selected first.
        QTest::newRow("below the last row, in tree order")
            << QStringList{u"q"_s, u"x"_s} << u"A"_s << 3 << true << u"A{y C{p} x q} B{} z"_s;
        // A drop on the section itself appends, so p stays first. The rows come from three
        // different parents and land side by side in tree order: x, q, z.
        QTest::newRow("on a section, rows stay together")
            << QStringList{u"x"_s, u"z"_s, u"q"_s} << u"C"_s << -1 << true
            << u"A{y C{p x q z}} B{}"_s;
        QTest::newRow("section to the top") << QStringList{u"C"_s} << QString() << 0 << true
                                            << u"C{p} A{x y} B{q} z"_s;
        // Moving down inside one parent: x at row 0 is dropped at row 3 and ends as the last of
        // the three rows, since its old place closes up.
        QTest::newRow("within its own section") << QStringList{u"x"_s} << u"A"_s << 3 << true
                                                << u"A{y C{p} x} B{q} z"_s;
        QTest::newRow("section onto itself") << QStringList{u"A"_s} << u"A"_s << -1 << true
                                             << QString();
        // C lies inside A, so this move would make A its own descendant and cut both off from the
        // root.
        QTest::newRow("section into a section below it")
            << QStringList{u"A"_s} << u"C"_s << -1 << true << QString();
        // The target is a gap between rows, not the section itself, but the new parent would still
        // be A, so it is refused like a drop onto itself.
        QTest::newRow("section above its own child")
            << QStringList{u"A"_s} << u"A"_s << 0 << true << QString();
        // y is already at row 1, so the drop would change nothing and is refused.
        QTest::newRow("a row above itself") << QStringList{u"y"_s} << u"A"_s << 1 << true
                                            << QString();
        QTest::newRow("no drop target") << QStringList{u"q"_s} << QString() << -1 << true
                                        << QString();
        QTest::newRow("during a scan") << QStringList{u"q"_s} << u"A"_s << -1 << false
                                       << QString();
    }

    void dropRules()
    {
        QFETCH(QStringList, Dragged);
        QFETCH(QString, Parent);
        QFETCH(int, Row);
        QFETCH(bool, Idle);
        QFETCH(QString, Tree);
        TFixture F;
        QHash<QString, TSourceData *> Items;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        Items[u"A"_s] = A;
        Items[u"x"_s] = A->AddUrl(QStringLiteral("x"), QString(), true);
        Items[u"y"_s] = A->AddUrl(QStringLiteral("y"), QString(), false);
        TSourceSection *C = A->AddSection(QStringLiteral("C"));
        Items[u"C"_s] = C;
        Items[u"p"_s] = C->AddUrl(QStringLiteral("p"), QString(), true);
        TSourceSection *B = F.Root()->AddSection(QStringLiteral("B"));
        Items[u"B"_s] = B;
        Items[u"q"_s] = B->AddFile(QStringLiteral("q"), QString(), true);
        Items[u"z"_s] = F.Root()->AddUrl(QStringLiteral("z"), QString(), false);
        // Selected in the order given by the test row, which differs from tree order in some rows
        // on purpose of the ordering checks.
        for (const QString &D : Dragged)
            F.Select(Items[D]);
        const QString Before = Shape(F.Root());
        // Locked only after the tree is built and the rows are selected, so that the lock affects
        // just the drag and the drop.
        F.Sources.SetLocked(!Idle);
        const auto Data = F.Drag();
        const QModelIndex ParentIndex = Parent.isEmpty() ? QModelIndex() : F.Index(Items[Parent]);
        const bool Allowed =
            F.Model.canDropMimeData(Data.get(), Qt::MoveAction, Row, 0, ParentIndex);
        QCOMPARE(Allowed, !Tree.isEmpty());
        // Called even when the drop is not allowed: dropMimeData() has to refuse by itself and not
        // count on an earlier canDropMimeData().
        QCOMPARE(F.Model.dropMimeData(Data.get(), Qt::MoveAction, Row, 0, ParentIndex), Allowed);
        QCOMPARE(Shape(F.Root()), Allowed ? Tree : Before);
        for (const QString &D : Dragged) {
            // Both ways of asking for the parent must agree after a move, and the moved rows must
            // still be selected.
            QCOMPARE(Items[D]->Parent(), Items[D]->NodeParent());
            QVERIFY(Items[D]->Selected());
        }
        // The counts moved with the rows.
        VerifyCounts(F.Root());
    }

    void dropsFromElsewhereAreRefused()
    {
        TFixture F;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        TSourceContent *X = F.Root()->AddUrl(QStringLiteral("x"), QString(), false);
        F.Select(X);
        QMimeData Foreign;
        // The right format name is not enough: these bytes did not come from the model's own
        // mimeData().
        Foreign.setData(u"application/x-vexlune-source-rows"_s, "12345");
        QVERIFY(!F.Model.canDropMimeData(&Foreign, Qt::MoveAction, -1, 0, F.Index(A)));
        const auto Data = F.Drag();
        // The same data and target are accepted for a move just below, so the copy action alone
        // causes this refusal.
        QVERIFY(!F.Model.canDropMimeData(Data.get(), Qt::CopyAction, -1, 0, F.Index(A)));
        QVERIFY(F.Model.canDropMimeData(Data.get(), Qt::MoveAction, -1, 0, F.Index(A)));
    }

    void contrastColor_data()
    {
        QTest::addColumn<uint>("Highlight");
        QTest::addColumn<uint>("Text");
        QTest::newRow("dark blue gives white") << 0x10207Fu << 0xFFFFFFu;
        QTest::newRow("light blue gives black") << 0x99C9FFu << 0x000000u;
        // Each byte becomes FF up to 7F and 00 from 80 on. So 7F, 80 and 00 give FF, 00 and FF, a
        // colour that is neither black nor white.
        QTest::newRow("each byte on its own") << 0x7F8000u << 0xFF00FFu;
    }

    void contrastColor()
    {
        QFETCH(uint, Highlight);
        QFETCH(uint, Text);
        QCOMPARE(ContrastColor(Highlight), quint32(Text));
    }

    void editMovesTheRow()
    {
        TFixture F;
        TSourceSection *A = F.Root()->AddSection(QStringLiteral("A"));
        TSourceSection *B = F.Root()->AddSection(QStringLiteral("B"));
        TSourceContent *X = A->AddUrl(QStringLiteral("x"), QString(), true);
        B->AddUrl(QStringLiteral("y"), QString(), false);
        QCOMPARE(F.Model.data(F.Index(B), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Caption and source stay the same; only the section differs, and that alone moves the
        // row. It is appended after y, and its check moves to B's counter.
        X->Edit(QStringLiteral("x"), QString(), B);
        QCOMPARE(RowCaptions(F.Model, F.Index(B)), (QStringList{u"y"_s, u"x"_s}));
        QCOMPARE(F.Model.rowCount(F.Index(A)), 0);
        QCOMPARE(F.Model.data(F.Index(B), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QCOMPARE(B->Counters()->Checked(), 1);
    }
};

// Runs with a core application only, so the model has to work without a GUI. The .moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSourcesModel)
#include "tst_uSourcesModel.moc"
