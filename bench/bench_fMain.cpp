// The real main window on the offscreen platform, at the sizes users reach:
// a million proxies streamed into the proxies view during a scan of loopback
// pages (sorted by Host meanwhile), sorting, selecting, copying and saving
// them, and a list of 50 000 sources opened, sorted, checked, selected and
// scanned. For each step it prints the time taken and, where the event loop
// runs, the longest time it was blocked (the largest gap of a 10 ms timer).

#include "platform/AppDir.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "fixtures/HttpTestServer.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "gui/Application.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fMain.h"
#include "gui/helper_MainForm.h"
#include "gui/helper_Program.h"

#include "BenchSize.h"
#include "WindowBench.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The program under measure, as its main() builds it.
TProgram Program;

// Runs Step and lets the window catch up (layout, painting); milliseconds.
double Timed(const std::function<void()> &Step)
{
    // Looks the window up through Program at each call, so it keeps working after the second
    // Create replaces the form.
    return TimedInWindow(Program.Form.get(), Step);
}

// Goal is only printed beside the time, never compared with it, so a missed goal does not change
// the exit code. The flush shows each row as soon as its step is done.
void Row(const char *What, double Ms, const char *Goal)
{
    std::printf("  %-58s %9.1f ms   (goal %s)\n", What, Ms, Goal);
    std::fflush(stdout);
}

// Emits the signal a mouse click on the header would cause, so the handlers connected to it run
// without any mouse position or visible column being needed.
void ClickHeader(QHeaderView *Header, int Column)
{
    emit Header->sectionClicked(Column);
}

