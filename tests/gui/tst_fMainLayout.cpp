#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "fixtures/helper_Proxies.h"
#include "gui/Icons.h"
#include "gui/Metrics.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/WindowKit.h"
#include "gui/fAbout.h"
#include "gui/fFilters.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "gui/fMainPlacement.h"
#include "gui/fMainStatusBar.h"
#include "gui/fMainWidths.h"
#include "gui/fSettings.h"
#include "gui/fSource.h"
#include "helper_MainForm.h"
#include "helper_Program.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"
#include "ui_fSettings.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Set in the child that runs the checks at scale 2.
constexpr char Scale2Variable[] = "VEXLUNE_TEST_LAYOUT_SCALE2";

// An offscreen platform with one screen of Width by Height device pixels.
QString ScreenConfig(const QString &FileName, int Width, int Height)
{
    QFile F(FileName);
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the screen configuration");
    F.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1,
                               "height": %2, "logicalDpi": 96}]})")
                .arg(Width)
                .arg(Height)
                .toUtf8());
    return u"offscreen:configfile="_s + FileName;
}

QByteArray ReadFile(const QString &FileName)
{
    QFile F(FileName);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Every header text of View's visible columns, and every cell of the
// columns given, needs no more than its section.
void CheckNothingCut(QAbstractItemView *View, QHeaderView *Header, const QList<int> &CellColumns)
{
    const QAbstractItemModel *Model = View->model();
    const int Margin = Header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header);
    for (int Column = 0; Column < Header->count(); ++Column) {
        if (Header->isSectionHidden(Column))
            continue;
        const QString Text = Model->headerData(Column, Qt::Horizontal).toString();
        const int Needed = Header->fontMetrics().horizontalAdvance(Text) + 2 * Margin;
        QVERIFY2(Needed <= Header->sectionSize(Column),
                 qPrintable(u"header %1: %2 > %3"_s.arg(Text).arg(Needed).arg(
                     Header->sectionSize(Column))));
    }
    for (int Row = 0; Row < Model->rowCount(); ++Row)
        for (const int Column : CellColumns) {
            const QModelIndex Index = Model->index(Row, Column);
            QStyleOptionViewItem Option;
            Option.initFrom(View);
            Option.font = View->font();
            Option.fontMetrics = View->fontMetrics();
            Option.decorationSize = View->iconSize();
            const int Needed = View->itemDelegateForIndex(Index)->sizeHint(Option, Index).width();
            QVERIFY2(Needed <= Header->sectionSize(Column),
                     qPrintable(u"cell %1: %2 > %3"_s.arg(Index.data().toString())
                                    .arg(Needed)
                                    .arg(Header->sectionSize(Column))));
        }
}

// The window's frame and its log window's lie on the screen's free area.
void CheckOnScreen(const TMainForm *Form)
{
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(Area.contains(Form->frameGeometry()),
             qPrintable(u"main window %1,%2 %3x%4"_s.arg(Form->frameGeometry().x())
                            .arg(Form->frameGeometry().y())
                            .arg(Form->frameGeometry().width())
                            .arg(Form->frameGeometry().height())));
    const QRect Log = Form->LogForm()->frameGeometry();
    QVERIFY2(Area.contains(Log), qPrintable(u"log window %1,%2 %3x%4"_s.arg(Log.x())
                                                .arg(Log.y())
                                                .arg(Log.width())
                                                .arg(Log.height())));
}

} // namespace

// The program in a temporary home, started and ended as the user does.
class TLayoutFixture : public QObject
{
protected:
    QTemporaryDir FDir;
    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }

    void Start()
    {
        ForgetHistory();
        Program.Create();
        Form()->Settings->InetCheckConnection = false;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    // The program ends as the user ends it, and starts again.
    void Restart()
    {
        QVERIFY(Form()->close());
        Program.Destroy();
        Start();
    }

    void Setup()
    {
        QVERIFY(FDir.isValid());
        UseTestFolder(FDir.path());
    }

    void ForgetWindowState() { QFile::remove(FDir.filePath(u"config/Vexlune/window.ini"_s)); }
};

