#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Undoes the content codings of one response body (gzip, deflate, br), piece
// by piece, and knows whether each compressed stream came to its end: a body
// cut short decodes to a plausible prefix, and only the missing end of the
// stream tells it apart from a whole one.
class TContentDecoder
{
public:
    // What the client offers in Accept-Encoding: the codings decoded here.
    static const char *AcceptEncoding();

    TContentDecoder();
    ~TContentDecoder();
    TContentDecoder(const TContentDecoder &) = delete;
    TContentDecoder &operator=(const TContentDecoder &) = delete;

    // The codings in the order the server applied them, as Content-Encoding
    // lists them ("identity" and empty entries are skipped). False, with
    // ErrorString(), for a coding not decoded here or too many of them.
    bool Setup(const QList<QByteArray> &Codings);
    // True when Setup found at least one coding to undo.
    bool Active() const { return !FStages.empty(); }

    // Receives each decoded piece; returning false stops decoding (drStopped).
    using TOutput = std::function<bool(const char *Data, qsizetype Size)>;
    enum TResult { drOk, drStopped, drCorrupt };
    // Decodes the next bytes of the body. drCorrupt leaves ErrorString().
    // Throws std::bad_alloc when a decoder runs out of memory.
    TResult Feed(QByteArrayView Data, const TOutput &Output);
    // True when every stream has come to its end.
    bool Complete() const;
    QString ErrorString() const { return FError; }

    // The list of a Content-Encoding header value, lower case, for Setup.
    static QList<QByteArray> ParseCodings(QByteArrayView HeaderValue);

    struct TStage;

private:
    TResult FeedStage(size_t Index, const char *Data, qsizetype Size, const TOutput &Output);

    std::vector<std::unique_ptr<TStage>> FStages; // in decoding order
    QString FError;
};
