#pragma once

#include "core/check/uCheckVerdict.h"

#include <QByteArrayView>

// A CONNECT answer's head is a few lines; anything longer is not one.
constexpr qsizetype MaxTunnelHead = 16 * 1024;

// What a proxy's answer to CONNECT tells so far.
struct TTunnelAnswer
{
    // False: the head is not whole yet and more may come.
    bool Done = false;
    // When done: cfNone when the tunnel stands, otherwise why it does not.
    TCheckFailure Failure = cfNone;
    // The proxy answered in HTTP, even where the tunnel failed.
    bool Spoke = false;
    // The final answer's status, and whether it asked for credentials.
    int Status = 0;
    bool AuthAsked = false;
};

// Bytes: all the proxy sent on the tunnel's connection so far; Closed: it
// sends no more (a clean close: a reset is the caller's to tell). Interim
// (1xx) answers are passed over. The head ends at an empty line, bare line
// feeds counting as line ends, and nothing may follow it before the request
// went through. A refusal's failure is the one its status tells.
TTunnelAnswer ReadTunnelAnswer(QByteArrayView Bytes, bool Closed);
