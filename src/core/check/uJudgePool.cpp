#include "core/check/uJudgePool.h"

#include <algorithm>

namespace {

using TTime = TJudgePool::TTime;

TTime Later(TTime Now, qint64 Ms)
{
    return Now + std::chrono::milliseconds(Ms);
}

qint64 MsBetween(TTime From, TTime To)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(To - From).count();
}

} // namespace

int TJudgePool::Add(bool IPv4, TTime Now)
{
    TJudge J;
    J.IPv4 = IPv4;
    J.NextFree = Now;
    FJudges.push_back(J);
    const int Index = int(FJudges.size()) - 1;
    Probe(Index, Now);
    return Index;
}

bool TJudgePool::Starting() const
{
    return std::any_of(FJudges.begin(), FJudges.end(),
                       [](const TJudge &J) { return J.State == jsStarting; });
}

bool TJudgePool::Free(const TJudge &J, TTime Now) const
{
    return J.State == jsWorking && (!J.Until || *J.Until <= Now) &&
           (FIntervalMs == 0 || J.NextFree <= Now);
}

int TJudgePool::Pick(TTime Now, bool IPv4Only, int Not)
{
    const int Count = int(FJudges.size());
    int Fallback = -1;
    for (int Step = 0; Step < Count; ++Step) {
        const int I = (FNext + Step) % Count;
        const TJudge &J = FJudges[size_t(I)];
        if (!Free(J, Now) || (IPv4Only && !J.IPv4))
            continue;
        if (I == Not) {
            Fallback = I;
            continue;
        }
        Fallback = I;
        FNext = (I + 1) % Count;
        break;
    }
    if (Fallback >= 0 && FIntervalMs > 0) {
        TJudge &J = FJudges[size_t(Fallback)];
        J.NextFree = Later(std::max(J.NextFree, Now), FIntervalMs);
    }
    return Fallback;
}

int TJudgePool::Other(TTime Now, bool IPv4Only, int Not) const
{
    for (int I = 0; I < int(FJudges.size()); ++I) {
        const TJudge &J = FJudges[size_t(I)];
        if (I != Not && J.State == jsWorking && (!J.Until || *J.Until <= Now) &&
            (!IPv4Only || J.IPv4))
            return I;
    }
    return -1;
}

bool TJudgePool::Any(bool IPv4Only) const
{
    return std::any_of(FJudges.begin(), FJudges.end(), [IPv4Only](const TJudge &J) {
        return J.State != jsOut && (!IPv4Only || J.IPv4);
    });
}

void TJudgePool::Probe(int Judge, TTime Now)
{
    TJudge &J = FJudges[size_t(Judge)];
    J.Probing = true;
    J.Probed = true;
    J.ProbeStarted = Now;
    J.ProbeDue.reset();
    FActions.push_back({jaProbe, Judge});
}

void TJudgePool::AskSoon(int Judge, TTime Now)
{
    TJudge &J = FJudges[size_t(Judge)];
    if (J.State == jsOut || J.Probing || J.ProbeDue)
        return;
    TTime Next = J.Probed ? Later(J.ProbeStarted, MinProbeGapMs) : Now;
    if (J.Until)
        Next = std::max(Next, *J.Until);
    if (Next <= Now)
        Probe(Judge, Now);
    else
        J.ProbeDue = Next;
}

void TJudgePool::BackOff(TJudge &J, qint64 RetryAfterMs, TTime Now)
{
    J.Backoff = J.Backoff == 0 ? FirstBackoffMs : std::min(J.Backoff * 2, LongestBackoffMs);
    const qint64 Pause = RetryAfterMs > 0 ? RetryAfterMs : J.Backoff;
    const TTime Until = Later(Now, Pause);
    if (!J.Until || *J.Until < Until)
        J.Until = Until;
}

void TJudgePool::TakeOut(int Judge, TKind Why)
{
    TJudge &J = FJudges[size_t(Judge)];
    const bool WasStarting = J.State == jsStarting;
    J.State = jsOut;
    J.ProbeDue.reset();
    FActions.push_back({WasStarting && Why == jaTakenOut ? jaDropped : Why, Judge});
    for (const THeld &H : std::exchange(J.Held, {}))
        FActions.push_back({jaMove, Judge, H.Ticket});
}

