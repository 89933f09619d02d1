#include "core/check/uCheckVerdict.h"

#include <QStringList>

namespace {

struct TTypeName
{
    TCheckType Type;
    QLatin1StringView Name;
};

constexpr TTypeName TypeNames[] = {{ctHttp, QLatin1StringView("http")},
                                   {ctHttps, QLatin1StringView("https")},
                                   {ctSocks4, QLatin1StringView("socks4")},
                                   {ctSocks5, QLatin1StringView("socks5")}};

} // namespace

QString CheckTypesText(TCheckTypes Types)
{
    QString Text;
    for (const TTypeName &T : TypeNames)
        if (Types & T.Type) {
            if (!Text.isEmpty())
                Text += u',';
            Text += T.Name;
        }
    return Text;
}

QString CheckTypeName(TCheckType Type)
{
    for (const TTypeName &T : TypeNames)
        if (T.Type == Type)
            return T.Name;
    return QString();
}

bool ParseCheckTypes(const QString &Text, TCheckTypes &Types, QString *Bad)
{
    TCheckTypes Result = 0;
    for (const QString &Part : Text.split(u',', Qt::SkipEmptyParts)) {
        const QString Name = Part.trimmed().toLower();
        bool Known = false;
        for (const TTypeName &T : TypeNames)
            if (Name == T.Name) {
                Result |= T.Type;
                Known = true;
            }
        if (!Known) {
            if (Bad)
                *Bad = Part.trimmed();
            return false;
        }
    }
    if (Result == 0) {
        if (Bad)
            Bad->clear();
        return false;
    }
    Types = Result;
    return true;
}

QString CheckFailureText(TCheckFailure Failure)
{
    switch (Failure) {
    case cfNone:
        return QString();
    case cfRefused:
        return QStringLiteral("refused");
    case cfTimedOut:
        return QStringLiteral("timed out");
    case cfReset:
        return QStringLiteral("reset");
    case cfWrongAnswer:
        return QStringLiteral("wrong answer");
    case cfBadReply:
        return QStringLiteral("bad protocol reply");
    case cfAuthNeeded:
        return QStringLiteral("needs authentication");
    case cfDenied:
        return QStringLiteral("denied");
    case cfTampered:
        return QStringLiteral("tampered");
    case cfHostNotFound:
        return QStringLiteral("host not found");
    case cfAuthFailed:
        return QStringLiteral("authentication failed");
    case cfNotAProxy:
        return QStringLiteral("not a proxy");
    case cfJudgeRefused:
        return QStringLiteral("judge refused");
    case cfClosed:
        return QStringLiteral("closed");
    }
    return QString();
}

QString TamperText(TTamper Tamper)
{
    switch (Tamper) {
    case tmNone:
        return QString();
    case tmReshaped:
        return QStringLiteral("the echo is not the judge's own");
    case tmNoToken:
        return QStringLiteral("the echo lacks this check's token: it is not of this request");
    case tmCertificate:
        return QStringLiteral("the site's certificate through it is not the site's own");
    case tmExitDiffers:
        return QStringLiteral("two judges saw it exit from different addresses");
    }
    return QString();
}

QString FailureWithReason(const TProtocolVerdict &Verdict)
{
    const QString Text = CheckFailureText(Verdict.Failure);
    if (Verdict.Failure != cfTampered || Verdict.Tamper == tmNone)
        return Text;
    return Text + QStringLiteral(" (") + TamperText(Verdict.Tamper) + u')';
}

QString ProtocolStatusText(const TProtocolVerdict &Verdict)
{
    if (!Verdict.Tried)
        return QStringLiteral("-");
    return Verdict.Works() ? QStringLiteral("working") : CheckFailureText(Verdict.Failure);
}

QString AnonymityText(TAnonymity Anonymity)
{
    switch (Anonymity) {
    case anUnknown:
        return QStringLiteral("unknown");
    case anTransparent:
        return QStringLiteral("transparent");
    case anAnonymous:
        return QStringLiteral("anonymous");
    case anElite:
        return QStringLiteral("elite");
    }
    return QString();
}

QString ExitAddressText(quint32 Exit)
{
    if (Exit == 0)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Exit >> 24)
        .arg((Exit >> 16) & 0xFF)
        .arg((Exit >> 8) & 0xFF)
        .arg(Exit & 0xFF);
}

namespace {

template <typename TGet> bool WorkingDiffer(const TCheckVerdict &V, TGet Get)
{
    bool Any = false;
    decltype(Get(V.Protocols[0])) First{};
    for (const TProtocolVerdict &P : V.Protocols) {
        if (!P.Works())
            continue;
        if (!Any) {
            First = Get(P);
            Any = true;
        } else if (Get(P) != First) {
            return true;
        }
    }
    return false;
}

} // namespace

bool AnonymityDiffers(const TCheckVerdict &Verdict)
{
    return WorkingDiffer(Verdict, [](const TProtocolVerdict &P) { return P.Anonymity; });
}

bool ExitDiffers(const TCheckVerdict &Verdict)
{
    return WorkingDiffer(Verdict, [](const TProtocolVerdict &P) { return P.Exit; });
}

QString SummaryAnonymityText(const TCheckVerdict &Verdict)
{
    if (!Verdict.Works())
        return QString();
    const QString Text = AnonymityText(Verdict.Anonymity);
    return AnonymityDiffers(Verdict) ? Text + QStringLiteral(" (varies)") : Text;
}

QString SummaryExitText(const TCheckVerdict &Verdict)
{
    const QString Text = ExitAddressText(Verdict.Exit);
    return !Text.isEmpty() && ExitDiffers(Verdict) ? Text + QStringLiteral(" (varies)") : Text;
}

QString ProtocolsText(const TCheckVerdict &Verdict)
{
    QStringList Lines;
    for (const TCheckType Type : CheckTypeOrder) {
        const TProtocolVerdict &P = Verdict.Of(Type);
        if (!P.Tried)
            continue;
        QString Line = CheckTypeName(Type) + QStringLiteral(": ");
        if (!P.Works()) {
            Line += FailureWithReason(P);
        } else {
            Line += QStringLiteral("%1 ms, %2").arg(P.LatencyMs).arg(AnonymityText(P.Anonymity));
            if (P.Exit)
                Line += QStringLiteral(", exit ") + ExitAddressText(P.Exit);
        }
        Lines.append(Line);
    }
    return Lines.join(u'\n');
}
