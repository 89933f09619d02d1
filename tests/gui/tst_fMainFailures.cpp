#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "fixtures/HttpTestServer.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "helper_MainForm.h"
#include "helper_Program.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace Qt::StringLiterals;

// Failures the window must show: the connection probe, each source's reason,
// a section's outcomes, the scan's summary and a paused scan.
class TestMainFormFailures : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    THttpTestServer FServer;
    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }
    QString Message() const { return Find<QStatusBar>(Form(), "sttsbrSources")->currentMessage(); }

    TSourceContent *AddFileSource(TSourceSection *Section, const QString &Name,
                                  const QByteArray &Body)
    {
        const QString FileName = FDir.filePath(Name);
        QFile F(FileName);
        if (F.open(QIODevice::WriteOnly | QIODevice::Truncate))
            F.write(Body);
        return Section->AddFile(Name, FileName, true);
    }

    QString Tip(const TSourceData *Item, int Column = TSourcesModel::colStatus) const
    {
        return SourcesModel(Form())
            ->data(SourcesModel(Form())->IndexOf(Item, Column), Qt::ToolTipRole)
            .toString();
    }

    QStringList LogLines() const { return Form()->LogForm()->Text().split(u'\n'); }

    void WaitForIdle(int Ms = 20000) { QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), Ms); }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        UseTestFolder(FDir.path());
        QString Error;
        QVERIFY2(FServer.Start(&Error), qPrintable(Error));
    }

    void init()
    {
        Prompts::ResetSeam();
        Prompts::SetMessageHook(nullptr);
        QFile::remove(AppDir() + u"settings.xml"_s);
        // The last run's proxies would come back at start.
        ForgetHistory();
        Program.Create();
        Form()->Settings->InetCheckConnection = false;
        Form()->Settings->ThreadsMaxCount = 1;
        Form()->Settings->ProxiesCountriesGet = false;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup()
    {
        TWork::SetProbeUrl(QString());
        if (Form() && !Form()->Work->IsIdle())
            Form()->Work->StopScan();
        Program.Destroy();
    }

    void probeFailureSaysWhatAndOffersSettings()
    {
        const QString Url = u"http://127.0.0.1:%1/"_s.arg(UnusedLoopbackPort());
        TWork::SetProbeUrl(Url);
        Form()->Settings->InetCheckConnection = true;
        TSourceContent *File =
            AddFileSource(Form()->Work->Sources.Root(), u"list.txt"_s, "10.0.0.1:8080\n");

        // The real boxes: the message, then the dialog its button opens.
        QString Title, Text, Action, FocusName;
        QStringList Met;
        QTimer Answer;
        Answer.setInterval(10);
        connect(&Answer, &QTimer::timeout, this, [&] {
            QWidget *Modal = QApplication::activeModalWidget();
            if (!Modal || !Modal->isVisible())
                return;
            const QString Class = QString::fromLatin1(Modal->metaObject()->className());
            if (!Met.isEmpty() && Met.last() == Class)
                return;
            // Once it has the keyboard.
            const QWidget *Focus = QApplication::focusWidget();
            if (!Focus || Focus->window() != Modal)
                return;
            Met << Class;
            if (auto *Box = qobject_cast<QMessageBox *>(Modal)) {
                Title = Box->windowTitle();
                Text = Box->text();
                QAbstractButton *Open = Box->button(QMessageBox::Open);
                Action = Open ? Open->text() : QString();
                QVERIFY(Box->button(QMessageBox::Close));
                if (Open)
                    Open->click();
                else
                    Box->reject();
            } else if (auto *Dialog = qobject_cast<QDialog *>(Modal)) {
                FocusName = Focus->objectName();
                Dialog->reject();
                Answer.stop();
            }
        });
        Answer.start();
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(Met, (QStringList{u"QMessageBox"_s, u"TSettingsForm"_s}), 20000);

        QCOMPARE(Title, u"Connection check failed"_s);
        QCOMPARE(Action, u"Open &Settings..."_s);
        QCOMPARE(FocusName, u"chkbxInetCheckConnection"_s);
        const QString Turn = u"turn off \"Check internet connection\" in Settings (Internet)"_s;
        for (const QString &Part : {Url, u"did not start"_s, Turn})
            QVERIFY2(Text.contains(Part), qPrintable(Text));
        QCOMPARE(LogLines().filter(u"Connection is failed"_s).size(), 1);
        // Nothing was scanned, and the window is as before.
        QCOMPARE(File->Status(), ssNone);
        QVERIFY(Form()->Work->IsIdle());
        QVERIFY(Find<QAction>(Form(), "actnScanChecked")->isEnabled());
    }

    void failedSourcesSayWhy()
    {
        TSourceSection *Lists = Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        const QString Missing = FServer.Address(u"/missing"_s);
        const QString Closed = u"127.0.0.1:%1/list"_s.arg(UnusedLoopbackPort());
        const QString Gone = FDir.filePath(u"gone.txt"_s);
        TSourceContent *NotFound = Lists->AddUrl(u"not found"_s, Missing, true);
        TSourceContent *Refused = Lists->AddUrl(u"refused"_s, Closed, true);
        TSourceContent *NoFile = Lists->AddFile(u"gone"_s, Gone, true);
        TSourceContent *Good =
            AddFileSource(Lists, u"good.txt"_s, "10.0.0.1:8080\r\n10.0.0.2:3128\r\n");
        TSourceContent *Idle = Lists->AddFile(u"left out"_s, Gone, false);
        QCOMPARE(Tip(Lists), u"5 not scanned"_s);

        Find<QAction>(Form(), "actnScanChecked")->trigger();
        WaitForIdle();

        // The status texts stay; the reasons come beside them.
        const struct
        {
            TSourceContent *Item;
            QString Status;
            QString Reason;
            QString Logged;
        } Cases[] = {
            {NotFound, u"404 Not Found"_s, u"HTTP 404 Not Found"_s,
             Missing + u": HTTP 404 Not Found"_s},
            {Refused, u"Error"_s, u"Connection refused"_s, Closed + u": Connection refused"_s},
            {NoFile, u"Not exists"_s, u"The file does not exist"_s,
             Gone + u": the file does not exist"_s},
        };
        const QStringList Lines = LogLines();
        for (const auto &C : Cases) {
            QCOMPARE(C.Item->StatusText(), C.Status);
            QCOMPARE(Tip(C.Item), C.Reason);
            QCOMPARE(Lines.filter(C.Logged).size(), 1);
        }
        QCOMPARE(Good->Status(), ssComplete);
        QCOMPARE(Tip(Good), QString());
        QCOMPARE(Tip(Idle), QString());
        QCOMPARE(Tip(NotFound, TSourcesModel::colSource), QString());
        // The section counts its sources by outcome, on its caption and status.
        const QString Outcomes = u"1 complete, 3 failed, 1 not scanned"_s;
        QCOMPARE(Tip(Lists), Outcomes);
        QCOMPARE(Tip(Lists, TSourcesModel::colSource), Outcomes);

        // The view shows the reason where the pointer rests.
        TSourcesTreeView *View = Find<TSourcesTreeView>(Form(), "vstSources");
        View->expandAll();
        const QRect Cell =
            View->visualRect(SourcesModel(Form())->IndexOf(Refused, TSourcesModel::colStatus));
        QVERIFY(Cell.isValid());
        const QPoint At = Cell.center();
        QHelpEvent Hover(QEvent::ToolTip, At, View->viewport()->mapToGlobal(At));
        QApplication::sendEvent(View->viewport(), &Hover);
        QTRY_COMPARE(QToolTip::text(), u"Connection refused"_s);
        QToolTip::hideText();

        // The summary, with the panels still in sight; the log and the
        // tooltip keep it whole, the message area shows the longest wording
        // it holds at each width.
        const QString Summary =
            u"Scan complete. Sources scanned: 4, failed: 3. Proxies found: 2, new: 2; the list "
            "shows 2."_s;
        QCOMPARE(LogLines().filter(Summary).size(), 1);
        QCOMPARE(Find<QStatusBar>(Form(), "sttsbrSources")->toolTip(), Summary);
        const QSize Before = Form()->size();
        const struct
        {
            int Width;
            QString Shown;
        } Widths[] = {
            {Form()->width() * 3, Summary},
            {Form()->minimumWidth(), u"Done, 3 failed"_s},
        };
        for (const auto &W : Widths) {
            Form()->resize(W.Width, Before.height());
            QTRY_COMPARE(Message(), W.Shown);
            QVERIFY(StatusPanel(Form(), 2)->isVisible());
        }
        // Between the two, a wording that fits, or else the shortest.
        Form()->resize(Before);
        const auto *Strip =
            Find<QStatusBar>(Form(), "sttsbrSources")->findChild<QWidget *>(u"pnlPanels"_s);
        QTRY_VERIFY(
            Message() == u"Done, 3 failed"_s ||
            Find<QStatusBar>(Form(), "sttsbrSources")->fontMetrics().horizontalAdvance(Message()) <
                Strip->x());
        QVERIFY(Message() == Summary || Message() == u"Scan complete: 3 of 4 sources failed."_s ||
                Message() == u"Done, 3 failed"_s);
    }

    // Found is what this scan's sources gave, each proxy once, also those
    // the list held; new, what it did not hold; the list, its rows.
    void summaryCountsFoundNewAndTheList()
    {
        TSourceSection *Root = Form()->Work->Sources.Root();
        AddFileSource(Root, u"a.txt"_s, "1.1.1.1:80\n2.2.2.2:80\n3.3.3.3:80\n1.1.1.1:80\n");
        const auto Scan = [this] {
            Find<QAction>(Form(), "actnScanChecked")->trigger();
            WaitForIdle();
            return Find<QStatusBar>(Form(), "sttsbrSources")->toolTip();
        };
        QCOMPARE(Scan(), u"Scan complete. Sources scanned: 1, failed: 0. Proxies found: 3, "
                         "new: 3; the list shows 3."_s);
        AddFileSource(Root, u"b.txt"_s, "2.2.2.2:80\n4.4.4.4:80\n");
        QCOMPARE(Scan(), u"Scan complete. Sources scanned: 2, failed: 0. Proxies found: 4, "
                         "new: 1; the list shows 4."_s);
        QCOMPARE(LogLines().filter(u"Proxies found: 4, new: 1; the list shows 4."_s).size(), 1);
        // Nothing new, under a view filter: the list shows what it lets through.
        TProxiesModel::TViewFilter Only = ProxiesModel(Form())->ViewFilter();
        Only.Search = u"4.4.4"_s;
        ProxiesModel(Form())->SetViewFilter(Only);
        QCOMPARE(Scan(), u"Scan complete. Sources scanned: 2, failed: 0. Proxies found: 4, "
                         "new: 0; the list shows 1."_s);
    }

    void pausedScanSaysSo()
    {
        const QString Slow = FServer.Address(u"/stall-headers?ms=20000&i=failures"_s);
        Form()->Work->Sources.Root()->AddUrl(Slow, Slow, true);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QCOMPARE(Message(), QString());
        QAction *Pause = Find<QAction>(Form(), "actnScanPause");
        Pause->trigger();
        QCOMPARE(Message(), u"Paused"_s);
        QVERIFY(StatusPanel(Form(), 2)->isVisible());
        // Seen also where the panels fill the bar (the window's least width);
        // the panels keep their widths.
        const QSize Before = Form()->size();
        Form()->resize(Form()->minimumWidth(), Before.height());
        QStatusBar *Bar = Find<QStatusBar>(Form(), "sttsbrSources");
        const auto *Strip = Bar->findChild<QWidget *>(u"pnlPanels"_s);
        QVERIFY(Strip);
        const int Room = Bar->fontMetrics().horizontalAdvance(u"Paused"_s) + 6;
        QTRY_VERIFY2(Strip->x() > Room, qPrintable(QString::number(Strip->x())));
        QVERIFY(StatusPanel(Form(), 2)->width() >= StatusPanel(Form(), 2)->minimumWidth());
        QVERIFY(StatusPanel(Form(), 3)->x() >= StatusPanel(Form(), 2)->geometry().right());
        // A command's hint takes the place for a while; "Paused" comes back.
        Find<QStatusBar>(Form(), "sttsbrSources")->showMessage(u"hint"_s);
        Find<QStatusBar>(Form(), "sttsbrSources")->clearMessage();
        QCOMPARE(Message(), u"Paused"_s);
        Pause->trigger();
        QCOMPARE(Message(), QString());
        // The panels have their room back.
        QTRY_VERIFY2(Strip->x() < Room, qPrintable(QString::number(Strip->x())));
        Form()->resize(Before);
        Pause->trigger();
        QCOMPARE(Message(), u"Paused"_s);
        // Stopped while paused: the summary says so once the scan is over.
        Find<QAction>(Form(), "actnScanStop")->trigger();
        QVERIFY(Message() != u"Paused"_s);
        WaitForIdle();
        QCOMPARE(Find<QStatusBar>(Form(), "sttsbrSources")->toolTip(),
                 u"Scan stopped. Sources scanned: 1, failed: 0. "
                 "Proxies found: 0, new: 0; the list shows 0."_s);
        QVERIFY(Message().startsWith(u"Scan stopped"_s) || Message() == u"Stopped, 0 failed"_s);
        // The next scan starts without the old summary.
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QCOMPARE(Message(), QString());
    }
};

QTEST_MAIN(TestMainFormFailures)
#include "tst_fMainFailures.moc"
