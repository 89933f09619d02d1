// The whole harvest at a million: 1 000 pages of 1 000 distinct proxies each
// (addresses in random order across the pages, as real lists have them),
// served on loopback and harvested by `vexlune-cli scan` with 10 threads:
// with the history off, with a new history, and the tenth scan into one
// history (half of each scan's proxies known from the one before), beside
// a plain libcurl multi fetch of the same pages. Then the file's size and
// `history proxies --new` after the tenth. Wall and CPU time are medians of
// paired runs; CPU and peak memory are the child's own.

#include "BenchSize.h"
#include "LoopbackBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

const int Pages = BenchSize(1000, 10);
const int PerPage = BenchSize(1000, 50);
// BENCH_ROUNDS and BENCH_SCANS shorten a run of a slow build to compare with.
int Sized(const char *Name, int Full, int Smoke)
{
    bool Ok = false;
    const int N = qEnvironmentVariableIntValue(Name, &Ok);
    return Ok && N > 0 ? N : BenchSize(Full, Smoke);
}
const int Rounds = Sized("BENCH_ROUNDS", 5, 1);
const int Scans = Sized("BENCH_SCANS", 10, 2);

// Proxy N: a distinct address, scattered over the address space.
QByteArray ProxyLine(quint32 N)
{
    const quint32 A = (N * 2654435761u) ^ 0x5bd1e995u;
    return QByteArray::number(A >> 24) + '.' + QByteArray::number((A >> 16) & 255) + '.' +
           QByteArray::number((A >> 8) & 255) + '.' + QByteArray::number(A & 255) + ':' +
           QByteArray::number(1024 + N % 50000) + "\r\n";
}

// The pages of scan S: each scan moves on by half, so half of its proxies
// were in the scan before.
std::vector<QByteArray> MakePages(int S)
{
    std::vector<QByteArray> Bodies(static_cast<size_t>(Pages));
    const quint32 First = quint32(S) * quint32(Pages * PerPage / 2);
    for (int P = 0; P < Pages; ++P) {
        QByteArray &B = Bodies[size_t(P)];
        B.reserve(PerPage * 24);
        for (int I = 0; I < PerPage; ++I)
            B += ProxyLine(First + quint32(I * Pages + P));
    }
    return Bodies;
}

struct TRun
{
    double Wall = 0, Cpu = 0, MaxRssMb = 0;
    int Exit = 0;
};

