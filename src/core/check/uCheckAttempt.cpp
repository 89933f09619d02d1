#include "core/check/uCheckAttempt.h"

#include <QDateTime>

#include <algorithm>

namespace {

bool StartsWithNoCase(QByteArrayView Text, QByteArrayView Prefix)
{
    return Text.size() >= Prefix.size() &&
           Text.first(Prefix.size()).compare(Prefix, Qt::CaseInsensitive) == 0;
}

} // namespace

qint64 RetryAfterMs(QByteArrayView Value, qint64 NowMsSinceEpoch)
{
    const QByteArray Text = Value.trimmed().toByteArray();
    if (Text.isEmpty())
        return 0;
    bool Number = false;
    const qint64 Seconds = Text.toLongLong(&Number);
    if (Number)
        return Seconds > 0 ? std::min<qint64>(Seconds, 24 * 3600) * 1000 : 0;
    const QDateTime At = QDateTime::fromString(QString::fromLatin1(Text), Qt::RFC2822Date);
    if (!At.isValid())
        return 0;
    return std::clamp<qint64>(At.toMSecsSinceEpoch() - NowMsSinceEpoch, 0, 24 * 3600 * 1000);
}

void TCheckAttempt::Reset()
{
    Body.clear();
    FTail.clear();
    FRead = 0;
    TooLarge = false;
    Found = false;
    AuthAsked = false;
    RetryAfterMs = 0;
    Tunneled = false;
    OwnTunnel = false;
    TcpUs = 0;
    TunnelUs = 0;
}

bool TCheckAttempt::Whole(const TTransferEnd &End) const
{
    return (End.Error == teNone && !TooLarge) ||
           (ForTarget && Found && End.Error == teAborted);
}

TTransferFacts TCheckAttempt::Facts(const TTransferEnd &End) const
{
    TTransferFacts F;
    F.Error = End.Error;
    F.Refusal = End.Refusal;
    F.OsError = End.OsError;
    F.ConnectCode = End.ConnectCode;
    F.AuthAsked = AuthAsked;
    F.Ready = End.ReadyUs > 0 || Tunneled;
    F.TooLarge = TooLarge;
    F.Credentials = Credentials;
    return F;
}

quint32 TCheckAttempt::LatencyMs(const TTransferEnd &End) const
{
    if (End.FirstByteUs <= 0)
        return 0;
    // A tunnel of our own stood before the transfer began; the CONNECT's
    // answer is part of the way to the judge.
    const qint64 Us = Tunneled ? End.FirstByteUs + std::max<qint64>(0, TunnelUs - TcpUs)
                               : End.FirstByteUs - std::min(End.ConnectUs, End.FirstByteUs);
    return quint32(std::max<qint64>(Us, 0) / 1000);
}

void TCheckAttempt::TransferHeader(QByteArrayView Line)
{
    if (StartsWithNoCase(Line, "Proxy-Authenticate:"))
        AuthAsked = true;
    else if (StartsWithNoCase(Line, "Retry-After:"))
        RetryAfterMs = ::RetryAfterMs(Line.sliced(12), QDateTime::currentMSecsSinceEpoch());
}

bool TCheckAttempt::TransferBody(QByteArrayView Data)
{
    if (ForTarget) {
        // Searched as it comes: once the text shows, the rest is not needed.
        FRead += Data.size();
        FTail.append(Data);
        if (!Expect->isEmpty() && FTail.contains(*Expect)) {
            Found = true;
            return false;
        }
        if (Expect->size() > 1)
            FTail = FTail.right(Expect->size() - 1);
        else
            FTail.clear();
        if (FRead > MaxTargetPage) {
            TooLarge = true;
            return false;
        }
        return true;
    }
    if (Body.size() + Data.size() > MaxAnswer) {
        TooLarge = true;
        return false;
    }
    Body.append(Data);
    return true;
}

void TCheckAttempt::TransferDone(const TTransferEnd &End)
{
    Transfer = nullptr;
    FOwner.AttemptTransferDone(this, End);
}
