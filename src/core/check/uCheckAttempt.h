#pragma once

#include "core/check/uCheckVerdict.h"
#include "core/check/uVerdictBuilder.h"
#include "platform/TransferLoop.h"

#include <QByteArray>

#include <chrono>

class TCheckAttempt;

// Told when an attempt's transfer ended.
class TAttemptOwner
{
public:
    virtual void AttemptTransferDone(TCheckAttempt *A, const TTransferEnd &End) = 0;

protected:
    ~TAttemptOwner() = default;
};

// One protocol tried on one proxy against a judge or the target, or a judge
// asked directly: one transfer, perhaps over a tunnel set up first, perhaps
// again after a pause or on another judge. It gathers what the answer shows
// as it comes; the engine decides what follows.
class TCheckAttempt final : public TTransferClient
{
public:
    using TClock = std::chrono::steady_clock;

    // A judge's echo is a page of text; anything larger is not one.
    static constexpr qsizetype MaxAnswer = 64 * 1024;
    // A target's page is searched as it comes, never kept; past this size
    // the text was not in it.
    static constexpr qint64 MaxTargetPage = 16 * 1024 * 1024;

    explicit TCheckAttempt(TAttemptOwner &Owner) : FOwner(Owner) {}

    void *Check = nullptr; // the engine's check; none for a judge asked directly
    TCheckType Type = ctHttp;
    int Endpoint = 0;
    bool ForTarget = false;
    const QByteArray *Expect = nullptr; // a target's text
    bool Credentials = false;          // the list gave credentials for the proxy
    bool Cross = false; // a working protocol asked again of another judge, for its exit
    // The time-outs count from the first launch; a fresh judge starts them anew.
    TClock::time_point Began;
    bool Launched = false;
    QByteArray Token;
    TTransferLoop::TTransfer *Transfer = nullptr;

    // What came.
    QByteArray Body;
    bool TooLarge = false;
    bool Found = false;
    bool AuthAsked = false;
    qint64 RetryAfterMs = 0; // the answer's Retry-After; 0: none

    // A CONNECT tunnel set up on a socket of our own, handed over to the
    // transfer once it stands.
    bool OwnTunnel = false;
    int TunnelFd = -1;
    bool Tunneled = false;
    qint64 TcpUs = 0;
    qint64 TunnelUs = 0;

    // A failure that waits for the judge, and the judge's refusals met.
    TAttemptVerdict Held;
    int Refusals = 0;

    // Before each launch: nothing of an earlier try is left.
    void Reset();
    // A whole answer, or as much of a target's page as showed the text.
    bool Whole(const TTransferEnd &End) const;
    TTransferFacts Facts(const TTransferEnd &End) const;
    // From the moment the connection to the proxy stood to the answer's
    // first byte: the time the check waited for a socket or a turn of the
    // loop is not the proxy's.
    quint32 LatencyMs(const TTransferEnd &End) const;

    void TransferHeader(QByteArrayView Line) override;
    bool TransferBody(QByteArrayView Data) override;
    void TransferDone(const TTransferEnd &End) override;

private:
    TAttemptOwner &FOwner;
    QByteArray FTail; // a target's page: the end of what came, for a match across pieces
    qint64 FRead = 0;
};

// Retry-After's value, in seconds or as an HTTP date, in milliseconds from
// Now; 0 when it says nothing usable.
qint64 RetryAfterMs(QByteArrayView Value, qint64 NowMsSinceEpoch);
