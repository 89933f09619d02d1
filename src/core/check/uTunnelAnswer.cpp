#include "core/check/uTunnelAnswer.h"

#include "core/check/uVerdictBuilder.h"

#include <algorithm>

namespace {

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// "HTTP/1.1 200 Connection established": the code, 0 when the line has none.
int StatusOf(QByteArrayView Line)
{
    const qsizetype Space = Line.indexOf(' ');
    if (Space < 0 || Space + 4 > Line.size())
        return 0;
    const QByteArrayView Code = Line.sliced(Space + 1, 3);
    if (!std::all_of(Code.begin(), Code.end(), IsDigit))
        return 0;
    if (Space + 4 < Line.size() && Line[Space + 4] != ' ' && Line[Space + 4] != '\r')
        return 0;
    return (Code[0] - '0') * 100 + (Code[1] - '0') * 10 + (Code[2] - '0');
}

// A "Proxy-Authenticate:" line in the head, the first line aside.
bool AsksForCredentials(QByteArrayView Head)
{
    static constexpr QByteArrayView Name("proxy-authenticate:");
    for (qsizetype I = Head.indexOf('\n'); I >= 0; I = Head.indexOf('\n', I + 1)) {
        const QByteArrayView Line = Head.sliced(I + 1);
        if (Line.size() >= Name.size() &&
            Line.first(Name.size()).compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

TTunnelAnswer ReadTunnelAnswer(QByteArrayView Bytes, bool Closed)
{
    // Hung up without a word.
    if (Bytes.isEmpty() && Closed)
        return {true, cfClosed, false};
    bool Interim = false;
    for (qsizetype Start = 0;;) {
        const QByteArrayView Head = Bytes.sliced(Start);
        const qsizetype Prefix = std::min<qsizetype>(Head.size(), 5);
        if (Head.first(Prefix) != QByteArrayView("HTTP/").first(Prefix))
            return {true, cfBadReply, Interim};
        qsizetype End = -1; // just past the empty line
        for (qsizetype I = Head.indexOf('\n'); I >= 0 && End < 0; I = Head.indexOf('\n', I + 1)) {
            if (I + 1 < Head.size() && Head[I + 1] == '\n')
                End = I + 2;
            else if (I + 2 < Head.size() && Head[I + 1] == '\r' && Head[I + 2] == '\n')
                End = I + 3;
        }
        if (End < 0) {
            // Closed before a whole answer: no protocol the check speaks.
            if (Closed)
                return {true, cfBadReply, Interim || Prefix == 5};
            if (Bytes.size() > MaxTunnelHead)
                return {true, cfBadReply, true};
            return {};
        }
        const int Status = StatusOf(Head.first(Head.indexOf('\n')));
        if (Status < 100)
            return {true, cfBadReply, Interim};
        if (Status < 200) {
            // An interim answer; the real one follows.
            Interim = true;
            Start += End;
            continue;
        }
        // Refused in words (405, 403, 407...).
        if (Status >= 300) {
            const bool AuthAsked = AsksForCredentials(Head.first(End));
            return {true, StatusFailure(Status, AuthAsked).Failure, true, Status, AuthAsked};
        }
        // Bytes after the head are a page of the proxy's own.
        return {true,
                End < Head.size() ? cfWrongAnswer
                : Closed          ? cfBadReply
                                  : cfNone,
                true, Status};
    }
}
