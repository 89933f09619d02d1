#include "platform/Http.h"

#include "platform/ContentDecoder.h"
#include "platform/SecretStore.h"

#include <QUrl>

#include <curl/curl.h>

#include <arpa/inet.h>

#include <cerrno>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

qint64 MsSince(TClock::time_point Start, TClock::time_point Now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now - Start).count();
}

// How long the transfer loop sleeps at most: the latency of an abort and of
// the read time-out.
constexpr int PollInterval = 50;
// A connection attempt that has less than this left of its time is not retried.
constexpr qint64 MinConnectBudget = 10;

// The clients' shared libcurl state, never torn down, as libcurl's own.
class TCurlGlobal
{
public:
    TCurlGlobal()
    {
        InitCurlGlobal();
        Share = curl_share_init();
        if (Share) {
            curl_share_setopt(Share, CURLSHOPT_LOCKFUNC, &TCurlGlobal::LockData);
            curl_share_setopt(Share, CURLSHOPT_UNLOCKFUNC, &TCurlGlobal::UnlockData);
            curl_share_setopt(Share, CURLSHOPT_USERDATA, this);
            // Only names and TLS sessions: libcurl cannot share a connection
            // pool between threads safely.
            curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
    }

    CURLSH *Share = nullptr;

private:
    static void LockData(CURL *, curl_lock_data Data, curl_lock_access, void *User)
    {
        static_cast<TCurlGlobal *>(User)->Locks[Index(Data)].lock();
    }
    static void UnlockData(CURL *, curl_lock_data Data, void *User)
    {
        static_cast<TCurlGlobal *>(User)->Locks[Index(Data)].unlock();
    }
    static size_t Index(curl_lock_data Data)
    {
        const auto I = static_cast<size_t>(Data);
        return I < CURL_LOCK_DATA_LAST ? I : 0;
    }

    std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;
};

TCurlGlobal &CurlGlobal()
{
    static TCurlGlobal *Global = new TCurlGlobal;
    return *Global;
}

// Many sites refuse requests without a user agent.
constexpr const char *UserAgent = "Mozilla/5.0 (compatible; Vexlune)";

bool IsNumericHost(const QString &Host)
{
    const QByteArray H = Host.toLatin1();
    in_addr V4;
    in6_addr V6;
    // inet_aton also takes the short forms ("127.1") that libcurl reads as numbers.
    return inet_aton(H.constData(), &V4) != 0 || inet_pton(AF_INET6, H.constData(), &V6) == 1;
}

// "HTTP/1.1 404 Not Found" gives 404; -1 when the line has no such code.
int StatusCodeOf(const QByteArray &Line)
{
    const qsizetype Blank = Line.indexOf(' ');
    if (Blank < 0 || Line.size() < Blank + 4)
        return -1;
    int Code = 0;
    for (qsizetype I = Blank + 1; I < Blank + 4; ++I) {
        if (Line[I] < '0' || Line[I] > '9')
            return -1;
        Code = Code * 10 + (Line[I] - '0');
    }
    return Line.size() == Blank + 4 || Line[Blank + 4] == ' ' ? Code : -1;
}

QString HostOf(const QString &Address)
{
    QUrl Url(Address.contains(QLatin1String("://")) ? Address : QLatin1String("http://") + Address);
    return Url.host();
}

} // namespace

