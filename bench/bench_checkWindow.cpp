// The real main window on the offscreen platform checking proxies: a list of
// 1 000 000 proxies of which 100 000 are a loopback farm with the check
// benchmark's mix, checked from the window (the farm's rows found by the
// search field, then Check all) with 10 000 checks in flight and a 5 s
// time-out. Prints the longest block of the event loop while checking, the
// time against `vexlune-cli check` on the same proxies, the time to sort the
// million rows by latency, status and exit and to apply each filter, and the
// peak memory.
//
//   bench_checkWindow [--proxies N] [--farm N] [--concurrency N] [--timeout S]

#include "BenchSize.h"
#include "CheckFarm.h"
#include "core/CheckWork.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "gui/Application.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fMain.h"
#include "gui/fMainFilterBar.h"
#include "gui/helper_MainForm.h"
#include "gui/helper_Program.h"
#include "platform/AppDir.h"

#include "WindowBench.h"
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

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

void Row(const char *What, double Value, const char *Unit, const char *Goal)
{
    std::printf("  %-52s %10.1f %-3s (goal %s)\n", What, Value, Unit, Goal);
    std::fflush(stdout);
}

double PeakMegabytes()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The farms start before this process has threads, each in a process of
    // its own: this one's open files are the window's checks'.
    RaiseBenchFileLimit();
    TCheckFarm Check;
    if (!Check.Start(true))
        return 1;
    TApplication App(argc, argv);
    int Total = BenchSize(1000000, 2000), FarmCount = BenchSize(100000, 100),
        Concurrency = BenchSize(10000, 100), Timeout = BenchSize(5, 1);
    const QStringList Args = App.arguments();
    for (qsizetype I = 1; I + 1 < Args.size(); I += 2) {
        const int Value = Args[I + 1].toInt();
        if (Args[I] == u"--proxies"_s)
            Total = Value;
        else if (Args[I] == u"--farm"_s)
            FarmCount = Value;
        else if (Args[I] == u"--concurrency"_s)
            Concurrency = Value;
        else if (Args[I] == u"--timeout"_s)
            Timeout = Value;
    }
    QTemporaryDir Dir;
    SetAppDir(Dir.filePath(u"app"_s));
    qputenv("XDG_CONFIG_HOME", Dir.filePath(u"config"_s).toLocal8Bit());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    // The farm's proxies as the command line's benchmark lists them, then the
    // rest of the list on addresses nothing checks here.
    Check.BuildList(FarmCount, false);
    const QByteArray &FarmList = Check.List;
    const int Made = int(Check.Lines.size());
    QStringList Entries;
    Entries.reserve(Total);
    for (const QByteArray &Line : std::as_const(Check.Lines))
        Entries << QString::fromLatin1(Line);
    for (int I = 0; Entries.size() < Total; ++I)
        // Parts below 100: no host here holds the farm's "127.1".
        Entries << u"10.%1.%2.%3:%4"_s.arg(I / 10000 % 100).arg(I / 100 % 100).arg(I % 100).arg(
            8000 + I % 1000);

    // Messages go to standard error: no one answers a box here.
    Prompts::SetMessageHook([](QMessageBox::Icon, const QString &, const QString &Text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(Text));
        return QMessageBox::Ok;
    });
    // The window's own share of the blocks: its handling of each batch and of
    // the end, between a stamp taken by a listener connected before the
    // window's and one connected after it.
    double BatchMs = 0, EndMs = 0;
    QElapsedTimer Handling;
    TLogForm::KeepEarlyLines();
    Program.Core = std::make_unique<TAppCore>();
    TCheckWork &Run = Program.Core->Check;
    const auto Begin = [&Handling] { Handling.start(); };
    QObject::connect(&Run, &TCheckWork::VerdictsReady, &Run, Begin);
    QObject::connect(&Run, &TCheckWork::Finished, &Run, Begin);
    Program.Form = std::make_unique<TMainForm>(*Program.Core);
    QObject::connect(&Run, &TCheckWork::VerdictsReady, &Run,
                     [&] { BatchMs = qMax(BatchMs, Handling.nsecsElapsed() / 1e6); });
    QObject::connect(&Run, &TCheckWork::Finished, &Run,
                     [&] { EndMs = Handling.nsecsElapsed() / 1e6; });
    TMainForm *Form = Program.Form.get();
    TSettings *S = Form->Settings;
    S->InetCheckConnection = false;
    S->CheckJudge = Check.JudgeUrl();
    S->CheckConcurrency = Concurrency;
    S->CheckTimeoutMs = Timeout * 1000;
    S->CheckConnectTimeoutMs = Timeout * 1000;
    Form->resize(1200, 700);
    Form->show();

    std::printf("Check from the window: %d proxies, %d of them a loopback farm, %d in flight, "
                "%d s time-out\n",
                Total, Made, Concurrency, Timeout);
    const double AddMs = Timed([&] {
        TProxyRecList Records;
        for (const QString &E : std::as_const(Entries)) {
            const qsizetype Colon = E.lastIndexOf(u':');
            Records.Append(E.left(Colon).toLatin1(), true, E.mid(Colon + 1).toLatin1());
        }
        qint32 Found = 0, Allowed = 0;
        Form->Work->Proxies.AddFound(Records, nullptr, Found, Allowed);
    });
    Entries.clear();
    Row("list of proxies added", AddMs, "ms", "-");

    const double SearchMs = Timed([&] {
        Find<QLineEdit>(Form, "edtFilterSearch")->setText(u"127.1"_s);
        Find<TFilterBar>(Form)->Apply();
    });
    Row("search finds the farm's rows (of 1M)", SearchMs, "ms", "< 1000 ms");

    TGapMeter Meter;
    QElapsedTimer Clock;
    Clock.start();
    Meter.Start();
    QElapsedTimer StartClock;
    StartClock.start();
    Find<QAction>(Form, "actnCheckAll")->trigger();
    const double StartMs = StartClock.nsecsElapsed() / 1e6;
    while (Form->Core.Check.Running())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double Gap = Meter.Stop();
    const double WindowS = Clock.nsecsElapsed() / 1e9;
    const TCheckWork::TProgress P = Form->Core.Check.Progress();
    Row("longest event-loop block while checking", Gap, "ms", "< 50 ms");
    Row("  starting the check", StartMs, "ms", "-");
    Row("  the window's longest handling of a batch of verdicts", BatchMs, "ms", "-");
    Row("  the window's handling of the end", EndMs, "ms", "-");
    Row("check from the window", WindowS, "s", "-");
    std::printf("  (%lld checked, %lld working)\n", P.Checked, P.Working);

    QProcess Cli;
    Cli.setProgram(QStringLiteral(VEXLUNE_CLI));
    Cli.setArguments({u"check"_s, u"--judge"_s, Check.JudgeUrl(), u"--concurrency"_s,
                      QString::number(Concurrency), u"--timeout"_s, QString::number(Timeout),
                      u"--connect-timeout"_s, QString::number(Timeout), u"--all"_s});
    Cli.setStandardOutputFile(QProcess::nullDevice());
    // The same machine's noise: the window idles with the timer while the
    // command line checks in another process.
    Clock.restart();
    Meter.Start();
    Cli.start();
    Cli.write(FarmList);
    Cli.closeWriteChannel();
    while (Cli.state() != QProcess::NotRunning)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double CliS = Clock.nsecsElapsed() / 1e9;
    const double IdleGap = Meter.Stop();
    Row("the same check by vexlune-cli", CliS, "s", "-");
    Row("  longest timer gap of the idle window meanwhile", IdleGap, "ms", "-");
    Row("window / command line", WindowS / qMax(CliS, 1e-9), "x", "<= 1.1x");

    Find<QLineEdit>(Form, "edtFilterSearch")->clear();
    Find<TFilterBar>(Form)->Apply();
    QHeaderView *Header = Find<TProxiesListView>(Form, "vstProxies")->horizontalHeader();
    for (const auto &[Column, Name] :
         {std::pair{int(TProxiesModel::colLatency), "sort 1M rows by latency"},
          std::pair{int(TProxiesModel::colStatus), "sort 1M rows by status"},
          std::pair{int(TProxiesModel::colExit), "sort 1M rows by exit"}})
        Row(Name, Timed([&] { emit Header->sectionClicked(Column); }), "ms", "< 1000 ms");

    const auto Filter = [&](const char *Name, int State, int Protocol, int Anonymity,
                            const QString &Search) {
        const double Ms = Timed([&] {
            const QSignalBlocker B1(Find<QComboBox>(Form, "cmbFilterState")),
                B2(Find<QComboBox>(Form, "cmbFilterProtocol")),
                B3(Find<QComboBox>(Form, "cmbFilterAnonymity")),
                B4(Find<QLineEdit>(Form, "edtFilterSearch"));
            Find<QComboBox>(Form, "cmbFilterState")->setCurrentIndex(State);
            Find<QComboBox>(Form, "cmbFilterProtocol")->setCurrentIndex(Protocol);
            Find<QComboBox>(Form, "cmbFilterAnonymity")->setCurrentIndex(Anonymity);
            Find<QLineEdit>(Form, "edtFilterSearch")->setText(Search);
            Find<TFilterBar>(Form)->Apply();
        });
        char Text[96];
        std::snprintf(Text, sizeof Text, "filter %s (%d rows)", Name,
                      ProxiesModel(Form)->rowCount());
        Row(Text, Ms, "ms", "< 1000 ms");
    };
    Filter("working", 1, 0, 0, {});
    Filter("not working", 2, 0, 0, {});
    Filter("not checked", 3, 0, 0, {});
    Filter("protocol socks5", 0, 4, 0, {});
    Filter("anonymity elite", 0, 0, 1, {});
    Filter("search \"10.1.\"", 0, 0, 0, u"10.1."_s);
    Filter("all again", 0, 0, 0, {});
    Row("peak memory", PeakMegabytes(), "MB", "< 800 MB");
    Program.Destroy();
    return 0;
}
