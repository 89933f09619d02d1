// One source whose caption is a million characters, in the real main window on
// the offscreen platform: the scan of its loopback page (5 proxies), focusing
// the proxies list, four presses of Down and a full repaint, each timed.
//
// Two sources are measured: one opened from a sources list (its caption cut
// when the list is read) and one whose caption was set whole (as an edit in
// the source dialog may do), which only the views' bound on drawn text keeps
// quick. The same steps are then timed with the views' delegates replaced by
// plain ones that measure and draw whole texts, as the views did before.

#include "core/scan/uWork.h"
#include "core/sources/uSources.h"
#include "fixtures/HttpTestServer.h"
#include "gui/Application.h"
#include "gui/TreeViews.h"
#include "gui/fMain.h"
#include "gui/helper_MainForm.h"
#include "gui/helper_Program.h"
#include "platform/AppDir.h"

#include "BenchSize.h"
#include "WindowBench.h"
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

TProgram Program;

// Runs Step and lets the window catch up (layout, painting); milliseconds.
double Timed(const std::function<void()> &Step)
{
    return TimedInWindow(Program.Form.get(), Step);
}

void Row(const char *What, double Ms)
{
    std::printf("  %-44s %10.1f ms\n", What, Ms);
    std::fflush(stdout);
}

void Measure(const char *Title)
{
    std::printf("%s\n", Title);
    TWork *Work = Program.Form->Work;
    Row("scan of the page, to its end", Timed([Work] {
            Find<QAction>(Program.Form.get(), "actnScanChecked")->trigger();
            while (!Work->IsIdle())
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        }));
    QWidget *List = Find<TProxiesListView>(Program.Form.get(), "vstProxies");
    Row("focus the proxies list", Timed([List] { List->setFocus(); }));
    Row("Down, four times", Timed([List] {
            for (int I = 0; I < 4; ++I) {
                QTest::keyClick(List, Qt::Key_Down);
                QApplication::processEvents();
            }
        }));
    Row("repaint the window", Timed([] { Program.Form->grab(); }));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication App(argc, argv);
    QTemporaryDir Dir;
    SetAppDir(Dir.filePath(u"app"_s));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    THttpTestServer Server;
    QString Error;
    if (!Server.Start(&Error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(Error));
        return 1;
    }
    Program.Create();
    Program.Form->Settings->InetCheckConnection = false;
    Program.Form->show();
    QApplication::processEvents();

    const QString Caption(BenchSize(1000000, 20000), u'c');
    // Another page each time, so that each scan adds 5 new rows.
    const auto Url = [&Server](int Seed) { return Server.Address(u"/gen?n=5&seed=%1"_s.arg(Seed)); };
    TSources Written;
    Written.Root()->AddUrl(Caption, Url(1), true);
    const QString List = Dir.filePath(u"long.vxs"_s);
    if (!Written.SaveToFile(List, &Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        return 1;
    }
    TSourceSection *Root = Program.Form->Work->Sources.Root();
    Program.Form->Work->Sources.LoadFromFile(List, &Error);
    std::printf("Caption of %lld characters; the list view draws at most %lld of a text\n\n",
                static_cast<long long>(Caption.size()),
                static_cast<long long>(TTreeDelegate::MaxShownLength));
    Measure("Opened from a sources list (caption cut to 4096 when read):");

    Program.Form->Work->Sources.DeleteNode(Root->Children().at(0));
    Root->AddUrl(Caption, Url(2), true);
    Measure("Caption set whole:");

    // What the views did before: whole texts measured and drawn.
    Find<TProxiesListView>(Program.Form.get(), "vstProxies")
        ->setItemDelegate(new QStyledItemDelegate(Program.Form.get()));
    Find<TSourcesTreeView>(Program.Form.get(), "vstSources")
        ->setItemDelegate(new QStyledItemDelegate(Program.Form.get()));
    Program.Form->Work->Sources.DeleteNode(Root->Children().at(0));
    Root->AddUrl(Caption, Url(3), true);
    Measure("Caption set whole, delegates drawing whole texts (as before):");

    Program.Destroy();
    return 0;
}
