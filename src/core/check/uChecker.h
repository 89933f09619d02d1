#pragma once

#include "core/check/uCheckVerdict.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TCheckThread;

// One proxy to check.
struct TCheckTarget
{
    QByteArray Host; // an address ("[::1]" for IPv6) or a host name, ASCII
    quint16 Port = 0;
    // Credentials: HTTP Basic for http and CONNECT, username and password
    // for SOCKS5, the user id for SOCKS4. None when User is empty.
    QByteArray User;
    QByteArray Password;
    // Written host:port:user:pass rather than user:pass@host:port.
    bool CredentialsAfter = false;
};

// The proxy as its list gave it: host:port, with the credentials in the
// list's form.
QByteArray CheckTargetText(const TCheckTarget &Target);

// The verdict for Targets[Index].
struct TCheckResult
{
    quint32 Index;
    TCheckVerdict Verdict;
};

struct TCheckOptions
{
    // http:// addresses that echo the request (see check/uJudge.h); the
    // checks are spread over those that answer. None: only the target.
    QStringList Judges;
    // When set, a proxy works for a protocol when this page (http:// or
    // https://, its certificate checked) comes through it with status 200
    // and Expect in it; a judge then tells only the anonymity and the exit.
    QString TargetUrl;
    QByteArray Expect;
    TCheckTypes Types = AllCheckTypes;
    // Checks in flight at once.
    int Concurrency = 1000;
    // The whole check of one protocol, and the part until the proxy stands
    // ready (TCP, the SOCKS handshake, the CONNECT answer).
    int TimeoutMs = 10000;
    int ConnectTimeoutMs = 5000;
    // Checks sent to one judge per second at most, when several are given:
    // the checks are spread rather than piled on one. 0: no limit.
    int JudgeRate = 100;
};

// Checks many proxies at once: one thread runs a single event-driven
// transfer loop (libcurl's multi interface over epoll) with thousands of
// checks in flight, and hands the verdicts to the thread that started it in
// batches, a few times a second. Everything but the loop belongs to the
// starting thread, which must run an event loop.
//
// A check tries the chosen protocols of one proxy at once, each with the
// whole time-outs: a server that stays silent to one protocol may speak
// another, and a slow one must not lose to a fast one on the same port.
//
// A judge is asked directly before the run, and again whenever a failure
// through a proxy may be the judge's: such a failure stands only once the
// judge answered directly after it. A judge that fails twice in a row is
// taken out and the checks it failed go to another; without one left, the
// run ends with an error. A judge that answers 429 or 503 is left alone for
// the time it asks, its checks going to the others meanwhile; one that keeps
// refusing what comes through proxies while it answers directly is taken
// out, and its refusals are no proxy's verdict (see check/uJudgePool.h).
class TChecker : public QObject
{
    Q_OBJECT

public:
    explicit TChecker(QObject *Parent = nullptr);
    // Stops a running check and waits for its thread; nothing is told then.
    ~TChecker() override;
    TChecker(const TChecker &) = delete;
    TChecker &operator=(const TChecker &) = delete;

    // False with a message when the options cannot work (a judge that is
    // not an http:// address, a concurrency below 1) or no thread could be
    // started. The check then runs on its own; Finished tells when it is
    // over.
    bool Start(std::vector<TCheckTarget> Targets, const TCheckOptions &Options, QString *Error);
    // Ends the check soon; verdicts not yet reached are not given. Finished
    // still comes.
    void Stop();
    bool Running() const { return FThread != nullptr; }

#ifdef VEXLUNE_TEST_HOOKS
    // For tests: faults otherwise met only when the system fails.
    struct TFaults
    {
        bool NoThread = false;   // the thread asks for a stack the system cannot give
        bool LoopThrows = false; // the loop throws once the first checks run
    };
    TFaults Faults;
#endif

    // Checks in flight at once after the open-file limit was taken into
    // account; known after Start.
    int Concurrency() const { return FConcurrency; }
    // A note for the user when the limit forced a lower concurrency.
    QString LimitNotice() const { return FLimitNotice; }
    // A note for the user when the checks in flight pass what a home router's
    // connection table typically holds; empty otherwise.
    QString CrowdNotice() const { return FCrowdNotice; }
    static constexpr int RouterConnections = 4096;

    // Transfers one check has in flight at once.
    static int TransfersPerCheck(const TCheckOptions &Options);

signals:
    // On the starting thread, from its event loop.
    // Before any verdict, for each judge that answered directly: the
    // user's own address as it saw it (0: not an IPv4 address).
    void JudgeReady(const QString &Judge, quint32 Own);
    // A judge dropped before the run or taken out during it, and why; the
    // socks4 protocol left out for want of an IPv4 judge.
    void Notice(const QString &Text);
    // A batch of verdicts, in the order they were reached.
    void ResultsReady(const std::vector<TCheckResult> &Results);
    // The end: Error is empty when every target got its verdict or a stop
    // was asked for; otherwise it says why the check could not run or go on
    // (the judge could not be reached, for one).
    void Finished(const QString &Error);

private:
    void Deliver();
    void ThreadEnded();

    TCheckThread *FThread = nullptr;
    std::unique_ptr<QObject> FContext;
    int FConcurrency = 0;
    QString FLimitNotice;
    QString FCrowdNotice;
};

// Raises the soft limit of open files towards Wanted, within the hard limit.
// Gives the soft limit in force afterwards.
qint64 RaiseOpenFileLimit(qint64 Wanted);
