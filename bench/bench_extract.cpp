// `vexlune-cli extract --records` as a whole process beside a small PCRE2-JIT
// program running the same expression, on generated 64 MB files of lists,
// HTML tables and noisy pages. Both write their output to a file; the times
// are wall-clock medians of alternating runs, the memory is each run's peak
// resident set, and the outputs must be byte-identical.
//
// Usage: bench_extract [RUNS] [MEGABYTES] [KEEP_DIR]: with KEEP_DIR the inputs
// stay there for other tools.

#include "BenchSize.h"
#include "BenchTexts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

using namespace BenchTexts;

namespace {

struct TRun
{
    double Seconds = 0;
    double CpuSeconds = 0; // user and system
    double PeakMB = 0;
    bool Ok = false;
};

double Now()
{
    timespec T;
    clock_gettime(CLOCK_MONOTONIC, &T);
    return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// Runs Argv with its standard output in OutFile; the peak memory is the
// child's own, from the kernel's accounting.
TRun RunProcess(const std::vector<std::string> &Argv, const QString &OutFile)
{
    std::vector<char *> Args;
    for (const std::string &A : Argv)
        Args.push_back(const_cast<char *>(A.c_str()));
    Args.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, QFile::encodeName(OutFile).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TRun Run;
    const double Start = Now();
    pid_t Pid;
    if (posix_spawn(&Pid, Args[0], &Actions, nullptr, Args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&Actions);
        return Run;
    }
    int Status = 0;
    rusage Usage{};
    wait4(Pid, &Status, 0, &Usage);
    Run.Seconds = Now() - Start;
    Run.PeakMB = double(Usage.ru_maxrss) / 1024.0;
    const auto Secs = [](const timeval &T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; };
    Run.CpuSeconds = Secs(Usage.ru_utime) + Secs(Usage.ru_stime);
    Run.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    posix_spawn_file_actions_destroy(&Actions);
    return Run;
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

QByteArray FileHash(const QString &Name, qint64 *Size)
{
    QFile File(Name);
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    if (!File.open(QIODevice::ReadOnly) || !Hash.addData(&File))
        return {};
    *Size = File.size();
    return Hash.result();
}

} // namespace

int main(int argc, char **argv)
{
    const int Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : BenchSize(5, 1);
    const qsizetype Size =
        qsizetype(argc > 2 ? std::max(1, std::atoi(argv[2])) : BenchSize(64, 1)) * 1024 * 1024;
    const QString Keep = argc > 3 ? QFile::decodeName(argv[3]) : QString();
    QTemporaryDir Temp;
    const QDir Dir(Keep.isEmpty() ? Temp.path() : Keep);
    if (!Temp.isValid() || !Dir.exists())
        return 2;

    struct TClass
    {
        const char *Name;
        QByteArray (*Make)(qsizetype);
    };
    const TClass Classes[] = {
        {"lists", &MixedList}, {"tables", &Tables}, {"noisy pages", &NoisyPages}};

    std::printf("%d runs each after one warm-up, medians; wall-clock and CPU (user + system) "
                "seconds; output written to a file\n\n",
                Runs);
    std::printf("%-12s %5s %8s | %8s %8s %6s | %8s %8s %6s | %8s %8s | %s\n", "input", "MB",
                "records", "ours", "PCRE2", "ratio", "ours", "PCRE2", "ratio", "ours", "PCRE2",
                "output");
    std::printf("%-12s %5s %8s | %24s | %24s | %17s |\n", "", "", "", "wall s", "cpu s", "peak MB");
    bool AllSame = true;
    for (const TClass &C : Classes) {
        const QString Input =
            Dir.filePath(QString::fromLatin1(C.Name).replace(u' ', u'_') + u".txt");
        // Made in a child process: memory this process once held would count
        // in the peak of every process it starts.
        if (const pid_t Maker = fork(); Maker == 0) {
            const QByteArray Text = C.Make(Size);
            QFile File(Input);
            _exit(File.open(QIODevice::WriteOnly) && File.write(Text) == Text.size() ? 0 : 1);
        } else {
            int Status = 0;
            if (Maker < 0 || waitpid(Maker, &Status, 0) != Maker || !WIFEXITED(Status) ||
                WEXITSTATUS(Status) != 0)
                return 2;
        }
        const std::string In = QFile::encodeName(Input).toStdString();
        const QString OursOut = Dir.filePath(QStringLiteral("ours.out"));
        const QString TheirsOut = Dir.filePath(QStringLiteral("theirs.out"));
        const std::vector<std::string> Ours{VEXLUNE_CLI, "extract", "--records", In};
        const std::vector<std::string> Theirs{PCRE2_EXTRACT, In};
        std::vector<double> OursS, TheirsS, OursCpu, TheirsCpu, OursMB, TheirsMB;
        bool Ok = true;
        for (int I = 0; I <= Runs; ++I) {
            const TRun A = RunProcess(Ours, OursOut);
            const TRun B = RunProcess(Theirs, TheirsOut);
            Ok = Ok && A.Ok && B.Ok;
            if (I == 0)
                continue; // warm-up: the page cache and the binaries
            OursS.push_back(A.Seconds);
            TheirsS.push_back(B.Seconds);
            OursCpu.push_back(A.CpuSeconds);
            TheirsCpu.push_back(B.CpuSeconds);
            OursMB.push_back(A.PeakMB);
            TheirsMB.push_back(B.PeakMB);
        }
        qint64 OutSize = 0, TheirsSize = 0;
        const bool Same = Ok && FileHash(OursOut, &OutSize) == FileHash(TheirsOut, &TheirsSize) &&
                          OutSize == TheirsSize;
        AllSame = AllSame && Same;
        QFile Lines(OursOut);
        qsizetype Records = 0;
        if (Lines.open(QIODevice::ReadOnly))
            while (!Lines.atEnd())
                Records += Lines.read(1 << 20).count('\n');
        std::printf(
            "%-12s %5.0f %8lld | %8.3f %8.3f %5.1fx | %8.3f %8.3f %5.1fx | %8.1f %8.1f | %s\n",
            C.Name, double(Size) / 1048576.0, static_cast<long long>(Records), Median(OursS),
            Median(TheirsS), Median(TheirsS) / Median(OursS), Median(OursCpu), Median(TheirsCpu),
            Median(TheirsCpu) / Median(OursCpu), Median(OursMB), Median(TheirsMB),
            Same ? "identical" : "DIFFERENT");
        std::fflush(stdout);
        if (Keep.isEmpty())
            QFile::remove(Input);
    }
    return AllSame ? 0 : 1;
}
