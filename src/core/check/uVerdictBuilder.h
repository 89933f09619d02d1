#pragma once

#include "core/check/uCheckVerdict.h"
#include "core/check/uJudge.h"
#include "platform/TransferLoop.h"

#include <QByteArray>

// From what one attempt met to its verdict: pure functions, so that every
// rule is pinned by a table of cases. The checker's loop gathers the facts.

// How a transfer ended.
struct TTransferFacts
{
    TTransferError Error = teNone;
    TProxyRefusal Refusal = prNone; // for teProxy
    long OsError = 0;               // errno of the failed system call
    long ConnectCode = 0;   // libcurl's own CONNECT: the proxy's status
    bool AuthAsked = false; // an answer came with Proxy-Authenticate
    bool Ready = false;     // the proxy stood ready and the request went out
    bool TooLarge = false;  // the answer passed the size an echo may have
    bool Credentials = false; // the list gave credentials for the proxy
};

// Whether a failure is the proxy's for certain.
enum TDoubt : quint8 {
    dbNone,      // it is
    dbJudge,     // the judge may be down: it stands once the judge answers directly again
    dbJudgeError, // an error status of the judge's own kind (5xx): asked again while time is left
    dbRefused     // the judge refused it (429, 503): asked again once the judge takes checks
};

struct TFailureFacts
{
    TCheckFailure Failure = cfNone;
    TDoubt Doubt = dbNone;
};

// A transfer that did not bring a whole answer, or a CONNECT refused in
// words.
TFailureFacts TransferFailure(const TTransferFacts &Facts);

// A whole HTTP answer's status that is not 200, from the proxy (CONNECT, or
// forwarding) or through it: 407 with Proxy-Authenticate needs credentials
// (or refused the ones given), 403 denies, a web server's 404 or 501 is
// no proxy's, 429 and 503 are the judge refusing, other 5xx the judge's kind
// of error.
TFailureFacts StatusFailure(long Status, bool AuthAsked, bool Credentials = false);

// One attempt's answer: what came through the proxy.
struct TAnswerFacts
{
    TCheckType Type = ctHttp;
    long Status = 0;
    bool AuthAsked = false;
    bool Credentials = false;
    QByteArray Body;
    quint32 LatencyMs = 0;
};

// The judge as the attempt asked it.
struct TJudgeSide
{
    const TJudgeEcho *Direct = nullptr; // its direct answer, read before the run
    QByteArray Token;                   // the attempt's own token
    quint32 Own = 0;                    // the user's address as the judge saw it
};

struct TAttemptVerdict
{
    TProtocolVerdict Verdict;
    TDoubt Doubt = dbNone;
};

// A whole answer from the judge through the proxy.
TAttemptVerdict JudgeAnswerVerdict(const TAnswerFacts &Answer, const TJudgeSide &Judge);
// A whole answer of the user's own target: it works with status 200 and the
// expected text Found in the page.
TAttemptVerdict TargetAnswerVerdict(const TAnswerFacts &Answer, bool Found);
// A failed attempt.
TAttemptVerdict FailedAttemptVerdict(TCheckType Type, const TFailureFacts &Failure);

// A protocol checked against both the target and a judge: the target decides
// whether it works, the judge tells the anonymity and the exit.
TProtocolVerdict JoinTargetAndJudge(const TProtocolVerdict &Target, const TProtocolVerdict &Judge);

// Fills the summary fields from the protocols' verdicts.
void Summarize(TCheckVerdict &Verdict);
