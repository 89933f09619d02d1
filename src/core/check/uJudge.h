#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a judge's echo of one request shows. Judges answer in one of these
// forms:
//   - "NAME = value" lines with the server's variable names (REMOTE_ADDR,
//     REQUEST_URI, HTTP_VIA, ...), plain or inside a page;
//   - the request itself: its request line, then "Name: value" header lines;
//   - JSON, pretty or on one line: the headers as an object or as a list of
//     pairs, the query as an object, the address as "origin" or REMOTE_ADDR
//     at the top or inside an object ("origin": "X-Forwarded-For, peer" is a
//     list whose last element is the peer).
struct TJudgeEcho
{
    bool HasToken = false; // the token came back inside an echoed query or header field (not merely
                           // in the body)
    bool HasAddress = false; // an address field (REMOTE_ADDR, origin) is present
    quint32 Exit = 0; // the address the judge saw (the last element when origin is a list); 0: none
    bool ShowsHeaders =
        false; // the answer echoes request headers at all (else anonymity is unknown)
    bool ProxyHeaders = false; // Via, X-Forwarded-For, Forwarded and the like reached the judge
    bool ShowsOwn = false;     // the user's own address reached the judge
    bool Json = false;         // the answer was read as JSON
    QByteArray Shape;          // the answer's form, for EchoTampered; opaque to callers
};

// Own: the user's address (0: not known yet, ShowsOwn stays false).
TJudgeEcho ReadJudgeEcho(const QByteArray &Body, const QByteArray &Token, quint32 Own);

// True when a proxied echo is not the judge's own answer shaped as the direct
// answer was (a second address field, injected lines, a rewritten page, a page
// that quotes the request). Request headers a proxy adds or drops are no
// change of shape.
bool EchoTampered(const TJudgeEcho &Direct, const TJudgeEcho &Proxied);

// What is wrong with the direct answer, to follow "The judge URL" in a
// message, naming both forms looked for (REMOTE_ADDR lines and JSON
// "origin"); empty when the answer is usable.
QString JudgeAnswerProblem(const TJudgeEcho &Direct);

// The first dotted IPv4 address in Text that stands alone (not part of a
// longer number), first part highest, passing over 0.0.0.0; 0 when there is
// none.
quint32 FirstIPv4(QByteArrayView Text, qsizetype *End = nullptr);

// A list of judges as the settings and the command line give it: split at
// blanks, and at commas that come before another address.
QStringList SplitJudges(const QString &Text);
