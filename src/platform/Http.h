#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// How a request ended. hrOk means a whole response arrived, whatever its code:
// the caller judges ResponseCode().
enum THttpResult {
    hrOk,
    hrReadTimeout,    // connected, then no data arrived within the read time-out,
                      // or data came slower than the minimum speed
    hrConnectTimeout, // no connection could be made within the connect time-out
    hrAborted,        // OnWork asked to stop
    hrTooLarge,       // the body, counted after decoding, passed SetMaxBodySize
    hrNoMemory,       // an allocation failed while the answer was taken in
    hrError           // anything else; ErrorMessage() says what
};

// The connection phases reported through OnStatus, in this order for each
// request: hsResolving only when the host to connect to (the proxy when one is
// used) is a name, not a numeric address; hsConnected once the connection
// stands and the request is about to go out. A redirect that needs a new
// connection reports both again.
enum THttpStatus { hsResolving, hsConnected };

struct THttpProxy {
    QString Server; // empty: no proxy
    quint16 Port = 0;
    QString Username; // empty: no credentials are sent
    QString Password;
};

// libcurl's process-wide set-up, done once by whichever user comes first and
// never undone: worker threads may still be ending while static objects are
// destroyed. Safe from any thread; every user of libcurl calls it first.
void InitCurlGlobal();

// An HTTP client for one thread: one libcurl handle and its own connection
// pool; host names resolved by any client are shared by all. Requests block
// the calling thread. Only http and https are spoken, also on redirects, so a
// page cannot send the program to a local file or another protocol. Proxy
// settings of the environment are ignored; only SetProxy counts.
class THttpClient
{
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    // Milliseconds without any data while a response is awaited or read;
    // 0 waits for ever. Time spent in OnWork and OnStatus does not count.
    void SetReadTimeout(int Milliseconds) { FReadTimeout = Milliseconds; }
    // Milliseconds to resolve and connect; 0 leaves libcurl's default. Time
    // spent in OnWork and OnStatus (a held thread) does not count either.
    void SetConnectTimeout(int Milliseconds) { FConnectTimeout = Milliseconds; }
    // Follows up to MaxRedirects (15) redirects when on (the default).
    void SetFollowRedirects(bool Value) { FFollowRedirects = Value; }
    static constexpr int MaxRedirects = 15;
    void SetProxy(const THttpProxy &Value) { FProxy = Value; }
    // When on, the body sink is emptied before each request; otherwise the
    // body is appended to what the sink holds.
    void SetClearBody(bool Value) { FClearBody = Value; }
    // A body longer than this, counted after any content decoding, fails the
    // request with hrTooLarge as soon as it passes the limit; 0: no limit.
    void SetMaxBodySize(qint64 Bytes) { FMaxBodySize = Bytes; }
    // From the first byte of the answer on, each stretch as long as the read
    // time-out must bring at least this many bytes per second (headers and
    // decoded body); less fails the request with hrReadTimeout, so a trickle
    // cannot hold a request open for ever. 0, or no read time-out: no floor.
    void SetMinSpeed(int BytesPerSecond) { FMinSpeed = BytesPerSecond; }

    // Called on the requesting thread with the phases of each connection.
    std::function<void(THttpStatus Status)> OnStatus;
    // Called on the requesting thread whenever data arrived and at least every
    // 50 ms while a request runs (also while connecting), with the body bytes
    // received so far and the announced length (-1 when unknown). Returning
    // false aborts the request at once with hrAborted. A thread held here
    // does not run into a time-out.
    std::function<bool(qint64 Received, qint64 Total)> OnWork;

    // GET Url, writing the body into *Body (may be null: the body is dropped).
    THttpResult Get(const QString &Url, QByteArray *Body);
    // GET Url, handing the body to Sink piece by piece. Whatever Sink throws
    // fails the request (std::bad_alloc with hrNoMemory) and goes no further.
    using TBodySink = std::function<void(const char *Data, qsizetype Size)>;
    THttpResult Get(const QString &Url, const TBodySink &Sink);
    // HEAD Url.
    THttpResult Head(const QString &Url);
    // Closes every connection kept open for reuse.
    void Disconnect();

    // True when the last request failed in the TLS layer: the handshake, or
    // a certificate that could not be verified. ErrorMessage() says why.
    bool TlsFailed() const { return FTlsFailed; }
    // For tests: trust the certificates in File (PEM) instead of the system's
    // store. Set before any request runs.
    static void SetTrustedCaFile(const QString &File);
    static QString TrustedCaFile();

    // Of the last request: the code and the status line of the last response
    // received (after redirects, the final one), -1 and empty when none came;
    // for hrError a message; the address it ended at.
    int ResponseCode() const { return FResponseCode; }
    QString StatusLine() const { return FStatusLine; }
    QString ErrorMessage() const { return FErrorMessage; }
    QString EffectiveUrl() const { return FEffectiveUrl; }
    // The Content-Type of the last response, empty when it gave none.
    QByteArray ContentType() const { return FContentType; }
    THttpResult LastResult() const { return FLastResult; }

private:
    struct TTransfer;
    THttpResult Perform(const QString &Url, bool HeadOnly, QByteArray *Body, const TBodySink *Sink);
    THttpResult RunTransfer(TTransfer &T);
    void SetupHandle(TTransfer &T, const QByteArray &Url, bool HeadOnly);
    THttpResult Finish(THttpResult Result, const QString &Message);
    // Why a request that libcurl ended with Code failed, in the user's words
    // where the code tells more than libcurl's message ("Connection refused").
    QString FailureText(int Code, int OsError, const QString &CurlMessage) const;
    static void SetupTls(void *Easy);
    bool HostIsName(const QString &Url) const;

    void *FEasy = nullptr;  // CURL *
    void *FMulti = nullptr; // CURLM *
    int FReadTimeout = 0;
    int FConnectTimeout = 0;
    bool FFollowRedirects = true;
    bool FClearBody = false;
    qint64 FMaxBodySize = 0;
    int FMinSpeed = 0;
    THttpProxy FProxy;

    int FResponseCode = -1;
    QString FStatusLine;
    QString FErrorMessage;
    QString FEffectiveUrl;
    QByteArray FContentType;
    THttpResult FLastResult = hrOk;
    bool FTlsFailed = false;
};
