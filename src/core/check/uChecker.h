#pragma once

#include "core/check/uCheckVerdict.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class TCheckThread;

// One proxy to check.
struct TCheckTarget
{
    QByteArray Host; // an address or a host name, ASCII
    quint16 Port = 0;
};

// The verdict for Targets[Index].
struct TCheckResult
{
    quint32 Index;
    TCheckVerdict Verdict;
};

struct TCheckOptions
{
    // An http:// address that echoes the request (see check/uJudge.h).
    QString JudgeUrl;
    TCheckTypes Types = AllCheckTypes;
    // Checks in flight at once.
    int Concurrency = 1000;
    // The whole check of one protocol, and the part until the proxy stands
    // ready (TCP, the SOCKS handshake, the CONNECT answer).
    int TimeoutMs = 10000;
    int ConnectTimeoutMs = 5000;
};

// Checks many proxies at once: one thread runs a single event-driven
// transfer loop (libcurl's multi interface over epoll) with thousands of
// checks in flight, and hands the verdicts to the thread that started it in
// batches, a few times a second. Everything but the loop belongs to the
// starting thread, which must run an event loop.
//
// A check tries the chosen protocols of one proxy: plain HTTP first (or the
// first chosen), and when the proxy answered at all, the others side by side.
// A proxy that refused or stayed silent the first time is not asked again.
class TChecker
{
public:
    TChecker();
    // Stops a running check and waits for its thread.
    ~TChecker();
    TChecker(const TChecker &) = delete;
    TChecker &operator=(const TChecker &) = delete;

    // False with a message when the options cannot work (a judge that is
    // not an http:// address, a concurrency below 1) or no thread could be
    // started. The check then runs on its own; OnFinished tells when it is
    // over.
    bool Start(std::vector<TCheckTarget> Targets, const TCheckOptions &Options, QString *Error);
    // Ends the check soon; verdicts not yet reached are not given. OnFinished
    // still comes.
    void Stop();
    bool Running() const { return FThread != nullptr; }

    // The user's own address, as the judge saw it when asked directly.
    std::function<void(quint32 Own)> OnOwnAddress;
    // A batch of verdicts, in the order they were reached.
    std::function<void(std::vector<TCheckResult> &Results)> OnResults;
    // The end: Error is empty when every target got its verdict or a stop
    // was asked for; otherwise it says why the check could not run or go on
    // (the judge could not be reached, for one).
    std::function<void(const QString &Error)> OnFinished;

    // For tests: faults otherwise met only when the system fails.
    struct TFaults
    {
        bool NoThread = false;   // the thread asks for a stack the system cannot give
        bool LoopThrows = false; // the loop throws once the first checks run
    };
    TFaults Faults;

    // Checks in flight at once after the open-file limit was taken into
    // account; known after Start.
    int Concurrency() const { return FConcurrency; }
    // A note for the user when the limit forced a lower concurrency.
    QString LimitNotice() const { return FLimitNotice; }

private:
    friend class TCheckThread;
    void Deliver();
    void ThreadEnded();

    TCheckThread *FThread = nullptr;
    std::unique_ptr<QObject> FContext;
    int FConcurrency = 0;
    QString FLimitNotice;
    bool FOwnDelivered = false;
};

// Raises the soft limit of open files towards Wanted, within the hard limit.
// Gives the soft limit in force afterwards.
qint64 RaiseOpenFileLimit(qint64 Wanted);