void InitCurlGlobal()
{
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one request, shared with libcurl's callbacks.
struct THttpClient::TTransfer
{
    enum TPhase { phConnecting, phConnected };

    THttpClient *Client = nullptr;
    QByteArray *Body = nullptr;
    const TBodySink *Sink = nullptr;
    qint64 Received = 0;
    bool TooLarge = false;
    bool AnyResponse = false;
    QByteArray StatusLine;
    // The head of the current response is being read: from its status line
    // to the blank line that ends it.
    bool InHead = false;
    // The content codings of the current response, undone here rather than
    // by libcurl, which takes a compressed stream cut short for a whole one.
    QList<QByteArray> Codings;
    std::unique_ptr<TContentDecoder> Decoder;
    QString DecodeError;
    // A callback failed: libcurl only sees its error return.
    bool NoMemory = false;
    bool Fault = false;

    // The speed floor: bytes of headers and body so far, and the stretch
    // being measured, which starts with the first byte of an answer.
    qint64 Arrived = 0;
    bool Answered = false;
    TClock::time_point WindowStart;
    qint64 WindowBytes = 0;
    bool TooSlow = false;

    TPhase Phase = phConnecting;
    // Phases seen inside libcurl, reported in order once it returns: one
    // perform call can connect and then start resolving a redirect's host.
    std::vector<THttpStatus> Due;
    // The read clock: the last time data came, moved on by time spent in callbacks.
    TClock::time_point LastData;
    // The connect clock of the current connecting phase and the time the
    // callbacks took in it.
    TClock::time_point ConnectStart;
    qint64 ConnectSpent = 0;
    qint64 ConnectBudget = 0;
    bool Restart = false;

    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    void EnterConnecting(bool ReportResolving)
    {
        if (Phase == phConnecting)
            return;
        Phase = phConnecting;
        ConnectStart = TClock::now();
        ConnectSpent = 0;
        // Connecting to the next hop is not slow data.
        Answered = false;
        if (ReportResolving)
            Due.push_back(hsResolving);
    }

    bool ConnectHostIsName() const
    {
        if (!Client->FProxy.Server.isEmpty())
            return Client->HostIsName(Client->FProxy.Server);
        char *Url = nullptr;
        curl_easy_getinfo(static_cast<CURL *>(Client->FEasy), CURLINFO_EFFECTIVE_URL, &Url);
        return Url && Client->HostIsName(QString::fromUtf8(Url));
    }

    // libcurl is C: nothing may unwind through its frames. A failure inside
    // a callback is noted here and becomes libcurl's own error return.
    template <typename R, typename F> R Guarded(R Failed, F &&Body) noexcept
    {
        try {
            return Body();
        } catch (const std::bad_alloc &) {
            NoMemory = true;
        } catch (...) {
            Fault = true;
        }
        return Failed;
    }

    void Took(size_t Length)
    {
        LastData = TClock::now();
        if (!Answered) {
            Answered = true;
            WindowStart = LastData;
            WindowBytes = Arrived;
        }
        Arrived += static_cast<qint64>(Length);
    }

    static size_t OnHeader(char *Data, size_t Size, size_t Count, void *User)
    {
        auto *T = static_cast<TTransfer *>(User);
        return T->Guarded<size_t>(0, [&] {
            const size_t Length = Size * Count;
            T->Took(Length);
            QByteArrayView Line(Data, static_cast<qsizetype>(Length));
            while (Line.endsWith('\n') || Line.endsWith('\r'))
                Line.chop(1);
            if (Line.startsWith("HTTP/")) {
                T->StatusLine = Line.toByteArray();
                T->AnyResponse = true;
                T->InHead = true;
                T->Codings.clear();
                T->Decoder.reset();
            } else if (Line.isEmpty()) {
                T->InHead = false;
            } else if (Line.size() > 17 && qstrnicmp(Line.data(), "Content-Encoding:", 17) == 0) {
                T->Codings += TContentDecoder::ParseCodings(Line.sliced(17));
            }
            return Length;
        });
    }

    static size_t OnBody(char *Data, size_t Size, size_t Count, void *User)
    {
        auto *T = static_cast<TTransfer *>(User);
        return T->Guarded<size_t>(0, [&]() -> size_t {
            const size_t Length = Size * Count;
            T->Took(Length);
            if (!T->Decoder) {
                T->Decoder = std::make_unique<TContentDecoder>();
                if (!T->Decoder->Setup(T->Codings)) {
                    T->DecodeError = T->Decoder->ErrorString();
                    return 0;
                }
            }
            if (!T->Decoder->Active())
                return T->Deliver(Data, static_cast<qsizetype>(Length)) ? Length : 0;
            switch (T->Decoder->Feed(QByteArrayView(Data, static_cast<qsizetype>(Length)),
                                     [T](const char *Piece, qsizetype PieceSize) {
                                         return T->Deliver(Piece, PieceSize);
                                     })) {
            case TContentDecoder::drOk:
                return Length;
            case TContentDecoder::drStopped:
                return 0;
            case TContentDecoder::drCorrupt:
                T->DecodeError = T->Decoder->ErrorString();
                return 0;
            }
            return 0;
        });
    }

    // Hands decoded body bytes on; false when they pass the size limit.
    bool Deliver(const char *Data, qsizetype Length)
    {
        const qint64 Max = Client->FMaxBodySize;
        if (Max > 0 && Received + Length > Max) {
            TooLarge = true;
            return false;
        }
        if (Sink)
            (*Sink)(Data, Length);
        else if (Body)
            Body->append(Data, Length);
        Received += Length;
        return true;
    }

    // Whether the body of the last response ended where its coding says.
    bool BodyComplete() const { return !Decoder || Decoder->Complete(); }

    static int OnPrereq(void *User, char *, char *, int, int)
    {
        auto *T = static_cast<TTransfer *>(User);
        return T->Guarded<int>(CURL_PREREQFUNC_ABORT, [&] {
            if (T->Phase == phConnecting) {
                T->Phase = phConnected;
                T->Due.push_back(hsConnected);
            }
            // The request goes out: what comes back first is a head.
            T->InHead = true;
            T->LastData = TClock::now();
            return CURL_PREREQFUNC_OK;
        });
    }

    // A new connection after one already stood: a redirect to another host.
    static int OnSocket(void *User, curl_socket_t, curlsocktype Purpose)
    {
        auto *T = static_cast<TTransfer *>(User);
        return T->Guarded<int>(CURL_SOCKOPT_ERROR, [&] {
            if (Purpose == CURLSOCKTYPE_IPCXN && T->Phase == phConnected)
                T->EnterConnecting(T->ConnectHostIsName());
            return CURL_SOCKOPT_OK;
        });
    }

    static int OnResolverStart(void *, void *, void *User)
    {
        auto *T = static_cast<TTransfer *>(User);
        return T->Guarded<int>(1, [&] {
            if (T->Phase == phConnected)
                T->EnterConnecting(T->ConnectHostIsName());
            return 0;
        });
    }
};

THttpClient::THttpClient()
{
    CurlGlobal();
    FEasy = curl_easy_init();
    FMulti = curl_multi_init();
}

THttpClient::~THttpClient()
{
    curl_easy_cleanup(static_cast<CURL *>(FEasy));
    curl_multi_cleanup(static_cast<CURLM *>(FMulti));
}

void THttpClient::Disconnect()
{
    // The pool lives in the multi handle: a fresh one closes every connection.
    curl_multi_cleanup(static_cast<CURLM *>(FMulti));
    FMulti = curl_multi_init();
}

THttpResult THttpClient::Get(const QString &Url, QByteArray *Body)
{
    return Perform(Url, false, Body, nullptr);
}

THttpResult THttpClient::Get(const QString &Url, const TBodySink &Sink)
{
    return Perform(Url, false, nullptr, &Sink);
}

THttpResult THttpClient::Head(const QString &Url)
{
    return Perform(Url, true, nullptr, nullptr);
}

bool THttpClient::HostIsName(const QString &Address) const
{
    const QString Host = HostOf(Address);
    return !Host.isEmpty() && !IsNumericHost(Host);
}

THttpResult THttpClient::Finish(THttpResult Result, const QString &Message)
{
    FTlsFailed = false;
    FLastResult = Result;
    FErrorMessage = Message;
    return Result;
}

namespace {

QString &TrustedCaFileSlot()
{
    static QString File;
    return File;
}

bool IsTlsFailure(CURLcode Code)
{
    switch (Code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

void THttpClient::SetTrustedCaFile(const QString &File)
{
    TrustedCaFileSlot() = File;
}

QString THttpClient::TrustedCaFile()
{
    return TrustedCaFileSlot();
}

void THttpClient::SetupTls(void *Easy)
{
    CURL *E = static_cast<CURL *>(Easy);
    // https is verified: the peer's chain and its name, against the system's
    // certificate store.
    curl_easy_setopt(E, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(E, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString &CaFile = TrustedCaFileSlot();
    if (!CaFile.isEmpty()) {
        curl_easy_setopt(E, CURLOPT_CAINFO, CaFile.toLocal8Bit().constData());
        curl_easy_setopt(E, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }
}

THttpResult THttpClient::Perform(const QString &UrlText, bool HeadOnly, QByteArray *Body,
                                 const TBodySink *Sink)
{
    FResponseCode = -1;
    FStatusLine.clear();
    FEffectiveUrl.clear();
    FContentType.clear();
    // Emptied, not freed: a buffer the caller reserved stays for the next try.
    if (Body && FClearBody)
        Body->resize(0);
    if (!FEasy || !FMulti)
        return Finish(hrError, QStringLiteral("The HTTP client could not be initialised"));

    // Tolerant parsing encodes blanks and other characters a request line
    // cannot carry; the host goes out in its ASCII form.
    const QUrl Url(UrlText, QUrl::TolerantMode);
    const QString Scheme = Url.scheme().toLower();
    if (!Url.isValid() || Url.host().isEmpty())
        return Finish(hrError, QStringLiteral("Malformed address: %1").arg(UrlText));
    if (Scheme != QLatin1String("http") && Scheme != QLatin1String("https"))
        return Finish(hrError, QStringLiteral("Unsupported protocol: %1").arg(Url.scheme()));
    const QByteArray Encoded = Url.toEncoded(QUrl::RemoveFragment);

    TTransfer T;
    T.Client = this;
    T.Body = Body;
    T.Sink = Sink;
    T.ConnectBudget = FConnectTimeout;
    if (FProxy.Server.isEmpty() ? !IsNumericHost(Url.host()) : HostIsName(FProxy.Server))
        T.Due.push_back(hsResolving);
    for (;;) {
        SetupHandle(T, Encoded, HeadOnly);
        const THttpResult Result = RunTransfer(T);
        if (!T.Restart)
            return Result;
        // A held thread ate into the connect time: try again with what is
        // left of it. Nothing has been received yet, so nothing is lost.
        T.Restart = false;
        T.Phase = TTransfer::phConnecting;
        T.ConnectSpent = 0;
        T.StatusLine.clear();
        T.AnyResponse = false;
        T.InHead = false;
        T.Codings.clear();
        T.Decoder.reset();
        T.Answered = false;
        T.ErrorBuffer[0] = 0;
    }
}

void THttpClient::SetupHandle(TTransfer &T, const QByteArray &Url, bool HeadOnly)
{
    CURL *E = static_cast<CURL *>(FEasy);
    curl_easy_reset(E);
    curl_easy_setopt(E, CURLOPT_URL, Url.constData());
    curl_easy_setopt(E, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(E, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(E, CURLOPT_FOLLOWLOCATION, FFollowRedirects ? 1L : 0L);
    curl_easy_setopt(E, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    curl_easy_setopt(E, CURLOPT_NOBODY, HeadOnly ? 1L : 0L);
    // The status line is read by its fixed layout: keep to HTTP/1.x.
    curl_easy_setopt(E, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(E, CURLOPT_NOSIGNAL, 1L);
    // An abort must not wait for a slow name lookup to finish.
    curl_easy_setopt(E, CURLOPT_QUICK_EXIT, 1L);
    // Decoded in OnBody, so that a compressed stream cut short is an error.
    curl_easy_setopt(E, CURLOPT_ACCEPT_ENCODING, TContentDecoder::AcceptEncoding());
    curl_easy_setopt(E, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(E, CURLOPT_USERAGENT, UserAgent);
    if (CurlGlobal().Share)
        curl_easy_setopt(E, CURLOPT_SHARE, CurlGlobal().Share);
    if (T.ConnectBudget > 0)
        curl_easy_setopt(E, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(T.ConnectBudget));

    SetupTls(E);
    curl_easy_setopt(E, CURLOPT_ERRORBUFFER, T.ErrorBuffer);
    curl_easy_setopt(E, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    curl_easy_setopt(E, CURLOPT_HEADERDATA, &T);
    curl_easy_setopt(E, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
    curl_easy_setopt(E, CURLOPT_WRITEDATA, &T);
    curl_easy_setopt(E, CURLOPT_PREREQFUNCTION, &TTransfer::OnPrereq);
    curl_easy_setopt(E, CURLOPT_PREREQDATA, &T);
    curl_easy_setopt(E, CURLOPT_SOCKOPTFUNCTION, &TTransfer::OnSocket);
    curl_easy_setopt(E, CURLOPT_SOCKOPTDATA, &T);
    curl_easy_setopt(E, CURLOPT_RESOLVER_START_FUNCTION, &TTransfer::OnResolverStart);
    curl_easy_setopt(E, CURLOPT_RESOLVER_START_DATA, &T);

    // An empty proxy also keeps libcurl from the environment's proxy settings;
    // an empty exception list sends every host through a configured proxy.
    curl_easy_setopt(E, CURLOPT_NOPROXY, "");
    if (FProxy.Server.isEmpty()) {
        curl_easy_setopt(E, CURLOPT_PROXY, "");
    } else {
        QString Server = FProxy.Server;
        if (!Server.contains(QLatin1String("://"))) {
            if (Server.contains(u':') && !Server.startsWith(u'['))
                Server = u'[' + Server + u']';
            Server = QLatin1String("http://") + Server;
        }
        curl_easy_setopt(E, CURLOPT_PROXY, Server.toUtf8().constData());
        if (FProxy.Port != 0)
            curl_easy_setopt(E, CURLOPT_PROXYPORT, static_cast<long>(FProxy.Port));
        // The proxy has its own reply to CONNECT; the caller sees the server's.
        curl_easy_setopt(E, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!FProxy.Username.isEmpty()) {
            curl_easy_setopt(E, CURLOPT_PROXYUSERNAME, FProxy.Username.toUtf8().constData());
            // curl keeps a copy of its own; this one is wiped at once.
            QByteArray Password = FProxy.Password.toUtf8();
            curl_easy_setopt(E, CURLOPT_PROXYPASSWORD, Password.constData());
            WipeSecretBytes(Password);
        }
    }
}

THttpResult THttpClient::RunTransfer(TTransfer &T)
{
    CURL *E = static_cast<CURL *>(FEasy);
    CURLM *M = static_cast<CURLM *>(FMulti);
    T.ConnectStart = TClock::now();
    T.LastData = T.ConnectStart;
    if (curl_multi_add_handle(M, E) != CURLM_OK)
        return Finish(hrError, QStringLiteral("The HTTP client could not start the request"));
    // Also when OnStatus or OnWork throws: the handle must not stay in the pool.
    struct TAdded
    {
        CURLM *M;
        CURL *E;
        ~TAdded() { curl_multi_remove_handle(M, E); }
    } Added{M, E};

    std::optional<CURLcode> Done;
    std::optional<THttpResult> Own;
    for (;;) {
        int Running = 0;
        const CURLMcode MultiCode = curl_multi_perform(M, &Running);
        int Left = 0;
        while (CURLMsg *Message = curl_multi_info_read(M, &Left))
            if (Message->msg == CURLMSG_DONE && Message->easy_handle == E)
                Done = Message->data.result;
        if (MultiCode != CURLM_OK && !Done) {
            Own = MultiCode == CURLM_OUT_OF_MEMORY ? hrNoMemory : hrError;
            qstrncpy(T.ErrorBuffer, curl_multi_strerror(MultiCode), CURL_ERROR_SIZE);
        }

        // The caller's time in callbacks (a held thread, a run-and-wait on
        // the user-interface thread) is not the server's delay.
        const TClock::time_point CallbackStart = TClock::now();
        if (!T.Due.empty()) {
            const std::vector<THttpStatus> Phases = std::move(T.Due);
            T.Due.clear();
            if (OnStatus)
                for (const THttpStatus S : Phases)
                    OnStatus(S);
        }
        if (Done || Own)
            break;
        if (OnWork) {
            curl_off_t Total = -1;
            curl_easy_getinfo(E, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &Total);
            if (!OnWork(T.Received, static_cast<qint64>(Total))) {
                Own = hrAborted;
                break;
            }
        }
        const TClock::time_point Now = TClock::now();
        const auto Spent = std::chrono::milliseconds(MsSince(CallbackStart, Now));
        if (T.Phase == TTransfer::phConnected) {
            T.LastData += Spent;
            T.WindowStart += Spent;
        } else {
            T.ConnectSpent += Spent.count();
        }

        int Wait = PollInterval;
        if (T.Phase == TTransfer::phConnected && FReadTimeout > 0) {
            const qint64 Idle = MsSince(T.LastData, Now);
            if (Idle >= FReadTimeout) {
                Own = hrReadTimeout;
                break;
            }
            Wait = static_cast<int>(qMin<qint64>(Wait, FReadTimeout - Idle));
            if (FMinSpeed > 0 && T.Answered) {
                const qint64 Span = MsSince(T.WindowStart, Now);
                if (Span >= FReadTimeout) {
                    if ((T.Arrived - T.WindowBytes) * 1000 < qint64(FMinSpeed) * Span) {
                        T.TooSlow = true;
                        Own = hrReadTimeout;
                        break;
                    }
                    T.WindowStart = Now;
                    T.WindowBytes = T.Arrived;
                }
            }
        }
        curl_multi_poll(M, nullptr, 0, Wait, nullptr);
    }

    const bool Connected = T.Phase == TTransfer::phConnected;
    const QString CurlMessage = T.ErrorBuffer[0] ? QString::fromUtf8(T.ErrorBuffer)
                                : Done           ? QString::fromUtf8(curl_easy_strerror(*Done))
                                                 : QString();
    if (T.AnyResponse) {
        // The code of the status line kept, so that both always belong to the
        // same response, also when a later hop of a redirect got none.
        FStatusLine = QString::fromUtf8(T.StatusLine);
        FResponseCode = StatusCodeOf(T.StatusLine);
        if (FResponseCode < 0) {
            long Code = 0;
            curl_easy_getinfo(E, CURLINFO_RESPONSE_CODE, &Code);
            FResponseCode = static_cast<int>(Code);
        }
    }
    char *Effective = nullptr;
    if (curl_easy_getinfo(E, CURLINFO_EFFECTIVE_URL, &Effective) == CURLE_OK && Effective)
        FEffectiveUrl = QString::fromUtf8(Effective);
    char *Type = nullptr;
    if (curl_easy_getinfo(E, CURLINFO_CONTENT_TYPE, &Type) == CURLE_OK && Type)
        FContentType = QByteArray(Type);

    // What a callback noted outranks libcurl's view of the same failure.
    if (T.NoMemory)
        return Finish(hrNoMemory, QStringLiteral("Out of memory"));
    if (T.TooLarge)
        return Finish(hrTooLarge,
                      QStringLiteral("The response is larger than %1 bytes").arg(FMaxBodySize));
    if (T.Fault)
        return Finish(hrError, QStringLiteral("The response could not be taken in"));
    if (!T.DecodeError.isEmpty())
        return Finish(hrError, T.DecodeError);
    if (Own) {
        switch (*Own) {
        case hrAborted:
            return Finish(hrAborted, QStringLiteral("Aborted"));
        case hrReadTimeout:
            return Finish(hrReadTimeout, T.TooSlow ? QStringLiteral("The transfer was too slow")
                                                   : QStringLiteral("Read timed out"));
        default:
            return Finish(*Own, CurlMessage);
        }
    }
    // libcurl keeps a response head in bounds and reports one too large as
    // out of memory (a single huge line) or as a receive error.
    const bool HeadRefused = *Done == CURLE_OUT_OF_MEMORY ||
                             (*Done == CURLE_RECV_ERROR &&
                              CurlMessage.contains(QLatin1String("header"), Qt::CaseInsensitive));
    if (Connected && T.InHead && HeadRefused)
        return Finish(hrError, QStringLiteral("The response head is too large"));
    switch (*Done) {
    case CURLE_OK:
        if (!T.BodyComplete())
            return Finish(hrError,
                          QStringLiteral("The compressed response ends before its stream does"));
        return Finish(hrOk, QString());
    case CURLE_OUT_OF_MEMORY:
        return Finish(hrNoMemory, CurlMessage);
    case CURLE_OPERATION_TIMEDOUT:
        if (Connected)
            return Finish(hrReadTimeout, CurlMessage);
        if (T.ConnectBudget > 0 && T.ConnectSpent > 0) {
            const qint64 Used = MsSince(T.ConnectStart, TClock::now()) - T.ConnectSpent;
            if (T.ConnectBudget - Used >= MinConnectBudget) {
                T.ConnectBudget -= Used;
                T.Restart = true;
            }
        }
        return Finish(hrConnectTimeout, CurlMessage);
    default:
        if (IsTlsFailure(*Done)) {
            Finish(hrError, QStringLiteral("TLS failure: %1").arg(CurlMessage));
            FTlsFailed = true;
            return hrError;
        }
        break;
    }
    long OsError = 0;
    curl_easy_getinfo(E, CURLINFO_OS_ERRNO, &OsError);
    return Finish(hrError, FailureText(*Done, int(OsError), CurlMessage));
}

QString THttpClient::FailureText(int Code, int OsError, const QString &CurlMessage) const
{
    // The upstream proxy is what the client connects to when one is set: a
    // refusal or an unknown name is the proxy's, not the page's.
    const QString Proxy =
        FProxy.Server.isEmpty()
            ? QString()
            : QStringLiteral("the upstream proxy %1:%2").arg(FProxy.Server).arg(FProxy.Port);
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Host not found: %1").arg(HostOf(FEffectiveUrl));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Host not found: %1").arg(Proxy);
    case CURLE_COULDNT_CONNECT: {
        QString Why;
        switch (OsError) {
        case ECONNREFUSED: Why = QStringLiteral("Connection refused"); break;
        case ENETUNREACH: Why = QStringLiteral("Network unreachable"); break;
        case EHOSTUNREACH: Why = QStringLiteral("Host unreachable"); break;
        default: Why = CurlMessage; break;
        }
        return Proxy.isEmpty() ? Why : QStringLiteral("%1 by %2").arg(Why, Proxy);
    }
    case CURLE_GOT_NOTHING:
        return QStringLiteral("The server closed the connection without answering");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("The connection closed before the whole page arrived");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("More than %1 redirects").arg(MaxRedirects);
    default:
        return CurlMessage;
    }
}
