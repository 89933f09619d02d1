// End to end: 500 proxy-list pages served on loopback, harvested by
// `vexlune-cli scan` with 10 threads, beside the shell pipeline a user would
// otherwise type and beside the plain fetch of the same pages, in one run.

#include "BenchSize.h"
#include "LoopbackBench.h"
#include "core/sources/uSources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const int Pages = BenchSize(500, 10);
// The pipeline starts a process per page and takes long: it runs once.
const int Rounds = BenchSize(3, 1);

// Page N: plain lists mostly, every fifth an HTML table, every fifth a list
// that also names hosts by domain. The expression of the pipeline finds only
// the address:port pairs among them.
QByteArray PageBody(int N)
{
    const quint32 Seed = quint32(N) * 7919u + 1;
    if (N % 5 == 0) {
        const QByteArray Lines = THttpTestServer::GeneratedBody(150, Seed);
        QByteArray Html =
            "<html><body><h1>Proxies</h1>\n<table>\n<tr><th>IP</th><th>Port</th></tr>\n";
        for (const QByteArray &Line : Lines.split('\n')) {
            const QByteArray L = Line.trimmed();
            const qsizetype Colon = L.indexOf(':');
            // Pieces without a colon, such as the empty one after a final line break, make no
            // table row.
            if (Colon < 0)
                continue;
            // Address and port go into separate cells, so these rows hold no address:port text for
            // the pipeline's expression to find. Proxies that the scan takes from them alone count
            // as extra.
            Html += "<tr><td>" + L.left(Colon) + "</td>\n  <td class=\"port\"><b>" +
                    L.mid(Colon + 1) + "</b></td><td>anonymous</td></tr>\n";
        }
        return Html + "</table></body></html>\n";
    }
    QByteArray Body = THttpTestServer::GeneratedBody(200, Seed);
    // Numbers run from N * 100 to N * 100 + 39, so names do not repeat between pages: page 1 has
    // gate100 to gate139, page 6 has gate600 to gate639.
    if (N % 5 == 1)
        for (int I = 0; I < 40; ++I)
            Body += "gate" + QByteArray::number(N * 100 + I) +
                    ".proxy-example.net:" + QByteArray::number(3000 + I) + "\r\n";
    return Body;
}

struct TTiming
{
    double Median = 0;
    int Exit = 0;
};

// Runs must be at least 1, since the median is read from the sorted times without a check. Three
// runs take index 1, the middle one; an even number would take the upper of the two middle ones.
TTiming Time(const std::function<int()> &Run, int Runs)
{
    std::vector<double> Seconds;
    TTiming T;
    for (int R = 0; R < Runs; ++R) {
        QElapsedTimer Clock;
        Clock.start();
        // Or-ing keeps a failure of any run: the result is 0 only if every run returned 0.
        // Different codes mix, so a non-zero value need not be the code of a single run.
        T.Exit |= Run();
        Seconds.push_back(double(Clock.nsecsElapsed()) / 1e9);
    }
    std::sort(Seconds.begin(), Seconds.end());
    T.Median = Seconds[Seconds.size() / 2];
    return T;
}

// Waits up to ten minutes for the command. For a pipeline the shell reports the status of its last
// command, so the pipeline row shows the exit code of sort, not that of curl or grep.
int Shell(const QString &Dir, const QString &Command)
{
    QProcess P;
    P.setWorkingDirectory(Dir);
    P.start(u"/bin/sh"_s, {u"-c"_s, Command});
    if (!P.waitForFinished(600000))
        return -1;
    return P.exitCode();
}

