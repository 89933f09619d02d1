#pragma once

#include <QString>
#include <QtGlobal>

// The protocols a check tries; a set, one bit each.
enum TCheckType : quint8 {
    ctHttp = 1,  // plain forwarding: GET with the full address
    ctHttps = 2, // a tunnel through CONNECT
    ctSocks4 = 4,
    ctSocks5 = 8
};
using TCheckTypes = quint8;
constexpr TCheckTypes AllCheckTypes = ctHttp | ctHttps | ctSocks4 | ctSocks5;
constexpr int CheckTypeCount = 4;
constexpr TCheckType CheckTypeOrder[CheckTypeCount] = {ctHttp, ctHttps, ctSocks4, ctSocks5};

// 0 to 3 in the order above.
constexpr int CheckTypeIndex(TCheckType Type)
{
    return Type == ctHttp ? 0 : Type == ctHttps ? 1 : Type == ctSocks4 ? 2 : 3;
}

// Why a check failed: each protocol tried ended like this.
enum TCheckFailure : quint8 {
    cfNone = 0,
    cfRefused,     // no connection: refused or unreachable
    cfTimedOut,    // no whole answer within the time-outs (silent, slow or trickling)
    cfReset,       // the connection was reset (RST) before an answer
    cfWrongAnswer, // an answer, but not the judge's echo of this request
    cfBadReply,    // an answer in no protocol the check speaks
    cfAuthNeeded,  // the proxy asks for credentials, and none were given
    cfDenied,      // the proxy (or the server behind the port) refuses to serve the request
    cfTampered,    // the judge's answer came back changed
    cfHostNotFound, // the proxy's host name cannot be resolved
    cfAuthFailed,   // the proxy refused the credentials given
    cfNotAProxy,    // a web server's own answer (a 404 page, a 501 to CONNECT)
    cfJudgeRefused, // the judge refused what came through the proxy (429, 503)
    cfClosed        // the connection was closed cleanly (FIN) before an answer
};
constexpr TCheckFailure LastCheckFailure = cfClosed;

// How much of the user reaches the judge through the proxy.
enum TAnonymity : quint8 {
    anUnknown = 0, // no judge was asked, or its answer shows no request headers
    anTransparent, // the user's own address
    anAnonymous,   // proxy headers without the user's address
    anElite        // nothing that tells of a proxy
};

// Why an answer counts as changed on the way.
enum TTamper : quint8 {
    tmNone = 0,
    tmReshaped,   // the echo is not shaped as the judge's own (a page of the proxy's, lines put in)
    tmNoToken,    // the echo is the judge's, but not of this request (a stored or forged one)
    tmCertificate, // the site's certificate through the proxy is not the one it shows directly
    tmExitDiffers  // two judges saw the same protocol exit from different addresses
};

// What one protocol gave.
struct TProtocolVerdict
{
    quint32 Exit = 0;      // the IPv4 address the judge saw; 0: none
    quint32 LatencyMs = 0; // time to the first byte of the answer
    TAnonymity Anonymity = anUnknown;
    TCheckFailure Failure = cfNone;
    bool Tried = false;
    TTamper Tamper = tmNone; // with cfTampered: why

    bool Works() const { return Tried && Failure == cfNone; }
};

// The outcome of checking one proxy. Small, as a store keeps one per checked
// proxy beside a million unchecked ones.
struct TCheckVerdict
{
    // The summary of the protocols below.
    quint32 Exit = 0;      // the exit of the first working protocol, first part highest; 0: none
    quint32 LatencyMs = 0; // the lowest latency of the working protocols
    TCheckTypes Types = 0; // the protocols that worked; none means Failure says why
    TAnonymity Anonymity = anUnknown; // the weakest of the working protocols
    TCheckFailure Failure = cfNone;   // the most telling reason when none worked

    TProtocolVerdict Protocols[CheckTypeCount];

    bool Works() const { return Types != 0; }
    const TProtocolVerdict &Of(TCheckType Type) const { return Protocols[CheckTypeIndex(Type)]; }
    TProtocolVerdict &Of(TCheckType Type) { return Protocols[CheckTypeIndex(Type)]; }
};

// "http,https,socks4,socks5" and back; names in the order of the bits.
QString CheckTypesText(TCheckTypes Types);
QString CheckTypeName(TCheckType Type);
// False for an unknown name (given in *Bad) or an empty list.
bool ParseCheckTypes(const QString &Text, TCheckTypes &Types, QString *Bad = nullptr);
QString CheckFailureText(TCheckFailure Failure);
// Why a protocol was found tampered with; empty for tmNone.
QString TamperText(TTamper Tamper);
// The failure, with the reason when it was tampered with: "tampered (...)".
QString FailureWithReason(const TProtocolVerdict &Verdict);
// "working", the failure, or "-" when the protocol was not tried.
QString ProtocolStatusText(const TProtocolVerdict &Verdict);
QString AnonymityText(TAnonymity Anonymity);
QString ExitAddressText(quint32 Exit);

// Whether the working protocols disagree on the anonymity, or on the exit.
bool AnonymityDiffers(const TCheckVerdict &Verdict);
bool ExitDiffers(const TCheckVerdict &Verdict);
// The summary's anonymity and exit, "(varies)" added when the working
// protocols disagree: the summary shows the least anonymous of them.
QString SummaryAnonymityText(const TCheckVerdict &Verdict);
QString SummaryExitText(const TCheckVerdict &Verdict);
// One line per protocol tried: "https: 85 ms, elite, exit 1.2.3.4" or
// "socks4: timed out".
QString ProtocolsText(const TCheckVerdict &Verdict);

// The same words as the window shows them, in the user's language; the texts
// above stay English for exports and the command line.
QString CheckFailureDisplayText(TCheckFailure Failure);
QString AnonymityDisplayText(TAnonymity Anonymity);
QString WorkingDisplayText();
QString FailureWithReasonDisplayText(const TProtocolVerdict &Verdict);
QString SummaryAnonymityDisplayText(const TCheckVerdict &Verdict);
QString SummaryExitDisplayText(const TCheckVerdict &Verdict);
QString ProtocolsDisplayText(const TCheckVerdict &Verdict);
