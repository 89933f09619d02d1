#include "platform/TransferLoop.h"

#include "platform/Http.h"

#include <curl/curl.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Transfers per libcurl multi handle. Several of libcurl's steps walk every
// transfer or connection of a multi handle, so thousands of transfers are
// spread over many small ones that share the one event loop.
constexpr qint64 TransfersPerMulti = 256;

// The wake-up descriptor's tag; a socket of libcurl's carries its multi
// handle's index and its descriptor.
constexpr quint64 WakeTag = ~quint64(0);

constexpr char UserAgent[] = "Mozilla/5.0 (compatible; Vexlune)";

// Milliseconds until Due, rounded up: a deadline under a millisecond away
// would otherwise turn the wait into a spin until it is due.
qint64 MillisecondsUntil(TTransferLoop::TClock::time_point Due,
                         TTransferLoop::TClock::time_point Now)
{
    return (std::chrono::duration_cast<std::chrono::microseconds>(Due - Now).count() + 999) / 1000;
}

TProxyRefusal RefusalOf(long Code)
{
    switch (Code) {
    case CURLPX_OK:
        return prNone;
    case CURLPX_NO_AUTH:
        return prNoAuth;
    case CURLPX_USER_REJECTED:
        return prUserRejected;
    case CURLPX_REPLY_NOT_ALLOWED:
        return prNotAllowed;
    case CURLPX_IDENTD:
    case CURLPX_IDENTD_DIFFER:
        return prIdentd;
    case CURLPX_REQUEST_FAILED:
        return prRequestFailed;
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
        return prServerFailure;
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_HOST_UNREACHABLE:
        return prUnreachable;
    case CURLPX_REPLY_CONNECTION_REFUSED:
        return prTargetRefused;
    case CURLPX_REPLY_TTL_EXPIRED:
        return prTtlExpired;
    case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
    case CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED:
    case CURLPX_REPLY_UNASSIGNED:
        return prNotSupported;
    case CURLPX_CLOSED:
        return prClosed;
    case CURLPX_RECV_ADDRESS:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_SEND_AUTH:
    case CURLPX_SEND_CONNECT:
    case CURLPX_SEND_REQUEST:
        return prBrokenHandshake;
    default:
        return prOther;
    }
}

TTransferError ErrorOf(CURLcode Code)
{
    switch (Code) {
    case CURLE_OK:
        return teNone;
    case CURLE_WRITE_ERROR:
        return teAborted;
    case CURLE_OPERATION_TIMEDOUT:
        return teTimedOut;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return teNoHost;
    case CURLE_COULDNT_CONNECT:
        return teNoConnection;
    case CURLE_GOT_NOTHING:
        return teNothing;
    case CURLE_PARTIAL_FILE:
        return tePartial;
    case CURLE_RECV_ERROR:
        return teReceive;
    case CURLE_SEND_ERROR:
        return teSend;
    case CURLE_PEER_FAILED_VERIFICATION:
        return teCertificate;
    case CURLE_PROXY:
        return teProxy;
    case CURLE_OUT_OF_MEMORY:
        return teNoResources;
    default:
        return teOther;
    }
}

} // namespace

void ResetOnClose(int Socket)
{
    const linger Abort{1, 0};
    setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
}

// One multi handle and its timer.
struct TTransferLoop::TShard
{
    TTransferLoop *Loop = nullptr;
    quint32 Index = 0;
    CURLM *Multi = nullptr;
    bool TimerSet = false;
    TClock::time_point TimerDue;
    // Acted on in this round: only such a one can have finished transfers.
    bool Touched = false;
    qint64 Transfers = 0;

    void Touch()
    {
        if (!Touched) {
            Touched = true;
            Loop->FTouched.push_back(this);
        }
    }
};

