#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "fixtures/HttpTestServer.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "gui/fSettings.h"
#include "helper_MainForm.h"
#include "helper_Program.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"
#include "ui_fSettings.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadFile(const QString &FileName)
{
    QFile F(FileName);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

void WriteFile(const QString &FileName, const QByteArray &Data)
{
    QFile F(FileName);
    QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Data);
}

// A sources list holding one checked URL.
QByteArray ListOf(const QString &Source)
{
    return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-sources>\r\n"
           "\t<url caption=\"" +
           Source.toLatin1() + "\" source=\"" + Source.toLatin1() +
           "\" checked=\"1\"/>\r\n</vexlune-sources>";
}

// One line per item: kind, caption, source; sections indent their items.
QStringList Dump(const TSourceSection *Section, int Depth = 0)
{
    QStringList Lines;
    for (const TSourceData *Child : Section->Children()) {
        const QString Indent(Depth, u' ');
        if (Child->IsSection()) {
            Lines << Indent + u"S "_s + Child->Caption();
            Lines += Dump(static_cast<const TSourceSection *>(Child), Depth + 1);
        } else {
            const auto *C = static_cast<const TSourceContent *>(Child);
            Lines << Indent + (C->Kind() == skUrl ? u"U "_s : u"F "_s) + C->Caption() + u" | "_s +
                         C->Source();
        }
    }
    return Lines;
}

