// Checking many proxies: a farm of 100 000 proxies on loopback with a
// realistic mix (70 % never answer, 20 % work, 10 % refuse, are slow, answer
// wrongly, want credentials or deny), checked by `vexlune-cli check` over all
// four protocols at several concurrencies. Half the proxies that want
// credentials are given them, in both list forms. For each run: the time
// against the floor that the time-out and the checks in flight set (the
// share of proxies silent to at least one protocol x time-out / checks in
// flight: each protocol gets the whole time-out, so such a check lasts that
// long), the checker's CPU time and peak memory, and its verdicts against the
// farm's truth.
//
// Every protocol of a proxy is tried at once, so a check holds four sockets:
// the checks in flight are as many as the open-file limit allows, which the
// benchmark raises where it may (the figures say which limit the runs had).
//
//   bench_check [--proxies N] [--concurrency 1000,5000,10000] [--timeout S]
//
// The farm runs in this process and a second one, the checker in its own, so
// the farm's CPU does not count against the checker's.

#include "fixtures/ProxyFarm.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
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
    // Silent to at least one protocol: its check lasts the whole time-out.
    bool Waits;
};

const TShare Mix[] = {
    // HTTP servers wait in silence for the end of a head that SOCKS never sends.
    {fkSilent, 700, {"timed out", "-", "-"}, true},
    {fkElite, 40, {"ok", "http", "elite"}, true},
    {fkAnonymous, 30, {"ok", "http", "anonymous"}, true},
    {fkTransparent, 30, {"ok", "http", "transparent"}, true},
    {fkConnect, 30, {"ok", "http,https", "elite"}, true},
    {fkSocks4, 20, {"ok", "socks4", "elite"}, false},
    {fkSocks5, 30, {"ok", "socks5", "elite"}, false},
    {fkRefused, 30, {"refused", "-", "-"}, false},
    {fkSlow, 30, {"ok", "http", "elite"}, true},
    {fkOwnPage, 20, {"wrong answer", "-", "-"}, true},
    {fkGarbage, 10, {"bad protocol reply", "-", "-"}, false},
    {fkAuth, 20, {"needs authentication", "-", "-"}, true},
    {fkDenied, 10, {"denied", "-", "-"}, false},
};
// Proxies of fkAuth listed with their credentials.
const TTruth WithCredentials = {"ok", "http,https", "elite"};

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

    // Four sockets a check at once, and the farm's as many again: raise
    // the limit for this process and the checker it starts, where allowed.
    rlimit Files{};
    getrlimit(RLIMIT_NOFILE, &Files);
    if (Files.rlim_max != RLIM_INFINITY && Files.rlim_max < 400000) {
        rlimit Raised{400000, 400000};
        if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
            Files = Raised;
    }
    // A second farm in a process of its own serves every other proxy: one
    // process's open files would not hold the farm's side of four sockets a
    // check. It is started first, before this process has threads.
    int Pipe[2] = {-1, -1};
    if (pipe(Pipe) != 0)
        return 1;
    const pid_t Helper = fork();
    if (Helper == 0) {
        close(Pipe[0]);
        TProxyFarm Other;
        if (!Other.Start())
            _exit(1);
        const QByteArray Ports = Other.Address(fkElite).split(':').value(1) + ' ' +
                                 Other.Address(fkRefused).split(':').value(1) + '\n';
        [[maybe_unused]] const ssize_t N = write(Pipe[1], Ports.constData(), size_t(Ports.size()));
        close(Pipe[1]);
        pause();
        _exit(0);
    }
    close(Pipe[1]);
    char PortText[64] = {};
    [[maybe_unused]] const ssize_t Got = read(Pipe[0], PortText, sizeof PortText - 1);
    close(Pipe[0]);
    const QList<QByteArray> OtherPorts = QByteArray(PortText).trimmed().split(' ');
    if (Helper < 0 || OtherPorts.size() != 2) {
        std::fprintf(stderr, "The second farm did not start.\n");
        return 1;
    }
    TProxyFarm Farm;
    QString Error;
    if (!Farm.Start(&Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        kill(Helper, SIGTERM);
        return 1;
    }
    QTemporaryDir Dir;
    const QString ListFile = Dir.filePath(QStringLiteral("list.txt"));
    const QString OutFile = Dir.filePath(QStringLiteral("out.txt"));
    QMap<QByteArray, const TTruth *> Truth;
    QMap<QByteArray, int> TruthCounts;
    int Waiting = 0;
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
                    const int N = Counts[S.Kind]++;
                    const QByteArray Address = N % 2 == 0
                                                   ? Farm.Address(S.Kind, N)
                                                   : TProxyFarm::Host(S.Kind, N) + ':' +
                                                         OtherPorts[S.Kind == fkRefused ? 1 : 0];
                    const TTruth *T = &S.Truth;
                    QByteArray Line = Address;
                    if (S.Kind == fkAuth && N % 4 >= 2) {
                        // The output keeps the list's form: that is its key.
                        Line = N % 4 == 2 ? QByteArray("farm:secret@" + Address)
                                          : QByteArray(Address + ":farm:secret");
                        T = &WithCredentials;
                    }
                    List += Line + '\n';
                    Truth.insert(Line, T);
                    ++TruthCounts[T->Status];
                    Waiting += S.Waits ? 1 : 0;
                    break;
                }
            }
        }
        QFile F(ListFile);
        if (!F.open(QIODevice::WriteOnly) || F.write(List) != List.size())
            return 1;
    }
    const double Silent = double(TruthCounts.value("timed out"));
    // Every protocol gets the whole time-outs: a proxy silent to any of them
    // holds its check that long, whatever the others answered.
    const double Waits = double(Waiting);
    if (Concurrencies.value(0) == 0) {
        // --concurrency 0: only serve the farm, for runs by hand.
        std::printf("list %s\njudge %s\n", qPrintable(ListFile), qPrintable(Farm.JudgeUrl()));
        std::fflush(stdout);
        sleep(3600);
        return 0;
    }

    std::printf("%d proxies (%d never answer, %d are silent to some protocol), time-out %d s, "
                "all four protocols at once, open-file limit %llu\n",
                Proxies, int(Silent), Waiting, Timeout,
                static_cast<unsigned long long>(Files.rlim_max));
    std::printf("%11s %9s %9s %9s %6s %8s %9s  %s\n", "concurrency", "in flight", "total s",
                "floor s", "ratio", "CPU s", "peak MB", "verdicts (got/truth), wrong");
    for (const int C : Concurrencies) {
        const TRunFigures F = RunChecker(
            {QStringLiteral("check"), ListFile, QStringLiteral("--judge"), Farm.JudgeUrl(),
             QStringLiteral("--timeout"), QString::number(Timeout), QStringLiteral("--concurrency"),
             QString::number(C), QStringLiteral("--all"), QStringLiteral("--format"),
             QStringLiteral("{proxy}|{status}|{type}|{anonymity}")},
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
        // The checker runs as many checks at once as its open files allow,
        // four sockets each; the floor is that of the checks it can run.
        const int InFlight = int(std::min<qint64>(C, (qint64(Files.rlim_max) - 64) / 4));
        const double Floor = Waits * Timeout / InFlight;
        QString Counts;
        for (auto It = TruthCounts.begin(); It != TruthCounts.end(); ++It)
            Counts += QStringLiteral("%1 %2/%3, ")
                          .arg(QString::fromLatin1(It.key()))
                          .arg(Got.value(It.key()))
                          .arg(It.value());
        std::printf("%11d %9d %9.1f %9.1f %6.2f %8.1f %9.0f  %swrong %d%s\n", C, InFlight,
                    F.Seconds, Floor, F.Seconds / Floor, F.CpuSeconds, F.PeakMb, qPrintable(Counts),
                    Wrong, F.ExitCode == 0 ? "" : " (checker failed)");
        std::fflush(stdout);
    }
    rusage Self{};
    getrusage(RUSAGE_SELF, &Self);
    std::printf("farm CPU (all runs): %.1f s\n",
                double(Self.ru_utime.tv_sec + Self.ru_stime.tv_sec) +
                    double(Self.ru_utime.tv_usec + Self.ru_stime.tv_usec) / 1e6);
    Farm.Stop();
    kill(Helper, SIGTERM);
    waitpid(Helper, nullptr, 0);
    return 0;
}
