// The history file at its goal's size: ten scans of 1 000 000 proxies from
// 1 000 sources, half of them new each time. For each scan, the time on the
// writing thread and the longest block of the event loop that drives the
// recording (as the scan controller does: one source's outcome per event,
// its keys made there); then the file size and the time of each query the
// window's columns and the command line use. The new proxies are reported
// as the window asks for them, and marked beside the proxies of a store that
// holds every proxy scanned, for the filter "new in this scan", on the same
// event loop.
//
// usage: bench_history [SCANS]   (default 10)

#include "BenchSize.h"
#include "core/history/uHistory.h"
#include "core/proxies/uProxies.h"
#include "core/uActions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

const int SourceCount = BenchSize(1000, 10);
const int PerSource = BenchSize(1000, 100);
const int PerScan = SourceCount * PerSource;
const int NewPerScan = PerScan / 2;

double Cpu(clockid_t Clock)
{
    timespec T;
    clock_gettime(Clock, &T);
    return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}

// Proxy number N: an address of its own.
QByteArray Key(int N)
{
    const quint32 A = 0x0A000000u + quint32(N);
    return QByteArray::number(A >> 24) + '.' + QByteArray::number((A >> 16) & 255) + '.' +
           QByteArray::number((A >> 8) & 255) + '.' + QByteArray::number(A & 255) + ":8080";
}

QString SourceName(int S)
{
    return QStringLiteral("http://farm%1.example/list").arg(S);
}

struct TScanFigures
{
    double WriterWallMs = 0;
    double WriterCpuMs = 0;
    double LongestStepMs = 0;
    double LongestStepCpuMs = 0; // the same step's own CPU time: a shared machine
                                 // may hold the thread off the processor
    double LongestGapMs = 0;
    double LongestNewMs = 0; // the window's step for one part's new proxies
};