// Sends a whole drag from another program: enter, move and drop at Pos.
// Gives whether the view took the drag and the drop.
std::pair<bool, bool> Drop(QAbstractItemView *View, const QPoint &Pos, const QMimeData &Data)
{
    QWidget *Port = View->viewport();
    QDragEnterEvent Enter(Pos, Qt::CopyAction | Qt::MoveAction, &Data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(Port, &Enter);
    QDragMoveEvent Move(Pos, Qt::CopyAction | Qt::MoveAction, &Data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Port, &Move);
    QDropEvent Dropped(QPointF(Pos), Qt::CopyAction | Qt::MoveAction, &Data, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(Port, &Dropped);
    // The sources are added from the event loop, once the drop has ended.
    QCoreApplication::processEvents();
    return {Enter.isAccepted() && Move.isAccepted(), Dropped.isAccepted()};
}

// Pixels of Image in the band across its middle that differ from Base.
int InkInMiddle(const QImage &Image, QRgb Base)
{
    int Ink = 0;
    for (int Y = Image.height() * 2 / 5; Y < Image.height() * 3 / 5; ++Y)
        for (int X = 0; X < Image.width(); ++X)
            Ink += Image.pixel(X, Y) != Base;
    return Ink;
}

} // namespace

class TestMainFormFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    THttpTestServer FServer;
    TProgram Program;

    TMainForm *Form() const { return Program.Form.get(); }
    TSources &Sources() const { return Form()->Work->Sources; }
    TSourceSection *Root() const { return Sources().Root(); }
    QString Temp(const QString &Name) const { return FDir.filePath(Name); }
    QString LogText() const { return Form()->LogForm()->Text(); }

    void Start()
    {
        Program.Create();
        Form()->Settings->InetCheckConnection = false;
        Form()->Settings->ThreadsMaxCount = 1;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void Restart()
    {
        Program.Destroy();
        Start();
    }

    TSourceContent *AddSlowUrl(int Id)
    {
        const QString A = FServer.Address(u"/stall-headers?ms=20000&i=%1"_s.arg(Id));
        return Root()->AddUrl(A, A, true);
    }

    void WaitForIdle() { QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), 20000); }

    // The File menu's shown items, "-" for a separator.
    QStringList FileMenu() const
    {
        QStringList Items;
        const QMenu *File = Form()->menuBar()->actions().constFirst()->menu();
        for (const QAction *A : File->actions())
            if (A->isVisible())
                Items << (A->isSeparator() ? u"-"_s : QString(A->text()).remove(u'&'));
        return Items;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // The recent lists live in the per-user configuration: this run's own.
        UseTestFolder(FDir.path());
        QString Error;
        QVERIFY2(FServer.Start(&Error), qPrintable(Error));
        // A box no test answers fails the test rather than waiting for a person.
        Prompts::SetMessageHook(
            [](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Ok; });
    }

    void init()
    {
        Prompts::ResetSeam();
        QFile::remove(AppDir() + u"settings.xml"_s);
        QSettings(QSettings::IniFormat, QSettings::UserScope, u"Vexlune"_s, u"window"_s)
            .remove(u"Files"_s);
        Start();
    }

    void cleanup()
    {
        if (Form() && !Form()->Work->IsIdle())
            Form()->Work->StopScan();
        Program.Destroy();
    }

    void newListIsAFileCommand()
    {
        QAction *New = Find<QAction>(Form(), "actnFileNew");
        QVERIFY(MainActions(Form()).contains(New));
        QCOMPARE(New->shortcut(), QKeySequence(u"Ctrl+N"_s));
        QVERIFY(!New->icon().isNull());
        QCOMPARE(FileMenu(), QStringList({u"New list"_s, u"Open..."_s, u"Add list..."_s, u"Save"_s,
                                          u"Save as..."_s, u"-"_s, u"Import..."_s, u"Export..."_s,
                                          u"-"_s, u"Exit"_s}));
    }

    void openReplacesTheTreeAndAddListAddsToIt()
    {
        const QString A = Temp(u"a.vxs"_s), B = Temp(u"b.vxs"_s), C = Temp(u"c.vxs"_s);
        WriteFile(A, ListOf(u"example.org/a"_s));
        WriteFile(B, ListOf(u"example.org/b"_s));
        WriteFile(C, ListOf(u"example.org/c"_s));
        WriteFile(Temp(u"other.xml"_s), "<?xml version=\"1.0\"?>\r\n<other/>");
        Prompts::SetNextFile(A);
        QTest::keyClick(Form(), Qt::Key_O, Qt::ControlModifier);
        Root()->AddUrl(u"x"_s, u"example.org/x"_s, true);

        // Unsaved changes are asked about before the dialog; Cancel opens nothing.
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        QTest::keyClick(Form(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(Prompts::Shown().size(), 1);
        QCOMPARE(Root()->Counters()->Total(), 2);
        Prompts::SetNextAnswer(QMessageBox::Discard);
        Prompts::SetNextFile(B);
        QTest::keyClick(Form(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(Dump(Root()), QStringList({u"U example.org/b | example.org/b"_s}));
        QCOMPARE(Sources().ListFileName(), B);
        QVERIFY(!Sources().Modified());
        QCOMPARE(Form()->windowTitle(), u"b.vxs[*] - Vexlune v0.6"_s);
        // A file that is no list costs nothing.
        Prompts::SetNextFile(Temp(u"other.xml"_s));
        QTest::keyClick(Form(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(Sources().ListFileName(), B);
        QCOMPARE(Root()->Counters()->Total(), 1);

        // Add list adds under the list's own name.
        Prompts::SetNextFile(C);
        QTest::keyClick(Form(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Dump(Root()), QStringList({u"U example.org/b | example.org/b"_s,
                                            u"U example.org/c | example.org/c"_s}));
        QCOMPARE(Sources().ListFileName(), B);
        QVERIFY(Sources().Modified());
        QVERIFY(LogText().endsWith(u"File '%1' added to the sources-list"_s.arg(C)));

        // Ctrl+S saves in place, without a dialog; Save as asks.
        Prompts::ResetSeam();
        QTest::keyClick(Form(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!Sources().Modified());
        QVERIFY(ReadFile(B).contains("example.org/c"));
        const QString D = Temp(u"d.vxs"_s);
        Prompts::SetNextFile(D);
        Find<QAction>(Form(), "actnFileSaveAs")->trigger();
        QCOMPARE(Sources().ListFileName(), D);
        QVERIFY(ReadFile(D).contains("example.org/c"));

        // Replacing a file from the dialog itself asks, with Replace as the
        // default; No goes back to the dialog.
        auto *Dialog = Find<QFileDialog>(Form(), "svdlgSourcesSave");
        // Each step answers the dialog once it shows: a file, or empty to cancel.
        QStringList Steps;
        QTimer Driver;
        Driver.setInterval(10);
        connect(&Driver, &QTimer::timeout, this, [&] {
            if (Steps.isEmpty() || !Dialog->isVisible())
                return;
            const QString Step = Steps.takeFirst();
            if (Step.isEmpty()) {
                Dialog->reject();
                return;
            }
            // As typed into the dialog's name field.
            Find<QLineEdit>(Dialog, "fileNameEdit")->setText(QFileInfo(Step).fileName());
            static_cast<QDialog *>(Dialog)->accept();
        });
        Driver.start();
        Steps = {A, QString()};
        Prompts::SetNextAnswer(QMessageBox::No);
        Find<QAction>(Form(), "actnFileSaveAs")->trigger();
        QVERIFY(Steps.isEmpty());
        QCOMPARE(Prompts::LastDefault(), QMessageBox::Yes);
        QVERIFY2(Prompts::Shown().last().startsWith(u"a.vxs already exists."_s),
                 qPrintable(Prompts::Shown().join(u'|')));
        QCOMPARE(Sources().ListFileName(), D);
        QCOMPARE(ReadFile(A), ListOf(u"example.org/a"_s));
        Steps = {A};
        Prompts::SetNextAnswer(QMessageBox::Yes);
        Find<QAction>(Form(), "actnFileSaveAs")->trigger();
        QCOMPARE(Sources().ListFileName(), A);
        QVERIFY(ReadFile(A).contains("example.org/c"));
    }

    // What a second start of the program hands over.
    void listsFromAnotherStartOpenHere()
    {
        const QString A = Temp(u"from-a.vxs"_s), B = Temp(u"from-b.vxs"_s);
        WriteFile(A, ListOf(u"example.org/a"_s));
        WriteFile(B, ListOf(u"example.org/b"_s));
        Root()->AddUrl(u"x"_s, u"example.org/x"_s, true);
        Prompts::SetNextAnswer(QMessageBox::Discard);
        Form()->OpenFromOutside({A, Temp(u"missing.vxs"_s), B});
        QCOMPARE(Prompts::Shown().size(), 1);
        QCOMPARE(Dump(Root()), QStringList({u"U example.org/a | example.org/a"_s,
                                            u"U example.org/b | example.org/b"_s}));
        QCOMPARE(Sources().ListFileName(), A);
        QVERIFY(LogText().contains(u"'%1' is no sources list"_s.arg(Temp(u"missing.vxs"_s))));
        // Cancel keeps the tree and opens nothing.
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        Form()->OpenFromOutside({B});
        QCOMPARE(Root()->Counters()->Total(), 2);
    }

    void newListAsksAboutUnsavedChanges_data()
    {
        QTest::addColumn<bool>("Named");     // the tree came from a list file
        QTest::addColumn<int>("Answer");     // none: nothing is unsaved
        QTest::addColumn<QString>("Chosen"); // null: no dialog; empty: cancelled
        QTest::addColumn<bool>("Cleared");
        const int None = QMessageBox::NoButton;
        QTest::newRow("nothing unsaved") << true << None << QString() << true;
        QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << QString() << false;
        QTest::newRow("discard") << true << int(QMessageBox::Discard) << QString() << true;
        QTest::newRow("save to its file") << true << int(QMessageBox::Save) << QString() << true;
        QTest::newRow("save untitled") << false << int(QMessageBox::Save) << u"kept.vxs"_s << true;
        QTest::newRow("save untitled, dialog cancelled")
            << false << int(QMessageBox::Save) << u""_s << false;
    }

    void newListAsksAboutUnsavedChanges()
    {
        QFETCH(bool, Named);
        QFETCH(int, Answer);
        QFETCH(QString, Chosen);
        QFETCH(bool, Cleared);
        const QString List = Temp(u"new.vxs"_s);
        WriteFile(List, ListOf(u"example.org/a"_s));
        if (Named) {
            Prompts::SetNextFile(List);
            Find<QAction>(Form(), "actnFileOpen")->trigger();
        } else {
            Root()->AddUrl(u"example.org/a"_s, u"example.org/a"_s, true);
        }
        if (Answer != QMessageBox::NoButton) {
            Root()->AddUrl(u"b"_s, u"example.org/b"_s, true);
            Prompts::SetNextAnswer(QMessageBox::StandardButton(Answer));
        }
        if (!Chosen.isNull())
            Prompts::SetNextFile(Chosen.isEmpty() ? QString() : Temp(Chosen));
        QTest::keyClick(Form(), Qt::Key_N, Qt::ControlModifier);

        if (Answer == QMessageBox::NoButton)
            QVERIFY(Prompts::Shown().isEmpty());
        else
            QCOMPARE(Prompts::Shown(),
                     QStringList(Named ? u"The sources list %1 has changes that are not saved."
                                         u"\n\nSave them?"_s.arg(List)
                                       : u"The sources list has changes that are not saved."
                                         u"\n\nSave them?"_s));
        QCOMPARE(Root()->Children().isEmpty(), Cleared);
        if (Cleared) {
            QCOMPARE(Form()->windowTitle(), u"Vexlune v0.6"_s);
            QVERIFY(!Sources().Modified() && Sources().ListFileName().isEmpty());
            QVERIFY(!Find<QAction>(Form(), "actnFileSave")->isEnabled());
        } else {
            QVERIFY(Sources().Modified());
            QCOMPARE(Root()->Counters()->Total(), 2);
        }
        const QString Written = Named ? List : Chosen.isEmpty() ? QString() : Temp(Chosen);
        const bool Saved = Answer == QMessageBox::Save && !Written.isEmpty();
        if (Saved)
            QVERIFY(ReadFile(Written).contains("example.org/b"));
        // Only a save writes the list's file.
        if (!(Saved && Named))
            QCOMPARE(ReadFile(List), ListOf(u"example.org/a"_s));
    }

    void titleShowsTheListAndItsUnsavedChanges()
    {
        QCOMPARE(Form()->windowTitle(), u"Vexlune v0.6"_s);
        const QString Page = Temp(u"page.txt"_s);
        WriteFile(Page, "10.0.0.1:8080\r\n");
        TSourceContent *File = Root()->AddFile(u"page"_s, Page, true);
        QCOMPARE(Form()->windowTitle(), u"Untitled[*] - Vexlune v0.6"_s);
        QVERIFY(Form()->isWindowModified());

        const QString List = Temp(u"title.vxs"_s);
        Prompts::SetNextFile(List);
        QTest::keyClick(Form(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(Form()->windowTitle(), u"title.vxs[*] - Vexlune v0.6"_s);
        QVERIFY(!Form()->isWindowModified());

        // A scan's statuses and counts are no changes.
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        WaitForIdle();
        QCOMPARE(File->ProxiesFound(), 1);
        QVERIFY(!Form()->isWindowModified());

        // A check mark is.
        const QModelIndex Node = SourcesModel(Form())->IndexOf(File);
        QVERIFY(SourcesModel(Form())->setData(Node, int(Qt::Unchecked), Qt::CheckStateRole));
        QVERIFY(Form()->isWindowModified());
        QVERIFY(SourcesModel(Form())->setData(Node, int(Qt::Checked), Qt::CheckStateRole));

        // While paused the title says so.
        AddSlowUrl(1);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        Find<QAction>(Form(), "actnScanPause")->trigger();
        QCOMPARE(Form()->windowTitle(), u"Paused - title.vxs[*] - Vexlune v0.6"_s);
        Find<QAction>(Form(), "actnScanPause")->trigger();
        QCOMPARE(Form()->windowTitle(), u"title.vxs[*] - Vexlune v0.6"_s);
        Find<QAction>(Form(), "actnScanPause")->trigger();
        Find<QAction>(Form(), "actnScanStop")->trigger();
        WaitForIdle();
        QCOMPARE(Form()->windowTitle(), u"title.vxs[*] - Vexlune v0.6"_s);
        QVERIFY(Form()->isWindowModified());
    }

    void closeAsksToSaveDiscardOrCancel_data()
    {
        QTest::addColumn<int>("Answer");
        QTest::addColumn<QString>("Chosen"); // null: no dialog; empty: cancelled
        QTest::addColumn<bool>("Closes");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QString() << false;
        QTest::newRow("discard") << int(QMessageBox::Discard) << QString() << true;
        QTest::newRow("save") << int(QMessageBox::Save) << u"closed.vxs"_s << true;
        QTest::newRow("save, dialog cancelled") << int(QMessageBox::Save) << u""_s << false;
        QTest::newRow("save fails") << int(QMessageBox::Save) << u"no/such/dir/x.vxs"_s << false;
    }

    void closeAsksToSaveDiscardOrCancel()
    {
        QFETCH(int, Answer);
        QFETCH(QString, Chosen);
        QFETCH(bool, Closes);
        Root()->AddUrl(u"a"_s, u"example.org/a"_s, true);
        Prompts::SetNextAnswer(QMessageBox::StandardButton(Answer));
        if (!Chosen.isNull())
            Prompts::SetNextFile(Chosen.isEmpty() ? QString() : Temp(Chosen));
        Find<QAction>(Form(), "actnFileExit")->trigger();

        QCOMPARE(Form()->isVisible(), !Closes);
        QCOMPARE(Prompts::Shown().value(0),
                 u"The sources list has changes that are not saved.\n\nSave them?"_s);
        const bool Fails = Chosen.contains(u'/');
        QCOMPARE(Prompts::Shown().size(), Fails ? 2 : 1);
        if (Fails)
            QVERIFY2(Prompts::Shown().value(1).contains(Temp(Chosen)),
                     qPrintable(Prompts::Shown().value(1)));
        // Nothing is lost: what stays open still has its changes.
        QCOMPARE(Sources().Modified(), !Closes || Answer == QMessageBox::Discard);
        if (Answer == QMessageBox::Save && Closes)
            QVERIFY(ReadFile(Temp(Chosen)).contains("example.org/a"));
        QVERIFY(!Form()->Closing || Closes);
    }

    void closeDuringAScanAsksAboutChangesFirst()
    {
        AddSlowUrl(2);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        const QStringList Questions = {
            u"The sources list has changes that are not saved.\n\nSave them?"_s,
            u"Do you realy want to exit and stoping scan?"_s};
        // Cancel at the scan question: nothing was stopped, and the next
        // close asks both again.
        Prompts::SetNextAnswer(QMessageBox::Discard);
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        QVERIFY(!Form()->close());
        QCOMPARE(Prompts::Shown(), Questions);
        QVERIFY(Form()->Work->InState(wsScanning) && !Form()->Work->InState(wsStopping));
        QVERIFY(Sources().Modified());

        Prompts::ResetSeam();
        Prompts::SetNextAnswer(QMessageBox::Discard);
        Prompts::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!Form()->close());
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->isVisible(), 20000);
        // The window closed at the scan's end without asking again.
        QCOMPARE(Prompts::Shown(), Questions);
    }

    void recentListsKeepTheLastEightMostRecentFirst()
    {
        QStringList Lists;
        for (int I = 0; I < 10; ++I) {
            Lists << Temp(u"recent%1.vxs"_s.arg(I));
            WriteFile(Lists.last(), ListOf(u"example.org/%1"_s.arg(I)));
            Prompts::SetNextFile(Lists.last());
            Find<QAction>(Form(), "actnFileOpen")->trigger();
        }
        // A file that is no sources list is not remembered.
        WriteFile(Temp(u"other.xml"_s), "<?xml version=\"1.0\"?>\r\n<other/>");
        Prompts::SetNextFile(Temp(u"other.xml"_s));
        Find<QAction>(Form(), "actnFileOpen")->trigger();
        QStringList Expected;
        for (int I = 9; I >= 2; --I)
            Expected << Lists[I];
        QCOMPARE(RecentLists(Form()), Expected);
        const QList<QAction *> &Items = RecentListActions(Form());
        QCOMPARE(Items.size(), TMainForm::MaxRecentLists);
        for (int I = 0; I < TMainForm::MaxRecentLists; ++I) {
            QVERIFY(Items[I]->isVisible());
            QVERIFY2(Items[I]->text().startsWith(u"&%1 "_s.arg(I + 1)),
                     qPrintable(Items[I]->text()));
            QCOMPARE(Items[I]->toolTip(), Expected[I]);
        }
        QCOMPARE(FileMenu().mid(8, 3),
                 QStringList({u"-"_s, u"1 "_s + Lists[9], u"2 "_s + Lists[8]}));
        QCOMPARE(FileMenu().last(2), QStringList({u"-"_s, u"Exit"_s}));

        // Saving puts the list first; choosing one opens it and moves it up.
        const QString Saved = Temp(u"saved.vxs"_s);
        Prompts::SetNextFile(Saved);
        Find<QAction>(Form(), "actnFileSaveAs")->trigger();
        QCOMPARE(RecentLists(Form()).constFirst(), Saved);
        QCOMPARE(RecentLists(Form()).size(), 8);
        // A recent list opens in place of the tree, as Open does.
        Items[4]->trigger(); // recent6.vxs
        QCOMPARE(Dump(Root()), QStringList({u"U example.org/6 | example.org/6"_s}));
        QCOMPARE(Sources().ListFileName(), Lists[6]);
        QCOMPARE(RecentLists(Form()).mid(0, 2), QStringList({Lists[6], Saved}));
        QVERIFY(LogText().endsWith(u"File '%1' opened as the sources-list"_s.arg(Lists[6])));
        const qint32 Total = Root()->Counters()->Total();

        // A list gone from the disk is dropped with a word.
        QVERIFY(QFile::remove(Lists[9]));
        const int Gone = int(RecentLists(Form()).indexOf(Lists[9]));
        Items[Gone]->trigger();
        QCOMPARE(Prompts::Shown().size(), 1);
        QVERIFY2(Prompts::Shown().constFirst().contains(Lists[9]) &&
                     Prompts::Shown().constFirst().contains(u"no longer exists"_s),
                 qPrintable(Prompts::Shown().constFirst()));
        QVERIFY(!RecentLists(Form()).contains(Lists[9]));
        QCOMPARE(Root()->Counters()->Total(), Total);
        QVERIFY(!Items[7]->isVisible());

        // Kept for the next start, and only there (settings.xml keeps its form).
        const QStringList Kept = RecentLists(Form());
        Restart();
        QCOMPARE(RecentLists(Form()), Kept);
        QVERIFY(!ReadFile(AppDir() + u"settings.xml"_s).contains("recent"));

        // During a scan they are closed, as Open is.
        AddSlowUrl(3);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QVERIFY(!RecentListActions(Form()).constFirst()->isEnabled());
        Find<QAction>(Form(), "actnScanStop")->trigger();
        WaitForIdle();
        QVERIFY(RecentListActions(Form()).constFirst()->isEnabled());
    }

    void theLastListReopensAtStartWhenAsked()
    {
        const QString List = Temp(u"last.vxs"_s);
        WriteFile(List, ListOf(u"example.org/last"_s));
        Prompts::SetNextFile(List);
        Find<QAction>(Form(), "actnFileOpen")->trigger();
        // Off by default: the next start shows an empty tree.
        Restart();
        QVERIFY(Root()->Children().isEmpty());

        // The settings dialog turns it on; the file holds the attribute only then.
        const auto SetReopen = [this](bool On) {
            TSettingsForm *Dialog = Form()->SettingsForm();
            Dialog->show();
            QCheckBox *Box = Dialog->Controls()->chkbxViewReopenList;
            QVERIFY(Box->isVisible());
            QCOMPARE(Box->text(), u"Reopen the &last list at start"_s);
            Box->setChecked(On);
            QTest::mouseClick(Dialog->Controls()->btnOK, Qt::LeftButton);
            QVERIFY(!Dialog->isVisible());
        };
        QVERIFY(!ReadFile(AppDir() + u"settings.xml"_s).contains("reopenList"));
        SetReopen(true);
        QVERIFY(Form()->Settings->ViewReopenList);
        QVERIFY(ReadFile(AppDir() + u"settings.xml"_s).contains("reopenList=\"1\""));

        Restart();
        QCOMPARE(Dump(Root()), QStringList({u"U example.org/last | example.org/last"_s}));
        QCOMPARE(Sources().ListFileName(), List);
        QCOMPARE(Form()->windowTitle(), u"last.vxs[*] - Vexlune v0.6"_s);
        QVERIFY(!Form()->isWindowModified());
        QVERIFY(LogText().contains(u"File '%1' added to the sources-list"_s.arg(List)));

        // A list gone meanwhile: an empty tree, a line in the log, no box.
        QVERIFY(QFile::remove(List));
        Restart();
        QVERIFY(Root()->Children().isEmpty());
        QVERIFY(Prompts::Shown().isEmpty());
        QVERIFY2(LogText().contains(u"The last sources list %1 no longer exists"_s.arg(List)),
                 qPrintable(LogText()));
        QVERIFY(RecentLists(Form()).isEmpty());

        SetReopen(false);
        QVERIFY(!ReadFile(AppDir() + u"settings.xml"_s).contains("reopenList"));
    }

    void dropsOfFilesAddressesAndLists()
    {
        TSourceSection *A = Root()->AddSection(u"A"_s);
        const QString Page = Temp(u"page.txt"_s);
        WriteFile(Page, "10.0.0.1:8080\r\n");
        const QString List = Temp(u"dropped.vxs"_s);
        WriteFile(List, ListOf(u"example.org/fromlist"_s));
        TSourcesTreeView *View = Find<TSourcesTreeView>(Form(), "vstSources");

        // Onto a section: into it; a sources list joins the tree as Open adds it.
        QMimeData Files;
        Files.setUrls({QUrl::fromLocalFile(Page), QUrl(u"http://www.example.org/p.txt"_s),
                       QUrl(u"https://example.com/q"_s), QUrl(u"ftp://example.net/x"_s),
                       QUrl::fromLocalFile(List), QUrl::fromLocalFile(Temp(u"missing.txt"_s))});
        const QPoint OnA = View->visualRect(SourcesModel(Form())->IndexOf(A)).center();
        QCOMPARE(Drop(View, OnA, Files), std::make_pair(true, true));
        QCOMPARE(Dump(Root()), QStringList({u"S A"_s, u" F page.txt | "_s + Page,
                                            u" U example.org/p.txt | example.org/p.txt"_s,
                                            u" U https://example.com/q | https://example.com/q"_s,
                                            u"U example.org/fromlist | example.org/fromlist"_s}));
        QVERIFY(LogText().contains(u"File '%1' added to the sources-list"_s.arg(List)));
        QVERIFY2(LogText().contains(u"Not added from the drop, neither an existing file nor a "
                                    u"web address by the address rule: ftp://example.net/x, "_s +
                                    Temp(u"missing.txt"_s)),
                 qPrintable(LogText()));
        QVERIFY(RecentLists(Form()).contains(List));

        // Text from a browser, below the last row: into the root.
        QMimeData Text;
        Text.setText(u"http://example.org/t\r\nnot an address\r\n"_s + Page + u"\r\n"_s);
        const QPoint Below(10, View->viewport()->height() - 5);
        QVERIFY(!View->indexAt(Below).isValid());
        QCOMPARE(Drop(View, Below, Text), std::make_pair(true, true));
        QCOMPARE(Dump(Root()).mid(5),
                 QStringList({u"U example.org/t | example.org/t"_s, u"F page.txt | "_s + Page}));

        // Nothing to take, or a scan running: refused.
        QMimeData Plain;
        Plain.setText(u"no addresses here"_s);
        QCOMPARE(Drop(View, Below, Plain), std::make_pair(false, false));
        AddSlowUrl(4);
        const QStringList Before = Dump(Root());
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QVERIFY(Form()->Work->InState(wsScanning));
        QCOMPARE(Drop(View, Below, Files), std::make_pair(false, false));
        QCOMPARE(Dump(Root()), Before);
    }

    void emptyTreeShowsAHint()
    {
        TSourcesTreeView *View = Find<TSourcesTreeView>(Form(), "vstSources");
        QVERIFY(View->EmptyHintShown());
        for (const QString &Key : {u"Shift+X"_s, u"Shift+C"_s, u"Ctrl+O"_s})
            QVERIFY2(View->EmptyHint().contains(Key), qPrintable(View->EmptyHint()));
        const QRgb Base = View->palette().color(QPalette::Base).rgb();
        QVERIFY(InkInMiddle(View->viewport()->grab().toImage(), Base) > 0);
        Root()->AddUrl(u"a"_s, u"example.org/a"_s, true);
        QVERIFY(!View->EmptyHintShown());
        QCOMPARE(InkInMiddle(View->viewport()->grab().toImage(), Base), 0);
        Sources().Clear();
        QVERIFY(View->EmptyHintShown());
    }

    void f5ScansAndEscStops()
    {
        // The given shortcuts stay first.
        QCOMPARE(Find<QAction>(Form(), "actnScanSelected")->shortcuts().value(0),
                 QKeySequence(Qt::Key_Return));
        QCOMPARE(Find<QAction>(Form(), "actnScanStop")->shortcuts().value(0),
                 QKeySequence(Qt::Key_MediaStop));
        QVERIFY(Find<QAction>(Form(), "actnScanChecked")
                    ->shortcuts()
                    .contains(QKeySequence(Qt::Key_F5)));
        QVERIFY(Find<QAction>(Form(), "actnScanStop")
                    ->shortcuts()
                    .contains(QKeySequence(Qt::Key_Escape)));

        Form()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form()));
        AddSlowUrl(5);
        Find<TSourcesTreeView>(Form(), "vstSources")->setFocus();
        QTest::keyClick(Find<TSourcesTreeView>(Form(), "vstSources"), Qt::Key_F5);
        QVERIFY(Form()->Work->InState(wsScanning));

        // Esc in the search field clears the search first.
        QLineEdit *Search = Find<QLineEdit>(Form(), "edtFilterSearch");
        Search->setFocus();
        QTest::keyClicks(Search, u"10.0"_s);
        QTest::keyClick(Search, Qt::Key_Escape);
        QVERIFY(Search->text().isEmpty());
        QVERIFY(!Form()->Work->InState(wsStopping));
        QTest::keyClick(Search, Qt::Key_Escape);
        QVERIFY(Form()->Work->InState(wsStopping) || Form()->Work->IsIdle());
        WaitForIdle();
    }
};

QTEST_MAIN(TestMainFormFiles)
#include "tst_fMainFiles.moc"