// The main window's size, place and layout: remembered, on the screen and
// wide enough for its texts; and the frames and checks of the dialogs.
class TestMainLayout : public TLayoutFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { Setup(); }

    void init()
    {
        Prompts::ResetSeam();
        ForgetWindowState();
        Start();
    }

    void cleanup() { Program.Destroy(); }

    void fitRectKeepsARectangleInsideTheArea_data()
    {
        QTest::addColumn<QRect>("Rect");
        QTest::addColumn<QRect>("Fitted");
        const QRect Area(0, 0, 800, 500);
        QTest::newRow("inside") << QRect(10, 10, 300, 200) << QRect(10, 10, 300, 200);
        QTest::newRow("past the right and the foot")
            << QRect(700, 400, 300, 200) << QRect(500, 300, 300, 200);
        QTest::newRow("larger than the area") << QRect(100, 50, 1724, 862) << Area;
        QTest::newRow("on a screen that is gone")
            << QRect(-2000, 1500, 400, 300) << QRect(0, 200, 400, 300);
        QTest::newRow("above and left") << QRect(-30, -20, 200, 100) << QRect(0, 0, 200, 100);
    }
    void fitRectKeepsARectangleInsideTheArea()
    {
        QFETCH(QRect, Rect);
        QFETCH(QRect, Fitted);
        QCOMPARE(FitRect(Rect, QRect(0, 0, 800, 500)), Fitted);
    }

    // On the first start the window takes its design size, centred with the
    // log window under it, and no column text nor status panel is cut.
    void nothingIsCutAtTheDefaultSize()
    {
        const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(Form()->size(), QSize(Px(800), Px(400)));
        CheckOnScreen(Form());
        QTRY_COMPARE(Form()->LogForm()->frameGeometry().top(),
                     Form()->frameGeometry().top() + Form()->frameGeometry().height());
        const int PairHeight =
            Form()->frameGeometry().height() + Form()->LogForm()->frameGeometry().height();
        QVERIFY(qAbs(Form()->frameGeometry().top() - (Area.height() - PairHeight) / 2) <= 8);

        TSourceSection *Section = Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        Section->AddUrl(u"www.example.com/proxies"_s, u"www.example.com/proxies"_s, true);
        // The longest address, and the port that showed as "532..." before.
        TProxyRecList Records = ::Records({u"255.255.255.255:65535"_s, u"10.0.0.1:53281"_s});
        qint32 Found = 0, Allowed = 0;
        Form()->Work->Proxies.AddFound(Records, nullptr, Found, Allowed);
        QTRY_COMPARE(ProxiesModel(Form())->rowCount(), 2);
        Find<TViewWidths>(Form())->Share();

        CheckNothingCut(Find<TSourcesTreeView>(Form(), "vstSources"),
                        Find<TSourcesTreeView>(Form(), "vstSources")->header(),
                        {TSourcesModel::colFound, TSourcesModel::colAllowed});
        CheckNothingCut(
            Find<TProxiesListView>(Form(), "vstProxies"),
            Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader(),
            {TProxiesModel::colHost, TProxiesModel::colPort, TProxiesModel::colCountry});

        // The status bar's panels lie inside the window, each wide enough for
        // its text.
        QList<QLabel *> Panels =
            Find<QStatusBar>(Form(), "sttsbrSources")->findChildren<QLabel *>();
        QVERIFY(Panels.size() >= TMainStatusBar::PanelCount + 4);
        for (const QLabel *Panel : std::as_const(Panels)) {
            if (!Panel->isVisible())
                continue;
            const QRect Place(Panel->mapTo(Form(), QPoint(0, 0)), Panel->size());
            QVERIFY2(Place.right() < Form()->width(),
                     qPrintable(u"panel \"%1\" ends at %2 of %3"_s.arg(Panel->text())
                                    .arg(Place.right())
                                    .arg(Form()->width())));
            QVERIFY2(Panel->fontMetrics().horizontalAdvance(Panel->text()) <=
                         Panel->contentsRect().width(),
                     qPrintable(u"panel \"%1\" cut"_s.arg(Panel->text())));
        }

        // With the verdict columns on, the first four stay whole too: the
        // view scrolls sideways instead.
        for (QAction *Action : Find<QMenu>(Form(), "ppmnProxiesColumns")->actions())
            if (TProxiesModel::VerdictColumn(Action->data().toInt()) && !Action->isChecked())
                Action->trigger();
        QVERIFY(!Find<TProxiesListView>(Form(), "vstProxies")
                     ->horizontalHeader()
                     ->isSectionHidden(TProxiesModel::colStatus));
        CheckNothingCut(
            Find<TProxiesListView>(Form(), "vstProxies"),
            Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader(),
            {TProxiesModel::colHost, TProxiesModel::colPort, TProxiesModel::colCountry});
    }

    // At the first size, with a million in every count, no number is cut:
    // a panel shows its whole number inside the window, or it is dropped
    // and the number is told in the bar's overflow panel. Every panel says
    // in words what it counts.
    void statusNumbersAreNeverCut()
    {
        QCOMPARE(Form()->size(), QSize(Px(800), Px(400)));
        QStatusBar *Bar = Find<QStatusBar>(Form(), "sttsbrSources");
        auto *Status = Bar->findChild<TMainStatusBar *>();
        QVERIFY(Status);
        const qint32 Million = 1000000;
        for (const TSectionCounter C :
             {cTotal, cChecked, cSelected, cTotalScanned, cForScan, cScanned})
            Status->ShowCounter(C, Million);
        Status->ShowFound(Million);
        Status->ShowAllowed(Million);
        Status->ShowCheck(Million, Million, Million);
        Status->ShowShown(Million);
        QCoreApplication::processEvents();
        QTRY_VERIFY(Bar->isVisible());

        QList<QLabel *> Values;
        for (QLabel *Panel : Bar->findChildren<QLabel *>())
            if (Panel->frameShape() != QFrame::NoFrame && Panel->objectName() != u"pnlServe"_s &&
                Panel->objectName() != u"pnlMore"_s)
                Values << Panel;
        QCOMPARE(Values.size(), 12);
        QLabel *More = Find<QLabel>(Form(), "pnlMore");
        int Dropped = 0;
        for (const QLabel *Panel : std::as_const(Values)) {
            QVERIFY2(!Panel->toolTip().isEmpty(), qPrintable(Panel->objectName()));
            QVERIFY2(!Panel->accessibleDescription().isEmpty(), qPrintable(Panel->objectName()));
            QCOMPARE(Panel->text(), u"1000000"_s);
            if (!Panel->isVisible()) {
                ++Dropped;
                QVERIFY2(More->toolTip().contains(Panel->toolTip() + u": 1000000"_s),
                         qPrintable(More->toolTip()));
                continue;
            }
            const QRect Place(Panel->mapTo(Form(), QPoint(0, 0)), Panel->size());
            QVERIFY2(Place.right() < Form()->width(),
                     qPrintable(u"%1 ends at %2 of %3"_s.arg(Panel->objectName())
                                    .arg(Place.right())
                                    .arg(Form()->width())));
            QVERIFY2(Panel->fontMetrics().horizontalAdvance(Panel->text()) <=
                         Panel->contentsRect().width(),
                     qPrintable(u"%1 cut"_s.arg(Panel->objectName())));
        }
        QCOMPARE(More->isVisible(), Dropped > 0);
        // The most important stay: the list's counts.
        QVERIFY(StatusPanel(Form(), 18)->isVisible());
        QVERIFY(StatusPanel(Form(), 20)->isVisible());
        // A wide window has room for all of them again.
        Form()->resize(Px(1600), Form()->height());
        QTRY_VERIFY(!More->isVisible());
        for (const QLabel *Panel : std::as_const(Values))
            QVERIFY2(Panel->isVisible(), qPrintable(Panel->objectName()));
    }

    // Counts that grow digit by digit while a check runs never leave a
    // panel cut: each new length makes room, or the panel leaves for the
    // overflow panel.
    void growingStatusNumbersAreNeverCut()
    {
        Form()->resize(Px(800), Px(400));
        QStatusBar *Bar = Find<QStatusBar>(Form(), "sttsbrSources");
        auto *Status = Bar->findChild<TMainStatusBar *>();
        QVERIFY(Status);
        QLabel *More = Find<QLabel>(Form(), "pnlMore");
        for (const qint32 Value : {360, 1360, 100360, 1000360}) {
            for (const TSectionCounter C :
                 {cTotal, cChecked, cSelected, cTotalScanned, cForScan, cScanned})
                Status->ShowCounter(C, Value);
            Status->ShowFound(Value);
            Status->ShowAllowed(Value);
            Status->ShowCheck(Value, Value, Value);
            Status->ShowShown(Value);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QString Text = QString::number(Value);
            for (QLabel *Panel : Bar->findChildren<QLabel *>()) {
                if (Panel->frameShape() == QFrame::NoFrame || Panel == More ||
                    Panel->objectName() == u"pnlServe"_s)
                    continue;
                QCOMPARE(Panel->text(), Text);
                if (!Panel->isVisible()) {
                    QVERIFY2(More->isVisible() && More->toolTip().contains(Panel->toolTip() +
                                                                           u": "_s + Text),
                             qPrintable(More->toolTip()));
                    continue;
                }
                QVERIFY2(Panel->fontMetrics().horizontalAdvance(Text) <=
                             Panel->contentsRect().width(),
                         qPrintable(u"%1 cut at %2"_s.arg(Panel->objectName(), Text)));
            }
        }
    }

    // The Source column holds a usual caption: beside the health columns,
    // after a drag of its edge, and over a narrower remembered width.
    void sourceColumnHoldsACaption()
    {
        TSourceSection *Section = Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        TSourceContent *Item =
            Section->AddUrl(u"Free proxy list 7"_s, u"www.example.com/proxies"_s, true);
        auto *View = Find<TSourcesTreeView>(Form(), "vstSources");
        View->expandAll();
        QHeaderView *Header = View->header();
        const auto CheckCaption = [&](const char *When) {
            const QModelIndex Index = SourcesModel(Form())->IndexOf(Item, TSourcesModel::colSource);
            QStyleOptionViewItem Option;
            Option.initFrom(View);
            Option.font = View->font();
            Option.fontMetrics = View->fontMetrics();
            Option.decorationSize = View->iconSize();
            const int Needed = View->itemDelegateForIndex(Index)->sizeHint(Option, Index).width();
            QTRY_VERIFY2(View->visualRect(Index).width() >= Needed,
                         qPrintable(u"%1: %2 < %3"_s.arg(QLatin1StringView(When))
                                        .arg(View->visualRect(Index).width())
                                        .arg(Needed)));
        };
        CheckCaption("first size");
        if (QTest::currentTestFailed())
            return;
        for (QAction *A : Find<QMenu>(Form(), "ppmnSourcesColumns")->actions())
            if (A->data().toInt() >= TSourcesModel::colNew && !A->isChecked())
                A->trigger();
        QVERIFY(!Header->isSectionHidden(TSourcesModel::colNew));
        CheckCaption("health columns");
        if (QTest::currentTestFailed())
            return;
        Header->resizeSection(TSourcesModel::colSource, 46);
        CheckCaption("dragged");
        if (QTest::currentTestFailed())
            return;

        // A width remembered narrower comes back at the caption's.
        Form()->Work->Sources.SetModified(false);
        QVERIFY(Form()->close());
        Program.Destroy();
        {
            QSettings State(FDir.filePath(u"config/Vexlune/window.ini"_s), QSettings::IniFormat);
            QStringList Widths = State.value(u"SourcesView/Widths"_s).toStringList();
            QVERIFY(Widths.size() > TSourcesModel::colSource);
            Widths[TSourcesModel::colSource] = u"46"_s;
            State.setValue(u"SourcesView/Widths"_s, Widths);
        }
        Start();
        Section = Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        Item = Section->AddUrl(u"Free proxy list 7"_s, u"www.example.com/proxies"_s, true);
        View = Find<TSourcesTreeView>(Form(), "vstSources");
        Header = View->header();
        View->expandAll();
        CheckCaption("restored");
        if (QTest::currentTestFailed())
            return;
    }

    // Where every share holds its texts, the shares are exactly the designed
    // ones.
    void wideViewsKeepTheDesignedShares()
    {
        Form()->resize(1724, 700);
        QTRY_COMPARE(Form()->width(), 1724);
        const int Sources = Find<QSplitter>(Form(), "splttrSourcesProxies")->sizes().value(0);
        QCOMPARE(Sources, RoundHalfEven(1724 * 0.6));
        const int W = Sources - 22;
        const QHeaderView *H = Find<TSourcesTreeView>(Form(), "vstSources")->header();
        const int F = RoundHalfEven(0.12 * W);
        QCOMPARE(H->sectionSize(TSourcesModel::colFound), F);
        QCOMPARE(H->sectionSize(TSourcesModel::colSource), RoundHalfEven(0.65 * (W - 2 * F)));
        const int V = Find<QSplitter>(Form(), "splttrSourcesProxies")->sizes().value(1) - 22;
        const QHeaderView *P = Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        const int Host = RoundHalfEven(0.45 * V);
        const int Port = RoundHalfEven(0.25 * (V - Host));
        const int Country = RoundHalfEven(0.3 * (V - Host - Port));
        QCOMPARE(QList<int>({P->sectionSize(TProxiesModel::colHost),
                             P->sectionSize(TProxiesModel::colPort),
                             P->sectionSize(TProxiesModel::colCountry),
                             P->sectionSize(TProxiesModel::colFrom)}),
                 QList<int>({Host, Port, Country, V - Host - Port - Country}));
    }

    void windowStateComesBackAndStaysOutOfTheSettingsFile()
    {
        const QString SettingsFile = AppDir() + u"settings.xml"_s;
        const QByteArray Before = ReadFile(SettingsFile);
        Form()->move(60, 40);
        Form()->resize(1000, 560);
        QTRY_COMPARE(Form()->width(), 1000);
        QSplitter *Splitter = Find<QSplitter>(Form(), "splttrSourcesProxies");
        Splitter->setSizes({380, 600});
        const QList<int> Sizes = Splitter->sizes();
        Find<TSourcesTreeView>(Form(), "vstSources")
            ->header()
            ->resizeSection(TSourcesModel::colStatus, 133);
        Find<TProxiesListView>(Form(), "vstProxies")
            ->horizontalHeader()
            ->resizeSection(TProxiesModel::colPort, 77);
        const QRect Geometry = Form()->geometry();
        const int LogHeight = Form()->LogForm()->height() + 20;
        Form()->LogForm()->resize(Form()->LogForm()->width(), LogHeight);

        Restart();
        QTRY_COMPARE(Form()->geometry(), Geometry);
        QTRY_COMPARE(Find<QSplitter>(Form(), "splttrSourcesProxies")->sizes(), Sizes);
        QCOMPARE(Find<TSourcesTreeView>(Form(), "vstSources")
                     ->header()
                     ->sectionSize(TSourcesModel::colStatus),
                 133);
        QCOMPARE(Find<TProxiesListView>(Form(), "vstProxies")
                     ->horizontalHeader()
                     ->sectionSize(TProxiesModel::colPort),
                 77);
        // The log window comes back docked, at the height the user gave it.
        QCOMPARE(Form()->LogForm()->height(), LogHeight);
        QTRY_COMPARE(Form()->LogForm()->frameGeometry(),
                     Find<TWindowPlacement>(Form())->DockedLogFrame());
        QCOMPARE(ReadFile(SettingsFile), Before);

        // A new size of the window shares the width out again.
        Form()->resize(900, 560);
        QTRY_COMPARE(Find<QSplitter>(Form(), "splttrSourcesProxies")->sizes().value(0),
                     RoundHalfEven(900 * 0.6));
    }

    void aLogWindowMovedAwayStaysThereUntilTheMainWindowMoves()
    {
        Form()->move(60, 40);
        QTRY_COMPARE(Form()->LogForm()->frameGeometry(),
                     Find<TWindowPlacement>(Form())->DockedLogFrame());
        Form()->LogForm()->move(700, 30);
        QTRY_COMPARE(Form()->LogForm()->frameGeometry().topLeft(), QPoint(700, 30));

        Restart();
        QTest::qWait(50);
        QCOMPARE(Form()->LogForm()->frameGeometry().topLeft(), QPoint(700, 30));
        Form()->move(80, 50);
        QTRY_COMPARE(Form()->LogForm()->frameGeometry(),
                     Find<TWindowPlacement>(Form())->DockedLogFrame());

        // Docked at the close, docked at the next start.
        Restart();
        QTRY_COMPARE(Form()->LogForm()->frameGeometry(),
                     Find<TWindowPlacement>(Form())->DockedLogFrame());
    }

    void aPlaceOffTheScreenComesBackOnIt()
    {
        Form()->move(1500, 900);
        Form()->resize(900, 500);
        QTRY_COMPARE(Form()->width(), 900);
        Restart();
        CheckOnScreen(Form());
        QCOMPARE(Form()->size(), QSize(900, 500));
    }

    void theWindowOpensOnTheScreenAtScale2()
    {
        QProcess Child;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QString::fromLatin1(Scale2Variable), u"1"_s);
        Env.insert(u"QT_SCALE_FACTOR"_s, u"2"_s);
        Env.insert(u"QT_QPA_PLATFORM"_s,
                   ScreenConfig(FDir.filePath(u"screen-1600x1000.json"_s), 1600, 1000));
        Child.setProcessEnvironment(Env);
        Child.setProcessChannelMode(QProcess::MergedChannels);
        Child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(Child.waitForFinished(120000));
        const QByteArray Output = Child.readAll();
        QVERIFY2(Child.exitStatus() == QProcess::NormalExit && Child.exitCode() == 0,
                 Output.constData());
    }

    void dialogsOfferNoMinimizeOrMaximize()
    {
        const auto Check = [](const QWidget *Dialog) {
            const Qt::WindowFlags Flags = Dialog->windowFlags();
            const QString Name = QString::fromLatin1(Dialog->metaObject()->className()) + u' ' +
                                 Dialog->windowTitle();
            QVERIFY2(!(Flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                Qt::FramelessWindowHint)),
                     qPrintable(Name));
            QVERIFY2((Flags & Qt::CustomizeWindowHint) && (Flags & Qt::WindowTitleHint) &&
                         (Flags & Qt::WindowCloseButtonHint),
                     qPrintable(Name));
            QVERIFY2(!Dialog->windowTitle().isEmpty(), qPrintable(Name));
        };
        for (const QWidget *Dialog : QList<const QWidget *>{
                 Form()->SettingsForm(), Form()->FiltersForm(), Form()->AboutForm(),
                 Find<QFileDialog>(Form(), "opndlgSourcesAdd"),
                 Find<QFileDialog>(Form(), "svdlgSourcesSave"),
                 Find<QFileDialog>(Form(), "opndlgSourcesImport"),
                 Find<QFileDialog>(Form(), "svdlgSourcesExport"),
                 Find<QFileDialog>(Form(), "svdlgProxiesSave")})
            Check(Dialog);
        TSourceForm Source(&Form()->Work->Sources, sfmAdd, skUrl, nullptr, Form());
        Check(&Source);

        // A message box, as the user sees it.
        bool Seen = false;
        QTimer::singleShot(0, this, [&] {
            QWidget *Box = QApplication::activeModalWidget();
            QVERIFY(Box);
            Check(Box);
            Seen = true;
            Box->close();
        });
        Prompts::Ask(Form(), QMessageBox::Question, u"Question"_s, u"Really?"_s,
                     QMessageBox::Yes | QMessageBox::No);
        QVERIFY(Seen);
    }

    void useProxyNeedsAHostAndAPort_data()
    {
        QTest::addColumn<QString>("Host");
        QTest::addColumn<QString>("Port");
        QTest::addColumn<QString>("Field");
        QTest::newRow("no host") << u""_s << u"3128"_s << u"edtInetProxyServer"_s;
        QTest::newRow("blank host") << u"  "_s << u"3128"_s << u"edtInetProxyServer"_s;
        QTest::newRow("no port") << u"proxy.lan"_s << u""_s << u"edtInetProxyPort"_s;
        QTest::newRow("port out of range") << u"proxy.lan"_s << u"70000"_s << u"edtInetProxyPort"_s;
        QTest::newRow("both given") << u"proxy.lan"_s << u"3128"_s << QString();
    }
    void useProxyNeedsAHostAndAPort()
    {
        QFETCH(QString, Host);
        QFETCH(QString, Port);
        QFETCH(QString, Field);
        TSettingsForm *Dialog = Form()->SettingsForm();
        Dialog->show();
        Ui::TSettingsForm *C = Dialog->Controls();
        C->chkbxInetProxyUse->setChecked(true);
        C->edtInetProxyServer->setText(Host);
        C->edtInetProxyPort->setText(Port);
        C->btnOK->setFocus();
        Prompts::SetNextAnswer(QMessageBox::Ok);
        C->btnOK->click();
        if (Field.isEmpty()) {
            QVERIFY(Prompts::Shown().isEmpty());
            QVERIFY(!Dialog->isVisible());
            QVERIFY(Form()->Settings->InetProxyUse);
            QCOMPARE(Form()->Settings->InetProxyServer, Host);
            return;
        }
        QVERIFY(Dialog->isVisible());
        QCOMPARE(Prompts::Shown().size(), 1);
        const QString Named = Field == u"edtInetProxyServer"_s ? u"Host"_s : u"Port"_s;
        QVERIFY2(Prompts::Shown()[0].contains(Named), qPrintable(Prompts::Shown()[0]));
        QCOMPARE(Dialog->focusWidget()->objectName(), Field);
        QVERIFY(!Form()->Settings->InetProxyUse);
        Dialog->reject();
    }
};