// One scan driven from the event loop, one source per event, while a
// heartbeat timer measures how long the loop is held.
TScanFigures RecordScan(THistory &History, TProxies &Store, int Scan)
{
    TScanFigures F;
    // The store holds what the scan found before the history names it new,
    // as the scan controller has it.
    {
        TProxyRecList Records;
        for (int I = 0; I < PerScan; ++I) {
            const QByteArray K = Key(Scan * NewPerScan + I);
            const qsizetype Colon = K.lastIndexOf(':');
            Records.Append(K.left(Colon), true, K.mid(Colon + 1));
        }
        qint32 Found = 0, Allowed = 0;
        Store.AddFound(Records, nullptr, Found, Allowed);
    }
    QEventLoop Loop;
    QElapsedTimer Wall;
    QElapsedTimer Beat;
    int Next = 0;
    bool Ended = false;
    double UiCpu = 0;
    const double ProcessCpu0 = Cpu(CLOCK_PROCESS_CPUTIME_ID);
    QTimer Heartbeat;
    Heartbeat.setInterval(1);
    QObject::connect(&Heartbeat, &QTimer::timeout, &Loop, [&] {
        F.LongestGapMs = std::max(F.LongestGapMs, double(Beat.nsecsElapsed()) / 1e6);
        Beat.restart();
    });
    QTimer Driver;
    Driver.setInterval(0);
    QObject::connect(&Driver, &QTimer::timeout, &Loop, [&] {
        const double C0 = Cpu(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer Step;
        Step.start();
        if (Next == 0)
            History.BeginScan();
        if (Next < SourceCount) {
            THistorySource S;
            S.Source = SourceName(Next);
            S.Status = 31;
            S.StatusText = QStringLiteral("Complete");
            S.Found = S.Allowed = PerSource;
            const int First = Scan * NewPerScan + Next * PerSource;
            S.Proxies.reserve(PerSource * 20);
            for (int I = 0; I < PerSource; ++I)
                S.Proxies += Key(First + I) + '\n';
            History.SourceScanned(std::move(S));
            ++Next;
        } else if (!Ended) {
            History.EndScan();
            Ended = true;
            Driver.stop();
        }
        const double StepCpu = Cpu(CLOCK_THREAD_CPUTIME_ID) - C0;
        F.LongestStepMs = std::max(F.LongestStepMs, double(Step.nsecsElapsed()) / 1e6);
        F.LongestStepCpuMs = std::max(F.LongestStepCpuMs, StepCpu * 1000);
        UiCpu += StepCpu;
    });
    QObject::connect(&History, &THistory::ScanRecorded, &Loop, [&] { Loop.quit(); });
    Store.ClearNew();
    QObject::connect(&History, &THistory::NewProxies, &Loop, [&](const QByteArray &Keys) {
        QElapsedTimer Step;
        Step.start();
        MarkNewProxies(Store, Keys);
        F.LongestNewMs = std::max(F.LongestNewMs, double(Step.nsecsElapsed()) / 1e6);
    });
    Wall.start();
    Beat.start();
    Heartbeat.start();
    Driver.start();
    Loop.exec();
    F.WriterWallMs = double(Wall.nsecsElapsed()) / 1e6;
    F.WriterCpuMs = (Cpu(CLOCK_PROCESS_CPUTIME_ID) - ProcessCpu0 - UiCpu) * 1000;
    return F;
}

template <typename F> double TimeMs(F &&Body, int Runs = 5)
{
    double Best = 1e18;
    for (int I = 0; I < Runs; ++I) {
        QElapsedTimer T;
        T.start();
        Body();
        Best = std::min(Best, double(T.nsecsElapsed()) / 1e6);
    }
    return Best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    const int Scans = argc > 1 ? std::max(1, atoi(argv[1])) : BenchSize(10, 2);
    QTemporaryDir Dir;
    // For profiling the queries on the file afterwards.
    Dir.setAutoRemove(!qEnvironmentVariableIsSet("BENCH_HISTORY_KEEP"));
    const QString File = Dir.filePath(QStringLiteral("history.db"));
    THistory History(File);
    History.SetReportNew(true);
    TProxies Store;

    std::printf("History: %d scans of %d proxies from %d sources, %d new each time\n", Scans,
                PerScan, SourceCount, NewPerScan);
    std::printf("%-6s %14s %14s %18s %18s %18s %18s %12s\n", "scan", "writer wall", "writer cpu",
                "longest UI step", "its cpu", "longest new step", "longest loop gap", "file MB");
    for (int Scan = 0; Scan < Scans; ++Scan) {
        const TScanFigures F = RecordScan(History, Store, Scan);
        const qint64 Bytes =
            QFileInfo(File).size() + QFileInfo(File + QStringLiteral("-wal")).size();
        std::printf("%-6d %11.0f ms %11.0f ms %15.2f ms %15.2f ms %15.2f ms %15.2f ms %12.1f\n",
                    Scan + 1, F.WriterWallMs, F.WriterCpuMs, F.LongestStepMs, F.LongestStepCpuMs,
                    F.LongestNewMs, F.LongestGapMs, double(Bytes) / 1e6);
        std::printf("%-6s %d proxies new in this scan\n", "", int(Store.NewCount()));
        std::fflush(stdout);
    }

    // Verdicts for a tenth of the last scan, a third of them working.
    std::vector<THistoryVerdict> Verdicts;
    const qint64 Now = QDateTime::currentMSecsSinceEpoch();
    const int LastFirst = (Scans - 1) * NewPerScan;
    for (int I = 0; I < PerScan / 10; ++I) {
        THistoryVerdict V;
        V.Proxy = Key(LastFirst + I * 10);
        V.Time = Now;
        if (I % 3 == 0) {
            V.Verdict.Types = ctHttp;
            V.Verdict.Of(ctHttp).Tried = true;
        } else {
            V.Verdict.Failure = cfTimedOut;
        }
        Verdicts.push_back(std::move(V));
    }
    QElapsedTimer VerdictTime;
    VerdictTime.start();
    History.RecordVerdicts(std::move(Verdicts));
    History.Flush();
    std::printf("\nRecording %d verdicts: %.0f ms on the writing thread\n", PerScan / 10,
                double(VerdictTime.nsecsElapsed()) / 1e6);

    const qint64 Bytes = QFileInfo(File).size() + QFileInfo(File + QStringLiteral("-wal")).size();
    std::printf("File size after %d scans: %.1f MB (goal < 500 MB)\n\n", Scans,
                double(Bytes) / 1e6);

    QString Error;
    std::vector<TSourceHealth> Health;
    std::vector<THistoryProxy> Proxies;
    QList<QByteArray> Page;
    for (int I = 0; I < 100; ++I)
        Page << Key(LastFirst + I * 997);
    size_t Rows = 0;
    std::printf("%-46s %10s %10s\n", "query (goal < 100 ms)", "ms", "rows");
    const auto Report = [&](const char *Name, double Ms) {
        std::printf("%-46s %10.2f %10zu\n", Name, Ms, Rows);
    };
    Report("sources' health (columns, history sources)", TimeMs([&] {
               History.SourcesHealth(Health, &Error);
               Rows = Health.size();
           }));
    Report("weak sources (3 scans)", TimeMs([&] {
               History.SourcesHealth(Health, &Error);
               Rows = size_t(std::count_if(Health.begin(), Health.end(),
                                           [](const TSourceHealth &H) { return H.Weak(3); }));
           }));
    Report("first/last seen, times seen: 100 proxies", TimeMs([&] {
               History.ProxyInfo(Page, Proxies, &Error);
               Rows = Proxies.size();
           }));
    Report("proxies worked within 7 days", TimeMs([&] {
               History.Proxies(hqWorkedSince, Now - qint64(7) * 24 * 3600 * 1000, Proxies, &Error);
               Rows = Proxies.size();
           }));
    Report("proxies new in the last scan (history --new)", TimeMs(
                                                               [&] {
                                                                   History.Proxies(hqNew, 0,
                                                                                   Proxies, &Error);
                                                                   Rows = Proxies.size();
                                                               },
                                                               2));
    if (!Error.isEmpty())
        std::printf("error: %s\n", qPrintable(Error));
    if (!Dir.autoRemove())
        std::printf("kept %s\n", qPrintable(File));
    return 0;
}
