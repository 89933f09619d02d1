#include "core/check/uVerdictBuilder.h"

#include <algorithm>
#include <cerrno>

namespace {

// The more telling reason wins when the protocols failed differently.
int FailureRank(TCheckFailure F)
{
    switch (F) {
    case cfNone:
        return 0;
    case cfRefused:
        return 1;
    case cfHostNotFound:
        return 2;
    case cfTimedOut:
        return 3;
    case cfClosed:
        return 4;
    case cfReset:
        return 5;
    case cfJudgeRefused:
        return 6;
    case cfBadReply:
        return 7;
    case cfWrongAnswer:
        return 8;
    case cfTampered:
        return 9;
    case cfNotAProxy:
        return 10;
    case cfDenied:
        return 11;
    case cfAuthNeeded:
        return 12;
    case cfAuthFailed:
        return 13;
    }
    return 0;
}

// What a protocol gives away, the most first: an unknown level may be any.
int AnonymityRank(TAnonymity A)
{
    switch (A) {
    case anTransparent:
        return 0;
    case anUnknown:
        return 1;
    case anAnonymous:
        return 2;
    case anElite:
        return 3;
    }
    return 1;
}

bool IsReset(long OsError)
{
    return OsError == ECONNRESET || OsError == EPIPE;
}

TFailureFacts Refusal(TProxyRefusal Refusal, bool Credentials)
{
    switch (Refusal) {
    case prNoAuth:
    case prUserRejected:
        return {Credentials ? cfAuthFailed : cfAuthNeeded, dbNone};
    case prNotAllowed:
    case prIdentd:
        return {cfDenied, dbNone};
    // SOCKS4 says the same when the judge cannot be reached.
    case prRequestFailed:
        return {cfDenied, dbJudge};
    case prServerFailure:
    case prUnreachable:
    case prTargetRefused:
    case prTtlExpired:
        return {cfWrongAnswer, dbJudge};
    case prNotSupported:
        return {cfWrongAnswer, dbNone};
    // Some servers hang up when they cannot reach the judge; others after
    // an answer in another protocol, which libcurl tells the same way.
    case prClosed:
        return {cfBadReply, dbJudge};
    case prBrokenHandshake:
        return {cfReset, dbJudge};
    case prNone:
    case prOther:
        break;
    }
    return {cfBadReply, dbNone};
}

} // namespace

TFailureFacts StatusFailure(long Status, bool AuthAsked, bool Credentials)
{
    if (Status == 407)
        return {!AuthAsked ? cfWrongAnswer : Credentials ? cfAuthFailed : cfAuthNeeded, dbNone};
    if (Status == 403)
        return {cfDenied, dbNone};
    // A web server of its own: it has no page by that address, or does
    // not know CONNECT. (A proxy refuses a method with 405.)
    if (Status == 404 || Status == 501)
        return {cfNotAProxy, dbNone};
    if (Status == 429 || Status == 503)
        return {cfJudgeRefused, dbRefused};
    if (Status >= 500)
        return {cfWrongAnswer, dbJudgeError};
    return {cfWrongAnswer, dbNone};
}

TFailureFacts TransferFailure(const TTransferFacts &F)
{
    const TDoubt AfterRequest = F.Ready ? dbJudge : dbNone;
    if (F.ConnectCode >= 300 && F.Error != teTimedOut)
        return StatusFailure(F.ConnectCode, F.AuthAsked, F.Credentials);
    switch (F.Error) {
    case teNone:
        return {cfNone, dbNone};
    case teAborted:
        return {F.TooLarge ? cfWrongAnswer : cfBadReply, dbNone};
    case teTimedOut:
        return {cfTimedOut, AfterRequest};
    // The judge's and the target's names are resolved before the run: a
    // name that cannot be is the proxy's (libcurl says so for SOCKS).
    case teNoHost:
        return {cfHostNotFound, dbNone};
    case teNoConnection:
        return {IsReset(F.OsError) ? cfReset : cfRefused, dbNone};
    // A clean close before the whole answer; a failed read is a reset only
    // when the system says so (libcurl calls a close in CONNECT a failed read).
    case teNothing:
    case tePartial:
        return {cfClosed, AfterRequest};
    case teReceive:
    case teSend:
        return {F.OsError == 0 ? cfClosed : cfReset, AfterRequest};
    // A certificate that is not the site's: someone answers in its place
    // (the site's own was found good before the run).
    case teCertificate:
        return {cfTampered, dbNone};
    case teProxy:
        return Refusal(F.Refusal, F.Credentials);
    case teNoResources:
    case teOther:
        break;
    }
    return {cfBadReply, dbNone};
}

