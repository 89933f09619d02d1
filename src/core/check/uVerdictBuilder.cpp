#include "core/check/uVerdictBuilder.h"

#include <curl/curl.h>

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
    case cfReset:
        return 4;
    case cfBadReply:
        return 5;
    case cfWrongAnswer:
        return 6;
    case cfTampered:
        return 7;
    case cfDenied:
        return 8;
    case cfAuthNeeded:
        return 9;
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

TFailureFacts ProxyFailure(long ProxyError)
{
    switch (ProxyError) {
    case CURLPX_NO_AUTH:
    case CURLPX_USER_REJECTED:
        return {cfAuthNeeded, dbNone};
    case CURLPX_REPLY_NOT_ALLOWED:
    case CURLPX_IDENTD:
    case CURLPX_IDENTD_DIFFER:
        return {cfDenied, dbNone};
    // SOCKS4 says the same when the judge cannot be reached.
    case CURLPX_REQUEST_FAILED:
        return {cfDenied, dbJudge};
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_CONNECTION_REFUSED:
    case CURLPX_REPLY_TTL_EXPIRED:
        return {cfWrongAnswer, dbJudge};
    case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
    case CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED:
    case CURLPX_REPLY_UNASSIGNED:
        return {cfWrongAnswer, dbNone};
    // Some servers hang up when they cannot reach the judge.
    case CURLPX_CLOSED:
        return {cfBadReply, dbJudge};
    case CURLPX_RECV_ADDRESS:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_SEND_AUTH:
    case CURLPX_SEND_CONNECT:
    case CURLPX_SEND_REQUEST:
        return {cfReset, dbJudge};
    default:
        return {cfBadReply, dbNone};
    }
}

} // namespace

TFailureFacts StatusFailure(long Status, bool AuthAsked)
{
    if (Status == 407)
        return {AuthAsked ? cfAuthNeeded : cfWrongAnswer, dbNone};
    if (Status == 403 || Status == 404)
        return {cfDenied, dbNone};
    if (Status == 429 || Status >= 500)
        return {cfWrongAnswer, dbJudgeError};
    return {cfWrongAnswer, dbNone};
}

TFailureFacts TransferFailure(const TTransferFacts &F)
{
    const TDoubt AfterRequest = F.Ready ? dbJudge : dbNone;
    if (F.ConnectCode >= 300 && F.Code != CURLE_OPERATION_TIMEDOUT)
        return StatusFailure(F.ConnectCode, F.AuthAsked);
    switch (F.Code) {
    case CURLE_OK:
        return {cfNone, dbNone};
    case CURLE_WRITE_ERROR:
        return {F.TooLarge ? cfWrongAnswer : cfBadReply, dbNone};
    case CURLE_OPERATION_TIMEDOUT:
        return {cfTimedOut, AfterRequest};
    // The judge's and the target's names are resolved before the run: a
    // name that cannot be is the proxy's (libcurl says so for SOCKS).
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return {cfHostNotFound, dbNone};
    case CURLE_COULDNT_CONNECT:
        return {IsReset(F.OsError) ? cfReset : cfRefused, dbNone};
    // A clean close before the whole answer.
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return {cfBadReply, AfterRequest};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return {cfReset, AfterRequest};
    // A certificate that is not the site's: someone answers in its place.
    case CURLE_PEER_FAILED_VERIFICATION:
        return {cfTampered, dbNone};
    case CURLE_PROXY:
        return ProxyFailure(F.ProxyError);
    default:
        return {cfBadReply, dbNone};
    }
}

TAttemptVerdict FailedAttemptVerdict(TCheckType, const TFailureFacts &Failure)
{
    TAttemptVerdict R;
    R.Verdict.Tried = true;
    // A failure with no reason would read as working.
    R.Verdict.Failure = Failure.Failure == cfNone ? cfBadReply : Failure.Failure;
    R.Doubt = Failure.Doubt;
    return R;
}

TAttemptVerdict JudgeAnswerVerdict(const TAnswerFacts &Answer, const TJudgeSide &Judge)
{
    if (Answer.Status != 200)
        return FailedAttemptVerdict(Answer.Type, StatusFailure(Answer.Status, Answer.AuthAsked));
    const TJudgeEcho Echo = ReadJudgeEcho(Answer.Body, Judge.Token, Judge.Own);
    if (!Echo.HasToken || !Echo.HasAddress || (Judge.Direct && EchoTampered(*Judge.Direct, Echo))) {
        // An answer that carries this request but not as the judge shapes
        // it was changed on the way; one without it is a page of its own.
        const bool Carried = !Judge.Token.isEmpty() && Answer.Body.contains(Judge.Token);
        return FailedAttemptVerdict(Answer.Type, {Carried ? cfTampered : cfWrongAnswer, dbNone});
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
        return FailedAttemptVerdict(Answer.Type, StatusFailure(Answer.Status, Answer.AuthAsked));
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
    if (V.Types != 0)
        V.Failure = cfNone;
    else if (!Tried || V.Failure == cfNone)
        V.Failure = cfBadReply;
}