void TJudgePool::ProbeEnded(int Judge, TProbeOutcome Outcome, qint64 RetryAfterMs, TTime Now)
{
    TJudge &J = FJudges[size_t(Judge)];
    J.Probing = false;
    if (J.State == jsOut)
        return;
    switch (Outcome) {
    case poThrottled:
        // It refuses everyone, not proxies in particular.
        J.Refusals = 0;
        J.RefusingSince.reset();
        if (!J.ThrottledSince)
            J.ThrottledSince = Now;
        if (MsBetween(*J.ThrottledSince, Now) >= ThrottledGiveUpMs) {
            TakeOut(Judge, jaTakenOut);
            return;
        }
        BackOff(J, RetryAfterMs, Now);
        J.ProbeDue = *J.Until;
        return;
    case poFailed:
        J.ThrottledSince.reset();
        // Before the run one question decides.
        if (J.State == jsStarting || ++J.Failures >= FailuresToTakeOut) {
            TakeOut(Judge, jaTakenOut);
            return;
        }
        J.ProbeDue = Later(J.ProbeStarted, MinProbeGapMs);
        return;
    case poAnswered:
        break;
    }
    J.ThrottledSince.reset();
    J.Failures = 0;
    if (J.State == jsStarting) {
        J.State = jsWorking;
        FActions.push_back({jaReady, Judge});
    }
    if (J.Refusals >= RefusingCount && J.RefusingSince &&
        MsBetween(*J.RefusingSince, Now) >= RefusingAfterMs) {
        TakeOut(Judge, jaRefusing);
        return;
    }
    // Failures met before this question are the proxies' own.
    std::vector<THeld> Still;
    for (const THeld &H : J.Held) {
        if (H.At <= J.ProbeStarted)
            FActions.push_back({jaSettle, Judge, H.Ticket});
        else
            Still.push_back(H);
    }
    J.Held.swap(Still);
    if (!J.Held.empty() || J.Refusals > 0)
        AskSoon(Judge, Now);
}

void TJudgePool::Hold(int Judge, TTicket Ticket, TTime Now)
{
    TJudge &J = FJudges[size_t(Judge)];
    if (J.State == jsOut) {
        FActions.push_back({jaMove, Judge, Ticket});
        return;
    }
    J.Held.push_back({Ticket, Now});
    AskSoon(Judge, Now);
}

bool TJudgePool::Trusted(int Judge, TTime Now) const
{
    const TJudge &J = FJudges[size_t(Judge)];
    return J.LastAnswered && MsBetween(*J.LastAnswered, Now) <= RefusingAfterMs;
}

void TJudgePool::Answered(int Judge, TTime Now)
{
    TJudge &J = FJudges[size_t(Judge)];
    J.LastAnswered = Now;
    J.Refusals = 0;
    J.RefusingSince.reset();
    J.Backoff = 0;
}

void TJudgePool::Refused(int Judge, TTicket Ticket, bool IPv4Only, qint64 RetryAfterMs,
                         TTime Now)
{
    TJudge &J = FJudges[size_t(Judge)];
    FParked.push_back({Ticket, IPv4Only});
    if (J.State == jsOut)
        return;
    ++J.Refusals;
    if (!J.RefusingSince)
        J.RefusingSince = Now;
    if (RetryAfterMs >= 0)
        BackOff(J, RetryAfterMs, Now);
    // Whether it still answers direct questions tells a refusing judge from
    // a busy one.
    AskSoon(Judge, Now);
}

void TJudgePool::Park(TTicket Ticket, bool IPv4Only)
{
    FParked.push_back({Ticket, IPv4Only});
}

void TJudgePool::Forget(TTicket Ticket)
{
    for (TJudge &J : FJudges)
        std::erase_if(J.Held, [Ticket](const THeld &H) { return H.Ticket == Ticket; });
    std::erase_if(FParked, [Ticket](const TParked &P) { return P.Ticket == Ticket; });
}

void TJudgePool::Advance(TTime Now)
{
    for (int I = 0; I < int(FJudges.size()); ++I) {
        TJudge &J = FJudges[size_t(I)];
        if (J.State != jsOut && !J.Probing && J.ProbeDue && *J.ProbeDue <= Now)
            Probe(I, Now);
    }
    if (FParked.empty())
        return;
    // As many as the judges free now can take; the rest wait on.
    std::vector<TParked> Still;
    int FreeAny = 0;
    int FreeV4 = 0;
    for (const TJudge &J : FJudges)
        if (Free(J, Now)) {
            ++FreeAny;
            FreeV4 += J.IPv4 ? 1 : 0;
        }
    const bool Unlimited = FIntervalMs == 0;
    for (const TParked &P : FParked) {
        int &Slots = P.IPv4Only ? FreeV4 : FreeAny;
        if (!Any(P.IPv4Only)) {
            FActions.push_back({jaMove, -1, P.Ticket});
        } else if (Slots > 0) {
            FActions.push_back({jaRetry, -1, P.Ticket});
            if (!Unlimited) {
                --FreeAny;
                FreeV4 = std::min(FreeV4, FreeAny);
            }
        } else {
            Still.push_back(P);
        }
    }
    FParked.swap(Still);
}

std::optional<TTime> TJudgePool::NextDue() const
{
    std::optional<TTime> Due;
    const auto Take = [&Due](TTime T) {
        if (!Due || T < *Due)
            Due = T;
    };
    for (const TJudge &J : FJudges) {
        if (J.State == jsOut)
            continue;
        if (J.ProbeDue && !J.Probing)
            Take(*J.ProbeDue);
        if (!FParked.empty() && J.State == jsWorking) {
            TTime Free = J.NextFree;
            if (J.Until)
                Free = std::max(Free, *J.Until);
            Take(Free);
        }
    }
    return Due;
}
