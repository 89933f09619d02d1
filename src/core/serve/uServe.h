#pragma once

#include "core/check/uChecker.h"
#include "core/history/uHistory.h"
#include "core/serve/uServePool.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

// What the server listens on and how it rotates.
struct TServeOptions
{
    // "ADDR:PORT" ("[::1]:PORT" for IPv6); port 0 takes a free one. Empty:
    // no endpoint of that kind.
    QString HttpListen = QStringLiteral("127.0.0.1:8899");
    QString SocksListen;
    TServeStrategy Strategy = TServeStrategy::RoundRobin;
    // For every N: requests and tunnels per exit.
    int RotateEvery = 1;
    // Both empty: no authentication, which only loopback allows.
    QByteArray User;
    QByteArray Password;
    // Upstreams tried for one request before the client gets the error.
    int Tries = 3;
    // Failures in a row that take an upstream out of rotation.
    int MaxFails = 3;
    // A client that has not sent its whole request head (or SOCKS greeting)
    // by then is dropped.
    int HandshakeTimeoutMs = 10000;
    // Until an upstream stands ready (connected and its handshake done).
    int ConnectTimeoutMs = 10000;
    // Until the first byte of an answer through an upstream.
    int AnswerTimeoutMs = 30000;
    // A tunnel or kept-alive connection quiet this long is closed.
    int IdleTimeoutMs = 300000;
    // Event loops, a thread each; 0: one per core, at most 16.
    int Threads = 0;
};

// The rotating local proxy: an HTTP proxy and a SOCKS5 endpoint on loopback
// that pass each request or tunnel through one of the pool's working
// proxies. The sockets live on a thread of the server's own, in Asio's event
// loop; this object belongs to the thread that made it, and tells of the
// server there.
class TServe : public QObject
{
    Q_OBJECT

public:
    TServe();
    ~TServe() override;

    // Opens the endpoints and starts serving; false with the reason (an
    // address that cannot be read or bound, an open listen without
    // authentication) when nothing was started.
    bool Start(const TServeOptions &Options, QString *Error);
    // Closes the endpoints and every connection; waits for the thread.
    void Stop();
    bool Running() const { return FEngine != nullptr; }

    // The addresses actually bound, "127.0.0.1:8899"; empty when none.
    QString HttpAddress() const { return FHttpAddress; }
    QString SocksAddress() const { return FSocksAddress; }

    // New working proxies join the rotation (evicted ones come back).
    void AddUpstreams(const std::vector<TUpstream> &Upstreams);
    // A re-check's outcome: the ones not in Working leave the rotation.
    void RefreshUpstreams(const std::vector<TUpstream> &Working);

    // The background re-check: every IntervalMs the pool's proxies are
    // checked with Options; the ones that work again come back, the dead
    // leave. 0 ends it. RecheckNow starts one at once (none while one runs).
    void SetRecheck(int IntervalMs, const TCheckOptions &Options);
    bool RecheckNow(QString *Error = nullptr);
    bool Rechecking() const { return FChecker != nullptr; }

    // Where each upstream's use goes (requests served, failures), about once
    // a minute and when the server stops; none when null.
    THistory *History = nullptr;
    // Writes what the upstreams did since the last record to History now.
    void RecordUse();

    TServePool::TStats Stats() const { return FPool.Stats(); }
    const TServePool &Pool() const { return FPool; }

    // The open check for an address: false with the reason when listening
    // on Address without authentication would make an open proxy.
    static bool ListenAllowed(const QString &Address, bool Authenticated, QString *Error);

signals:
    void Listening(const QString &HttpAddress, const QString &SocksAddress);
    // At most a few times a second, when a figure changed.
    void StatsChanged(qint64 Requests, qint64 Failovers, int PoolSize);
    void Stopped();
    // A re-check ended: Working of Checked work; Error when it could not run.
    void RecheckFinished(int Working, int Checked, const QString &Error);

private:
    struct TEngine;
    void Tick();

    TServePool FPool;
    std::unique_ptr<TEngine> FEngine;
    QString FHttpAddress;
    QString FSocksAddress;
    QTimer FTicker;
    TServePool::TStats FShown;
    QTimer FRecheckTimer;
    TCheckOptions FRecheckOptions;
    std::unique_ptr<TChecker> FChecker;
    std::vector<TUpstream> FChecked;
    std::vector<TUpstream> FWorking;
    // Per upstream: served and failures as last recorded.
    std::vector<std::pair<qint64, qint64>> FRecordedUse;
    QElapsedTimer FSinceRecord;
};
