// libFuzzer target for the reader of a judge's echo: the first four bytes
// are the user's own address, the rest the page. The reader must stay inside
// the page, and what it finds must be in it. Build and run with fuzz/run.sh.

#include "core/check/uJudge.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size < 4)
        return 0;
    const quint32 Own =
        quint32(Data[0]) << 24 | quint32(Data[1]) << 16 | quint32(Data[2]) << 8 | Data[3];
    const QByteArray Body(reinterpret_cast<const char *>(Data + 4), qsizetype(Size - 4));
    const QByteArray Token = "tok123";
    const TJudgeEcho Echo = ReadJudgeEcho(Body, Token, Own);
    // A JSON answer may spell the token with escapes ("tok1\u00323").
    if ((Echo.HasToken && !Body.contains(Token) && !Body.contains('\\')) ||
        (Echo.ShowsOwn && Own == 0))
        std::abort();
    if (Echo.Exit != 0 && !Echo.HasAddress)
        std::abort();
    // The shape holds the page's form, never the request's token.
    if (Echo.Shape.contains(Token))
        std::abort();
    // Without the user's address known, nothing can show it; the rest reads the same.
    const TJudgeEcho Unknown = ReadJudgeEcho(Body, Token, 0);
    if (Unknown.ShowsOwn || Unknown.Exit != Echo.Exit || Unknown.HasToken != Echo.HasToken ||
        Unknown.ProxyHeaders != Echo.ProxyHeaders || Unknown.ShowsHeaders != Echo.ShowsHeaders ||
        EchoTampered(Unknown, Echo))
        std::abort();
    if (JudgeAnswerProblem(Echo).isEmpty() != (Echo.HasToken && Echo.Exit != 0))
        std::abort();
    // An address found stands in the page, and its end lies inside it; but a
    // JSON answer may spell it with escapes ("10.0.0\u002e1") that the bytes
    // of the page do not show.
    qsizetype End = -1;
    const quint32 First = FirstIPv4(Body, &End);
    if (First != 0 && (End <= 0 || End > Body.size()))
        std::abort();
    if (Echo.Exit != 0 && First == 0 && !Body.contains('\\'))
        std::abort();
    return 0;
}