// Lines are trimmed, so CR LF and LF files compare equal. A file that cannot be opened gives an
// empty set: for the scan's output, every reference line then counts as missed.
QSet<QByteArray> ReadLines(const QString &FileName)
{
    QFile F(FileName);
    QSet<QByteArray> Set;
    if (!F.open(QIODevice::ReadOnly))
        return Set;
    for (const QByteArray &L : F.readAll().split('\n')) {
        const QByteArray T = L.trimmed();
        if (!T.isEmpty())
            Set.insert(T);
    }
    return Set;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    TLoopbackBench Bench;
    if (!Bench.Start())
        return 1;
    const QTemporaryDir &Dir = Bench.Dir;
    THttpTestServer &Server = Bench.Server;
    QString Error;
    std::vector<QByteArray> Bodies;
    for (int N = 0; N < Pages; ++N)
        Bodies.push_back(PageBody(N));
    qint64 Bytes = 0;
    for (const QByteArray &B : Bodies)
        Bytes += B.size();
    // The handler refers to Bodies instead of copying it, so the vector must stay unchanged while
    // pages are served.
    Server.AddRoute("/page", [&Bodies](const TTestRequest &Request, TTestReply &Reply) {
        const int N = Request.IntParam("n", 0);
        // The index is clamped to the existing pages: n=700 gets the body of page 499 instead of
        // reading past the end.
        Reply.Respond(200, "OK", Bodies[size_t(qBound(0, N, Pages - 1))], {},
                      N % 5 == 0 ? QByteArray("text/html") : QByteArray("text/plain"));
    });

    // The same pages as a list of addresses for the shell and as a sources
    // list for the program.
    QByteArray Urls;
    TSources Sources;
    for (int N = 0; N < Pages; ++N) {
        const QString Path = u"/page?n="_s + QString::number(N);
        Urls += Server.Url(Path).toLatin1() + '\n';
        Sources.Root()->AddUrl(QString::number(N), Server.Address(Path), true);
    }
    // The expression's own answer, page by page: parallel curls share one
    // pipe, and their outputs can interleave in the middle of a line.
    QFile AllPages(Dir.filePath(u"pages.txt"_s));
    if (!AllPages.open(QIODevice::WriteOnly))
        return 1;
    // The extra line break keeps the last line of one page from joining the first line of the
    // next.
    for (const QByteArray &B : Bodies)
        AllPages.write(B + '\n');
    AllPages.close();
    QFile UrlsFile(Dir.filePath(u"urls"_s));
    if (!UrlsFile.open(QIODevice::WriteOnly) || UrlsFile.write(Urls) != Urls.size())
        return 1;
    UrlsFile.close();
    const QString List = Dir.filePath(u"pages.vxs"_s);
    if (!Sources.SaveToFile(List, &Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        return 1;
    }

    const QString Pipeline =
        u"xargs -P 10 -n 1 curl -s < urls | grep -oE '([0-9]{1,3}\\.){3}[0-9]{1,3}:[0-9]{1,5}' "
        u"| sort -u > pipeline.txt"_s;
    // 500 addresses in groups of 50 make 10 curl processes, which can all run at once, so process
    // start-up weighs little here beside the pipeline's 500 curls.
    const QString Fetch = u"xargs -P 10 -n 50 curl -s < urls > /dev/null"_s;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    const QStringList ScanArgs{u"scan"_s,
                               List,
                               u"--threads"_s,
                               u"10"_s,
                               u"--no-check-connection"_s,
                               u"--settings"_s,
                               Bench.SettingsFile(),
                               u"--filters"_s,
                               Bench.FiltersFile(),
                               u"-o"_s,
                               Dir.filePath(u"scan.txt"_s)};
    const auto Scan = [&] {
        QProcess P;
        P.setProcessEnvironment(Env);
        P.setWorkingDirectory(Dir.path());
        P.setStandardErrorFile(QProcess::nullDevice());
        P.start(QStringLiteral(VEXLUNE_CLI), ScanArgs);
        if (!P.waitForFinished(600000))
            return -1;
        return P.exitCode();
    };
    // For profiling: keep serving the pages and the files and say where.
    if (qEnvironmentVariableIsSet("BENCH_SCAN_SERVE")) {
        std::printf("%s\n", qPrintable(Dir.path()));
        std::fflush(stdout);
        QThread::sleep(3600);
    }
    // One unmeasured run of each warms the caches.
    Scan();
    Shell(Dir.path(), Fetch);

    const TTiming TScan = Time(Scan, Rounds);
    const TTiming TPipeline = Time([&] { return Shell(Dir.path(), Pipeline); }, 1);
    const TTiming TFetch = Time([&] { return Shell(Dir.path(), Fetch); }, Rounds);

    Shell(
        Dir.path(),
        u"grep -oE '([0-9]{1,3}\\.){3}[0-9]{1,3}:[0-9]{1,5}' pages.txt | sort -u > reference.txt"_s);
    const QSet<QByteArray> Found = ReadLines(Dir.filePath(u"scan.txt"_s));
    const QSet<QByteArray> Expression = ReadLines(Dir.filePath(u"pipeline.txt"_s));
    const QSet<QByteArray> Reference = ReadLines(Dir.filePath(u"reference.txt"_s));
    qsizetype Missing = 0;
    for (const QByteArray &P : Reference)
        if (!Found.contains(P)) {
            if (Missing < 5)
                std::printf("  missed: %s\n", P.constData());
            ++Missing;
        }
    qsizetype Interleaved = 0;
    for (const QByteArray &P : Expression)
        if (!Reference.contains(P))
            ++Interleaved;

    std::printf("bench_scan: %d pages, %.1f KiB in all, on 127.0.0.1; median of %d runs (the "
                "pipeline: one run)\n",
                Pages, double(Bytes) / 1024.0, Rounds);
    std::printf("  %-44s %8s %10s %6s\n", "", "seconds", "unique", "exit");
    std::printf("  %-44s %8.3f %10lld %6d\n", "vexlune-cli scan --threads 10", TScan.Median,
                static_cast<long long>(Found.size()), TScan.Exit);
    std::printf("  %-44s %8.3f %10lld %6d\n", "xargs -P 10 -n 1 curl | grep -oE | sort -u",
                TPipeline.Median, static_cast<long long>(Expression.size()), TPipeline.Exit);
    std::printf("  %-44s %8.3f %10s %6d\n", "xargs -P 10 -n 50 curl > /dev/null", TFetch.Median,
                "-", TFetch.Exit);
    std::printf("  scan vs pipeline: %.1fx faster (goal >= 8x)\n", TPipeline.Median / TScan.Median);
    std::printf("  scan vs plain fetch: %.2fx the time (goal <= 1.5x)\n",
                TScan.Median / TFetch.Median);
    // Reference less Missing is what both sets share: with 1000 reference lines, 2 missing and
    // 1500 found, 998 are shared and 502 are extra.
    std::printf("  the expression over each page finds %lld; the scan missed %lld of them (goal 0) "
                "and found %lld "
                "more (tables, domains)\n",
                static_cast<long long>(Reference.size()), static_cast<long long>(Missing),
                static_cast<long long>(Found.size() - (Reference.size() - Missing)));
    std::printf(
        "  the pipeline's own lines not on any page (outputs interleaved in the pipe): %lld\n",
        static_cast<long long>(Interleaved));
    // Failed set-up returns 1 above and missed proxies return 2 here; the speed goals are printed
    // but do not change the exit code.
    return Missing == 0 ? 0 : 2;
}
