#include "platform/ContentDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

namespace {

// Each stage hands on its output in pieces of this size, so a bomb never
// needs more memory than this per stage before the size limit stops it.
constexpr qsizetype OutputPiece = 64 * 1024;
// Nobody compresses a body more than twice; more is a trick to cost memory.
constexpr qsizetype MaxCodings = 4;

using TNext = std::function<TContentDecoder::TResult(const char *Data, qsizetype Size)>;

} // namespace

struct TContentDecoder::TStage
{
    virtual ~TStage() = default;
    virtual TResult Decode(const char *Data, qsizetype Size, const TNext &Next) = 0;
    virtual bool Ended() const = 0;
    QString Error;
};

namespace {

// gzip, and deflate in either of its forms: the zlib framing the standard
// asks for, or the raw stream some servers send under the same name.
class TZlibStage : public TContentDecoder::TStage
{
public:
    explicit TZlibStage(bool Gzip) : FGzip(Gzip), FOut(OutputPiece, Qt::Uninitialized) {}
    ~TZlibStage() override
    {
        if (FInit)
            inflateEnd(&FZ);
    }

    TContentDecoder::TResult Decode(const char *Data, qsizetype Size, const TNext &Next) override
    {
        if (FInit)
            return Run(Data, Size, Next);
        if (FGzip) {
            // 15 + 32: a gzip or a zlib header, told by the data.
            Start(15 + 32);
            return Run(Data, Size, Next);
        }
        FPending.append(Data, Size);
        if (FPending.size() < 2)
            return TContentDecoder::drOk;
        const auto B0 = uchar(FPending[0]);
        const auto B1 = uchar(FPending[1]);
        const bool ZlibHeader =
            (B0 & 0x0F) == Z_DEFLATED && (B0 >> 4) <= 7 && ((B0 << 8) | B1) % 31 == 0;
        Start(ZlibHeader ? 15 : -15);
        const QByteArray Pending = std::exchange(FPending, QByteArray());
        return Run(Pending.constData(), Pending.size(), Next);
    }

    bool Ended() const override { return FEnded; }

private:
    void Start(int WindowBits)
    {
        if (inflateInit2(&FZ, WindowBits) != Z_OK)
            throw std::bad_alloc();
        FInit = true;
    }

    TContentDecoder::TResult Run(const char *Data, qsizetype Size, const TNext &Next)
    {
        while (Size > 0) {
            const qsizetype Part = qMin<qsizetype>(Size, INT_MAX);
            const TContentDecoder::TResult R = RunPart(Data, Part, Next);
            if (R != TContentDecoder::drOk)
                return R;
            Data += Part;
            Size -= Part;
        }
        return TContentDecoder::drOk;
    }

    TContentDecoder::TResult RunPart(const char *Data, qsizetype Size, const TNext &Next)
    {
        if (FTrailing)
            return TContentDecoder::drOk;
        FZ.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data));
        FZ.avail_in = uInt(Size);
        for (;;) {
            if (FEnded) {
                if (FZ.avail_in == 0)
                    return TContentDecoder::drOk;
                // A gzip body may hold several members one after the other;
                // anything else after the end of the stream is ignored, to
                // the end of the body.
                if (!FGzip || *FZ.next_in != 0x1F) {
                    FTrailing = true;
                    FZ.avail_in = 0;
                    return TContentDecoder::drOk;
                }
                inflateReset(&FZ);
                FEnded = false;
            }
            FZ.next_out = reinterpret_cast<Bytef *>(FOut.data());
            FZ.avail_out = uInt(FOut.size());
            const int R = inflate(&FZ, Z_NO_FLUSH);
            if (R == Z_MEM_ERROR)
                throw std::bad_alloc();
            // What came before a fault goes on first, however the body was cut
            // into pieces.
            const qsizetype Made = FOut.size() - qsizetype(FZ.avail_out);
            if (Made > 0) {
                const TContentDecoder::TResult Passed = Next(FOut.constData(), Made);
                if (Passed != TContentDecoder::drOk)
                    return Passed;
            }
            if (R == Z_DATA_ERROR || R == Z_NEED_DICT || R == Z_STREAM_ERROR) {
                Error = FZ.msg ? QString::fromLatin1(FZ.msg) : QStringLiteral("invalid data");
                return TContentDecoder::drCorrupt;
            }
            if (R == Z_STREAM_END) {
                FEnded = true;
                continue;
            }
            // Z_BUF_ERROR: no progress without more input.
            if (R == Z_BUF_ERROR || (FZ.avail_in == 0 && FZ.avail_out != 0))
                return TContentDecoder::drOk;
        }
    }

    const bool FGzip;
    z_stream FZ{};
    bool FInit = false;
    bool FEnded = false;
    bool FTrailing = false;
    QByteArray FPending;
    QByteArray FOut;
};