// One easy handle, kept for the next transfer when one ends: a handle keeps
// its options, and only what differs between transfers is set each time.
struct TTransferLoop::TTransfer
{
    CURL *Easy = nullptr;
    TShard *Shard = nullptr;
    TTransferClient *Client = nullptr;
    curl_slist *Headers = nullptr;
    size_t Slot = 0; // in the loop's list of live ones
    int Socket = -1; // handed over, ours until libcurl takes it
    bool OwnSocket = false;
    char ErrorText[CURL_ERROR_SIZE] = {};

    static size_t OnBody(char *Data, size_t Size, size_t Count, void *User)
    {
        auto *T = static_cast<TTransfer *>(User);
        const size_t Length = Size * Count;
        return T->Client->TransferBody(QByteArrayView(Data, qsizetype(Length))) ? Length : 0;
    }
    static size_t OnHeader(char *Data, size_t Size, size_t Count, void *User)
    {
        auto *T = static_cast<TTransfer *>(User);
        const size_t Length = Size * Count;
        T->Client->TransferHeader(QByteArrayView(Data, qsizetype(Length)));
        return Length;
    }
    static curl_socket_t OnOpenSocket(void *User, curlsocktype, curl_sockaddr *)
    {
        auto *T = static_cast<TTransfer *>(User);
        if (T->Socket < 0)
            return CURL_SOCKET_BAD;
        return std::exchange(T->Socket, -1);
    }
    static int OnSocketOptions(void *User, curl_socket_t Socket, curlsocktype Purpose)
    {
        // A socket handed over comes connected, and set up as below.
        if (static_cast<const TTransfer *>(User)->OwnSocket)
            return CURL_SOCKOPT_ALREADY_CONNECTED;
        if (Purpose == CURLSOCKTYPE_IPCXN)
            ResetOnClose(Socket);
        return CURL_SOCKOPT_OK;
    }
};

namespace {

int OnSocketEvent(CURL *, curl_socket_t Socket, int What, void *User, void *SocketData);
int OnTimerEvent(CURLM *, long TimeoutMs, void *User);

} // namespace

TTransferLoop::TTransferLoop()
{
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TTransferLoop::~TTransferLoop()
{
    // What still runs is dropped.
    while (!FLive.empty())
        Release(FLive.back());
    for (TTransfer *T : FIdle) {
        curl_easy_cleanup(T->Easy);
        delete T;
    }
    for (const auto &Shard : FShards)
        if (Shard->Multi)
            curl_multi_cleanup(Shard->Multi);
    curl_slist_free_all(static_cast<curl_slist *>(FResolve));
    if (FEpoll >= 0)
        close(FEpoll);
    if (FWake >= 0)
        close(FWake);
}

bool TTransferLoop::Setup(qint64 MaxTransfers, const QByteArrayList &Resolve,
                          const QByteArray &CaFile)
{
    InitCurlGlobal();
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0 || FWake < 0)
        return false;
    FCaFile = CaFile;
    for (const QByteArray &Entry : Resolve)
        FResolve = curl_slist_append(static_cast<curl_slist *>(FResolve), Entry.constData());
    const qint64 Count =
        std::max<qint64>(1, (MaxTransfers + TransfersPerMulti - 1) / TransfersPerMulti);
    for (qint64 I = 0; I < Count; ++I) {
        auto Shard = std::make_unique<TShard>();
        Shard->Loop = this;
        Shard->Index = quint32(I);
        Shard->Multi = curl_multi_init();
        if (!Shard->Multi)
            return false;
        CURLM *M = Shard->Multi;
        curl_multi_setopt(M, CURLMOPT_SOCKETFUNCTION, &OnSocketEvent);
        curl_multi_setopt(M, CURLMOPT_SOCKETDATA, Shard.get());
        curl_multi_setopt(M, CURLMOPT_TIMERFUNCTION, &OnTimerEvent);
        curl_multi_setopt(M, CURLMOPT_TIMERDATA, Shard.get());
        // Every proxy is another host: nothing is worth keeping open.
        curl_multi_setopt(M, CURLMOPT_MAXCONNECTS, 1L);
        FShards.push_back(std::move(Shard));
    }
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.u64 = WakeTag;
    return epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &Event) == 0;
}

