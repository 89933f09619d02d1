#pragma once

#include <QByteArray>
#include <QString>

// What a judge's echo of one request shows. A judge answers with the request
// it received, one item a line, either "NAME = value" with the server's
// variable names (REMOTE_ADDR, HTTP_VIA, ...) or "Name: value" header lines,
// also inside JSON ("origin": "1.2.3.4"). The address the judge saw is the
// REMOTE_ADDR (or origin) item.
struct TJudgeEcho
{
    bool HasToken = false;     // the request's token came back: this is the judge's answer
    bool HasAddress = false;   // an address field (REMOTE_ADDR, origin) is present
    quint32 Exit = 0;          // the address the judge saw; 0 when the echo shows none
    bool ShowsHeaders = true;  // the answer echoes request headers at all
    bool ProxyHeaders = false; // Via, X-Forwarded-For, Forwarded and the like reached the judge
    bool ShowsOwn = false;     // the user's own address reached the judge
    QByteArray Shape;
};

bool EchoTampered(const TJudgeEcho &Direct, const TJudgeEcho &Proxied);
QString JudgeAnswerProblem(const TJudgeEcho &Direct);

// Own: the user's address (0: not known yet, ShowsOwn stays false).
TJudgeEcho ReadJudgeEcho(const QByteArray &Body, const QByteArray &Token, quint32 Own);

// The first dotted IPv4 address in Text that stands alone (not part of a
// longer number), first part highest, passing over 0.0.0.0; 0 when there is
// none.
quint32 FirstIPv4(QByteArrayView Text, qsizetype *End = nullptr);