// Triggers the scan of the checked sources and runs the event loop until the work is idle or
// LimitMs has passed, in which case it triggers the stop action. Returns true if the scan ended by
// itself. TotalMs and GapMs are set either way.
bool RunScan(TGapMeter &Meter, double &TotalMs, double &GapMs, int LimitMs = 600000)
{
    QElapsedTimer Clock;
    Clock.start();
    // The meter starts before the action is triggered, so a block caused by starting the scan
    // counts as well.
    Meter.Start();
    Find<QAction>(Program.Form.get(), "actnScanChecked")->trigger();
    // Events are handled in slices of about 50 ms, and the limit is looked at only between slices,
    // so one long block can carry the scan past it.
    while (!Program.Form->Work->IsIdle() && Clock.elapsed() < LimitMs)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Taken before the stop action is triggered: afterwards the work may become idle because it
    // was stopped, and that must not count as a scan that ended by itself.
    const bool Ended = Program.Form->Work->IsIdle();
    if (!Ended)
        Find<QAction>(Program.Form.get(), "actnScanStop")->trigger();
    GapMs = Meter.Stop();
    TotalMs = Clock.nsecsElapsed() / 1e6;
    return Ended;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is chosen while TApplication is constructed, so the variable has to be set
    // before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication App(argc, argv);
    QTemporaryDir Dir;
    // Points the program at a temporary directory before the window is created, so the run works
    // there and the directory is removed at the end.
    SetAppDir(Dir.filePath(u"app"_s));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    // One server feeds both halves of the run, so it is stopped only after the second window is
    // gone.
    THttpTestServer Server;
    QString Error;
    if (!Server.Start(&Error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(Error));
        return 1;
    }
    Program.Create();
    // Both settings are made again after the second Create, so the two scans run under the same
    // conditions.
    Program.Form->Settings->InetCheckConnection = false;
    Program.Form->Settings->ThreadsMaxCount = 8;
    Program.Form->show();
    QApplication::processEvents();
    TGapMeter Meter;

    // ------------------------------------------------ a million proxies
    const int Pages = BenchSize(200, 4);
    // 200 pages of 5000 give the million proxies, and the small sizes 4 pages of 50, or 200.
    const int PerPage = BenchSize(5000, 50);
    for (int I = 0; I < Pages; ++I) {
        // Each page has its own seed, from 1 up, so no two sources share an address.
        const QString A = Server.Address(u"/gen?n=%1&seed=%2"_s.arg(PerPage).arg(I + 1));
        Program.Form->Work->Sources.Root()->AddUrl(A, A, true);
    }
    // Clicked while the list is still empty, so that the rows have to be put in order as they
    // arrive.
    ClickHeader(Find<TProxiesListView>(Program.Form.get(), "vstProxies")->horizontalHeader(),
                TProxiesModel::colHost);
    std::printf("Proxies view: %d loopback pages of %d proxies, sorted by Host while they come\n",
                Pages, PerPage);
    double Total = 0, Gap = 0;
    RunScan(Meter, Total, Gap);
    // Rows still on their way when the scan ended.
    QElapsedTimer CatchUp;
    CatchUp.start();
    Meter.Start();
    // The work can be idle while the model still has rows to merge. This wait is timed apart from
    // the scan and comes before rowCount, so that the count includes those rows.
    while (ProxiesModel(Program.Form.get())->MergePending())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double CatchUpGap = Meter.Stop();
    const double CatchUpMs = CatchUp.nsecsElapsed() / 1e6;
    const int Rows = ProxiesModel(Program.Form.get())->rowCount();
    std::printf("  proxies shown: %d\n", Rows);
    Row("scan, total", Total, "-");
    Row("scan, longest block of the event loop", Gap, "< 100 ms");
    Row("rows placed after the scan ended", CatchUpMs, "-");
    Row("  longest block of the event loop meanwhile", CatchUpGap, "< 100 ms");

    TProxiesListView *Proxies = Find<TProxiesListView>(Program.Form.get(), "vstProxies");
    // Every column the model has, named by its header.
    const QAbstractItemModel *Model = Proxies->model();
    // Counting down makes column 0 the last one sorted. The next click on Host is a second click,
    // and so reverses the order, only if Host was sorted last; keep that in mind when changing the
    // order of this loop.
    for (int C = Model->columnCount() - 1; C >= 0; --C) {
        const QByteArray What = QByteArray("sort ") + QByteArray::number(Rows) + " rows by " +
                                Model->headerData(C, Qt::Horizontal).toString().toUtf8() +
                                " (header click)";
        Row(What.constData(), Timed([&] { ClickHeader(Proxies->horizontalHeader(), C); }), "< 1 s");
    }
    Row("sort again by Host, descending (second click)",
        Timed([&] { ClickHeader(Proxies->horizontalHeader(), TProxiesModel::colHost); }), "< 1 s");
    // Comes before the copy, which therefore runs with the whole list selected.
    Row("select all (Ctrl+A)", Timed([&] { Proxies->selectAll(); }), "< 1 s");
    Row("copy to clipboard",
        Timed([] { Find<QAction>(Program.Form.get(), "actnProxiesCopyToClipboard")->trigger(); }),
        "< 1 s");
    std::printf("  clipboard: %lld characters\n",
                qint64(QGuiApplication::clipboard()->text().size()));
    const QString Saved = Dir.filePath(u"proxies.txt"_s);
    // Names the file for the next file prompt, so the save action does not wait for a dialog
    // nobody answers. It has to be set again before each such action.
    Prompts::SetNextFile(Saved);
    Row("save proxies",
        Timed([] { Find<QAction>(Program.Form.get(), "actnProxiesSave")->trigger(); }), "< 1 s");
    std::printf("  saved: %lld bytes\n", qint64(QFile(Saved).size()));

    // ------------------------------------------------ 50 000 sources
    Program.Destroy();
    // The sources are measured in a new window without the million proxies. Widgets found in the
    // first one, such as Proxies, must not be used from here on.
    Program.Create();
    Program.Form->Settings->InetCheckConnection = false;
    Program.Form->Settings->ThreadsMaxCount = 8;
    Program.Form->show();
    QApplication::processEvents();

    const int Sections = BenchSize(5, 2);
    const int PerSection = BenchSize(10000, 20);
    // The list is written by hand as XML. Its text is plain ASCII, which reads the same in the
    // declared encoding, and the addresses have a single query parameter, so no ampersand needs
    // escaping.
    QByteArray List = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-sources>";
    for (int S = 0; S < Sections; ++S) {
        List += "\r\n\t<section caption=\"Section " + QByteArray::number(S) + "\">";
        for (int I = 0; I < PerSection; ++I) {
            // The number runs on across sections, so every address is different: entry 3 of
            // section 2 asks for i=20003.
            const QByteArray A = Server.Address(u"/list?i=%1"_s.arg(S * PerSection + I)).toLatin1();
            List += "\r\n\t\t<url caption=\"" + A + "\" source=\"" + A + "\" checked=\"0\"/>";
        }
        List += "\r\n\t</section>";
    }
    List += "\r\n</vexlune-sources>";
    const QString ListFile = Dir.filePath(u"big.vxs"_s);
    {
        // The block closes the file, and so flushes it, before the window opens it.
        QFile F(ListFile);
        if (!F.open(QIODevice::WriteOnly))
            return 1;
        F.write(List);
    }
    std::printf("Sources view: %d sources in %d sections\n", Sections * PerSection, Sections);
    TSourcesTreeView *Sources = Find<TSourcesTreeView>(Program.Form.get(), "vstSources");
    Prompts::SetNextFile(ListFile);
    Row("open the list",
        Timed([] { Find<QAction>(Program.Form.get(), "actnFileOpen")->trigger(); }), "< 1 s");
    Row("expand all", Timed([&] { Sources->expandAll(); }), "-");
    Row("sort by Source (header click)",
        Timed([&] { ClickHeader(Sources->header(), TSourcesModel::colSource); }), "< 1 s");
    Row("sort by Source, descending",
        Timed([&] { ClickHeader(Sources->header(), TSourcesModel::colSource); }), "< 1 s");
    // Taken after the sorts, which can move rows, so this is whichever section is on top now.
    const QModelIndex First = SourcesModel(Program.Form.get())->index(0, 0);
    Row("check a section of 10 000", Timed([&] {
            SourcesModel(Program.Form.get())->setData(First, int(Qt::Checked), Qt::CheckStateRole);
        }),
        "< 1 s");
    Row("select all (Ctrl+A)", Timed([&] { Sources->selectAll(); }), "< 1 s");
    std::printf("  checked %d, selected %d\n", Program.Form->Work->Sources.Root()->Counters()->Checked(),
                Program.Form->Work->Sources.Root()->Counters()->Selected());
    // Every source checked, then scanned: the view and the panels follow
    // 50 000 status changes.
    const QModelIndex Root = SourcesModel(Program.Form.get())->index(1, 0);
    // Starts at 1 because the section in row 0 was checked above. With the other four, all 50 000
    // sources are checked.
    for (int S = 1; S < Sections; ++S)
        SourcesModel(Program.Form.get())
            ->setData(SourcesModel(Program.Form.get())->index(S, 0), int(Qt::Checked),
                      Qt::CheckStateRole);
    Q_UNUSED(Root);
    // The limit of 120 000 ms is the two minutes named in the message below, so the two must
    // change together.
    const bool Ended = RunScan(Meter, Total, Gap, 120000);
    std::printf("  scanned %d of %d%s\n", Program.Form->Work->Sources.Root()->Counters()->TotalScanned(),
                Sections * PerSection, Ended ? "" : " (stopped after 2 minutes)");
    Row("scan of the list, total", Total, "-");
    Row("scan of the list, longest block of the event loop", Gap, "< 100 ms");

    // Program is a global and would otherwise be destroyed after App, while widgets have to go
    // before the application object does.
    Program.Destroy();
    Server.Stop();
    return 0;
}
