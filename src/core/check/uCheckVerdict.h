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

// Why a check failed: each protocol tried ended like this.
enum TCheckFailure : quint8 {
    cfNone = 0,
    cfRefused,     // no connection: refused or unreachable
    cfTimedOut,    // no whole answer within the time-outs (silent, slow or trickling)
    cfReset,       // the connection was closed or reset before an answer
    cfWrongAnswer, // an answer, but not the judge's echo of this request
    cfBadReply     // an answer in no protocol the check speaks
};

// How much of the user reaches the judge through the proxy.
enum TAnonymity : quint8 {
    anUnknown = 0,
    anTransparent, // the user's own address
    anAnonymous,   // proxy headers without the user's address
    anElite        // nothing that tells of a proxy
};

// The outcome of checking one proxy. Small, as a store keeps one per checked
// proxy beside a million unchecked ones.
struct TCheckVerdict
{
    quint32 Exit = 0;      // the IPv4 address the judge saw, first part highest; 0: none
    quint32 LatencyMs = 0; // time to the first byte of the fastest working protocol
    TCheckTypes Types = 0; // the protocols that worked; none means Failure says why
    TAnonymity Anonymity = anUnknown;
    TCheckFailure Failure = cfNone;

    bool Works() const { return Types != 0; }
};

// "http,https,socks4,socks5" and back; names in the order of the bits.
QString CheckTypesText(TCheckTypes Types);
// False for an unknown or empty name list.
bool ParseCheckTypes(const QString &Text, TCheckTypes &Types);
QString CheckFailureText(TCheckFailure Failure);
QString AnonymityText(TAnonymity Anonymity);
QString ExitAddressText(quint32 Exit);