TAttemptVerdict FailedAttemptVerdict(TCheckType, const TFailureFacts &Failure)
{
    TAttemptVerdict R;
    R.Verdict.Tried = true;
    // The only tampering a transfer shows: the site's own certificate was
    // found good directly before the run.
    if (Failure.Failure == cfTampered)
        R.Verdict.Tamper = tmCertificate;
    // A failure with no reason would read as working.
    R.Verdict.Failure = Failure.Failure == cfNone ? cfBadReply : Failure.Failure;
    R.Doubt = Failure.Doubt;
    return R;
}

TAttemptVerdict JudgeAnswerVerdict(const TAnswerFacts &Answer, const TJudgeSide &Judge)
{
    if (Answer.Status != 200)
        return FailedAttemptVerdict(Answer.Type, StatusFailure(Answer.Status, Answer.AuthAsked,
                                                               Answer.Credentials));
    const TJudgeEcho Echo = ReadJudgeEcho(Answer.Body, Judge.Token, Judge.Own);
    const bool Reshaped = Judge.Direct && EchoTampered(*Judge.Direct, Echo);
    // The judge's own echo, but of another request: stored or made up on
    // the way (the judge echoed the token when asked directly).
    if (!Echo.HasToken && Echo.HasAddress && !Reshaped && Judge.Direct &&
        Judge.Direct->HasToken) {
        TAttemptVerdict R = FailedAttemptVerdict(Answer.Type, {cfTampered, dbNone});
        R.Verdict.Tamper = tmNoToken;
        return R;
    }
    if (!Echo.HasToken || !Echo.HasAddress || Reshaped) {
        // An answer that carries this request but not as the judge shapes
        // it was changed on the way; one without it is a page of its own.
        const bool Carried = !Judge.Token.isEmpty() && Answer.Body.contains(Judge.Token);
        TAttemptVerdict R =
            FailedAttemptVerdict(Answer.Type, {Carried ? cfTampered : cfWrongAnswer, dbNone});
        if (Carried)
            R.Verdict.Tamper = tmReshaped;
        return R;
    }
    TAttemptVerdict R;
    R.Verdict.Tried = true;
    R.Verdict.LatencyMs = Answer.LatencyMs;
    R.Verdict.Exit = Echo.Exit;
    R.Verdict.Anonymity = Echo.ShowsOwn        ? anTransparent
                          : !Echo.ShowsHeaders ? anUnknown
                          : Echo.ProxyHeaders  ? anAnonymous
                                               : anElite;
    return R;
}

TAttemptVerdict TargetAnswerVerdict(const TAnswerFacts &Answer, bool Found)
{
    if (Answer.Status != 200)
        return FailedAttemptVerdict(Answer.Type, StatusFailure(Answer.Status, Answer.AuthAsked,
                                                               Answer.Credentials));
    if (!Found)
        return FailedAttemptVerdict(Answer.Type, {cfWrongAnswer, dbNone});
    TAttemptVerdict R;
    R.Verdict.Tried = true;
    R.Verdict.LatencyMs = Answer.LatencyMs;
    return R;
}

TProtocolVerdict JoinTargetAndJudge(const TProtocolVerdict &Target, const TProtocolVerdict &Judge)
{
    TProtocolVerdict R = Target;
    if (R.Works() && Judge.Works()) {
        R.Anonymity = Judge.Anonymity;
        R.Exit = Judge.Exit;
    }
    return R;
}

void Summarize(TCheckVerdict &V)
{
    V.Types = 0;
    V.Exit = 0;
    V.LatencyMs = 0;
    V.Anonymity = anUnknown;
    V.Failure = cfNone;
    bool Tried = false;
    for (const TCheckType Type : CheckTypeOrder) {
        const TProtocolVerdict &P = V.Of(Type);
        if (!P.Tried)
            continue;
        Tried = true;
        if (!P.Works()) {
            if (FailureRank(P.Failure) > FailureRank(V.Failure))
                V.Failure = P.Failure;
            continue;
        }
        if (V.Types == 0) {
            V.LatencyMs = P.LatencyMs;
            V.Anonymity = P.Anonymity;
        } else {
            V.LatencyMs = std::min(V.LatencyMs, P.LatencyMs);
            if (AnonymityRank(P.Anonymity) < AnonymityRank(V.Anonymity))
                V.Anonymity = P.Anonymity;
        }
        if (V.Exit == 0)
            V.Exit = P.Exit;
        V.Types |= Type;
    }
    // What works is a proxy: a protocol it answers in a web server's words
    // is one it does not serve.
    for (TProtocolVerdict &P : V.Protocols)
        if (V.Types != 0 && P.Tried && P.Failure == cfNotAProxy)
            P.Failure = cfWrongAnswer;
    if (V.Types != 0)
        V.Failure = cfNone;
    else if (!Tried || V.Failure == cfNone)
        V.Failure = cfBadReply;
}
