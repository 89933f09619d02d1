#pragma once

#include "core/check/uTunnelAnswer.h"
#include "platform/TransferLoop.h"

#include <QByteArray>

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <queue>
#include <vector>

// CONNECT tunnels set up on sockets of our own, for proxies given by their
// address: libcurl reads a CONNECT answer one byte per system call, which
// thousands of checks at once cannot afford. The sockets live on the
// caller's epoll set, tagged with Mark in the upper half of their data; the
// caller hands their events here.
class TTunnels final : public TTransferLoop::TForeign
{
public:
    using TClock = std::chrono::steady_clock;

    struct TEnd
    {
        // Done with cfNone: the tunnel stands on Fd, which is now the
        // caller's. Otherwise why it does not (the socket is closed).
        TTunnelAnswer Answer;
        int Fd = -1;
        bool Connected = false; // the proxy took the connection
        qint64 TcpUs = 0;       // until it did
        qint64 ReadyUs = 0;     // until the tunnel stood
    };

    // Told of each tunnel's end, on the thread that hands the events in.
    class TListener
    {
    public:
        virtual void TunnelEnded(void *Owner, const TEnd &End) = 0;

    protected:
        ~TListener() = default;
    };

    TTunnels(int Epoll, quint32 Mark, TListener &Listener);
    // Closes the sockets of tunnels still being set up; no ends are given.
    ~TTunnels();
    TTunnels(const TTunnels &) = delete;
    TTunnels &operator=(const TTunnels &) = delete;

    // Starts a tunnel through the proxy at Address with Request (the
    // CONNECT head). False when no socket could be made; otherwise the
    // listener is told of its end, perhaps before this returns.
    bool Start(const sockaddr_storage &Address, socklen_t Length, QByteArray Request,
               qint64 ConnectTimeoutMs, void *Owner);
    void Event(int Fd, quint32 Events);
    void SocketEvent(int Fd, quint32 Events) override { Event(Fd, Events); }
    // Ends the tunnels not standing by their time as timed out.
    void Expire(TClock::time_point Now);
    std::optional<TClock::time_point> NextDue();
    size_t Count() const { return FCount; }

private:
    struct TTunnel
    {
        void *Owner = nullptr;
        quint64 Serial = 0;
        TClock::time_point Launched;
        QByteArray Request;
        QByteArray Head;
        bool Connected = false;
        qint64 TcpUs = 0;
    };
    struct TDue
    {
        TClock::time_point Due;
        int Fd;
        quint64 Serial;
        bool operator>(const TDue &Other) const { return Due > Other.Due; }
    };

    void Read(int Fd, TTunnel &T);
    void End(int Fd, TTunnelAnswer Answer);
    bool Live(const TDue &Due) const;

    int FEpoll;
    quint32 FMark;
    TListener &FListener;
    std::vector<std::optional<TTunnel>> FTunnels; // by descriptor
    std::priority_queue<TDue, std::vector<TDue>, std::greater<>> FDues;
    quint64 FSerial = 0;
    size_t FCount = 0;
};
