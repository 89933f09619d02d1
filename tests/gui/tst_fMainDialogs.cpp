#include "platform/AppDir.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "gui/fFilters.h"
#include "core/filters/uFilters.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/helper_Proxies.h"
#include "platform/SecretStore.h"
#include "gui/fSettings.h"
#include "core/settings/uSettings.h"
#include "gui/fSource.h"
#include "core/sources/uSourcesModel.h"
#include "gui/Application.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "helper_MainForm.h"
#include "helper_Program.h"
#include "ui_fFilters.h"
#include "ui_fSettings.h"
#include "ui_fSource.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

// The main window's commands open the dialogs, and the window follows what
// the dialogs changed.
class TestMainFormDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    THttpTestServer FServer;
    // The dialogs met by OnNextDialog, by class name.
    QStringList FOpened;

    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }
    QString PanelText(int Index) const { return StatusPanel(Form(), Index)->text(); }

    // Answer runs on the next modal dialog once it shows, from the event loop;
    // it has to close the dialog.
    void OnNextDialog(std::function<void(QDialog *)> Answer)
    {
        auto *Timer = new QTimer(this);
        Timer->setInterval(10);
        connect(Timer, &QTimer::timeout, this, [this, Timer, Answer] {
            auto *Dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!Dialog || !Dialog->isVisible())
                return;
            Timer->stop();
            Timer->deleteLater();
            FOpened << QString::fromLatin1(Dialog->metaObject()->className());
            Answer(Dialog);
        });
        Timer->start();
    }

    // The mode the next source dialog opens in; the dialog is cancelled.
    void RecordSourceMode(TSourceFormMode *Mode)
    {
        *Mode = TSourceFormMode(-1);
        OnNextDialog([Mode](QDialog *Dialog) {
            if (auto *Source = qobject_cast<TSourceForm *>(Dialog))
                *Mode = Source->Mode();
            Dialog->reject();
        });
    }

    void Focus(TSourceData *Item)
    {
        Find<TSourcesTreeView>(Form(), "vstSources")
            ->selectionModel()
            ->setCurrentIndex(SourcesModel(Form())->IndexOf(Item),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    static QByteArray ReadFile(const QString &FileName)
    {
        QFile F(FileName);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("(unreadable)");
    }

    static void WriteFile(const QString &FileName, const QByteArray &Data)
    {
        QFile F(FileName);
        QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(Data);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("VEXLUNE_TEST_PROBE_URL");
        SetSecretKeyDir(FDir.filePath(u"keys"_s));
        SetAppDir(FDir.filePath(u"app"_s));
        QString Error;
        QVERIFY2(FServer.Start(&Error), qPrintable(Error));
        Icons::InitTheme();
    }

    void init()
    {
        Prompts::ResetSeam();
        FOpened.clear();
        QFile::remove(AppDir() + u"settings.xml"_s);
        QFile::remove(AppDir() + u"filters.xml"_s);
        // The last run's proxies would come back at start.
        ForgetHistory();
        Program.Create();
        Form()->Settings->InetCheckConnection = false;
        Form()->Settings->ThreadsMaxCount = 1;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup()
    {
        qDeleteAll(findChildren<QTimer *>());
        if (Form() && !Form()->Work->IsIdle())
            Form()->Work->StopScan();
        Program.Destroy();
    }

    // The Preferences command by its keys opens the settings dialog.
    void ctrlPOpensTheSettingsDialog()
    {
        OnNextDialog([](QDialog *Dialog) { QTest::keyClick(Dialog, Qt::Key_Escape); });
        QTest::keyClick(Form(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(FOpened, QStringList({u"TSettingsForm"_s}));
        QVERIFY(!Form()->SettingsForm()->isVisible());
    }

    // The dialogs' buttons carry the main window's button images.
    void dialogsShowTheButtonImages()
    {
        const QString OK = Icons::ButtonImage(Icons::biOK).name();
        QVERIFY(!OK.isEmpty());
        QCOMPARE(Form()->SettingsForm()->Controls()->btnOK->icon().name(), OK);
        QCOMPARE(Form()->FiltersForm()->Controls()->btnOK->icon().name(), OK);
        QCOMPARE(Form()->FiltersForm()->Controls()->btnIPDel->icon().name(),
                 Icons::ButtonImage(Icons::biDel).name());
        TSourceForm Source(&Form()->Work->Sources, sfmAdd, skUrl, nullptr, Form());
        QCOMPARE(Source.Controls()->btnCancel->icon().name(),
                 Icons::ButtonImage(Icons::biCancel).name());
        QCOMPARE(Source.windowIcon().name(), Icons::SourcesImage(TSourcesModel::imgUrl).name());
    }

    // Each source command gives the dialog its own mode and kind.
    void sourceCommandsChooseModeAndKind()
    {
        const struct
        {
            QAction *Action;
            TSourceFormMode Mode;
            TSourceKind Kind;
        } Cases[] = {
            {Find<QAction>(Form(), "actnSourcesAddSection"), sfmAdd, skSection},
            {Find<QAction>(Form(), "actnSourcesAddUrl"), sfmAdd, skUrl},
            {Find<QAction>(Form(), "actnSourcesAddUrls"), sfmAddMany, skUrl},
            {Find<QAction>(Form(), "actnSourcesAddFile"), sfmAdd, skFile},
            {Find<QAction>(Form(), "actnSourcesAddFiles"), sfmAddMany, skFile},
        };
        for (const auto &Case : Cases) {
            TSourceFormMode Mode = sfmView;
            TSourceKind Kind = skSection;
            OnNextDialog([&Mode, &Kind](QDialog *Dialog) {
                auto *Source = qobject_cast<TSourceForm *>(Dialog);
                QVERIFY(Source);
                Mode = Source->Mode();
                Kind = Source->Kind();
                Dialog->reject();
            });
            Case.Action->trigger();
            QCOMPARE(Mode, Case.Mode);
            QCOMPARE(Kind, Case.Kind);
        }
        QCOMPARE(Form()->Work->Sources.Root()->Counters()->Total(), 0);
    }

    void editIsEditingWhenIdleAndViewingDuringAScan()
    {
        TSourceContent *Slow = Form()->Work->Sources.Root()->AddUrl(
            u"slow"_s, FServer.Address(u"/stall-headers?ms=20000"_s), true);
        Focus(Slow);
        TSourceFormMode Mode;
        RecordSourceMode(&Mode);
        Find<QAction>(Form(), "actnSourcesEdit")->trigger();
        QCOMPARE(Mode, sfmEdit);

        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QVERIFY(Form()->Work->InState(wsScanning));
        RecordSourceMode(&Mode);
        Find<QAction>(Form(), "actnSourcesEdit")->trigger();
        QCOMPARE(Mode, sfmView);
        // Double-clicking a row runs the same command.
        RecordSourceMode(&Mode);
        const QRect Row = Find<TSourcesTreeView>(Form(), "vstSources")
                              ->visualRect(SourcesModel(Form())->IndexOf(Slow));
        QTest::mouseDClick(Find<TSourcesTreeView>(Form(), "vstSources")->viewport(), Qt::LeftButton,
                           {}, Row.center());
        QCOMPARE(Mode, sfmView);
        Find<QAction>(Form(), "actnScanStop")->trigger();

        // Without a focused row there is nothing to edit.
        Find<TSourcesTreeView>(Form(), "vstSources")->selectionModel()->clearCurrentIndex();
        FOpened.clear();
        Find<QAction>(Form(), "actnSourcesEdit")->trigger();
        QTest::qWait(30);
        QVERIFY(FOpened.isEmpty());
    }

    // OK adds the URL under the focused section, whose node opens, and the
    // counters and commands follow.
    void addUrlShowsInTheViewAndTheCounters()
    {
        TSourceSection *Lists = Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        Focus(Lists);
        OnNextDialog([](QDialog *Dialog) {
            auto *C = static_cast<TSourceForm *>(Dialog)->Controls();
            C->edtSource->setText(u"example.org/list.txt"_s);
            C->edtCaption->setText(u"Example"_s);
            QTest::mouseClick(C->btnOK, Qt::LeftButton);
        });
        Find<QAction>(Form(), "actnSourcesAddUrl")->trigger();

        QCOMPARE(Lists->Children().size(), 1);
        const QModelIndex Section = SourcesModel(Form())->IndexOf(Lists);
        QVERIFY(Find<TSourcesTreeView>(Form(), "vstSources")->isExpanded(Section));
        QCOMPARE(SourcesModel(Form())->index(0, 0, Section).data().toString(), u"Example"_s);
        QCOMPARE(PanelText(2), u"1"_s); // total
        QCOMPARE(PanelText(4), u"1"_s); // checked
        QVERIFY(Find<QAction>(Form(), "actnScanChecked")->isEnabled());
        QVERIFY(Find<QAction>(Form(), "actnFileSave")->isEnabled());
    }

    // A new section takes the focus, so the next url goes into it; import
    // goes into the focused section and skips what the tree holds.
    void newItemsLandWhereTheUserIs()
    {
        const auto Answer = [](const QString &Caption, const QString &Source) {
            return [Caption, Source](QDialog *Dialog) {
                auto *C = static_cast<TSourceForm *>(Dialog)->Controls();
                if (!Source.isEmpty())
                    C->edtSource->setText(Source);
                C->edtCaption->setText(Caption);
                QTest::mouseClick(C->btnOK, Qt::LeftButton);
            };
        };
        OnNextDialog(Answer(u"Lists"_s, QString()));
        Find<QAction>(Form(), "actnSourcesAddSection")->trigger();
        TSourceSection *Root = Form()->Work->Sources.Root();
        QCOMPARE(Root->Children().size(), 1);
        auto *Lists = static_cast<TSourceSection *>(Root->Children().constFirst());
        auto *Tree = Find<TSourcesTreeView>(Form(), "vstSources");
        QCOMPARE(Tree->currentIndex(), SourcesModel(Form())->IndexOf(Lists));
        QCOMPARE(Form()->focusWidget(), Tree);
        OnNextDialog(Answer(u"a"_s, u"example.org/a"_s));
        Find<QAction>(Form(), "actnSourcesAddUrl")->trigger();
        QCOMPARE(Lists->Children().size(), 1);
        // The url has the focus now: the next one goes beside it.
        OnNextDialog(Answer(u"b"_s, u"example.org/b"_s));
        Find<QAction>(Form(), "actnSourcesAddUrl")->trigger();
        QCOMPARE(Lists->Children().size(), 2);

        const QString Plain = FDir.filePath(u"import.txt"_s);
        WriteFile(Plain, "example.org/a\r\nexample.org/c\r\nexample.org/c\r\n");
        Prompts::SetNextFile(Plain);
        Find<QAction>(Form(), "actnFileImport")->trigger();
        QCOMPARE(Root->Children().size(), 1);
        QCOMPARE(Lists->Children().size(), 3);
        QVERIFY2(
            Form()->LogForm()->Text().contains(
                u"2 line(s) of '%1' skipped, being sources the tree holds already"_s.arg(Plain)),
            qPrintable(Form()->LogForm()->Text()));
    }

    void preferencesOkWritesTheSettingsAndCancelDoesNot()
    {
        const QString FileName = AppDir() + u"settings.xml"_s;
        OnNextDialog([](QDialog *Dialog) {
            static_cast<TSettingsForm *>(Dialog)->Controls()->spnedtInetRetries->setValue(7);
            QTest::keyClick(Dialog, Qt::Key_Escape);
        });
        Find<QAction>(Form(), "actnSettingsPreferences")->trigger();
        QCOMPARE(TSettings(FileName).InetRetries, 3);

        OnNextDialog([](QDialog *Dialog) {
            static_cast<TSettingsForm *>(Dialog)->Controls()->spnedtInetRetries->setValue(7);
            QTest::mouseClick(static_cast<TSettingsForm *>(Dialog)->Controls()->btnOK,
                              Qt::LeftButton);
        });
        Find<QAction>(Form(), "actnSettingsPreferences")->trigger();
        QCOMPARE(Form()->Settings->InetRetries, 7);
        QCOMPARE(TSettings(FileName).InetRetries, 7);
        QVERIFY(Find<QAction>(Form(), "actnSettingsLog")->isChecked());
        QVERIFY(Form()->LogForm()->isVisible());
    }

    // The Log command follows the settings confirmed in the dialog.
    void preferencesOkBringsTheLogCommandInLine()
    {
        Form()->Settings->ViewLogShow = false;
        OnNextDialog([](QDialog *Dialog) {
            QTest::mouseClick(static_cast<TSettingsForm *>(Dialog)->Controls()->btnOK,
                              Qt::LeftButton);
        });
        Find<QAction>(Form(), "actnSettingsPreferences")->trigger();
        QVERIFY(!Find<QAction>(Form(), "actnSettingsLog")->isChecked());
        QVERIFY(!Form()->LogForm()->isVisible());
        QVERIFY(!TSettings(AppDir() + u"settings.xml"_s).ViewLogShow);
    }

    void filtersOkHidesNowDeniedProxies()
    {
        const QString List = FDir.filePath(u"two.txt"_s);
        WriteFile(List, "10.0.0.1:80\r\n10.0.0.2:3128\r\n");
        Form()->Work->Sources.Root()->AddFile(u"two"_s, List, true);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), 20000);
        QCOMPARE(ProxiesModel(Form())->rowCount(), 2);

        OnNextDialog([](QDialog *Dialog) {
            auto *C = static_cast<TFiltersForm *>(Dialog)->Controls();
            C->chkbxPortDeny->click();
            C->spnedtPort->setValue(3128);
            C->btnPortAdd->click();
            QTest::mouseClick(C->btnOK, Qt::LeftButton);
        });
        Find<QAction>(Form(), "actnProxiesFilters")->trigger();

        QCOMPARE(Form()->Filters->Ports.Values.Strings(), QStringList({u"3128"_s}));
        QVERIFY(QFile::exists(AppDir() + u"filters.xml"_s));
        QCOMPARE(ProxiesModel(Form())->rowCount(), 1);
        QCOMPARE(ProxiesModel(Form())->index(0, TProxiesModel::colHost).data().toString(),
                 u"10.0.0.1"_s);
        QCOMPARE(PanelText(18), u"2"_s); // found
        QCOMPARE(PanelText(20), u"1"_s); // allowed
    }

    // Sources lists are offered and written as .vxs, plain-text lists as .txt.
    void fileDialogsOfferTheirKindsOfList()
    {
        struct TCase
        {
            QFileDialog *Dialog;
            QString Title;
            QString Filter;
            QString Suffix;
            QFileDialog::AcceptMode Mode;
        };
        const QList<TCase> Cases = {
            {Find<QFileDialog>(Form(), "opndlgSourcesAdd"), u"Add list"_s,
             u"Sources list (*.vxs)"_s, u"vxs"_s, QFileDialog::AcceptOpen},
            {Find<QFileDialog>(Form(), "svdlgSourcesSave"), u"Save list"_s,
             u"Sources list (*.vxs)"_s, u"vxs"_s, QFileDialog::AcceptSave},
            {Find<QFileDialog>(Form(), "opndlgSourcesImport"), u"Import list"_s,
             u"Sources list (*.txt)"_s, u"txt"_s, QFileDialog::AcceptOpen},
            {Find<QFileDialog>(Form(), "svdlgSourcesExport"), u"Export list"_s,
             u"Sources list (*.txt)"_s, u"txt"_s, QFileDialog::AcceptSave},
            {Find<QFileDialog>(Form(), "svdlgProxiesSave"), u"Save proxies"_s,
             u"Text files (*.txt)"_s, u"txt"_s, QFileDialog::AcceptSave},
        };
        for (const TCase &C : Cases) {
            QVERIFY(C.Dialog);
            QCOMPARE(C.Dialog->windowTitle(), C.Title);
            QCOMPARE(C.Dialog->nameFilters().value(0), C.Filter);
            QCOMPARE(C.Dialog->defaultSuffix(), C.Suffix);
            QCOMPARE(C.Dialog->acceptMode(), C.Mode);
        }

        // A name typed without a suffix gets the dialog's own.
        Form()->Work->Sources.Root()->AddUrl(u"a"_s, u"example.org/a"_s, true);
        const QString Folder = FDir.filePath(u"lists"_s);
        QVERIFY(QDir().mkpath(Folder));
        const auto TypeName = [this, &Folder](QAction *Action) {
            OnNextDialog([&Folder](QDialog *Dialog) {
                auto *Files = qobject_cast<QFileDialog *>(Dialog);
                QVERIFY(Files);
                Files->setDirectory(Folder);
                auto *Name = Files->findChild<QLineEdit *>(u"fileNameEdit"_s);
                QVERIFY(Name);
                Name->setText(u"mylist"_s);
                QTest::keyClick(Name, Qt::Key_Return);
            });
            Action->trigger();
        };
        TypeName(Find<QAction>(Form(), "actnFileSave"));
        TypeName(Find<QAction>(Form(), "actnFileExport"));
        QCOMPARE(FOpened, QStringList({u"QFileDialog"_s, u"QFileDialog"_s}));
        QCOMPARE(QDir(Folder).entryList(QDir::Files),
                 QStringList({u"mylist.txt"_s, u"mylist.vxs"_s}));
        QCOMPARE(ReadFile(Folder + u"/mylist.vxs"_s), Form()->Work->Sources.SourcesListData());
        QCOMPARE(ReadFile(Folder + u"/mylist.txt"_s), QByteArray("example.org/a\r\n"));
    }

    // A save into one file per protocol turns the dialog to folders; the next
    // save, of all rows or of the selected, is on files again, in the last
    // file format saved in.
    // Each save says in the log and the status bar what it wrote where.
    void savingSaysWhatItWrote()
    {
        TProxyRecList Records = ::Records({u"10.0.0.1:3128"_s, u"10.0.0.2:8080"_s});
        qint32 Found = 0, Allowed = 0;
        Form()->Work->Proxies.AddFound(Records, nullptr, Found, Allowed);
        const QString Folder = FDir.filePath(u"told"_s);
        QVERIFY(QDir().mkpath(Folder + u"/lists"_s));
        const auto Native = [&](const QString &Name) {
            return QDir::toNativeSeparators(Folder + u'/' + Name);
        };
        const struct
        {
            QString Name;
            QString Told;
        } Cases[] = {
            {u"a.txt"_s,
             u"Saved 2 proxies to %1 (text, host:port lines)"_s.arg(Native(u"a.txt"_s))},
            {u"b.csv"_s, u"Saved 2 proxies to %1 (CSV)"_s.arg(Native(u"b.csv"_s))},
            {u"c.json"_s, u"Saved 2 proxies to %1 (JSON)"_s.arg(Native(u"c.json"_s))},
            {u"lists"_s, u"Saved 2 proxies in %1, one file per protocol"_s.arg(Native(u"lists"_s))},
        };
        QStatusBar *Bar = Find<QStatusBar>(Form(), "sttsbrSources");
        for (const auto &C : Cases) {
            Prompts::SetNextFile(Folder + u'/' + C.Name);
            Find<QAction>(Form(), "actnProxiesSave")->trigger();
            QCOMPARE(Bar->currentMessage(), C.Told);
            QVERIFY2(Form()->LogForm()->Text().endsWith(C.Told), qPrintable(C.Told));
        }
        QVERIFY(QFile::exists(Folder + u"/lists/http.txt"_s));
        ProxiesModel(Form())->SelectionModel()->select(ProxiesModel(Form())->index(0, 0),
                                                       QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
        Find<QAction>(Form(), "actnProxiesCopyToClipboard")->trigger();
        QCOMPARE(Bar->currentMessage(),
                 u"Copied 1 proxy to the clipboard (text, host:port lines)"_s);
    }

    void proxiesSaveDialogComesBackInTheLastFileFormat()
    {
        TProxyRecList Records = ::Records({u"10.0.0.1:3128"_s, u"10.0.0.2:8080"_s});
        qint32 Found = 0, Allowed = 0;
        Form()->Work->Proxies.AddFound(Records, nullptr, Found, Allowed);
        const QString Folder = FDir.filePath(u"saved"_s);
        QVERIFY(QDir().mkpath(Folder + u"/lists"_s));
        auto *Dialog = Find<QFileDialog>(Form(), "svdlgProxiesSave");
        const QStringList Filters = Dialog->nameFilters();
        QCOMPARE(Filters.size(), 9);
        struct TShown
        {
            QFileDialog::FileMode Mode = QFileDialog::Directory;
            QString Filter;
            int Types = 0;
        };
        // Notes how the dialog opened, then saves under Filter into Name.
        const auto Save = [&](QAction *Action, const QString &Filter, const QString &Name) {
            TShown Shown;
            OnNextDialog([&](QDialog *Opened) {
                auto *Files = qobject_cast<QFileDialog *>(Opened);
                QVERIFY(Files);
                auto *Types = Files->findChild<QComboBox *>(u"fileTypeCombo"_s);
                Shown = {Files->fileMode(), Files->selectedNameFilter(), Types->count()};
                // Chosen as the user does, from the list of types.
                const int Index = Types->findText(Filter);
                if (Index < 0) {
                    Files->reject();
                    QFAIL("the type is not offered");
                }
                Types->setCurrentIndex(Index);
                emit Types->activated(Index);
                emit Types->textActivated(Types->itemText(Index));
                Files->setDirectory(Folder);
                auto *Edit = Files->findChild<QLineEdit *>(u"fileNameEdit"_s);
                Edit->setText(Name);
                QTest::keyClick(Edit, Qt::Key_Return);
            });
            Action->trigger();
            return Shown;
        };
        QAction *SaveAll = Find<QAction>(Form(), "actnProxiesSave");
        QAction *SaveSelected = Find<QAction>(Form(), "actnProxiesSaveSelected");
        TShown Shown = Save(SaveAll, Filters[2], u"first"_s);
        QCOMPARE(Shown.Filter, Filters[0]);
        QVERIFY(QFile::exists(Folder + u"/first.json"_s));

        Shown = Save(SaveAll, Filters[3], u"lists"_s);
        QCOMPARE(Shown.Filter, Filters[2]);
        QVERIFY(QFile::exists(Folder + u"/lists/http.txt"_s));

        ProxiesModel(Form())->SelectionModel()->select(
            ProxiesModel(Form())->index(0, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        for (QAction *Action : {SaveSelected, SaveAll}) {
            Shown = Save(Action, Filters[2], Action == SaveAll ? u"all"_s : u"selected"_s);
            QCOMPARE(Shown.Mode, QFileDialog::AnyFile);
            QCOMPARE(Shown.Filter, Filters[2]);
            QCOMPARE(Shown.Types, 9);
        }
        QVERIFY(QFile::exists(Folder + u"/selected.json"_s));
        QVERIFY(QFile::exists(Folder + u"/all.json"_s));
    }

    // A list of proxies is imported only when the user says so; a list of
    // sources is imported without a question.
    void importAsksBeforeTakingAListOfProxies()
    {
        const QString Proxies = FDir.filePath(u"proxies.txt"_s);
        WriteFile(Proxies, "proxy.example.net:3128\r\nmirror.example.org:8080\r\n");
        const QString Sources = FDir.filePath(u"pages.txt"_s);
        WriteFile(Sources, "proxy.example.net:3128/list\r\n");
        const auto &Children = Form()->Work->Sources.Root()->Children();
        const qsizetype Before = Children.size();

        Prompts::SetNextFile(Proxies);
        Prompts::SetNextAnswer(QMessageBox::No);
        Find<QAction>(Form(), "actnFileImport")->trigger();
        QCOMPARE(Prompts::Shown().size(), 1);
        QVERIFY2(Prompts::Shown().constFirst().contains(Proxies + u" is a bare host:port"_s),
                 qPrintable(Prompts::Shown().constFirst()));
        QCOMPARE(Children.size(), Before);

        Prompts::SetNextFile(Proxies);
        Prompts::SetNextAnswer(QMessageBox::Yes);
        Find<QAction>(Form(), "actnFileImport")->trigger();
        QCOMPARE(Prompts::Shown().size(), 2);
        QCOMPARE(Children.size(), Before + 2);

        Prompts::SetNextFile(Sources);
        Find<QAction>(Form(), "actnFileImport")->trigger();
        QCOMPARE(Prompts::Shown().size(), 2);
        QCOMPARE(Children.size(), Before + 3);
    }

    // File names in a message are shown as they are, never as markup.
    void messagesShowFileNamesAsPlainText()
    {
        // The name's "/" makes "<b>x<" a folder.
        QVERIFY(QDir(FDir.path()).mkpath(u"<b>x<"_s));
        const QString Name = FDir.filePath(u"<b>x</b>.vxs"_s);
        WriteFile(Name, "<vexlune-sources>");
        QString Format;
        QString Text;
        OnNextDialog([&Format, &Text](QDialog *Dialog) {
            auto *Box = qobject_cast<QMessageBox *>(Dialog);
            QVERIFY(Box);
            auto *Label = Box->findChild<QLabel *>(u"qt_msgbox_label"_s);
            QVERIFY(Label);
            Format = Box->textFormat() == Qt::PlainText && Label->textFormat() == Qt::PlainText
                         ? u"plain"_s
                         : u"other"_s;
            Text = Label->text();
            Box->accept();
        });
        Prompts::SetNextFile(Name);
        Find<QAction>(Form(), "actnFileOpen")->trigger();
        QCOMPARE(FOpened, QStringList({u"QMessageBox"_s}));
        QCOMPARE(Format, u"plain"_s);
        QVERIFY2(Text.contains(Name + u" is not a well-formed XML"_s), qPrintable(Text));
    }

    // A filters file that cannot be read is reported once; the program goes
    // on with empty lists and the file is left for the user to mend.
    void unreadableFiltersFileIsReportedAtStart()
    {
        Program.Destroy();
        const QString FileName = AppDir() + u"filters.xml"_s;
        const QByteArray Broken = "<filters><ports action=\"deny\"><port>80";
        WriteFile(FileName, Broken);
        Prompts::ResetSeam();
        Prompts::SetNextAnswer(QMessageBox::Ok);
        Program.Create();
        QCOMPARE(Prompts::Shown().size(), 1);
        QVERIFY(Form()->FiltersForm());
        QVERIFY(Form()->Filters->Ports.Values.IsEmpty());
        QCOMPARE(Form()->Filters->Ports.Action, faNone);
        QCOMPARE(QFile(FileName).size(), Broken.size());
    }
};

QTEST_MAIN(TestMainFormDialogs)
#include "tst_fMainDialogs.moc"