// Runs Program with Args, its standard output to Out (or /dev/null).
TRun Run(const QString &Program, const QStringList &Args, const QString &Out = {})
{
    std::vector<QByteArray> Bytes{QFile::encodeName(Program)};
    for (const QString &A : Args)
        Bytes.push_back(A.toLocal8Bit());
    std::vector<char *> Argv;
    for (QByteArray &B : Bytes)
        Argv.push_back(B.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    const QByteArray OutName = Out.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(Out);
    posix_spawn_file_actions_addopen(&Files, 1, OutName.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&Files, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer Clock;
    Clock.start();
    pid_t Pid = 0;
    TRun R;
    if (posix_spawn(&Pid, Argv[0], &Files, nullptr, Argv.data(), environ) != 0) {
        R.Exit = -1;
        return R;
    }
    posix_spawn_file_actions_destroy(&Files);
    int Status = 0;
    rusage Usage{};
    wait4(Pid, &Status, 0, &Usage);
    R.Wall = double(Clock.nsecsElapsed()) / 1e9;
    R.Cpu = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
            double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    R.MaxRssMb = double(Usage.ru_maxrss) / 1024.0;
    R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return R;
}

TRun Median(std::vector<TRun> Runs)
{
    TRun M;
    const auto Mid = [&](auto Field) {
        std::vector<double> V;
        for (const TRun &R : Runs)
            V.push_back(R.*Field);
        std::sort(V.begin(), V.end());
        return V[V.size() / 2];
    };
    M.Wall = Mid(&TRun::Wall);
    M.Cpu = Mid(&TRun::Cpu);
    M.MaxRssMb = Mid(&TRun::MaxRssMb);
    for (const TRun &R : Runs)
        M.Exit |= R.Exit;
    return M;
}

qint64 FileSize(const QString &Name)
{
    return QFileInfo(Name).size() + QFileInfo(Name + u"-wal"_s).size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    TLoopbackBench Bench;
    if (!Bench.Start())
        return 1;
    const QTemporaryDir &Dir = Bench.Dir;
    std::vector<QByteArray> Bodies = MakePages(0);
    std::atomic<const std::vector<QByteArray> *> Serving{&Bodies};
    Bench.Server.AddRoute("/page", [&Serving](const TTestRequest &Request, TTestReply &Reply) {
        const std::vector<QByteArray> &B = *Serving.load();
        const int N = Request.IntParam("n", 0);
        Reply.Respond(200, "OK", B[size_t(qBound(0, N, Pages - 1))]);
    });
    QByteArray Urls;
    for (int N = 0; N < Pages; ++N)
        Urls += Bench.Server.Url(u"/page?n="_s + QString::number(N)).toLatin1() + '\n';
    const QString UrlsFile = Dir.filePath(u"urls.txt"_s);
    {
        QFile F(UrlsFile);
        if (!F.open(QIODevice::WriteOnly) || F.write(Urls) != Urls.size())
            return 1;
    }
    const QString History = Dir.filePath(u"history.db"_s);
    // BENCH_CLI: another build's program, to compare with.
    const QString Cli = qEnvironmentVariableIsSet("BENCH_CLI") ? qEnvironmentVariable("BENCH_CLI")
                                                               : QStringLiteral(VEXLUNE_CLI);
    const QStringList Scan{u"scan"_s,
                           UrlsFile,
                           u"--threads"_s,
                           u"10"_s,
                           u"--no-check-connection"_s,
                           u"--settings"_s,
                           Bench.SettingsFile(),
                           u"--filters"_s,
                           Bench.FiltersFile()};
    const QStringList NoHistory = Scan + QStringList{u"--no-history"_s};
    const auto Fetch = [&] { return Run(QStringLiteral(PLAIN_FETCH), {UrlsFile, u"10"_s}); };
    const auto Fresh = [&] {
        QFile::remove(History);
        QFile::remove(History + u"-wal"_s);
        QFile::remove(History + u"-shm"_s);
        return Run(Cli, Scan, Dir.filePath(u"scan.txt"_s));
    };

    // For profiling: keep serving the first scan's pages and say where.
    if (qEnvironmentVariableIsSet("BENCH_HARVEST_SERVE")) {
        std::printf("%s\n", qPrintable(UrlsFile));
        std::fflush(stdout);
        QThread::sleep(3600);
    }
    // Warm-up, and the output checked once.
    Run(Cli, NoHistory, Dir.filePath(u"scan.txt"_s));
    Fetch();
    qsizetype Lines = 0;
    {
        QFile F(Dir.filePath(u"scan.txt"_s));
        if (F.open(QIODevice::ReadOnly))
            Lines = F.readAll().count('\n');
    }
    std::vector<TRun> FetchRuns, OffRuns, OnRuns;
    for (int R = 0; R < Rounds; ++R) {
        FetchRuns.push_back(Fetch());
        OffRuns.push_back(Run(Cli, NoHistory));
        OnRuns.push_back(Fresh());
    }
    // Ten scans into one history, the pages moving on by half each time;
    // the tenth beside --no-history over the same pages.
    QFile::remove(History);
    QFile::remove(History + u"-wal"_s);
    TRun Tenth;
    std::vector<TRun> TenthOff;
    for (int S = 0; S < Scans; ++S) {
        std::vector<QByteArray> Next = MakePages(S);
        Serving.store(&Next);
        std::swap(Bodies, Next);
        Serving.store(&Bodies);
        if (S == Scans - 1)
            for (int R = 0; R < Rounds; ++R)
                TenthOff.push_back(Run(Cli, NoHistory));
        Tenth = Run(Cli, Scan);
    }
    const qint64 Bytes = FileSize(History);
    std::vector<TRun> NewRuns;
    for (int R = 0; R < Rounds; ++R)
        NewRuns.push_back(Run(
            Cli, {u"history"_s, u"proxies"_s, u"--new"_s, u"--settings"_s, Bench.SettingsFile()},
            Dir.filePath(u"new.txt"_s)));
    qsizetype NewLines = 0;
    {
        QFile F(Dir.filePath(u"new.txt"_s));
        if (F.open(QIODevice::ReadOnly))
            NewLines = F.readAll().count('\n');
    }

    const TRun F = Median(FetchRuns), Off = Median(OffRuns), On = Median(OnRuns),
               Off10 = Median(TenthOff), New = Median(NewRuns);
    std::printf("bench_harvest: %d pages of %d proxies on 127.0.0.1, 10 at a time; medians of "
                "%d paired runs; the scan found %lld\n",
                Pages, PerPage, Rounds, static_cast<long long>(Lines));
    std::printf("  %-44s %8s %8s %9s %5s\n", "", "wall s", "cpu s", "peak MB", "exit");
    const auto Row = [](const char *Name, const TRun &R) {
        std::printf("  %-44s %8.3f %8.3f %9.1f %5d\n", Name, R.Wall, R.Cpu, R.MaxRssMb, R.Exit);
    };
    Row("plain libcurl multi fetch", F);
    Row("scan --no-history", Off);
    Row("scan, a new history", On);
    Row("scan --no-history, the tenth scan's pages", Off10);
    Row("scan, the tenth into one history", Tenth);
    Row("history proxies --new after the tenth", New);
    std::printf("  history off against the fetch: %.2fx the wall time (goal <= 2x)\n",
                Off.Wall / F.Wall);
    std::printf("  history on against the fetch:  %.2fx the wall time\n", On.Wall / F.Wall);
    std::printf("  a new history against --no-history: %.2fx the wall time (goal <= 1.3x), "
                "%.2fx the CPU (goal <= 1.5x)\n",
                On.Wall / Off.Wall, On.Cpu / Off.Cpu);
    std::printf("  the tenth scan against --no-history: %.2fx the wall time (goal <= 1.3x)\n",
                Tenth.Wall / Off10.Wall);
    std::printf("  the file after %d scans: %.1f MB (goal < 500 MB)\n", Scans, double(Bytes) / 1e6);
    std::printf("  history proxies --new: %lld proxies in %.0f ms, the whole command (goal < "
                "100 ms)\n",
                static_cast<long long>(NewLines), New.Wall * 1000);
    return (F.Exit | Off.Exit | On.Exit | Tenth.Exit | New.Exit) == 0 ? 0 : 1;
}