void TTransferLoop::SetForeign(quint32 Mark, TForeign *Owner)
{
    FForeign.emplace_back(Mark, Owner);
}

void TTransferLoop::Wake()
{
    const quint64 One = 1;
    [[maybe_unused]] const ssize_t Written = write(FWake, &One, sizeof One);
}

TTransferLoop::TTransfer *TTransferLoop::Start(const TTransferJob &Job, TTransferClient *Client)
{
    TTransfer *T = nullptr;
    if (!FIdle.empty()) {
        T = FIdle.back();
        FIdle.pop_back();
    } else {
        CURL *Easy = curl_easy_init();
        if (!Easy)
            return nullptr;
        T = new TTransfer;
        T->Easy = Easy;
        curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(Easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(Easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // Answers are small, and most checks never get one: the smallest
        // buffer keeps forty thousand transfers light.
        curl_easy_setopt(Easy, CURLOPT_BUFFERSIZE, 1024L);
        // Each request goes out in one piece: nothing for Nagle to hold
        // back, and one system call less per socket.
        curl_easy_setopt(Easy, CURLOPT_TCP_NODELAY, 0L);
        curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
        curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
        curl_easy_setopt(Easy, CURLOPT_SOCKOPTFUNCTION, &TTransfer::OnSocketOptions);
        curl_easy_setopt(Easy, CURLOPT_WRITEDATA, T);
        curl_easy_setopt(Easy, CURLOPT_HEADERDATA, T);
        curl_easy_setopt(Easy, CURLOPT_SOCKOPTDATA, T);
        curl_easy_setopt(Easy, CURLOPT_OPENSOCKETDATA, T);
        curl_easy_setopt(Easy, CURLOPT_PRIVATE, T);
        curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, T->ErrorText);
        curl_easy_setopt(Easy, CURLOPT_USERAGENT, UserAgent);
        // A refused CONNECT's head tells whether credentials are wanted.
        curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L);
        curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        if (FResolve)
            curl_easy_setopt(Easy, CURLOPT_RESOLVE, FResolve);
        if (!FCaFile.isEmpty())
            curl_easy_setopt(Easy, CURLOPT_CAINFO, FCaFile.constData());
        // Each proxy is asked once: a name cache would only grow, and
        // libcurl walks all of it at every lookup. The resolved entries stay.
        curl_easy_setopt(Easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        // The environment's proxy settings and exceptions must not change
        // which proxy is used.
        curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
    }
    CURL *Easy = T->Easy;
    T->Client = Client;
    T->ErrorText[0] = 0;
    for (const QByteArray &H : Job.Headers)
        T->Headers = curl_slist_append(T->Headers, H.constData());
    T->Socket = Job.Socket;
    T->OwnSocket = Job.Socket >= 0;
    curl_easy_setopt(Easy, CURLOPT_URL, Job.Url.constData());
    curl_easy_setopt(Easy, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, Job.TimeoutMs)));
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS,
                     long(std::max<qint64>(1, std::min(Job.ConnectTimeoutMs, Job.TimeoutMs))));
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, T->Headers);
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETFUNCTION,
                     T->OwnSocket ? &TTransfer::OnOpenSocket
                                  : static_cast<curl_opensocket_callback>(nullptr));
    long Kind = CURLPROXY_HTTP;
    if (Job.Proxy != pkNone) {
        curl_easy_setopt(Easy, CURLOPT_PROXY, Job.ProxyAddress.constData());
        if (Job.Proxy == pkSocks4)
            Kind = CURLPROXY_SOCKS4;
        else if (Job.Proxy == pkSocks5)
            Kind = CURLPROXY_SOCKS5;
    } else {
        curl_easy_setopt(Easy, CURLOPT_PROXY, "");
    }
    const bool Credentials = Job.Proxy != pkNone && !Job.User.isEmpty();
    curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, Credentials ? Job.User.constData() : nullptr);
    curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD,
                     Credentials && Job.Proxy != pkSocks4 ? Job.Password.constData() : nullptr);
    curl_easy_setopt(Easy, CURLOPT_PROXYTYPE, Kind);
    curl_easy_setopt(Easy, CURLOPT_HTTPPROXYTUNNEL, Job.Tunnel ? 1L : 0L);
    // The multi handle with the fewest transfers takes it.
    TShard *Shard = FShards.front().get();
    for (const auto &S : FShards)
        if (S->Transfers < Shard->Transfers)
            Shard = S.get();
    if (curl_multi_add_handle(Shard->Multi, Easy) != CURLM_OK) {
        Release(T);
        return nullptr;
    }
    T->Shard = Shard;
    ++Shard->Transfers;
    T->Slot = FLive.size();
    FLive.push_back(T);
    return T;
}

