// Hostile sources against `vexlune-cli scan`: an endless page, gzip and
// deflate bombs, a page trickled below the speed floor, endless devices, a
// FIFO, and all of them at once on 10 threads. Prints each run's wall time,
// exit code and peak resident memory beside the per-source size limit.

#include "LoopbackBench.h"
#include "core/scan/uSourceThread.h"
#include "core/sources/uSources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

// Writes a sources list for each case, hands it to the command line tool in a child process and
// prints a row from what the kernel reports about that child. The bench's own server must be up
// first, since the page addresses in the lists come from it. main runs the cases in turn and stops
// at the first non-zero exit, so a complete table means that every case ended with 0.
extern char **environ;

namespace {

struct TRun
{
    // Stays -1 when the child could not be started or waited for, or was ended by a signal.
    int Exit = -1;
    double Seconds = 0;
    // ru_maxrss counts in KiB on Linux, hence the division by 1024 for the MiB column.
    long PeakKiB = 0;
};

// Runs the command line tool with its output thrown away; wait4 gives the
// child's own peak resident memory.
TRun RunCli(const QStringList &Args)
{
    QList<QByteArray> Bytes{QByteArrayLiteral(VEXLUNE_CLI)};
    for (const QString &A : Args)
        Bytes << A.toLocal8Bit();
    // Argv only points into the buffers of Bytes, so Bytes must stay alive and unchanged until the
    // spawn has returned. The final null pointer marks the end of the arguments.
    std::vector<char *> Argv;
    for (QByteArray &B : Bytes)
        Argv.push_back(B.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    TRun Run;
    QElapsedTimer Clock;
    Clock.start();
    pid_t Pid = 0;
    if (posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) == 0) {
        int Status = 0;
        rusage Usage{};
        if (wait4(Pid, &Status, 0, &Usage) == Pid) {
            Run.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
            Run.PeakKiB = Usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&Actions);
    // The clock is read after wait4, so the time covers the tool's start-up and shutdown as well
    // as the scan.
    Run.Seconds = double(Clock.nsecsElapsed()) / 1e9;
    return Run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    TLoopbackBench Bench;
    if (!Bench.Start())
        return 1;
    const QTemporaryDir &Dir = Bench.Dir;
    const THttpTestServer &Server = Bench.Server;
    QString Error;
    const QString Fifo = Dir.filePath(u"fifo"_s);
    // Nothing here opens the FIFO for writing, so a plain blocking open for reading would wait for
    // ever.
    mkfifo(QFile::encodeName(Fifo).constData(), 0600);

    struct TCase
    {
        const char *Name;
        QStringList Pages;
        QStringList Files;
    };
    const QStringList Pages{u"/endless"_s, u"/bomb?enc=gzip"_s, u"/bomb?enc=deflate"_s,
                            u"/drip?ms=20"_s};
    const QStringList Files{u"/dev/zero"_s, u"/dev/urandom"_s, Fifo};
    // The last case takes the four pages three times and the three files once: 4 * 3 + 3 = 15
    // sources for 10 threads.
    const QList<TCase> Cases{{"endless page", {Pages[0]}, {}},
                             {"gzip bomb", {Pages[1]}, {}},
                             {"deflate bomb", {Pages[2]}, {}},
                             {"trickle, 50 B/s", {Pages[3]}, {}},
                             {"/dev/zero", {}, {Files[0]}},
                             {"/dev/urandom", {}, {Files[1]}},
                             {"FIFO", {}, {Files[2]}},
                             {"all of them x3, 10 threads", Pages + Pages + Pages, Files}};
    std::printf("size limit per source: %lld MiB; time-out 5 s, no retries\n",
                TSourceThread::MaxSourceSize >> 20);
    std::printf("%-28s %8s %6s %10s\n", "case", "seconds", "exit", "peak MiB");
    for (const TCase &C : Cases) {
        TSources Sources;
        for (const QString &P : C.Pages)
            Sources.Root()->AddUrl(P, Server.Address(P), true);
        for (const QString &F : C.Files)
            Sources.Root()->AddFile(F, F, true);
        // Each case writes to the same list file; RunCli has already waited for the previous child
        // by then.
        const QString List = Dir.filePath(u"hostile.vxs"_s);
        if (!Sources.SaveToFile(List, &Error)) {
            std::fprintf(stderr, "%s\n", qPrintable(Error));
            return 1;
        }
        const TRun Run = RunCli({u"scan"_s, List, u"--threads"_s, u"10"_s, u"--retries"_s, u"0"_s,
                                 u"--no-check-connection"_s, u"--settings"_s, Bench.SettingsFile(),
                                 u"--filters"_s, Bench.FiltersFile()});
        std::printf("%-28s %8.2f %6d %10.1f\n", C.Name, Run.Seconds, Run.Exit,
                    double(Run.PeakKiB) / 1024);
        if (Run.Exit != 0)
            return 1;
    }
    return 0;
}
