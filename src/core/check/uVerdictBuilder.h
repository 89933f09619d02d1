#pragma once

#include "core/check/uCheckVerdict.h"
#include "core/check/uJudge.h"

#include <QByteArray>

// From what one attempt met to its verdict: pure functions, so that every
// rule is pinned by a table of cases. The checker's loop gathers the facts.

// How a transfer ended, as libcurl tells it (a CURLcode and its details).
struct TTransferFacts
{
    int Code = 0;           // CURLcode
    long ProxyError = 0;    // CURLproxycode, for CURLE_PROXY
    long OsError = 0;       // errno of the failed system call
    long ConnectCode = 0;   // libcurl's own CONNECT: the proxy's status
    bool AuthAsked = false; // an answer came with Proxy-Authenticate
    bool Ready = false;     // the proxy stood ready and the request went out
    bool TooLarge = false;  // the answer passed the size an echo may have
};

// Whether a failure is the proxy's for certain.
enum TDoubt : quint8 {
    dbNone,      // it is
    dbJudge,     // the judge may be down: it stands once the judge answers directly again
    dbJudgeError // an error status of the judge's own kind (429, 5xx): asked again while time is
                 // left
};

struct TFailureFacts
{
    TCheckFailure Failure = cfNone;
    TDoubt Doubt = dbNone;
};

// A transfer that did not bring a whole answer (Code not CURLE_OK), or a
// CONNECT refused in words.
TFailureFacts TransferFailure(const TTransferFacts &Facts);

// A whole HTTP answer's status that is not 200, from the proxy (CONNECT, or
// forwarding) or through it: 407 with Proxy-Authenticate needs credentials,
// 403 and a web server's 404 deny, 429 and 5xx are the judge's kind of error.
TFailureFacts StatusFailure(long Status, bool AuthAsked);

// One attempt's answer: what came through the proxy.
struct TAnswerFacts
{
    TCheckType Type = ctHttp;
    long Status = 0;
    bool AuthAsked = false;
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