class TBrotliStage : public TContentDecoder::TStage
{
public:
    TBrotliStage()
        : FState(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)),
          FOut(OutputPiece, Qt::Uninitialized)
    {
        if (!FState)
            throw std::bad_alloc();
    }
    ~TBrotliStage() override { BrotliDecoderDestroyInstance(FState); }

    TContentDecoder::TResult Decode(const char *Data, qsizetype Size, const TNext &Next) override
    {
        auto *In = reinterpret_cast<const uint8_t *>(Data);
        size_t AvailIn = size_t(Size);
        // Anything after the end of the stream is ignored.
        while (!FEnded) {
            auto *Out = reinterpret_cast<uint8_t *>(FOut.data());
            size_t AvailOut = size_t(FOut.size());
            const BrotliDecoderResult R =
                BrotliDecoderDecompressStream(FState, &AvailIn, &In, &AvailOut, &Out, nullptr);
            const qsizetype Made = FOut.size() - qsizetype(AvailOut);
            if (Made > 0) {
                const TContentDecoder::TResult Passed = Next(FOut.constData(), Made);
                if (Passed != TContentDecoder::drOk)
                    return Passed;
            }
            if (R == BROTLI_DECODER_RESULT_ERROR) {
                const BrotliDecoderErrorCode Code = BrotliDecoderGetErrorCode(FState);
                if (Code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES &&
                    Code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES)
                    throw std::bad_alloc();
                Error = QStringLiteral("invalid data (%1)")
                            .arg(QString::fromLatin1(BrotliDecoderErrorString(Code)));
                return TContentDecoder::drCorrupt;
            }
            if (R == BROTLI_DECODER_RESULT_SUCCESS)
                FEnded = true;
            else if (R == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
                break;
        }
        return TContentDecoder::drOk;
    }

    bool Ended() const override { return FEnded; }

private:
    BrotliDecoderState *FState;
    bool FEnded = false;
    QByteArray FOut;
};

} // namespace

const char *TContentDecoder::AcceptEncoding()
{
    return "gzip, deflate, br";
}

TContentDecoder::TContentDecoder() = default;
TContentDecoder::~TContentDecoder() = default;

QList<QByteArray> TContentDecoder::ParseCodings(QByteArrayView HeaderValue)
{
    QList<QByteArray> Codings;
    for (const QByteArray &Part : HeaderValue.toByteArray().split(',')) {
        const QByteArray Coding = Part.trimmed().toLower();
        if (!Coding.isEmpty() && Coding != "identity")
            Codings.append(Coding);
    }
    return Codings;
}

bool TContentDecoder::Setup(const QList<QByteArray> &Codings)
{
    FStages.clear();
    FError.clear();
    if (Codings.size() > MaxCodings) {
        FError = QStringLiteral("The response is encoded more than %1 times").arg(MaxCodings);
        return false;
    }
    // The last coding applied is the first to undo.
    for (auto It = Codings.crbegin(); It != Codings.crend(); ++It) {
        const QByteArray &Coding = *It;
        if (Coding == "gzip" || Coding == "x-gzip") {
            FStages.push_back(std::make_unique<TZlibStage>(true));
        } else if (Coding == "deflate") {
            FStages.push_back(std::make_unique<TZlibStage>(false));
        } else if (Coding == "br") {
            FStages.push_back(std::make_unique<TBrotliStage>());
        } else if (Coding != "identity" && !Coding.isEmpty()) {
            FStages.clear();
            FError = QStringLiteral("The response is in an unsupported content encoding: %1")
                         .arg(QString::fromLatin1(Coding.left(64)));
            return false;
        }
    }
    return true;
}

TContentDecoder::TResult TContentDecoder::FeedStage(size_t Index, const char *Data, qsizetype Size,
                                                    const TOutput &Output)
{
    if (Index == FStages.size())
        return Output(Data, Size) ? drOk : drStopped;
    TStage &Stage = *FStages[Index];
    const TResult R = Stage.Decode(Data, Size, [this, Index, &Output](const char *D, qsizetype S) {
        return FeedStage(Index + 1, D, S, Output);
    });
    if (R == drCorrupt && FError.isEmpty())
        FError = QStringLiteral("The compressed response is corrupt: %1").arg(Stage.Error);
    return R;
}

TContentDecoder::TResult TContentDecoder::Feed(QByteArrayView Data, const TOutput &Output)
{
    if (Data.isEmpty())
        return drOk;
    return FeedStage(0, Data.data(), Data.size(), Output);
}

bool TContentDecoder::Complete() const
{
    return std::all_of(FStages.begin(), FStages.end(),
                       [](const std::unique_ptr<TStage> &S) { return S->Ended(); });
}
