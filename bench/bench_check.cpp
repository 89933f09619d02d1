// Checking many proxies: a farm of 100 000 proxies on loopback with a
// realistic mix (see CheckFarm.h), checked by `vexlune-cli check` over all
// four protocols at several concurrencies. For each run: the time against
// the floor that the time-out and the checks in flight set (the share of
// proxies silent to at least one protocol x time-out / checks in flight: each
// protocol gets the whole time-out, so such a check lasts that long), the
// checker's CPU time and peak memory, and its verdicts against the farm's
// truth.
//
// Every protocol of a proxy is tried at once, so a check holds four sockets:
// the checks in flight are as many as the open-file limit allows, which the
// benchmark raises where it may (the figures say which limit the runs had).
//
//   bench_check [--proxies N] [--concurrency 1000,5000,10000] [--timeout S]
//               [--no-credentials] [--output-format txt|csv|json]
//
// The window's check benchmark takes the same list without credentials (a
// store keeps none): `bench_check --concurrency 10000 --timeout 5
// --no-credentials` is the command line's time to set beside its own.
// --output-format times the records' writer (txt: the template's lines).
//
// The farm runs in this process and a second one, the checker in its own, so
// the farm's CPU does not count against the checker's.

#include "BenchSize.h"
#include "CheckFarm.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>

extern char **environ;

namespace {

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

// proxy|status|type|anonymity of one CSV row or JSON object of check's
// records, one a line; none for the header and the brackets.
QList<QByteArray> RecordFields(const QByteArray &Line, const QString &Format)
{
    QList<QByteArray> Cells;
    if (Format == u"csv") {
        // proxy,host,port,status,reasons,type,...: only reasons and type are quoted.
        QByteArray Cell;
        bool Quoted = false;
        for (const char C : Line.trimmed()) {
            if (C == '"')
                Quoted = !Quoted;
            else if (C == ',' && !Quoted)
                Cells.append(std::exchange(Cell, QByteArray()));
            else
                Cell += C;
        }
        Cells.append(Cell);
        if (Cells.size() < 10 || Cells[0] == "proxy")
            return {};
        return {Cells[0], Cells[3], Cells[5].isEmpty() ? "-" : Cells[5],
                Cells[7].isEmpty() ? "-" : Cells[7]};
    }
    const auto Value = [&Line](const QByteArray &Key) {
        const qsizetype At = Line.indexOf(QByteArray("\"" + Key + "\": "));
        if (At < 0)
            return QByteArray();
        const qsizetype From = At + Key.size() + 4;
        if (Line.mid(From, 4) == "null")
            return QByteArray("-");
        return Line.mid(From + 1, Line.indexOf('"', From + 1) - From - 1);
    };
    if (!Line.contains("\"proxy\""))
        return {};
    return {Value("proxy"), Value("status"), Value("type"), Value("anonymity")};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    int Proxies = BenchSize(100000, 100);
    QList<int> Concurrencies = BenchSize(QList<int>{1000, 5000, 10000}, QList<int>{100});
    int Timeout = BenchSize(5, 1);
    bool Credentials = true;
    QString OutputFormat;
    QStringList Args = App.arguments();
    if (Args.removeAll(QStringLiteral("--no-credentials")) > 0)
        Credentials = false;
    for (qsizetype I = 1; I + 1 < Args.size(); I += 2) {
        if (Args[I] == QLatin1String("--output-format"))
            OutputFormat = Args[I + 1];
        else if (Args[I] == QLatin1String("--proxies"))
            Proxies = Args[I + 1].toInt();
        else if (Args[I] == QLatin1String("--timeout"))
            Timeout = Args[I + 1].toInt();
        else if (Args[I] == QLatin1String("--concurrency")) {
            Concurrencies.clear();
            for (const QString &C : Args[I + 1].split(u','))
                Concurrencies.append(C.toInt());
        }
    }

    const rlim_t FileLimit = RaiseBenchFileLimit();
    TCheckFarm Check;
    if (!Check.Start())
        return 1;
    TProxyFarm &Farm = Check.Farm;
    Check.BuildList(Proxies, Credentials);
    const QMap<QByteArray, const TCheckTruth *> &Truth = Check.Truth;
    const QMap<QByteArray, int> &TruthCounts = Check.TruthCounts;
    const int Waiting = Check.Waiting;
    QTemporaryDir Dir;
    const QString ListFile = Dir.filePath(QStringLiteral("list.txt"));
    const QString OutFile = Dir.filePath(QStringLiteral("out.txt"));
    {
        QFile F(ListFile);
        if (!F.open(QIODevice::WriteOnly) || F.write(Check.List) != Check.List.size())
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
                "all four protocols at once, open-file limit %llu%s%s%s\n",
                Proxies, int(Silent), Waiting, Timeout, static_cast<unsigned long long>(FileLimit),
                Credentials ? "" : ", no credentials", OutputFormat.isEmpty() ? "" : ", output ",
                qPrintable(OutputFormat));
    std::printf("%11s %9s %9s %9s %6s %8s %9s  %s\n", "concurrency", "in flight", "total s",
                "floor s", "ratio", "CPU s", "peak MB", "verdicts (got/truth), wrong");
    for (const int C : Concurrencies) {
        QStringList CheckArgs = {QStringLiteral("check"),         ListFile,
                                 QStringLiteral("--judge"),       Farm.JudgeUrl(),
                                 QStringLiteral("--timeout"),     QString::number(Timeout),
                                 QStringLiteral("--concurrency"), QString::number(C),
                                 QStringLiteral("--all")};
        // Records are timed as they are written, and read back as fields.
        const bool Records = !OutputFormat.isEmpty() && OutputFormat != u"txt";
        if (Records)
            CheckArgs += {QStringLiteral("--output-format"), OutputFormat};
        else
            CheckArgs +=
                {QStringLiteral("--format"), QStringLiteral("{proxy}|{status}|{type}|{anonymity}")};
        const TRunFigures F = RunChecker(CheckArgs, OutFile);
        QFile Out(OutFile);
        if (!Out.open(QIODevice::ReadOnly))
            return 1;
        QMap<QByteArray, int> Got;
        int Wrong = 0;
        int Seen = 0;
        while (!Out.atEnd()) {
            const QList<QByteArray> Fields = Records ? RecordFields(Out.readLine(), OutputFormat)
                                                     : Out.readLine().trimmed().split('|');
            if (Fields.size() < 4)
                continue;
            ++Seen;
            ++Got[Fields[1]];
            const TCheckTruth *T = Truth.value(Fields[0]);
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
        const int InFlight = int(std::min<qint64>(C, (qint64(FileLimit) - 64) / 4));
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
    return 0;
}