// The same program on a 1600 by 1000 screen at twice the scale: 800 by 500
// pixels of room for both windows.
class TestMainLayoutScale2 : public TLayoutFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Setup();
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(800, 500));
    }
    void init()
    {
        ForgetWindowState();
        Start();
    }
    void cleanup() { Program.Destroy(); }

    void bothWindowsOpenOnTheScreen()
    {
        CheckOnScreen(Form());
        QVERIFY(Form()->minimumWidth() <= 800 && Form()->minimumHeight() <= 500);
        // Remembered places stay on the screen as well.
        Form()->move(300, 200);
        Form()->resize(700, 400);
        Restart();
        CheckOnScreen(Form());
        QTRY_COMPARE(Form()->LogForm()->frameGeometry(),
                     Find<TWindowPlacement>(Form())->DockedLogFrame());
    }

    // The settings are taller than this screen: their rows scroll, and OK
    // and Cancel stay in sight.
    void theSettingsDialogKeepsItsButtonsOnTheScreen()
    {
        TSettingsForm *Dialog = Form()->SettingsForm();
        Dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(Dialog));
        const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(Area.contains(Dialog->frameGeometry()));
        for (const QWidget *Button : {static_cast<QWidget *>(Dialog->Controls()->btnOK),
                                      static_cast<QWidget *>(Dialog->Controls()->btnCancel)}) {
            QVERIFY(Button->isVisible());
            QVERIFY(Area.contains(QRect(Button->mapToGlobal(QPoint(0, 0)), Button->size())));
        }
        Dialog->reject();
    }
};

int main(int argc, char **argv)
{
    // A 1280 by 800 desktop, unless a screen is given.
    QTemporaryDir Dir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                ScreenConfig(Dir.filePath(u"screen.json"_s), 1280, 800).toLocal8Bit());
    QApplication App(argc, argv);
    if (qEnvironmentVariableIsSet(Scale2Variable)) {
        TestMainLayoutScale2 Test;
        return QTest::qExec(&Test, argc, argv);
    }
    TestMainLayout Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_fMainLayout.moc"
