// Checking many proxies: a farm of 100 000 proxies on loopback with a
// realistic mix (70 % never answer, 20 % work, 10 % refuse, are slow or
// answer wrongly), checked by `vexlune-cli check` at several concurrencies.
// For each run: the time against the floor that the time-out and the
// concurrency set (never-answering share x time-out / concurrency), the
// checker's CPU time and peak memory, and its verdicts against the farm's truth.
//
//   bench_check [--proxies N] [--concurrency 1000,5000,10000] [--timeout S]
//
// The farm runs in this process, the checker in its own, so the farm's CPU
// does not count against the checker's.

#include "fixtures/ProxyFarm.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

extern char **environ;

namespace {

struct TTruth
{
    QByteArray Status;
    QByteArray Types;
    QByteArray Anonymity;
};

// The farm's mix, per thousand proxies.
struct TShare
{
    TFarmKind Kind;
    int PerMille;
    TTruth Truth;
};

const TShare Mix[] = {
    {fkSilent, 700, {"timed out", "-", "-"}},
    {fkElite, 50, {"ok", "http", "elite"}},
    {fkAnonymous, 40, {"ok", "http", "anonymous"}},
    {fkTransparent, 30, {"ok", "http", "transparent"}},
    {fkConnect, 30, {"ok", "http,https", "elite"}},
    {fkSocks4, 20, {"ok", "socks4", "elite"}},
    {fkSocks5, 30, {"ok", "socks5", "elite"}},
    {fkRefused, 40, {"refused", "-", "-"}},
    {fkSlow, 30, {"ok", "http", "elite"}},
    {fkOwnPage, 20, {"wrong answer", "-", "-"}},
    {fkGarbage, 10, {"bad protocol reply", "-", "-"}},
};

struct TRunFigures
{
    double Seconds = 0;
    double CpuSeconds = 0;
    double PeakMb = 0;
    int ExitCode = -1;
};

TRunFigures RunChecker(const QStringList &Args, const QString &OutFile)
{
    std::vector<QByteArray> Bytes;
    Bytes.push_back(QByteArrayLiteral(VEXLUNE_CLI));
    for (const QString &A : Args)
        Bytes.push_back(A.toLocal8Bit());
    std::vector<char *> Argv;
    for (QByteArray &B : Bytes)
        Argv.push_back(B.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    const QByteArray Out = OutFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&Actions, 1, Out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const auto Start = std::chrono::steady_clock::now();
    pid_t Pid = 0;
    TRunFigures F;
    if (posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0)
        return F;
    int Status = 0;
    rusage Usage{};
    wait4(Pid, &Status, 0, &Usage);
    F.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    F.CpuSeconds = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                   double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    F.PeakMb = double(Usage.ru_maxrss) / 1024.0;
    F.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    posix_spawn_file_actions_destroy(&Actions);
    return F;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    int Proxies = 100000;
    QList<int> Concurrencies{1000, 5000, 10000};
    int Timeout = 5;
    const QStringList Args = App.arguments();
    for (qsizetype I = 1; I + 1 < Args.size(); I += 2) {
        if (Args[I] == QLatin1String("--proxies"))
            Proxies = Args[I + 1].toInt();
        else if (Args[I] == QLatin1String("--timeout"))
            Timeout = Args[I + 1].toInt();
        else if (Args[I] == QLatin1String("--concurrency")) {
            Concurrencies.clear();
            for (const QString &C : Args[I + 1].split(u','))
                Concurrencies.append(C.toInt());
        }
    }

    TProxyFarm Farm;
    QString Error;
    if (!Farm.Start(&Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        return 1;
    }
    QTemporaryDir Dir;
    const QString ListFile = Dir.filePath(QStringLiteral("list.txt"));
    const QString OutFile = Dir.filePath(QStringLiteral("out.txt"));
    QMap<QByteArray, const TTruth *> Truth;
    QMap<QByteArray, int> TruthCounts;
    {
        QByteArray List;
        int Counts[FarmKindCount] = {};
        for (int I = 0; I < Proxies; ++I) {
            // Interleaved, so every stretch of the list has the whole mix.
            const int Slot = int((quint64(I) * 7919u) % 1000u);
            int Sum = 0;
            for (const TShare &S : Mix) {
                Sum += S.PerMille;
                if (Slot < Sum) {
                    const QByteArray Address = Farm.Address(S.Kind, Counts[S.Kind]++);
                    List += Address + '\n';
                    Truth.insert(Address, &S.Truth);
                    ++TruthCounts[S.Truth.Status];
                    break;
                }
            }
        }
        QFile F(ListFile);
        if (!F.open(QIODevice::WriteOnly) || F.write(List) != List.size())
            return 1;
    }
    const double Silent = double(TruthCounts.value("timed out"));
    if (Concurrencies.value(0) == 0) {
        // --concurrency 0: only serve the farm, for runs by hand.
        std::printf("list %s\njudge %s\n", qPrintable(ListFile), qPrintable(Farm.JudgeUrl()));
        std::fflush(stdout);
        sleep(3600);
        return 0;
    }

    std::printf("%d proxies (%d never answer), time-out %d s, all four protocols\n", Proxies,
                int(Silent), Timeout);
    std::printf("%11s %9s %9s %6s %8s %9s  %s\n", "concurrency", "total s", "floor s", "ratio",
                "CPU s", "peak MB", "verdicts (got/truth), wrong");
    for (const int C : Concurrencies) {
        const TRunFigures F = RunChecker(
            {QStringLiteral("check"), ListFile, QStringLiteral("--judge"), Farm.JudgeUrl(),
             QStringLiteral("--timeout"), QString::number(Timeout), QStringLiteral("--concurrency"),
             QString::number(C), QStringLiteral("--all"), QStringLiteral("--format"),
             QStringLiteral("{host}:{port}|{status}|{type}|{anonymity}")},
            OutFile);
        QFile Out(OutFile);
        if (!Out.open(QIODevice::ReadOnly))
            return 1;
        QMap<QByteArray, int> Got;
        int Wrong = 0;
        int Seen = 0;
        while (!Out.atEnd()) {
            const QList<QByteArray> Fields = Out.readLine().trimmed().split('|');
            if (Fields.size() < 4)
                continue;
            ++Seen;
            ++Got[Fields[1]];
            const TTruth *T = Truth.value(Fields[0]);
            if (!T || T->Status != Fields[1] || T->Types != Fields[2] ||
                T->Anonymity != Fields[3]) {
                // A few examples, to see what went wrong.
                if (++Wrong <= 5 && T)
                    std::fprintf(
                        stderr, "  %s: got %s|%s|%s, truth %s|%s|%s\n", Fields[0].constData(),
                        Fields[1].constData(), Fields[2].constData(), Fields[3].constData(),
                        T->Status.constData(), T->Types.constData(), T->Anonymity.constData());
            }
        }
        Wrong += Proxies - Seen;
        const double Floor = Silent * Timeout / C;
        QString Counts;
        for (auto It = TruthCounts.begin(); It != TruthCounts.end(); ++It)
            Counts += QStringLiteral("%1 %2/%3, ")
                          .arg(QString::fromLatin1(It.key()))
                          .arg(Got.value(It.key()))
                          .arg(It.value());
        std::printf("%11d %9.1f %9.1f %6.2f %8.1f %9.0f  %swrong %d%s\n", C, F.Seconds, Floor,
                    F.Seconds / Floor, F.CpuSeconds, F.PeakMb, qPrintable(Counts), Wrong,
                    F.ExitCode == 0 ? "" : " (checker failed)");
        std::fflush(stdout);
    }
    rusage Self{};
    getrusage(RUSAGE_SELF, &Self);
    std::printf("farm CPU (all runs): %.1f s\n",
                double(Self.ru_utime.tv_sec + Self.ru_stime.tv_sec) +
                    double(Self.ru_utime.tv_usec + Self.ru_stime.tv_usec) / 1e6);
    Farm.Stop();
    return 0;
}