void TTransferLoop::Release(TTransfer *T)
{
    if (T->Shard) {
        curl_multi_remove_handle(T->Shard->Multi, T->Easy);
        --T->Shard->Transfers;
        T->Shard = nullptr;
        FLive.back()->Slot = T->Slot;
        FLive[T->Slot] = FLive.back();
        FLive.pop_back();
    }
    curl_easy_setopt(T->Easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(T->Headers);
    T->Headers = nullptr;
    if (T->Socket >= 0)
        close(T->Socket); // libcurl never took it
    T->Socket = -1;
    T->Client = nullptr;
    FIdle.push_back(T);
}

void TTransferLoop::Drop(TTransfer *Transfer)
{
    Release(Transfer);
}

void TTransferLoop::Turn(int MaxWaitMs, std::optional<TClock::time_point> Due)
{
    int Wait = MaxWaitMs;
    const TClock::time_point Now = TClock::now();
    for (const auto &Shard : FShards)
        if (Shard->TimerSet)
            Wait = int(std::clamp<qint64>(MillisecondsUntil(Shard->TimerDue, Now), 0, Wait));
    if (Due)
        Wait = int(std::clamp<qint64>(MillisecondsUntil(*Due, Now), 0, Wait));
    epoll_event Events[512];
    const int N = epoll_wait(FEpoll, Events, 512, Wait);
    int Running = 0;
    for (int I = 0; I < N; ++I) {
        const quint64 Tag = Events[I].data.u64;
        if (Tag == WakeTag) {
            quint64 Value = 0;
            [[maybe_unused]] const ssize_t Got = read(FWake, &Value, sizeof Value);
            continue;
        }
        const quint32 ShardIndex = quint32(Tag >> 32);
        if (ShardIndex >= FShards.size()) {
            for (const auto &[Mark, Owner] : FForeign)
                if (Mark == ShardIndex)
                    Owner->SocketEvent(int(Tag & 0xFFFFFFFF), Events[I].events);
            continue;
        }
        int Flags = 0;
        if (Events[I].events & EPOLLIN)
            Flags |= CURL_CSELECT_IN;
        if (Events[I].events & EPOLLOUT)
            Flags |= CURL_CSELECT_OUT;
        if (Events[I].events & (EPOLLERR | EPOLLHUP))
            Flags |= CURL_CSELECT_ERR;
        TShard *Shard = FShards[ShardIndex].get();
        Shard->Touch();
        curl_multi_socket_action(Shard->Multi, curl_socket_t(Tag & 0xFFFFFFFF), Flags, &Running);
    }
    const TClock::time_point After = TClock::now();
    for (const auto &Shard : FShards)
        if (Shard->TimerSet && After >= Shard->TimerDue) {
            Shard->TimerSet = false;
            Shard->Touch();
            curl_multi_socket_action(Shard->Multi, CURL_SOCKET_TIMEOUT, 0, &Running);
        }
    Collect();
}

void TTransferLoop::Collect()
{
    int Left = 0;
    // A client told of an end may start others, on any multi handle: those
    // are acted on in a later round.
    std::vector<TShard *> Touched;
    Touched.swap(FTouched);
    for (TShard *Shard : Touched) {
        Shard->Touched = false;
        while (CURLMsg *Message = curl_multi_info_read(Shard->Multi, &Left)) {
            if (Message->msg != CURLMSG_DONE)
                continue;
            TTransfer *T = nullptr;
            CURL *Easy = Message->easy_handle;
            curl_easy_getinfo(Easy, CURLINFO_PRIVATE, &T);
            const CURLcode Code = Message->data.result;
            TTransferEnd End;
            End.Error = ErrorOf(Code);
            curl_off_t FirstByte = 0;
            curl_off_t Ready = 0;
            curl_off_t Connect = 0;
            long ProxyCode = 0;
            curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &End.Status);
            curl_easy_getinfo(Easy, CURLINFO_HTTP_CONNECTCODE, &End.ConnectCode);
            curl_easy_getinfo(Easy, CURLINFO_OS_ERRNO, &End.OsError);
            curl_easy_getinfo(Easy, CURLINFO_PROXY_ERROR, &ProxyCode);
            curl_easy_getinfo(Easy, CURLINFO_STARTTRANSFER_TIME_T, &FirstByte);
            curl_easy_getinfo(Easy, CURLINFO_PRETRANSFER_TIME_T, &Ready);
            curl_easy_getinfo(Easy, CURLINFO_CONNECT_TIME_T, &Connect);
            End.Refusal = Code == CURLE_PROXY ? RefusalOf(ProxyCode) : prNone;
            End.FirstByteUs = qint64(FirstByte);
            End.ReadyUs = qint64(Ready);
            End.ConnectUs = qint64(Connect);
            End.Text = T->ErrorText[0] ? T->ErrorText : curl_easy_strerror(Code);
            TTransferClient *Client = T->Client;
            // The text lives in the idle handle until the next start.
            Release(T);
            Client->TransferDone(End);
        }
    }
    Touched.clear();
    if (FTouched.empty())
        FTouched.swap(Touched);
}

