// libFuzzer target for the decoder of compressed downloads: the first byte
// picks the codings and the size of the pieces, the rest is the body as it
// came. Decoding must stay bounded, and the pieces the body arrives in must
// change neither what comes out nor whether the stream is complete. Build and
// run with fuzz/run.sh.

#include "platform/ContentDecoder.h"

#include <cstdint>
#include <cstdlib>

namespace {

// More than a page may be: the limit stops a bomb here as in a download.
constexpr qsizetype Limit = 1 << 20;

struct TOutcome
{
    TContentDecoder::TResult Result = TContentDecoder::drOk;
    QByteArray Out;
    bool Complete = false;
};

TOutcome Decode(const QList<QByteArray> &Codings, QByteArrayView Body, qsizetype Piece)
{
    TOutcome O;
    TContentDecoder Decoder;
    if (!Decoder.Setup(Codings))
        std::abort();
    const TContentDecoder::TOutput Take = [&O](const char *Data, qsizetype Size) {
        if (Size <= 0 || O.Out.size() + Size > Limit)
            return false;
        O.Out.append(Data, Size);
        return true;
    };
    for (qsizetype At = 0; At < Body.size() && O.Result == TContentDecoder::drOk; At += Piece)
        O.Result = Decoder.Feed(Body.sliced(At, qMin(Piece, Body.size() - At)), Take);
    O.Complete = O.Result == TContentDecoder::drOk && Decoder.Complete();
    if (O.Result == TContentDecoder::drCorrupt && Decoder.ErrorString().isEmpty())
        std::abort();
    return O;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size < 1)
        return 0;
    static const QList<QList<QByteArray>> Choices{
        {"gzip"}, {"deflate"}, {"br"}, {"gzip", "br"}, {"deflate", "gzip"}, {"br", "deflate"}};
    const QList<QByteArray> &Codings = Choices[Data[0] % Choices.size()];
    const qsizetype Piece = 1 + Data[0] / Choices.size();
    const QByteArrayView Body(reinterpret_cast<const char *>(Data + 1), qsizetype(Size - 1));
    const TOutcome Whole = Decode(Codings, Body, qMax<qsizetype>(Body.size(), 1));
    const TOutcome Pieces = Decode(Codings, Body, Piece);
    // Only a stop at the limit may come at another place. How much of a
    // corrupt stream comes out before its fault is found may differ (brotli
    // holds output back): the body fails either way.
    if (Whole.Result == TContentDecoder::drStopped || Pieces.Result == TContentDecoder::drStopped)
        return 0;
    if (Whole.Result != Pieces.Result)
        std::abort();
    if (Whole.Result == TContentDecoder::drOk &&
        (Whole.Out != Pieces.Out || Whole.Complete != Pieces.Complete))
        std::abort();
    return 0;
}
