#include "core/check/uJudge.h"

#include <QByteArrayList>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// Names as the judge's server variables spell them, without "HTTP_".
constexpr std::array<const char *, 16> ProxyHeaderNames = {"VIA",
                                                           "X_FORWARDED_FOR",
                                                           "FORWARDED",
                                                           "X_FORWARDED",
                                                           "FORWARDED_FOR",
                                                           "X_REAL_IP",
                                                           "CLIENT_IP",
                                                           "X_CLIENT_IP",
                                                           "X_PROXY_ID",
                                                           "FORWARDED_FOR_IP",
                                                           "X_ORIGINATING_IP",
                                                           "X_CLUSTER_CLIENT_IP",
                                                           "TRUE_CLIENT_IP",
                                                           "X_TINYPROXY",
                                                           "XROXY_CONNECTION",
                                                           "PROXY_CONNECTION"};

// Items that repeat what the check itself sent or name the judge: the user's
// address there says nothing about the proxy.
constexpr std::array<const char *, 10> RequestItems = {
    "HOST",         "SERVER_ADDR", "SERVER_NAME", "SERVER_PORT", "REQUEST_URI",
    "QUERY_STRING", "URL",         "SCRIPT_URI",  "PATH_INFO",   "ARGS"};

bool OneOf(const QByteArray &Name, const auto &Names)
{
    return std::any_of(std::begin(Names), std::end(Names),
                       [&](const char *N) { return Name == N; });
}

// "  \"X-Forwarded-For\"" gives X_FORWARDED_FOR; the server's prefix goes.
QByteArray NormalName(QByteArrayView Raw)
{
    QByteArray Name = Raw.trimmed().toByteArray();
    while (!Name.isEmpty() && (Name.front() == '"' || Name.front() == '\'' || Name.front() == '{'))
        Name.remove(0, 1);
    while (!Name.isEmpty() && (Name.back() == '"' || Name.back() == '\''))
        Name.chop(1);
    Name = Name.trimmed().toUpper();
    Name.replace('-', '_');
    if (Name.startsWith("HTTP_"))
        Name.remove(0, 5);
    return Name;
}

} // namespace

quint32 FirstIPv4(QByteArrayView Text, qsizetype *End)
{
    const qsizetype N = Text.size();
    for (qsizetype I = 0; I < N; ++I) {
        if (!IsDigit(Text[I]) || (I > 0 && (IsDigit(Text[I - 1]) || Text[I - 1] == '.')))
            continue;
        quint32 Value = 0;
        qsizetype J = I;
        int Part = 0;
        for (; Part < 4; ++Part) {
            if (Part > 0) {
                if (J >= N || Text[J] != '.')
                    break;
                ++J;
            }
            qsizetype Digits = 0;
            quint32 Octet = 0;
            while (J < N && IsDigit(Text[J]) && Digits < 4) {
                Octet = Octet * 10 + quint32(Text[J] - '0');
                ++J;
                ++Digits;
            }
            if (Digits == 0 || Digits > 3 || Octet > 255)
                break;
            Value = Value << 8 | Octet;
        }
        // 0.0.0.0 is no one's address, and 0 would read as none found.
        if (Part == 4 && Value != 0 && (J >= N || (!IsDigit(Text[J]) && Text[J] != '.'))) {
            if (End)
                *End = J;
            return Value;
        }
    }
    return 0;
}

TJudgeEcho ReadJudgeEcho(const QByteArray &Body, const QByteArray &Token, quint32 Own)
{
    TJudgeEcho Echo;
    Echo.HasToken = !Token.isEmpty() && Body.contains(Token);
    for (qsizetype Start = 0; Start < Body.size();) {
        qsizetype Stop = Body.indexOf('\n', Start);
        if (Stop < 0)
            Stop = Body.size();
        const QByteArrayView Line = QByteArrayView(Body).sliced(Start, Stop - Start);
        Start = Stop + 1;
        const qsizetype Equal = Line.indexOf('=');
        const qsizetype Colon = Line.indexOf(':');
        qsizetype Cut = Equal < 0 ? Colon : (Colon < 0 ? Equal : std::min(Equal, Colon));
        if (Cut <= 0)
            continue;
        const QByteArray Name = NormalName(Line.first(Cut));
        const QByteArrayView Value = Line.sliced(Cut + 1);
        if (Name == "REMOTE_ADDR" || Name == "ORIGIN") {
            Echo.HasAddress = true;
            if (Echo.Exit == 0)
                Echo.Exit = FirstIPv4(Value);
        } else if (OneOf(Name, ProxyHeaderNames)) {
            Echo.ProxyHeaders = true;
        }
        if (Own == 0 || Echo.ShowsOwn || OneOf(Name, RequestItems))
            continue;
        QByteArrayView Rest = Value;
        qsizetype End = 0;
        while (const quint32 Address = FirstIPv4(Rest, &End)) {
            if (Address == Own) {
                Echo.ShowsOwn = true;
                break;
            }
            Rest = Rest.sliced(End);
        }
    }
    return Echo;
}

bool EchoTampered(const TJudgeEcho &, const TJudgeEcho &)
{
    return false;
}

QString JudgeAnswerProblem(const TJudgeEcho &)
{
    return QStringLiteral("does not show the address it sees (no REMOTE_ADDR in its answer).");
}