namespace {

int OnSocketEvent(CURL *, curl_socket_t Socket, int What, void *User, void *SocketData)
{
    auto *Shard = static_cast<TTransferLoop::TShard *>(User);
    const int Epoll = Shard->Loop->Epoll();
    if (What == CURL_POLL_REMOVE) {
        epoll_ctl(Epoll, EPOLL_CTL_DEL, Socket, nullptr);
        return 0;
    }
    epoll_event Event{};
    Event.events = (What & CURL_POLL_IN ? EPOLLIN : 0u) | (What & CURL_POLL_OUT ? EPOLLOUT : 0u);
    Event.data.u64 = quint64(Shard->Index) << 32 | quint32(Socket);
    // A socket libcurl tells of the first time carries no data of ours yet:
    // one call adds it instead of a failed change and an add.
    const int Op = SocketData ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(Epoll, Op, Socket, &Event) != 0) {
        if (errno == ENOENT)
            epoll_ctl(Epoll, EPOLL_CTL_ADD, Socket, &Event);
        else if (errno == EEXIST)
            epoll_ctl(Epoll, EPOLL_CTL_MOD, Socket, &Event);
    }
    if (!SocketData)
        curl_multi_assign(Shard->Multi, Socket, Shard);
    return 0;
}

int OnTimerEvent(CURLM *, long TimeoutMs, void *User)
{
    auto *Shard = static_cast<TTransferLoop::TShard *>(User);
    Shard->TimerSet = TimeoutMs >= 0;
    if (Shard->TimerSet)
        Shard->TimerDue = TTransferLoop::TClock::now() + std::chrono::milliseconds(TimeoutMs);
    return 0;
}

} // namespace
