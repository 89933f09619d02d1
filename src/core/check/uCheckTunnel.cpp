#include "core/check/uCheckTunnel.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace {

qint64 MicrosecondsSince(TTunnels::TClock::time_point Start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(TTunnels::TClock::now() - Start)
        .count();
}

TTunnelAnswer Failed(TCheckFailure Failure, bool Spoke = false)
{
    TTunnelAnswer Answer;
    Answer.Done = true;
    Answer.Failure = Failure;
    Answer.Spoke = Spoke;
    return Answer;
}

TCheckFailure NetworkFailure(int Error)
{
    return Error == ECONNRESET || Error == EPIPE ? cfReset : cfRefused;
}

} // namespace

TTunnels::TTunnels(int Epoll, quint32 Mark, TListener &Listener)
    : FEpoll(Epoll), FMark(Mark), FListener(Listener)
{
}

TTunnels::~TTunnels()
{
    for (size_t Fd = 0; Fd < FTunnels.size(); ++Fd)
        if (FTunnels[Fd])
            close(int(Fd));
}

bool TTunnels::Start(const sockaddr_storage &Address, socklen_t Length, QByteArray Request,
                     qint64 ConnectTimeoutMs, void *Owner)
{
    const int Fd = socket(Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return false;
    ResetOnClose(Fd);
    if (size_t(Fd) >= FTunnels.size())
        FTunnels.resize(size_t(Fd) + 1);
    TTunnel &T = FTunnels[size_t(Fd)].emplace();
    T.Owner = Owner;
    T.Serial = ++FSerial;
    T.Launched = TClock::now();
    T.Request = std::move(Request);
    ++FCount;
    FDues.push({T.Launched + std::chrono::milliseconds(ConnectTimeoutMs), Fd, T.Serial});
    if (::connect(Fd, reinterpret_cast<const sockaddr *>(&Address), Length) != 0 &&
        errno != EINPROGRESS) {
        End(Fd, Failed(NetworkFailure(errno)));
        return true;
    }
    // Writable once connected, whether that took a round trip or not.
    epoll_event Event{};
    Event.events = EPOLLOUT;
    Event.data.u64 = quint64(FMark) << 32 | quint32(Fd);
    if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, Fd, &Event) != 0)
        End(Fd, Failed(cfRefused));
    return true;
}

void TTunnels::Event(int Fd, quint32 Events)
{
    if (Fd < 0 || size_t(Fd) >= FTunnels.size() || !FTunnels[size_t(Fd)])
        return;
    TTunnel &T = *FTunnels[size_t(Fd)];
    if (T.Connected) {
        Read(Fd, T);
        return;
    }
    int Error = 0;
    socklen_t Size = sizeof Error;
    if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0)
        Error = errno;
    if (Error != 0 || !(Events & EPOLLOUT)) {
        End(Fd, Failed(NetworkFailure(Error)));
        return;
    }
    T.Connected = true;
    T.TcpUs = MicrosecondsSince(T.Launched);
    // A few dozen bytes into an empty send buffer go out whole.
    const ssize_t Sent = send(Fd, T.Request.constData(), size_t(T.Request.size()), MSG_NOSIGNAL);
    if (Sent != ssize_t(T.Request.size())) {
        End(Fd, Failed(cfReset));
        return;
    }
    T.Request = QByteArray();
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.u64 = quint64(FMark) << 32 | quint32(Fd);
    epoll_ctl(FEpoll, EPOLL_CTL_MOD, Fd, &Event);
}

void TTunnels::Read(int Fd, TTunnel &T)
{
    char Buffer[4096];
    bool Closed = false;
    for (;;) {
        const ssize_t Got = recv(Fd, Buffer, sizeof Buffer, 0);
        if (Got > 0) {
            T.Head.append(Buffer, qsizetype(Got));
            // A short read emptied the socket; an end of stream still shows
            // as readable on the next round.
            if (size_t(Got) < sizeof Buffer || T.Head.size() > MaxTunnelHead)
                break;
            continue;
        }
        if (Got == 0) {
            Closed = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        End(Fd, Failed(cfReset, T.Head.startsWith("HTTP/")));
        return;
    }
    const TTunnelAnswer Answer = ReadTunnelAnswer(T.Head, Closed);
    if (Answer.Done)
        End(Fd, Answer);
}

void TTunnels::End(int Fd, TTunnelAnswer Answer)
{
    TTunnel T = std::move(*FTunnels[size_t(Fd)]);
    FTunnels[size_t(Fd)].reset();
    --FCount;
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, Fd, nullptr);
    TEnd E;
    E.Answer = Answer;
    E.Connected = T.Connected;
    E.TcpUs = T.TcpUs;
    E.ReadyUs = MicrosecondsSince(T.Launched);
    if (Answer.Failure == cfNone)
        E.Fd = Fd;
    else
        close(Fd);
    FListener.TunnelEnded(T.Owner, E);
}

bool TTunnels::Live(const TDue &Due) const
{
    return size_t(Due.Fd) < FTunnels.size() && FTunnels[size_t(Due.Fd)] &&
           FTunnels[size_t(Due.Fd)]->Serial == Due.Serial;
}

void TTunnels::Expire(TClock::time_point Now)
{
    while (!FDues.empty() && FDues.top().Due <= Now) {
        const TDue Due = FDues.top();
        FDues.pop();
        if (Live(Due))
            End(Due.Fd, Failed(cfTimedOut));
    }
}

std::optional<TTunnels::TClock::time_point> TTunnels::NextDue()
{
    while (!FDues.empty() && !Live(FDues.top()))
        FDues.pop();
    if (FDues.empty())
        return std::nullopt;
    return FDues.top().Due;
}
