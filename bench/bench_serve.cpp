// The rotating local proxy on loopback, over 200 upstream proxies (the tests'
// farm, and microsocks for the ones killed mid-run) with the farm's judge as
// the HTTP server behind them:
// - requests per second and the latency added through the server, against
//   the same load sent straight to one upstream and through haproxy in TCP
//   mode over the same upstreams;
// - concurrent tunnels held open through vexlune-cli serve: its memory growth
//   and its CPU per MB relayed;
// - failover: a quarter of the upstreams killed during a run, the client
//   requests that failed and how long the dead stayed in rotation.

#include "BenchSize.h"
#include "core/serve/uServe.h"
#include "fixtures/ProxyFarm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int UpstreamCount = 200;

quint16 FreePort()
{
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    bind(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A);
    getsockname(Fd, reinterpret_cast<sockaddr *>(&A), &Len);
    close(Fd);
    return ntohs(A.sin_port);
}

// A blocking connection to Host:Port; -1 when refused.
int Dial(const QByteArray &Host, quint16 Port)
{
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return -1;
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    inet_pton(AF_INET, Host.constData(), &A.sin_addr);
    const int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    timeval Tv{10, 0};
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
    if (connect(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0) {
        close(Fd);
        return -1;
    }
    return Fd;
}

bool SendAll(int Fd, const char *Data, size_t Size)
{
    while (Size > 0) {
        const ssize_t N = send(Fd, Data, Size, MSG_NOSIGNAL);
        if (N <= 0)
            return false;
        Data += N;
        Size -= size_t(N);
    }
    return true;
}

// One request on a fresh connection, read to the end; true for a 200 whose
// body came whole (the judge closes after it).
bool Exchange(const QByteArray &Host, quint16 Port, const QByteArray &Request)
{
    const int Fd = Dial(Host, Port);
    if (Fd < 0)
        return false;
    QByteArray Answer;
    bool Ok = SendAll(Fd, Request.constData(), size_t(Request.size()));
    char Buffer[16384];
    while (Ok) {
        const ssize_t N = recv(Fd, Buffer, sizeof Buffer, 0);
        if (N < 0)
            Ok = false;
        if (N <= 0)
            break;
        Answer.append(Buffer, N);
    }
    close(Fd);
    return Ok && Answer.startsWith("HTTP/1.1 200") && Answer.contains("REMOTE_ADDR = ");
}

struct TLoad
{
    std::vector<double> LatencyMs;
    int Failed = 0;
    double Seconds = 0;

    double Rate() const { return Seconds > 0 ? double(LatencyMs.size() + Failed) / Seconds : 0; }
    double Percentile(double P)
    {
        if (LatencyMs.empty())
            return 0;
        std::sort(LatencyMs.begin(), LatencyMs.end());
        return LatencyMs[std::min(LatencyMs.size() - 1, size_t(P * double(LatencyMs.size())))];
    }
};

// Count requests from Clients threads at once, each on its own connection;
// Done counts them as they end, for a caller that acts mid-run.
TLoad Drive(const QByteArray &Host, quint16 Port, const QByteArray &Request, int Count, int Clients,
            std::atomic<int> *Done = nullptr)
{
    TLoad Load;
    std::mutex Lock;
    std::atomic<int> Next{0};
    QElapsedTimer Clock;
    Clock.start();
    std::vector<std::thread> Threads;
    for (int T = 0; T < Clients; ++T)
        Threads.emplace_back([&] {
            std::vector<double> Mine;
            int Failed = 0;
            while (Next.fetch_add(1) < Count) {
                QElapsedTimer One;
                One.start();
                if (Exchange(Host, Port, Request))
                    Mine.push_back(double(One.nsecsElapsed()) / 1e6);
                else
                    ++Failed;
                if (Done)
                    Done->fetch_add(1);
            }
            const std::lock_guard<std::mutex> Guard(Lock);
            Load.LatencyMs.insert(Load.LatencyMs.end(), Mine.begin(), Mine.end());
            Load.Failed += Failed;
        });
    for (std::thread &T : Threads)
        T.join();
    Load.Seconds = double(Clock.nsecsElapsed()) / 1e9;
    return Load;
}

QByteArray HostOf(const QByteArray &Address)
{
    return Address.left(Address.lastIndexOf(':'));
}
quint16 PortOf(const QByteArray &Address)
{
    return Address.mid(Address.lastIndexOf(':') + 1).toUShort();
}

// Until something accepts on Port, at most a few seconds.
bool WaitListening(const QByteArray &Host, quint16 Port)
{
    for (int I = 0; I < 500; ++I) {
        const int Fd = Dial(Host, Port);
        if (Fd >= 0) {
            close(Fd);
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

// Debian's haproxy in TCP mode, balancing over the same upstreams.
class THaproxy
{
public:
    ~THaproxy()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    static bool Available() { return QFile::exists(u"/usr/sbin/haproxy"_s); }

    bool Start(const std::vector<QByteArray> &Upstreams)
    {
        Port = FreePort();
        QByteArray Config = "global\n  maxconn 8000\n  log stderr format raw local0 emerg\n"
                            "defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 60s\n"
                            "  timeout server 60s\n"
                            "listen rotate\n  bind 127.0.0.1:" +
                            QByteArray::number(Port) + "\n  balance roundrobin\n";
        for (size_t I = 0; I < Upstreams.size(); ++I)
            Config += "  server u" + QByteArray::number(qulonglong(I)) + ' ' + Upstreams[I] + '\n';
        QFile File(FDir.filePath(u"haproxy.cfg"_s));
        if (!File.open(QIODevice::WriteOnly) || File.write(Config) != Config.size())
            return false;
        File.close();
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(u"/usr/sbin/haproxy"_s, {u"-db"_s, u"-q"_s, u"-f"_s, File.fileName()});
        return FProcess.waitForStarted(5000) && WaitListening("127.0.0.1", Port);
    }

    quint16 Port = 0;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};

// Echoes every byte back, on one epoll thread: the far end of the tunnels.
class TEcho
{
public:
    ~TEcho()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        for (auto &[Fd, Pending] : FPending)
            close(Fd);
        if (FListen >= 0)
            close(FListen);
        if (FEpoll >= 0)
            close(FEpoll);
    }

    bool Start()
    {
        FListen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        if (bind(FListen, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0 ||
            listen(FListen, 4096) != 0)
            return false;
        getsockname(FListen, reinterpret_cast<sockaddr *>(&A), &Len);
        Port = ntohs(A.sin_port);
        FEpoll = epoll_create1(EPOLL_CLOEXEC);
        Watch(FListen, EPOLLIN, EPOLL_CTL_ADD);
        FThread = std::thread([this] { Loop(); });
        return true;
    }

    quint16 Port = 0;

private:
    void Watch(int Fd, quint32 Events, int Op)
    {
        epoll_event E{};
        E.events = Events;
        E.data.fd = Fd;
        epoll_ctl(FEpoll, Op, Fd, &E);
    }

    void Drop(int Fd)
    {
        epoll_ctl(FEpoll, EPOLL_CTL_DEL, Fd, nullptr);
        close(Fd);
        FPending.erase(Fd);
    }

    void Loop()
    {
        epoll_event Events[256];
        char Buffer[65536];
        while (!FStop) {
            const int N = epoll_wait(FEpoll, Events, 256, 100);
            for (int I = 0; I < N; ++I) {
                const int Fd = Events[I].data.fd;
                if (Fd == FListen) {
                    int C;
                    while ((C = accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
                           0) {
                        FPending[C];
                        Watch(C, EPOLLIN, EPOLL_CTL_ADD);
                    }
                    continue;
                }
                QByteArray &Pending = FPending[Fd];
                bool Gone = false;
                if (Events[I].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    const ssize_t Read = recv(Fd, Buffer, sizeof Buffer, 0);
                    if (Read > 0)
                        Pending.append(Buffer, Read);
                    else if (Read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        Gone = true;
                }
                if (!Gone && !Pending.isEmpty()) {
                    const ssize_t Sent =
                        send(Fd, Pending.constData(), size_t(Pending.size()), MSG_NOSIGNAL);
                    if (Sent > 0)
                        Pending.remove(0, Sent);
                    else if (Sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                        Gone = true;
                }
                if (Gone)
                    Drop(Fd);
                else
                    Watch(Fd, Pending.isEmpty() ? EPOLLIN : EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
            }
        }
    }

    int FListen = -1;
    int FEpoll = -1;
    std::atomic<bool> FStop{false};
    std::unordered_map<int, QByteArray> FPending;
    std::thread FThread;
};

// The soft open-file limit raised to the hard one, and as root the hard one
// to the system's ceiling first; the soft limit that holds.
rlim_t RaiseFileLimit()
{
    rlimit L{};
    getrlimit(RLIMIT_NOFILE, &L);
    if (geteuid() == 0) {
        QFile NrOpen(u"/proc/sys/fs/nr_open"_s);
        if (NrOpen.open(QIODevice::ReadOnly)) {
            const rlim_t Ceiling = NrOpen.readAll().trimmed().toULongLong();
            if (Ceiling > L.rlim_max) {
                rlimit Raised{Ceiling, Ceiling};
                if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
                    L = Raised;
            }
        }
    }
    L.rlim_cur = L.rlim_max;
    setrlimit(RLIMIT_NOFILE, &L);
    getrlimit(RLIMIT_NOFILE, &L);
    return L.rlim_cur;
}

// A process's resident memory in kB and its CPU time in seconds.
qint64 RssKb(qint64 Pid)
{
    QFile Status(u"/proc/%1/status"_s.arg(Pid));
    if (!Status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &Line : Status.readAll().split('\n'))
        if (Line.startsWith("VmRSS:"))
            return Line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

double CpuSeconds(qint64 Pid)
{
    QFile Stat(u"/proc/%1/stat"_s.arg(Pid));
    if (!Stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray Text = Stat.readAll();
    // The fields after the command's closing parenthesis: utime and stime
    // are the 12th and 13th of them.
    const QList<QByteArray> Fields = Text.mid(Text.lastIndexOf(')') + 2).split(' ');
    if (Fields.size() < 13)
        return 0;
    return double(Fields[11].toLongLong() + Fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

TUpstream Upstream(const QByteArray &Address, TCheckTypes Types)
{
    TUpstream U;
    U.Host = HostOf(Address);
    U.Port = PortOf(Address);
    U.Types = Types;
    return U;
}

void Rates(TProxyFarm &Farm, const QByteArray &Request)
{
    const int Count = BenchSize(20000, 200);
    const int Clients = BenchSize(32, 4);
    std::vector<QByteArray> Addresses;
    std::vector<TUpstream> Upstreams;
    for (int I = 0; I < UpstreamCount; ++I) {
        Addresses.push_back(Farm.Address(fkConnect, I));
        Upstreams.push_back(Upstream(Addresses.back(), ctHttp | ctHttps));
    }

    TServe Server;
    Server.AddUpstreams(Upstreams);
    TServeOptions Options;
    Options.HttpListen = u"127.0.0.1:0"_s;
    QString Error;
    if (!Server.Start(Options, &Error)) {
        std::fprintf(stderr, "serve: %s\n", qPrintable(Error));
        return;
    }
    const QByteArray Served = Server.HttpAddress().toLatin1();

    // Warm the farm's and the server's paths before anything is timed.
    Drive(HostOf(Served), PortOf(Served), Request, Count / 10, Clients);
    TLoad Direct = Drive(HostOf(Addresses[0]), PortOf(Addresses[0]), Request, Count, Clients);
    TLoad Through = Drive(HostOf(Served), PortOf(Served), Request, Count, Clients);
    // One client at a time: the latency a hop adds where nothing queues.
    const int Single = std::max(50, Count / 10);
    TLoad DirectOne = Drive(HostOf(Addresses[0]), PortOf(Addresses[0]), Request, Single, 1);
    TLoad ThroughOne = Drive(HostOf(Served), PortOf(Served), Request, Single, 1);
    Server.Stop();

    std::printf("requests, %d on fresh connections from %d clients, %d upstreams:\n", Count,
                Clients, UpstreamCount);
    std::printf("  %-28s %10s %9s %9s %7s\n", "path", "req/s", "p50 ms", "p99 ms", "failed");
    const auto Row = [](const char *Name, TLoad &L) {
        std::printf("  %-28s %10.0f %9.3f %9.3f %7d\n", Name, L.Rate(), L.Percentile(0.5),
                    L.Percentile(0.99), L.Failed);
    };
    Row("straight to one upstream", Direct);
    Row("through the server", Through);
    const double AddedP50 = Through.Percentile(0.5) - Direct.Percentile(0.5);
    const double AddedP99 = Through.Percentile(0.99) - Direct.Percentile(0.99);
    TLoad BalancedOne;
    if (!THaproxy::Available()) {
        std::printf("  haproxy: not installed\n");
    } else {
        THaproxy Haproxy;
        if (!Haproxy.Start(Addresses)) {
            std::printf("  haproxy: did not start\n");
        } else {
            Drive("127.0.0.1", Haproxy.Port, Request, Count / 10, Clients);
            TLoad Balanced = Drive("127.0.0.1", Haproxy.Port, Request, Count, Clients);
            BalancedOne = Drive("127.0.0.1", Haproxy.Port, Request, Single, 1);
            Row("through haproxy (tcp mode)", Balanced);
            std::printf("  server / haproxy rate: %.2fx (goal >= 0.9x)\n",
                        Balanced.Rate() > 0 ? Through.Rate() / Balanced.Rate() : 0.0);
            std::printf("  haproxy added: p50 %.3f ms, p99 %.3f ms\n",
                        Balanced.Percentile(0.5) - Direct.Percentile(0.5),
                        Balanced.Percentile(0.99) - Direct.Percentile(0.99));
        }
    }
    std::printf("  server added: p50 %.3f ms, p99 %.3f ms (goal p99 < 1 ms)\n", AddedP50, AddedP99);
    std::printf("  one client at a time, %d requests:\n", Single);
    Row("straight to one upstream", DirectOne);
    Row("through the server", ThroughOne);
    if (!BalancedOne.LatencyMs.empty())
        Row("through haproxy (tcp mode)", BalancedOne);
    std::printf("  server added: p50 %.3f ms, p99 %.3f ms (goal p99 < 1 ms)\n",
                ThroughOne.Percentile(0.5) - DirectOne.Percentile(0.5),
                ThroughOne.Percentile(0.99) - DirectOne.Percentile(0.99));
}

// Tunnels held open through vexlune-cli serve, a process of its own so its
// memory and CPU are the server's alone.
void Tunnels(TProxyFarm &Farm)
{
    int Count = BenchSize(10000, 50);
    const rlim_t Limit = RaiseFileLimit();
    // This process holds four descriptors a tunnel (client, the farm's two,
    // the echo's), the server two; a reserve for the rest.
    const rlim_t Fits = Limit > 1000 ? (Limit - 1000) / 4 : 0;
    std::printf("tunnels (CONNECT through vexlune-cli serve to a local echo):\n");
    if (rlim_t(Count) > Fits) {
        std::printf("  open-file limit %llu: %d tunnels scaled down to %llu\n",
                    static_cast<unsigned long long>(Limit), Count,
                    static_cast<unsigned long long>(Fits));
        Count = int(Fits);
    }
    TEcho Echo;
    if (!Echo.Start()) {
        std::printf("  echo: did not start\n");
        return;
    }
    QTemporaryDir Dir;
    QFile List(Dir.filePath(u"working.txt"_s));
    if (!List.open(QIODevice::WriteOnly))
        return;
    for (int I = 0; I < UpstreamCount; ++I)
        List.write(Farm.Address(fkConnect, I) + " http,https 1ms elite -\n");
    List.close();

    QProcess Cli;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(u"HOME"_s, Dir.path());
    Env.insert(u"XDG_CONFIG_HOME"_s, Dir.path());
    Env.insert(u"XDG_DATA_HOME"_s, Dir.path());
    Cli.setProcessEnvironment(Env);
    Cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Cli.start(QString::fromLocal8Bit(VEXLUNE_CLI),
              {u"serve"_s, List.fileName(), u"--listen"_s, u"127.0.0.1:0"_s, u"--settings"_s,
               Dir.filePath(u"settings.xml"_s)});
    QByteArray Said;
    QElapsedTimer Waited;
    Waited.start();
    while (!Said.contains('\n') && Waited.elapsed() < 10000 && Cli.waitForReadyRead(10000))
        Said += Cli.readAllStandardOutput();
    const qsizetype At = Said.indexOf("HTTP on ");
    if (At < 0) {
        std::printf("  vexlune-cli serve did not listen: %s\n", Said.constData());
        Cli.kill();
        Cli.waitForFinished(5000);
        return;
    }
    const QByteArray Served = Said.mid(At + 8, Said.indexOf(' ', At + 8) - At - 8);
    const qint64 Pid = Cli.processId();
    const qint64 RssBefore = RssKb(Pid);

    const QByteArray Connect = "CONNECT 127.0.0.1:" + QByteArray::number(Echo.Port) +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(Echo.Port) +
                               "\r\n\r\n";
    std::vector<int> Open(size_t(Count), -1);
    std::atomic<int> Refused{0};
    QElapsedTimer Clock;
    Clock.start();
    {
        std::vector<std::thread> Threads;
        const int Workers = 16;
        for (int T = 0; T < Workers; ++T)
            Threads.emplace_back([&, T] {
                for (int I = T; I < Count; I += Workers) {
                    const int Fd = Dial(HostOf(Served), PortOf(Served));
                    char Head[512];
                    ssize_t Got = 0;
                    if (Fd >= 0 && SendAll(Fd, Connect.constData(), size_t(Connect.size())))
                        Got = recv(Fd, Head, sizeof Head, 0);
                    if (Got > 12 && std::memcmp(Head, "HTTP/1.1 200", 12) == 0) {
                        Open[size_t(I)] = Fd;
                    } else {
                        Refused.fetch_add(1);
                        if (Fd >= 0)
                            close(Fd);
                    }
                }
            });
        for (std::thread &T : Threads)
            T.join();
    }
    const double OpenSeconds = double(Clock.nsecsElapsed()) / 1e9;
    const qint64 RssOpen = RssKb(Pid);

    // Every open tunnel carries Rounds chunks there and back.
    const int Rounds = BenchSize(8, 1);
    const QByteArray Chunk(16384, 'x');
    std::atomic<qint64> Relayed{0};
    const double CpuBefore = CpuSeconds(Pid);
    {
        std::vector<std::thread> Threads;
        const int Workers = 16;
        for (int T = 0; T < Workers; ++T)
            Threads.emplace_back([&, T] {
                std::vector<char> Back(size_t(Chunk.size()));
                for (int R = 0; R < Rounds; ++R)
                    for (int I = T; I < Count; I += Workers) {
                        const int Fd = Open[size_t(I)];
                        if (Fd < 0 || !SendAll(Fd, Chunk.constData(), size_t(Chunk.size())))
                            continue;
                        qsizetype Got = 0;
                        while (Got < Chunk.size()) {
                            const ssize_t N = recv(Fd, Back.data(), size_t(Chunk.size() - Got), 0);
                            if (N <= 0)
                                break;
                            Got += N;
                        }
                        Relayed.fetch_add(Chunk.size() + Got);
                    }
            });
        for (std::thread &T : Threads)
            T.join();
    }
    const double Cpu = CpuSeconds(Pid) - CpuBefore;
    const qint64 RssRelayed = RssKb(Pid);
    const double Mb = double(Relayed.load()) / 1e6;

    int Held = 0;
    for (int Fd : Open)
        if (Fd >= 0) {
            ++Held;
            close(Fd);
        }
    Cli.terminate();
    if (!Cli.waitForFinished(10000))
        Cli.kill();

    std::printf("  %d held open (%d refused) in %.2f s\n", Held, Refused.load(), OpenSeconds);
    std::printf("  server memory: %.1f MB at start, +%.1f MB with the tunnels open, +%.1f MB after "
                "relaying (goal < 200 MB)\n",
                double(RssBefore) / 1024, double(RssOpen - RssBefore) / 1024,
                double(RssRelayed - RssBefore) / 1024);
    std::printf("  relayed %.1f MB (both ways), server CPU %.3f s: %.2f ms per MB\n", Mb, Cpu,
                Mb > 0 ? Cpu * 1000 / Mb : 0.0);
}

// A quarter of the pool are real microsocks processes, killed mid-run.
void Failover(TProxyFarm &Farm, const QByteArray &Request)
{
    std::printf("failover (a quarter of %d upstreams killed mid-run):\n", UpstreamCount);
    if (!QFile::exists(u"/usr/bin/microsocks"_s)) {
        std::printf("  microsocks: not installed\n");
        return;
    }
    const int Doomed = BenchSize(UpstreamCount / 4, 4);
    std::vector<TUpstream> Upstreams;
    std::vector<std::unique_ptr<QProcess>> Socks;
    for (int I = 0; I < Doomed; ++I) {
        const quint16 Port = FreePort();
        auto P = std::make_unique<QProcess>();
        P->setStandardOutputFile(QProcess::nullDevice());
        P->setStandardErrorFile(QProcess::nullDevice());
        P->start(u"/usr/bin/microsocks"_s,
                 {u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(Port)});
        if (!P->waitForStarted(5000) || !WaitListening("127.0.0.1", Port)) {
            std::printf("  microsocks: did not start\n");
            return;
        }
        Upstreams.push_back(Upstream("127.0.0.1:" + QByteArray::number(Port), ctSocks5));
        Socks.push_back(std::move(P));
    }
    for (int I = Doomed; I < UpstreamCount; ++I)
        Upstreams.push_back(Upstream(Farm.Address(fkConnect, I), ctHttp | ctHttps));

    TServe Server;
    Server.AddUpstreams(Upstreams);
    TServeOptions Options;
    Options.HttpListen = u"127.0.0.1:0"_s;
    Options.ConnectTimeoutMs = 2000;
    QString Error;
    if (!Server.Start(Options, &Error)) {
        std::fprintf(stderr, "serve: %s\n", qPrintable(Error));
        return;
    }
    const QByteArray Served = Server.HttpAddress().toLatin1();
    const int Count = BenchSize(20000, 300);
    std::atomic<int> Done{0};
    TLoad Load;
    std::thread Driver(
        [&] { Load = Drive(HostOf(Served), PortOf(Served), Request, Count, 32, &Done); });
    while (Done.load() < Count / 4)
        QThread::msleep(1);
    QElapsedTimer SinceKill;
    SinceKill.start();
    for (auto &P : Socks)
        P->kill();
    const int Alive = UpstreamCount - Doomed;
    qint64 LeftAfterMs = -1;
    while (Done.load() < Count) {
        if (LeftAfterMs < 0 && Server.Stats().Size <= Alive)
            LeftAfterMs = SinceKill.elapsed();
        QThread::usleep(200);
    }
    Driver.join();
    if (LeftAfterMs < 0 && Server.Stats().Size <= Alive)
        LeftAfterMs = SinceKill.elapsed();
    const TServePool::TStats Stats = Server.Stats();
    Server.Stop();
    for (auto &P : Socks)
        P->waitForFinished(5000);

    std::printf("  %d requests, %d failed (%.3f%%, goal 0), %lld failovers, pool %d\n", Count,
                Load.Failed, 100.0 * Load.Failed / Count, static_cast<long long>(Stats.Failovers),
                Stats.Size);
    if (LeftAfterMs >= 0)
        std::printf("  the %d dead left the rotation %lld ms after the kill\n", Doomed,
                    static_cast<long long>(LeftAfterMs));
    else
        std::printf("  %d of the %d dead still in rotation at the end\n", Stats.Size - Alive,
                    Doomed);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    RaiseFileLimit();
    TProxyFarm Farm;
    QString Error;
    if (!Farm.Start(&Error)) {
        std::fprintf(stderr, "farm: %s\n", qPrintable(Error));
        return 1;
    }
    const QByteArray Judge = Farm.JudgeUrl().toLatin1();
    const QByteArray Request =
        "GET " + Judge + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(Farm.JudgePort()) +
        "\r\nConnection: close\r\n\r\n";
    Rates(Farm, Request);
    Tunnels(Farm);
    Failover(Farm, Request);
    Farm.Stop();
    return 0;
}
