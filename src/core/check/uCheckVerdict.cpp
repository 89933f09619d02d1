#include "core/check/uCheckVerdict.h"

#include <QCoreApplication>
#include <QStringList>

#include <iterator>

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

// The verdict's words in English, for exports and the command line, and as the
// keys of their translations for the window (the *DisplayText functions).
constexpr const char *TrContext = "TCheckVerdict";

constexpr const char *FailureTexts[] = {
    "",
    QT_TRANSLATE_NOOP("TCheckVerdict", "refused"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "timed out"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "reset"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "wrong answer"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "bad protocol reply"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "needs authentication"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "denied"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "tampered"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "host not found"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "authentication failed"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "not a proxy"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "judge refused"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "closed")};
static_assert(std::size(FailureTexts) == size_t(LastCheckFailure) + 1);

constexpr const char *TamperTexts[] = {
    "",
    QT_TRANSLATE_NOOP("TCheckVerdict", "the echo is not the judge's own"),
    QT_TRANSLATE_NOOP("TCheckVerdict",
                      "the echo lacks this check's token: it is not of this request"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "the site's certificate through it is not the site's own"),
    QT_TRANSLATE_NOOP("TCheckVerdict", "two judges saw it exit from different addresses")};
static_assert(std::size(TamperTexts) == size_t(tmExitDiffers) + 1);

constexpr const char *AnonymityTexts[] = {QT_TRANSLATE_NOOP("TCheckVerdict", "unknown"),
                                          QT_TRANSLATE_NOOP("TCheckVerdict", "transparent"),
                                          QT_TRANSLATE_NOOP("TCheckVerdict", "anonymous"),
                                          QT_TRANSLATE_NOOP("TCheckVerdict", "elite")};
static_assert(std::size(AnonymityTexts) == size_t(anElite) + 1);

constexpr const char *WorkingText = QT_TRANSLATE_NOOP("TCheckVerdict", "working");

QString Translated(const char *Text)
{
    return *Text ? QCoreApplication::translate(TrContext, Text) : QString();
}

QString WithReason(const TProtocolVerdict &Verdict, const QString &Failure, const QString &Reason)
{
    if (Verdict.Failure != cfTampered || Verdict.Tamper == tmNone)
        return Failure;
    return Failure + QStringLiteral(" (") + Reason + u')';
}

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
    return Failure <= LastCheckFailure ? QString::fromLatin1(FailureTexts[Failure]) : QString();
}

QString TamperText(TTamper Tamper)
{
    return Tamper <= tmExitDiffers ? QString::fromLatin1(TamperTexts[Tamper]) : QString();
}

QString FailureWithReason(const TProtocolVerdict &Verdict)
{
    return WithReason(Verdict, CheckFailureText(Verdict.Failure), TamperText(Verdict.Tamper));
}

QString ProtocolStatusText(const TProtocolVerdict &Verdict)
{
    if (!Verdict.Tried)
        return QStringLiteral("-");
    return Verdict.Works() ? QString::fromLatin1(WorkingText) : CheckFailureText(Verdict.Failure);
}

QString AnonymityText(TAnonymity Anonymity)
{
    return Anonymity <= anElite ? QString::fromLatin1(AnonymityTexts[Anonymity]) : QString();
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

namespace {

QString SummaryAnonymity(const TCheckVerdict &Verdict, const QString &Text, const QString &Varies)
{
    if (!Verdict.Works())
        return QString();
    return AnonymityDiffers(Verdict) ? Text + Varies : Text;
}

} // namespace

QString SummaryAnonymityText(const TCheckVerdict &Verdict)
{
    return SummaryAnonymity(Verdict, AnonymityText(Verdict.Anonymity),
                            QStringLiteral(" (varies)"));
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

// ---------------------------------------------------------------- the window's words

QString CheckFailureDisplayText(TCheckFailure Failure)
{
    return Failure <= LastCheckFailure ? Translated(FailureTexts[Failure]) : QString();
}

QString AnonymityDisplayText(TAnonymity Anonymity)
{
    return Anonymity <= anElite ? Translated(AnonymityTexts[Anonymity]) : QString();
}

QString WorkingDisplayText()
{
    return Translated(WorkingText);
}

QString FailureWithReasonDisplayText(const TProtocolVerdict &Verdict)
{
    const QString Reason =
        Verdict.Tamper <= tmExitDiffers ? Translated(TamperTexts[Verdict.Tamper]) : QString();
    return WithReason(Verdict, CheckFailureDisplayText(Verdict.Failure), Reason);
}

QString SummaryAnonymityDisplayText(const TCheckVerdict &Verdict)
{
    return SummaryAnonymity(Verdict, AnonymityDisplayText(Verdict.Anonymity),
                            QCoreApplication::translate("TCheckVerdict", " (varies)"));
}

QString SummaryExitDisplayText(const TCheckVerdict &Verdict)
{
    const QString Text = ExitAddressText(Verdict.Exit);
    return !Text.isEmpty() && ExitDiffers(Verdict)
               ? Text + QCoreApplication::translate("TCheckVerdict", " (varies)")
               : Text;
}

QString ProtocolsDisplayText(const TCheckVerdict &Verdict)
{
    QStringList Lines;
    for (const TCheckType Type : CheckTypeOrder) {
        const TProtocolVerdict &P = Verdict.Of(Type);
        if (!P.Tried)
            continue;
        QString Line = CheckTypeName(Type) + QStringLiteral(": ");
        if (!P.Works()) {
            Line += FailureWithReasonDisplayText(P);
        } else {
            Line += QCoreApplication::translate("TCheckVerdict", "%1 ms, %2")
                        .arg(P.LatencyMs)
                        .arg(AnonymityDisplayText(P.Anonymity));
            if (P.Exit)
                Line += QCoreApplication::translate("TCheckVerdict", ", exit %1")
                            .arg(ExitAddressText(P.Exit));
        }
        Lines.append(Line);
    }
    return Lines.join(u'\n');
}
