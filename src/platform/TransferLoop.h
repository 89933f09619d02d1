#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Many HTTP transfers at once on one thread: an event loop over epoll and
// libcurl's multi interface. Nothing of libcurl shows outside: a transfer is
// described by TTransferJob, and its end by TTransferEnd in the program's
// own terms.

// How a transfer ended.
enum TTransferError : quint8 {
    teNone,
    teAborted,      // the client stopped it (its body callback said no)
    teTimedOut,     // a time-out passed
    teNoHost,       // a host name (the proxy's, or one a SOCKS proxy was told) cannot be resolved
    teNoConnection, // no connection: OsError tells whether refused or reset
    teNothing,      // the connection closed before any answer
    tePartial,      // the connection closed before the whole answer
    teReceive,      // reading failed (a reset, mostly)
    teSend,         // writing failed
    teCertificate,  // the site's certificate is not one the trusted authorities vouch for
    teProxy,        // the proxy's handshake failed: Refusal tells how
    teNoResources,  // no handle or no memory
    teOther         // anything else: an answer in no protocol spoken
};

// How a proxy's handshake failed.
enum TProxyRefusal : quint8 {
    prNone,
    prNoAuth,            // no authentication method the proxy accepts
    prUserRejected,      // the credentials were refused
    prNotAllowed,        // the rules refuse the request
    prIdentd,            // SOCKS4's identd check failed
    prRequestFailed,     // SOCKS4's general refusal (also when the target cannot be reached)
    prServerFailure,     // SOCKS5's general failure
    prUnreachable,       // the proxy cannot reach the target's network or host
    prTargetRefused,     // the target refused the proxy's connection
    prTtlExpired,        // SOCKS5's TTL expired
    prNotSupported,      // the command or the address type is not supported
    prClosed,            // the proxy closed the connection in the handshake
    prBrokenHandshake,   // reading or writing the handshake failed
    prOther              // an answer in no SOCKS form
};

enum TProxyKind : quint8 { pkNone, pkHttp, pkSocks4, pkSocks5 };

struct TTransferJob
{
    QByteArray Url;
    TProxyKind Proxy = pkNone;
    QByteArray ProxyAddress; // host:port
    bool Tunnel = false;     // through an HTTP proxy's CONNECT
    // Credentials for the proxy; none when User is empty. SOCKS4 sends the
    // user alone.
    QByteArray User;
    QByteArray Password;
    QByteArrayList Headers; // "Name: value", or "Name:" to leave one out
    qint64 TimeoutMs = 10000;
    qint64 ConnectTimeoutMs = 5000;
    // A connected socket to speak on (a tunnel set up elsewhere); the loop
    // takes it over. -1: the loop connects.
    int Socket = -1;
};

struct TTransferEnd
{
    TTransferError Error = teNone;
    TProxyRefusal Refusal = prNone;
    long OsError = 0;     // errno of the failed system call
    long Status = 0;      // the final answer's status
    long ConnectCode = 0; // the proxy's status to CONNECT
    qint64 ConnectUs = 0; // until the connection (to the proxy, if any) stood
    qint64 FirstByteUs = 0;
    qint64 ReadyUs = 0;        // until the request could go out; 0: it never could
    const char *Text = nullptr; // the failure in words
};

// Told of a transfer's answer as it comes and of its end.
class TTransferClient
{
public:
    // Each header line, the line end included.
    virtual void TransferHeader(QByteArrayView Line) = 0;
    // False ends the transfer with teAborted.
    virtual bool TransferBody(QByteArrayView Data) = 0;
    // The transfer is gone when this is called; a new one may be started.
    virtual void TransferDone(const TTransferEnd &End) = 0;

protected:
    ~TTransferClient() = default;
};

class TTransferLoop
{
public:
    using TClock = std::chrono::steady_clock;

    // Sockets of others on the loop's epoll set carry a mark of their own
    // in the upper half of their tag; their events go to the owner of the mark.
    class TForeign
    {
    public:
        virtual void SocketEvent(int Fd, quint32 Events) = 0;

    protected:
        ~TForeign() = default;
    };

    TTransferLoop();
    // Drops the transfers still running; their clients are not told.
    ~TTransferLoop();
    TTransferLoop(const TTransferLoop &) = delete;
    TTransferLoop &operator=(const TTransferLoop &) = delete;

    // Resolve: "host:port:address" entries every transfer uses in place of
    // a lookup. CaFile: the trusted authorities; empty: the system's.
    bool Setup(qint64 MaxTransfers, const QByteArrayList &Resolve, const QByteArray &CaFile);
    int Epoll() const { return FEpoll; }
    void SetForeign(quint32 Mark, TForeign *Owner);
    // From any thread: the loop's wait ends at once.
    void Wake();

    struct TTransfer;
    struct TShard;
    // Nothing when no transfer could be made; otherwise the client is told
    // of its end, never before this returns.
    TTransfer *Start(const TTransferJob &Job, TTransferClient *Client);
    // Ends a transfer without telling its client.
    void Drop(TTransfer *Transfer);
    qint64 Running() const { return qint64(FLive.size()); }

    // Waits for events at most MaxWaitMs, and less when a transfer's timer
    // or Due comes first, then handles them: the clients are told.
    void Turn(int MaxWaitMs, std::optional<TClock::time_point> Due);

private:
    void Collect();
    void Release(TTransfer *T);

    int FEpoll = -1;
    int FWake = -1;
    std::vector<std::unique_ptr<TShard>> FShards;
    std::vector<TShard *> FTouched;
    std::vector<std::pair<quint32, TForeign *>> FForeign;
    std::vector<TTransfer *> FIdle;
    void *FResolve = nullptr;
    QByteArray FCaFile;
    std::vector<TTransfer *> FLive;
};

// A check's connection is dropped with a reset when it ends: a server that
// never answered forgets it at once, and neither side keeps it in its
// closing states.
void ResetOnClose(int Socket);
