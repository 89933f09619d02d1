#include "core/serve/uServe.h"

#include "platform/Thread.h"

#include <QCoreApplication>
#include <QDateTime>

#include <asio.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

using asio::awaitable;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t MaxHeadBytes = 64 * 1024;
constexpr qint64 MaxBodyBytes = 16 * 1024 * 1024;
constexpr size_t RelayChunk = 16 * 1024;
// How long a failover waits at most for the pool to prove an exit.
constexpr int FailoverWaitMs = 20;

// Credentials compared in time that does not depend on where they differ.
bool SameSecret(std::string_view A, std::string_view B)
{
    const size_t N = std::max(A.size(), B.size());
    unsigned Diff = unsigned(A.size() ^ B.size());
    for (size_t I = 0; I < N; ++I) {
        const unsigned char X = I < A.size() ? A[I] : 0;
        const unsigned char Y = I < B.size() ? B[I] : 0;
        Diff |= unsigned(X ^ Y);
    }
    return Diff == 0;
}

bool ParseEndpoint(const QString &Text, tcp::endpoint &Endpoint)
{
    const qsizetype Colon = Text.lastIndexOf(u':');
    if (Colon <= 0)
        return false;
    QString Host = Text.first(Colon);
    if (Host.startsWith(u'[') && Host.endsWith(u']'))
        Host = Host.mid(1, Host.size() - 2);
    else if (Host == u"localhost")
        Host = QStringLiteral("127.0.0.1");
    bool Ok = false;
    const uint Port = Text.sliced(Colon + 1).toUInt(&Ok);
    if (!Ok || Port > 65535)
        return false;
    asio::error_code Ec;
    const asio::ip::address Address = asio::ip::make_address(Host.toStdString(), Ec);
    if (Ec)
        return false;
    Endpoint = tcp::endpoint(Address, quint16(Port));
    return true;
}

QString EndpointText(const tcp::endpoint &E)
{
    const QString Host = QString::fromStdString(E.address().to_string());
    return (E.address().is_v6() ? u'[' + Host + u']' : Host) + u':' + QString::number(E.port());
}

std::string Lower(std::string_view S)
{
    std::string Out(S);
    std::transform(Out.begin(), Out.end(), Out.begin(),
                   [](unsigned char C) { return char(std::tolower(C)); });
    return Out;
}

std::string_view Trim(std::string_view S)
{
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r'))
        S.remove_suffix(1);
    return S;
}

// A request or answer head: its first line and its fields in order.
struct THead
{
    std::string First;
    std::vector<std::pair<std::string, std::string>> Fields;

    std::string Field(std::string_view Name) const
    {
        for (const auto &[N, V] : Fields)
            if (Lower(N) == Name)
                return V;
        return {};
    }
    bool Has(std::string_view Name) const
    {
        return std::any_of(Fields.begin(), Fields.end(),
                           [&](const auto &F) { return Lower(F.first) == Name; });
    }
};

bool ParseHead(std::string_view Text, THead &Head)
{
    size_t Pos = Text.find('\n');
    if (Pos == std::string_view::npos)
        return false;
    Head.First = std::string(Trim(Text.substr(0, Pos)));
    Head.Fields.clear();
    while (Pos + 1 < Text.size()) {
        const size_t End = Text.find('\n', Pos + 1);
        const std::string_view Line =
            Trim(Text.substr(Pos + 1, End == std::string_view::npos ? End : End - Pos - 1));
        Pos = End == std::string_view::npos ? Text.size() : End;
        if (Line.empty())
            break;
        const size_t Colon = Line.find(':');
        if (Colon == std::string_view::npos || Colon == 0)
            return false;
        Head.Fields.emplace_back(std::string(Line.substr(0, Colon)),
                                 std::string(Trim(Line.substr(Colon + 1))));
    }
    return !Head.First.empty();
}

// Fields that belong to one hop and never go further.
bool HopField(const std::string &Name)
{
    const std::string L = Lower(Name);
    return L == "connection" || L == "proxy-connection" || L == "keep-alive" ||
           L == "proxy-authorization" || L == "proxy-authenticate" || L == "te" || L == "trailer" ||
           L == "upgrade";
}

std::string Base64(std::string_view Text)
{
    return QByteArray(Text.data(), qsizetype(Text.size())).toBase64().toStdString();
}

std::string HtmlEscaped(const std::string &Text)
{
    return QString::fromStdString(Text).toHtmlEscaped().toStdString();
}

std::string ErrorText(const asio::error_code &Ec)
{
    if (Ec == asio::error::operation_aborted)
        return "timed out";
    if (Ec == asio::error::eof)
        return "closed the connection";
    return Ec.message();
}

// A host as it goes into a CONNECT line or a Host field.
std::string HostPort(const std::string &Host, quint16 Port)
{
    return (Host.find(':') != std::string::npos ? '[' + Host + ']' : Host) + ':' +
           std::to_string(Port);
}

bool IdempotentMethod(const std::string &Method)
{
    static const char *const Methods[] = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    return std::any_of(std::begin(Methods), std::end(Methods),
                       [&](const char *M) { return Method == M; });
}

// The text of an address in network order, 4 or 16 bytes.
std::string AddressText(const std::string &Bytes)
{
    if (Bytes.size() == 4) {
        asio::ip::address_v4::bytes_type V4;
        std::memcpy(V4.data(), Bytes.data(), 4);
        return asio::ip::address_v4(V4).to_string();
    }
    asio::ip::address_v6::bytes_type V6;
    std::memcpy(V6.data(), Bytes.data(), std::min<size_t>(16, Bytes.size()));
    return asio::ip::address_v6(V6).to_string();
}

class TServeThread : public TThread
{
public:
    explicit TServeThread(asio::io_context &Io) : FIo(Io) { FreeOnTerminate = false; }

protected:
    void Execute() override { FIo.run(); }

private:
    asio::io_context &FIo;
};

} // namespace

struct TServe::TEngine
{
    TEngine(TServePool &Pool, const TServeOptions &Options) : Pool(Pool), Options(Options) {}

    // One event loop and its thread. Each connection lives on one loop for
    // its life, both its sockets with it.
    struct TLoop
    {
        asio::io_context Io{1};
        asio::executor_work_guard<asio::io_context::executor_type> Work{Io.get_executor()};
        std::unique_ptr<TServeThread> Thread;
    };

    TServePool &Pool;
    const TServeOptions Options;
    // The acceptors live on the first loop and hand each connection on to
    // the next loop in turn.
    std::vector<std::unique_ptr<TLoop>> Loops;
    std::unique_ptr<tcp::acceptor> HttpAcceptor;
    std::unique_ptr<tcp::acceptor> SocksAcceptor;

    bool Open(const QString &Address, std::unique_ptr<tcp::acceptor> &Acceptor, QString &Bound,
              QString *Error);
    awaitable<void> Accept(tcp::acceptor &Acceptor, bool Socks);
    void Halt();
};

namespace {

enum class TPhase : quint8 { Client, Upstream, Relay };

// One client connection and, while it is served, the upstream it goes
// through. A watchdog closes what a phase waits on when its time is up.
struct TConn : std::enable_shared_from_this<TConn>
{
    TConn(tcp::socket Socket, TServePool &Pool, const TServeOptions &Options)
        : Client(std::move(Socket)), Up(Client.get_executor()),
          Timer(Client.get_executor(), asio::steady_timer::time_point::max()), Pool(Pool),
          Options(Options)
    {
    }

    tcp::socket Client;
    tcp::socket Up;
    asio::steady_timer Timer;
    TServePool &Pool;
    const TServeOptions &Options;
    std::string In;   // from the client, not consumed yet
    std::string UpIn; // from the upstream, not passed on yet
    TPhase Phase = TPhase::Client;
    bool TimedOut = false;
    // The last upstream failure was the target's (refused, unreachable), not
    // the upstream's: it moves on without counting against the upstream.
    bool TargetFault = false;
    // Its SOCKS5 reply code for the client (host unreachable, refused, ...).
    char TargetCode = 0;
    // The SOCKS4 upstream just opened refused a name (4a) and took the
    // address resolved here.
    bool Socks4aRefused = false;
    bool Done = false;
    int Pumps = 0;
    // The last bytes relayed: an idle relay is timed from here, so that
    // traffic need not re-arm the timer for every chunk.
    Clock::time_point LastActive;

    // When the phase's time is up (a relay's moves on with its traffic).
    Clock::time_point Deadline = Clock::time_point::max();

    // A phase moves the deadline; the timer is set again only when the new
    // deadline comes earlier than it. A request passes through some five
    // phases, and each new timer would wake the watchdog once more.
    void Arm(TPhase P, int Ms)
    {
        Phase = P;
        LastActive = Clock::now();
        TimedOut = false;
        Deadline = LastActive + std::chrono::milliseconds(Ms);
        if (Timer.expiry() > Deadline)
            Timer.expires_at(Deadline);
    }

    awaitable<void> Watch()
    {
        const auto Self = shared_from_this();
        while (!Done) {
            asio::error_code Ec;
            co_await Timer.async_wait(asio::redirect_error(asio::use_awaitable, Ec));
            if (Done)
                break;
            const auto Now = Clock::now();
            if (Timer.expiry() > Now)
                continue; // set earlier by a phase
            const auto Due = Phase == TPhase::Relay
                                 ? LastActive + std::chrono::milliseconds(Options.IdleTimeoutMs)
                                 : Deadline;
            if (Due > Now) {
                Timer.expires_at(Due);
                continue;
            }
            TimedOut = true;
            asio::error_code Ignored;
            Up.close(Ignored);
            if (Phase != TPhase::Upstream) {
                Client.close(Ignored);
                break;
            }
            // Idle until the next phase arms it again.
            Deadline = Clock::time_point::max();
            Timer.expires_at(Deadline);
        }
    }

    void Finish()
    {
        Done = true;
        asio::error_code Ignored;
        Timer.cancel();
        Up.close(Ignored);
        Client.close(Ignored);
    }

    // Reads from Socket into Buffer until it holds a head ("\r\n\r\n");
    // the head's length, or 0 (too long: Overlong).
    static awaitable<size_t> ReadHead(tcp::socket &Socket, std::string &Buffer,
                                      asio::error_code &Ec, bool &Overlong)
    {
        Overlong = false;
        for (;;) {
            if (const size_t End = Buffer.find("\r\n\r\n"); End != std::string::npos)
                co_return End + 4;
            if (Buffer.size() > MaxHeadBytes) {
                Overlong = true;
                co_return 0;
            }
            char Chunk[4096];
            const size_t N = co_await Socket.async_read_some(
                asio::buffer(Chunk), asio::redirect_error(asio::use_awaitable, Ec));
            if (Ec)
                co_return 0;
            Buffer.append(Chunk, N);
        }
    }

    // Exactly N bytes from the client, those in In first.
    awaitable<bool> ReadClient(size_t N, std::string &Out)
    {
        while (In.size() < N) {
            char Chunk[4096];
            asio::error_code Ec;
            const size_t Got = co_await Client.async_read_some(
                asio::buffer(Chunk), asio::redirect_error(asio::use_awaitable, Ec));
            if (Ec)
                co_return false;
            In.append(Chunk, Got);
        }
        Out = In.substr(0, N);
        In.erase(0, N);
        co_return true;
    }

    awaitable<bool> WriteClient(std::string_view Data)
    {
        asio::error_code Ec;
        co_await asio::async_write(Client, asio::buffer(Data.data(), Data.size()),
                                   asio::redirect_error(asio::use_awaitable, Ec));
        co_return !Ec;
    }

    awaitable<bool> ReadUp(size_t N, std::string &Out, std::string &Why)
    {
        while (UpIn.size() < N) {
            char Chunk[512];
            asio::error_code Ec;
            const size_t Got = co_await Up.async_read_some(
                asio::buffer(Chunk), asio::redirect_error(asio::use_awaitable, Ec));
            if (Ec) {
                Why = TimedOut ? "timed out" : ErrorText(Ec);
                co_return false;
            }
            UpIn.append(Chunk, Got);
        }
        Out = UpIn.substr(0, N);
        UpIn.erase(0, N);
        co_return true;
    }

    awaitable<bool> WriteUp(std::string_view Data, std::string &Why)
    {
        asio::error_code Ec;
        co_await asio::async_write(Up, asio::buffer(Data.data(), Data.size()),
                                   asio::redirect_error(asio::use_awaitable, Ec));
        if (Ec)
            Why = TimedOut ? "timed out" : ErrorText(Ec);
        co_return !Ec;
    }

    // Connects Up to the upstream U and, for a tunnel or a SOCKS upstream,
    // through it to Host:Port. False with the reason.
    awaitable<bool> OpenUpstream(const TUpstream &U, TUpstreamMode Mode, const std::string &Host,
                                 quint16 Port, std::string &Why, bool Socks4a)
    {
        asio::error_code Ec;
        Up.close(Ec);
        UpIn.clear();
        TargetFault = false;
        TargetCode = 0;
        Socks4aRefused = false;
        Arm(TPhase::Upstream, Options.ConnectTimeoutMs);
        // An upstream given by address, as a check's lines mostly are, skips
        // the resolver and its trip through a thread of its own.
        const asio::ip::address Numeric = asio::ip::make_address(U.Host.toStdString(), Ec);
        if (!Ec) {
            co_await Up.async_connect(tcp::endpoint(Numeric, U.Port),
                                      asio::redirect_error(asio::use_awaitable, Ec));
        } else {
            tcp::resolver Resolver(Client.get_executor());
            const auto Endpoints =
                co_await Resolver.async_resolve(U.Host.toStdString(), std::to_string(U.Port),
                                                asio::redirect_error(asio::use_awaitable, Ec));
            if (Ec) {
                Why = TimedOut ? "timed out" : "cannot resolve: " + Ec.message();
                co_return false;
            }
            co_await asio::async_connect(Up, Endpoints,
                                         asio::redirect_error(asio::use_awaitable, Ec));
        }
        if (Ec) {
            Why = TimedOut ? "timed out" : ErrorText(Ec);
            co_return false;
        }
        Up.set_option(tcp::no_delay(true), Ec);
        const std::string User = U.User.toStdString();
        const std::string Password = U.Password.toStdString();
        switch (Mode) {
        case TUpstreamMode::None:
            Why = "carries nothing";
            co_return false;
        case TUpstreamMode::HttpForward:
            co_return true;
        case TUpstreamMode::HttpConnect: {
            std::string Request = "CONNECT " + HostPort(Host, Port) +
                                  " HTTP/1.1\r\nHost: " + HostPort(Host, Port) + "\r\n";
            if (!User.empty())
                Request += "Proxy-Authorization: Basic " + Base64(User + ':' + Password) + "\r\n";
            Request += "\r\n";
            if (!co_await WriteUp(Request, Why))
                co_return false;
            bool Overlong = false;
            const size_t HeadSize = co_await ReadHead(Up, UpIn, Ec, Overlong);
            if (HeadSize == 0) {
                Why = Overlong   ? "answered CONNECT with an overlong head"
                      : TimedOut ? "timed out"
                                 : ErrorText(Ec);
                co_return false;
            }
            THead Head;
            if (!ParseHead(std::string_view(UpIn).substr(0, HeadSize), Head) ||
                Head.First.size() < 12 || Head.First.compare(0, 5, "HTTP/") != 0 ||
                Head.First[9] != '2') {
                const int Status = Head.First.size() >= 12 ? std::atoi(Head.First.c_str() + 9) : 0;
                TargetFault = Status == 502 || Status == 503 || Status == 504;
                TargetCode = Status == 504 ? '\x06' : TargetFault ? '\x04' : '\0';
                Why = "answered CONNECT with \"" + Head.First.substr(0, 80) + '"';
                co_return false;
            }
            UpIn.erase(0, HeadSize);
            co_return true;
        }
        case TUpstreamMode::Socks5: {
            std::string Greeting =
                User.empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
            if (!co_await WriteUp(Greeting, Why))
                co_return false;
            std::string Reply;
            if (!co_await ReadUp(2, Reply, Why))
                co_return false;
            if (Reply[0] != 5 || (Reply[1] != 0 && Reply[1] != 2)) {
                Why = "refused the SOCKS5 greeting";
                co_return false;
            }
            if (Reply[1] == 2) {
                std::string Auth = "\x01";
                Auth += char(User.size());
                Auth += User;
                Auth += char(Password.size());
                Auth += Password;
                if (!co_await WriteUp(Auth, Why) || !co_await ReadUp(2, Reply, Why))
                    co_return false;
                if (Reply[1] != 0) {
                    Why = "refused the credentials";
                    co_return false;
                }
            }
            std::string Request("\x05\x01\x00", 3);
            asio::error_code AddressEc;
            const asio::ip::address Address = asio::ip::make_address(Host, AddressEc);
            if (!AddressEc && Address.is_v4()) {
                Request += '\x01';
                const auto Bytes = Address.to_v4().to_bytes();
                Request.append(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
            } else if (!AddressEc) {
                Request += '\x04';
                const auto Bytes = Address.to_v6().to_bytes();
                Request.append(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
            } else {
                // The upstream resolves the name.
                Request += '\x03';
                Request += char(std::min<size_t>(Host.size(), 255));
                Request += Host.substr(0, 255);
            }
            Request += char(Port >> 8);
            Request += char(Port & 0xFF);
            if (!co_await WriteUp(Request, Why) || !co_await ReadUp(4, Reply, Why))
                co_return false;
            if (Reply[0] != 5 || Reply[1] != 0) {
                const int Code = quint8(Reply[1]);
                TargetFault = Code >= 3 && Code <= 6;
                TargetCode = TargetFault ? char(Code) : '\0';
                Why = "SOCKS5 reply " + std::to_string(Code);
                co_return false;
            }
            const int Type = Reply[3];
            size_t Rest = Type == 1 ? 4 : Type == 4 ? 16 : 0;
            if (Type == 3) {
                if (!co_await ReadUp(1, Reply, Why))
                    co_return false;
                Rest = quint8(Reply[0]);
            } else if (Rest == 0) {
                Why = "SOCKS5 reply of no address type";
                co_return false;
            }
            co_return co_await ReadUp(Rest + 2, Reply, Why);
        }
        case TUpstreamMode::Socks4: {
            asio::error_code AddressEc;
            asio::ip::address Address = asio::ip::make_address(Host, AddressEc);
            const bool ByName = bool(AddressEc);
            if (ByName && Socks4a) {
                // 4a: the address 0.0.0.1 and the name after the user, for
                // the upstream to resolve, as with SOCKS5.
                std::string Request("\x04\x01", 2);
                Request += char(Port >> 8);
                Request += char(Port & 0xFF);
                Request.append("\0\0\0\x01", 4);
                Request += User;
                Request += '\0';
                Request += Host;
                Request += '\0';
                std::string Reply;
                std::string Refusal;
                if (co_await WriteUp(Request, Refusal) && co_await ReadUp(8, Reply, Refusal) &&
                    Reply[1] == 0x5A)
                    co_return true;
                if (TimedOut) {
                    Why = "timed out";
                    co_return false;
                }
                // An upstream without 4a refuses it or hangs up: once more,
                // with the name resolved here.
                if (Refusal.empty())
                    Refusal = "SOCKS4 reply " + std::to_string(int(quint8(Reply[1])));
                if (!co_await OpenUpstream(U, Mode, Host, Port, Why, false)) {
                    Why = "SOCKS4a: " + Refusal + "; SOCKS4: " + Why;
                    co_return false;
                }
                Socks4aRefused = true;
                co_return true;
            }
            if (ByName) {
                // SOCKS4 takes an address only: the name is resolved here.
                tcp::resolver Resolver(Client.get_executor());
                const auto Found = co_await Resolver.async_resolve(
                    tcp::v4(), Host, std::to_string(Port),
                    asio::redirect_error(asio::use_awaitable, AddressEc));
                if (AddressEc || Found.empty()) {
                    Why = "cannot resolve " + Host + " for SOCKS4";
                    // The target's name is at fault, not the exit.
                    TargetFault = !TimedOut;
                    TargetCode = '\x04';
                    co_return false;
                }
                Address = Found.begin()->endpoint().address();
            }
            if (!Address.is_v4()) {
                Why = "SOCKS4 carries IPv4 only";
                co_return false;
            }
            std::string Request("\x04\x01", 2);
            Request += char(Port >> 8);
            Request += char(Port & 0xFF);
            const auto Bytes = Address.to_v4().to_bytes();
            Request.append(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
            Request += User;
            Request += '\0';
            std::string Reply;
            if (!co_await WriteUp(Request, Why) || !co_await ReadUp(8, Reply, Why))
                co_return false;
            if (Reply[1] != 0x5A) {
                Why = "SOCKS4 reply " + std::to_string(int(quint8(Reply[1])));
                co_return false;
            }
            co_return true;
        }
        }
        co_return false;
    }

    // Bytes one way until the source ends: its end closes the sending half
    // of the other side; an error closes both.
    // A tunnel holds no buffer of its own while it waits, so thousands kept
    // open cost little: it waits until From can be read, reads into the
    // thread's one buffer and writes on at once; only what To cannot take
    // yet is copied and kept until it is written.
    static awaitable<void> Pump(std::shared_ptr<TConn> Self, tcp::socket &From, tcp::socket &To)
    {
        ++Self->Pumps;
        static thread_local std::vector<char> Chunk(RelayChunk);
        asio::error_code Ec;
        From.non_blocking(true, Ec);
        To.non_blocking(true, Ec);
        for (;;) {
            co_await From.async_wait(tcp::socket::wait_read,
                                     asio::redirect_error(asio::use_awaitable, Ec));
            if (Ec) {
                Self->Finish();
                break;
            }
            const size_t N = From.read_some(asio::buffer(Chunk), Ec);
            if (Ec == asio::error::would_block || Ec == asio::error::try_again)
                continue;
            if (Ec) {
                asio::error_code Ignored;
                if (Ec == asio::error::eof)
                    To.shutdown(tcp::socket::shutdown_send, Ignored);
                else
                    Self->Finish();
                break;
            }
            Self->LastActive = Clock::now();
            size_t Sent = To.write_some(asio::buffer(Chunk.data(), N), Ec);
            if (Ec == asio::error::would_block || Ec == asio::error::try_again) {
                Sent = 0;
                Ec.clear();
            }
            if (!Ec && Sent < N) {
                const std::vector<char> Rest(Chunk.begin() + qsizetype(Sent),
                                             Chunk.begin() + qsizetype(N));
                co_await asio::async_write(To, asio::buffer(Rest),
                                           asio::redirect_error(asio::use_awaitable, Ec));
            }
            if (Ec) {
                Self->Finish();
                break;
            }
        }
        // Both ways ended: the tunnel is over.
        if (--Self->Pumps == 0)
            Self->Finish();
    }

    // The exit for the next try. A failover first waits a moment, while the
    // pool's other traffic goes on, for an exit that worked after the last
    // failure: when many upstreams die at once, the ones that worked before
    // may be dead too, and the tries are spent in a moment.
    awaitable<int> PickExit(TServeNeed Need, const std::string &Host, const std::vector<int> &Tried,
                            Clock::time_point FailedAt, TUpstreamMode &Mode)
    {
        if (!Tried.empty()) {
            asio::steady_timer Pause(Client.get_executor());
            for (int Wait = 0; Wait < FailoverWaitMs && !Pool.WorkedSince(Need, Tried, FailedAt);
                 ++Wait) {
                Pause.expires_after(std::chrono::milliseconds(1));
                asio::error_code Ec;
                co_await Pause.async_wait(asio::redirect_error(asio::use_awaitable, Ec));
            }
        }
        co_return Pool.Pick(Need, QByteArray::fromStdString(Host), Tried, Mode, FailedAt);
    }

    // A tunnel to Host:Port through the pool. Ready sends the client what
    // tells it the tunnel stands (or, with false, why none could be made).
    template <typename TReady>
    awaitable<void> Tunnel(const std::string &Host, quint16 Port, TReady Ready)
    {
        std::vector<int> Tried;
        std::vector<std::string> Reasons;
        Clock::time_point FailedAt;
        for (int Try = 0; Try < std::max(1, Options.Tries); ++Try) {
            TUpstreamMode Mode = TUpstreamMode::None;
            const int Index = co_await PickExit(TServeNeed::Tunnel, Host, Tried, FailedAt, Mode);
            if (Index < 0)
                break;
            if (!Tried.empty())
                Pool.CountFailover();
            Tried.push_back(Index);
            const TUpstream U = Pool.Upstream(Index);
            const auto Start = Clock::now();
            std::string Why;
            const bool Opened =
                co_await OpenUpstream(U, Mode, Host, Port, Why, Pool.Use(Index).Socks4a);
            if (Socks4aRefused)
                Pool.RefusesSocks4a(Index);
            if (!Opened) {
                if (!TargetFault)
                    Pool.Failed(Index);
                Reasons.push_back(U.Address().toStdString() + ": " + Why);
                FailedAt = Clock::now();
                continue;
            }
            Pool.Succeeded(Index,
                           std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
            Pool.CountRequest();
            Arm(TPhase::Relay, Options.IdleTimeoutMs);
            if (!co_await Ready(true, Reasons)) {
                Finish();
                co_return;
            }
            // What the client sent after its request, before the answer.
            std::string Ignored;
            if (!In.empty() && !co_await WriteUp(In, Ignored)) {
                Finish();
                co_return;
            }
            In.clear();
            if (!UpIn.empty() && !co_await WriteClient(UpIn)) {
                Finish();
                co_return;
            }
            UpIn.clear();
            const auto Self = shared_from_this();
            asio::co_spawn(Client.get_executor(), Pump(Self, Up, Client), asio::detached);
            co_await Pump(Self, Client, Up);
            co_return;
        }
        if (Reasons.empty())
            Reasons.push_back("no working proxy in the pool carries tunnels");
        Arm(TPhase::Client, Options.HandshakeTimeoutMs);
        co_await Ready(false, Reasons);
        Finish();
    }

    // The page of a request no upstream could serve.
    static std::string ErrorPage(const std::string &Status, const std::string &Text,
                                 const std::vector<std::string> &Reasons,
                                 const std::string &Extra = {})
    {
        std::string Body = "<html><head><title>" + Status + "</title></head><body><h1>" + Status +
                           "</h1><p>" + HtmlEscaped(Text) + "</p>";
        if (!Reasons.empty()) {
            Body += "<ul>";
            for (const std::string &R : Reasons)
                Body += "<li>" + HtmlEscaped(R) + "</li>";
            Body += "</ul>";
        }
        Body += "</body></html>\n";
        return "HTTP/1.1 " + Status + "\r\n" + Extra +
               "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
               std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body;
    }

    bool Authorized(const THead &Head) const
    {
        if (Options.User.isEmpty() && Options.Password.isEmpty())
            return true;
        const std::string Value = Head.Field("proxy-authorization");
        if (Lower(Value.substr(0, 6)) != "basic ")
            return false;
        const QByteArray Given = QByteArray::fromBase64(
            QByteArray::fromStdString(std::string(Trim(std::string_view(Value).substr(6)))));
        const QByteArray Expected = Options.User + ':' + Options.Password;
        return SameSecret(std::string_view(Given.constData(), size_t(Given.size())),
                          std::string_view(Expected.constData(), size_t(Expected.size())));
    }

    awaitable<void> ServeHttp()
    {
        const auto Self = shared_from_this();
        asio::co_spawn(Client.get_executor(), Watch(), asio::detached);
        bool First = true;
        for (;;) {
            Arm(TPhase::Client, First ? Options.HandshakeTimeoutMs : Options.IdleTimeoutMs);
            First = false;
            asio::error_code Ec;
            bool Overlong = false;
            const size_t HeadSize = co_await ReadHead(Client, In, Ec, Overlong);
            if (HeadSize == 0) {
                if (Overlong)
                    co_await WriteClient(ErrorPage("431 Request Header Fields Too Large",
                                                   "The request's head is too long.", {}));
                break;
            }
            // The rest of the head comes within the handshake's time too.
            Arm(TPhase::Client, Options.HandshakeTimeoutMs);
            THead Head;
            const bool Parsed = ParseHead(std::string_view(In).substr(0, HeadSize), Head);
            In.erase(0, HeadSize);
            const size_t Space1 = Head.First.find(' ');
            const size_t Space2 = Head.First.find(' ', Space1 + 1);
            if (!Parsed || Space1 == std::string::npos || Space2 == std::string::npos) {
                co_await WriteClient(
                    ErrorPage("400 Bad Request", "The request cannot be read.", {}));
                break;
            }
            const std::string Method = Head.First.substr(0, Space1);
            const std::string Target = Head.First.substr(Space1 + 1, Space2 - Space1 - 1);
            const std::string Version = Head.First.substr(Space2 + 1);
            if (!Authorized(Head)) {
                co_await WriteClient(ErrorPage("407 Proxy Authentication Required",
                                               "This proxy needs a user name and password.", {},
                                               "Proxy-Authenticate: Basic realm=\"vexlune\"\r\n"));
                break;
            }
            if (Method == "CONNECT") {
                std::string Host;
                quint16 Port = 0;
                if (!SplitHostPort(Target, 0, Host, Port)) {
                    co_await WriteClient(
                        ErrorPage("400 Bad Request", "CONNECT needs host:port.", {}));
                    break;
                }
                co_await Tunnel(
                    Host, Port,
                    [this](bool Ok, const std::vector<std::string> &Reasons) -> awaitable<bool> {
                        if (Ok)
                            co_return co_await WriteClient(
                                "HTTP/1.1 200 Connection established\r\n\r\n");
                        co_return co_await WriteClient(
                            ErrorPage("502 Bad Gateway",
                                      "No proxy of the pool could open the tunnel.", Reasons));
                    });
                co_return;
            }
            if (!co_await Forward(Head, Method, Target, Version))
                break;
        }
        Finish();
    }

    static bool SplitHostPort(std::string_view Text, quint16 DefaultPort, std::string &Host,
                              quint16 &Port)
    {
        std::string_view PortText;
        if (Text.starts_with('[')) {
            const size_t Close = Text.find(']');
            if (Close == std::string_view::npos)
                return false;
            Host = std::string(Text.substr(1, Close - 1));
            if (Close + 1 < Text.size()) {
                if (Text[Close + 1] != ':')
                    return false;
                PortText = Text.substr(Close + 2);
            }
        } else {
            const size_t Colon = Text.rfind(':');
            Host = std::string(Text.substr(0, Colon));
            if (Colon != std::string_view::npos)
                PortText = Text.substr(Colon + 1);
        }
        if (PortText.empty()) {
            Port = DefaultPort;
        } else {
            Port = 0;
            for (const char C : PortText) {
                if (C < '0' || C > '9' || Port > 6553)
                    return false;
                Port = quint16(Port * 10 + (C - '0'));
            }
        }
        return !Host.empty() && Port != 0;
    }

    // One plain request through the pool; whether the client connection
    // stays open for the next.
    awaitable<bool> Forward(const THead &Head, const std::string &Method, const std::string &Target,
                            const std::string &Version)
    {
        if (Lower(Target.substr(0, 7)) != "http://") {
            co_await WriteClient(ErrorPage(
                "400 Bad Request", "A proxy takes absolute http:// addresses, or CONNECT.", {}));
            co_return false;
        }
        const std::string_view Rest = std::string_view(Target).substr(7);
        const size_t Slash = Rest.find_first_of("/?#");
        std::string_view Authority = Rest.substr(0, Slash);
        if (const size_t At = Authority.rfind('@'); At != std::string_view::npos)
            Authority = Authority.substr(At + 1);
        std::string Path = Slash == std::string_view::npos ? "/" : std::string(Rest.substr(Slash));
        if (Path.front() != '/')
            Path.insert(0, 1, '/');
        std::string Host;
        quint16 Port = 0;
        if (!SplitHostPort(Authority, 80, Host, Port)) {
            co_await WriteClient(ErrorPage("400 Bad Request", "The address has no host.", {}));
            co_return false;
        }
        if (Lower(Head.Field("transfer-encoding")).find("chunked") != std::string::npos) {
            co_await WriteClient(ErrorPage("411 Length Required",
                                           "A request body needs a Content-Length here.", {}));
            co_return false;
        }
        std::string Body;
        if (Head.Has("content-length")) {
            const std::string LengthText = Head.Field("content-length");
            char *End = nullptr;
            const long long Length = std::strtoll(LengthText.c_str(), &End, 10);
            if (LengthText.empty() || *End != 0 || Length < 0) {
                co_await WriteClient(
                    ErrorPage("400 Bad Request", "The Content-Length is wrong.", {}));
                co_return false;
            }
            if (Length > MaxBodyBytes) {
                co_await WriteClient(
                    ErrorPage("413 Content Too Large", "The request body is too large.", {}));
                co_return false;
            }
            if (!co_await ReadClient(size_t(Length), Body))
                co_return false;
        }
        const std::string Connection =
            Lower(Head.Field("connection") + ',' + Head.Field("proxy-connection"));
        bool KeepAlive = Version == "HTTP/1.1" ? Connection.find("close") == std::string::npos
                                               : Connection.find("keep-alive") != std::string::npos;
        std::string Fields;
        bool HasHost = false;
        for (const auto &[Name, Value] : Head.Fields) {
            if (HopField(Name))
                continue;
            HasHost = HasHost || Lower(Name) == "host";
            Fields += Name + ": " + Value + "\r\n";
        }
        if (!HasHost)
            Fields += "Host: " + HostPort(Host, Port) + "\r\n";
        // One request per upstream connection: its end is the answer's end.
        Fields += "Connection: close\r\n";

        std::vector<int> Tried;
        std::vector<std::string> Reasons;
        const bool Idempotent = IdempotentMethod(Method);
        Clock::time_point FailedAt;
        for (int Try = 0; Try < std::max(1, Options.Tries); ++Try) {
            TUpstreamMode Mode = TUpstreamMode::None;
            const int Index = co_await PickExit(TServeNeed::Plain, Host, Tried, FailedAt, Mode);
            if (Index < 0)
                break;
            if (!Tried.empty())
                Pool.CountFailover();
            Tried.push_back(Index);
            const TUpstream U = Pool.Upstream(Index);
            const auto Start = Clock::now();
            std::string Why;
            const bool Opened =
                co_await OpenUpstream(U, Mode, Host, Port, Why, Pool.Use(Index).Socks4a);
            if (Socks4aRefused)
                Pool.RefusesSocks4a(Index);
            if (!Opened) {
                if (!TargetFault)
                    Pool.Failed(Index);
                Reasons.push_back(U.Address().toStdString() + ": " + Why);
                FailedAt = Clock::now();
                continue;
            }
            std::string Request = Method + ' ' +
                                  (Mode == TUpstreamMode::HttpForward ? Target : Path) +
                                  " HTTP/1.1\r\n" + Fields;
            if (Mode == TUpstreamMode::HttpForward && !U.User.isEmpty())
                Request += "Proxy-Authorization: Basic " +
                           Base64(QByteArray(U.User + ':' + U.Password).toStdString()) + "\r\n";
            Request += "\r\n";
            Request += Body;
            Arm(TPhase::Upstream, Options.AnswerTimeoutMs);
            bool Sent = co_await WriteUp(Request, Why);
            asio::error_code Ec;
            bool Overlong = false;
            const size_t HeadSize = Sent ? co_await ReadHead(Up, UpIn, Ec, Overlong) : 0;
            THead Answer;
            if (Sent && HeadSize == 0)
                Why = Overlong       ? "answered with an overlong head"
                      : UpIn.empty() ? (TimedOut ? "timed out" : ErrorText(Ec))
                                     : "ended its answer's head early";
            else if (Sent && !ParseHead(std::string_view(UpIn).substr(0, HeadSize), Answer))
                Why = "answered in no HTTP";
            else if (Sent && Mode == TUpstreamMode::HttpForward && Answer.First.size() >= 12 &&
                     std::atoi(Answer.First.c_str() + 9) == 407)
                Why = "refused its credentials (407)";
            // The head waits for the body's first bytes: an upstream that
            // dies in between then fails before anything reached the client,
            // and the request can still go elsewhere.
            if (Sent && Why.empty() && UpIn.size() == HeadSize) {
                const TBody Shape = BodyOf(Answer, Method);
                if (Shape.Chunked || Shape.Length > 0) {
                    // A body may come late (a long poll): it has the idle
                    // time a relay has.
                    Arm(TPhase::Upstream, Options.IdleTimeoutMs);
                    char Chunk[4096];
                    const size_t N = co_await Up.async_read_some(
                        asio::buffer(Chunk), asio::redirect_error(asio::use_awaitable, Ec));
                    if (Ec)
                        Why = "ended before its answer's body: " +
                              (TimedOut ? std::string("timed out") : ErrorText(Ec));
                    else
                        UpIn.append(Chunk, N);
                }
            }
            if (!Sent || !Why.empty()) {
                FailedAt = Clock::now();
                Pool.Failed(Index);
                Reasons.push_back(U.Address().toStdString() + ": " + Why);
                // What reached the upstream may have done its work there.
                if (!Idempotent)
                    break;
                continue;
            }
            Pool.Succeeded(Index,
                           std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
            Pool.CountRequest();
            UpIn.erase(0, HeadSize);
            co_return co_await Relay(Answer, Method, KeepAlive);
        }
        if (Reasons.empty())
            Reasons.push_back("no working proxy in the pool carries plain requests");
        co_await WriteClient(
            ErrorPage("502 Bad Gateway", "No proxy of the pool could serve the request.", Reasons));
        co_return false;
    }

    // What follows an answer's head: nothing, chunks, or Length bytes (-1:
    // up to the upstream's end).
    struct TBody
    {
        bool None = false;
        bool Chunked = false;
        long long Length = -1;
    };

    static TBody BodyOf(const THead &Answer, const std::string &Method)
    {
        TBody Body;
        const int Status = Answer.First.size() >= 12 ? std::atoi(Answer.First.c_str() + 9) : 0;
        Body.None =
            Method == "HEAD" || Status == 204 || Status == 304 || (Status >= 100 && Status < 200);
        Body.Chunked = !Body.None && Lower(Answer.Field("transfer-encoding")).find("chunked") !=
                                         std::string::npos;
        if (!Body.None && !Body.Chunked && Answer.Has("content-length"))
            Body.Length = std::strtoll(Answer.Field("content-length").c_str(), nullptr, 10);
        return Body;
    }

    // The answer to the client: its head with our hop fields, then its body,
    // by its length or to the upstream's end.
    awaitable<bool> Relay(const THead &Answer, const std::string &Method, bool KeepAlive)
    {
        Arm(TPhase::Relay, Options.IdleTimeoutMs);
        const auto [NoBody, Chunked, Length] = BodyOf(Answer, Method);
        KeepAlive = KeepAlive && (NoBody || Chunked || Length >= 0);
        std::string Out = Answer.First + "\r\n";
        for (const auto &[Name, Value] : Answer.Fields)
            if (!HopField(Name))
                Out += Name + ": " + Value + "\r\n";
        Out += KeepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        long long Left = Length;
        // The head goes out with the body's first bytes, in one write.
        if (!NoBody && !UpIn.empty()) {
            const size_t Take =
                Left >= 0 ? std::min<size_t>(UpIn.size(), size_t(Left)) : UpIn.size();
            Out.append(UpIn, 0, Take);
            UpIn.erase(0, Take);
            if (Left >= 0)
                Left -= qint64(Take);
        }
        if (!co_await WriteClient(Out))
            co_return false;
        if (NoBody) {
            asio::error_code Ignored;
            Up.close(Ignored);
            UpIn.clear();
            co_return KeepAlive;
        }
        std::vector<char> Chunk(RelayChunk);
        for (;;) {
            if (!UpIn.empty()) {
                const size_t Take =
                    Left >= 0 ? std::min<size_t>(UpIn.size(), size_t(Left)) : UpIn.size();
                if (!co_await WriteClient(std::string_view(UpIn).substr(0, Take)))
                    co_return false;
                UpIn.erase(0, Take);
                if (Left >= 0)
                    Left -= qint64(Take);
            }
            if (Left == 0)
                break;
            asio::error_code Ec;
            const size_t N = co_await Up.async_read_some(
                asio::buffer(Chunk), asio::redirect_error(asio::use_awaitable, Ec));
            if (Ec)
                co_return Ec == asio::error::eof &&Left < 0 && KeepAlive;
            LastActive = Clock::now();
            UpIn.append(Chunk.data(), N);
        }
        asio::error_code Ignored;
        Up.close(Ignored);
        UpIn.clear();
        co_return KeepAlive;
    }

    // A SOCKS5 reply with no bound address.
    awaitable<bool> SocksReply(char Code)
    {
        std::string Reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        Reply[1] = Code;
        co_return co_await WriteClient(Reply);
    }

    awaitable<void> ServeSocks()
    {
        const auto Self = shared_from_this();
        asio::co_spawn(Client.get_executor(), Watch(), asio::detached);
        Arm(TPhase::Client, Options.HandshakeTimeoutMs);
        std::string Got;
        if (!co_await ReadClient(2, Got) || Got[0] != 5) {
            Finish();
            co_return;
        }
        std::string Methods;
        if (!co_await ReadClient(quint8(Got[1]), Methods)) {
            Finish();
            co_return;
        }
        const bool NeedAuth = !Options.User.isEmpty() || !Options.Password.isEmpty();
        const char Wanted = NeedAuth ? 2 : 0;
        if (Methods.find(Wanted) == std::string::npos) {
            const std::string NoMethod("\x05\xFF", 2);
            co_await WriteClient(NoMethod);
            Finish();
            co_return;
        }
        std::string Chosen("\x05\x00", 2);
        Chosen[1] = Wanted;
        if (!co_await WriteClient(Chosen)) {
            Finish();
            co_return;
        }
        if (NeedAuth) {
            std::string User;
            std::string Password;
            std::string Length;
            const bool Read = co_await ReadClient(2, Got) && Got[0] == 1 &&
                              co_await ReadClient(quint8(Got[1]), User) &&
                              co_await ReadClient(1, Length) &&
                              co_await ReadClient(quint8(Length[0]), Password);
            const std::string Given = User + '\0' + Password;
            const std::string Expected =
                Options.User.toStdString() + '\0' + Options.Password.toStdString();
            if (!Read || !SameSecret(Given, Expected)) {
                const std::string Refused("\x01\x01", 2);
                if (Read)
                    co_await WriteClient(Refused);
                Finish();
                co_return;
            }
            const std::string Accepted("\x01\x00", 2);
            if (!co_await WriteClient(Accepted)) {
                Finish();
                co_return;
            }
        }
        if (!co_await ReadClient(4, Got) || Got[0] != 5) {
            Finish();
            co_return;
        }
        const char Command = Got[1];
        const char Type = Got[3];
        std::string Host;
        std::string Address;
        if (Type == 1 && co_await ReadClient(4, Address)) {
            Host = AddressText(Address);
        } else if (Type == 3 && co_await ReadClient(1, Address) &&
                   co_await ReadClient(quint8(Address[0]), Host)) {
        } else if (Type == 4 && co_await ReadClient(16, Address)) {
            Host = AddressText(Address);
        } else {
            if (Type != 1 && Type != 3 && Type != 4)
                co_await SocksReply('\x08');
            Finish();
            co_return;
        }
        std::string PortBytes;
        if (!co_await ReadClient(2, PortBytes)) {
            Finish();
            co_return;
        }
        if (Command != 1) {
            // BIND and UDP ASSOCIATE: not carried over the pool.
            co_await SocksReply('\x07');
            Finish();
            co_return;
        }
        const quint16 Port = quint16(quint8(PortBytes[0]) << 8 | quint8(PortBytes[1]));
        co_await Tunnel(
            Host, Port,
            [this](bool Ok, const std::vector<std::string> &Reasons) -> awaitable<bool> {
                if (Ok)
                    co_return co_await SocksReply('\x00');
                const bool Refused =
                    std::all_of(Reasons.begin(), Reasons.end(), [](const std::string &R) {
                        return R.find("refused") != std::string::npos;
                    });
                const bool TimedOut =
                    std::all_of(Reasons.begin(), Reasons.end(), [](const std::string &R) {
                        return R.find("timed out") != std::string::npos;
                    });
                // The target's own failure as the last upstream told it.
                if (TargetFault)
                    co_return co_await SocksReply(TargetCode);
                co_return co_await SocksReply(Refused ? '\x05' : TimedOut ? '\x04' : '\x01');
            });
    }
};

} // namespace

bool TServe::TEngine::Open(const QString &Address, std::unique_ptr<tcp::acceptor> &Acceptor,
                           QString &Bound, QString *Error)
{
    tcp::endpoint Endpoint;
    if (!ParseEndpoint(Address, Endpoint)) {
        if (Error)
            *Error = QCoreApplication::translate(
                         "TServe", "cannot read the address %1: it needs ADDRESS:PORT")
                         .arg(Address);
        return false;
    }
    asio::error_code Ec;
    Acceptor = std::make_unique<tcp::acceptor>(Loops.front()->Io);
    Acceptor->open(Endpoint.protocol(), Ec);
    if (!Ec)
        Acceptor->set_option(tcp::acceptor::reuse_address(true), Ec);
    if (!Ec)
        Acceptor->bind(Endpoint, Ec);
    if (!Ec)
        Acceptor->listen(asio::socket_base::max_listen_connections, Ec);
    if (Ec) {
        if (Error)
            *Error = QCoreApplication::translate("TServe", "cannot listen on %1: %2")
                         .arg(Address, QString::fromStdString(Ec.message()));
        Acceptor.reset();
        return false;
    }
    Bound = EndpointText(Acceptor->local_endpoint());
    return true;
}

awaitable<void> TServe::TEngine::Accept(tcp::acceptor &Acceptor, bool Socks)
{
    size_t Next = 0;
    for (;;) {
        asio::io_context &Io = Loops[Next++ % Loops.size()]->Io;
        asio::error_code Ec;
        tcp::socket Socket =
            co_await Acceptor.async_accept(Io, asio::redirect_error(asio::use_awaitable, Ec));
        if (Ec == asio::error::operation_aborted || !Acceptor.is_open())
            co_return;
        if (Ec)
            continue; // out of descriptors for a moment, or a client gone before it was taken
        Socket.set_option(tcp::no_delay(true), Ec);
        // The connection starts on its own loop's thread, after this frame
        // has let go of it: the spawned function holds it until then.
        auto Conn = std::make_shared<TConn>(std::move(Socket), Pool, Options);
        asio::co_spawn(
            Io,
            [Conn = std::move(Conn), Socks]() -> awaitable<void> {
                if (Socks)
                    co_await Conn->ServeSocks();
                else
                    co_await Conn->ServeHttp();
            },
            asio::detached);
    }
}

void TServe::TEngine::Halt()
{
    for (const auto &Loop : Loops)
        Loop->Io.stop();
    for (const auto &Loop : Loops)
        if (Loop->Thread)
            Loop->Thread->WaitAndEnd();
    // The connections' frames go with their loops, after the acceptors; the
    // first loop first, as its pending accepts name the others.
    HttpAcceptor.reset();
    SocksAcceptor.reset();
    for (auto &Loop : Loops)
        Loop.reset();
    Loops.clear();
}

TServe::TServe()
{
    FTicker.setInterval(250);
    connect(&FTicker, &QTimer::timeout, this, &TServe::Tick);
    connect(&FRecheckTimer, &QTimer::timeout, this, [this] { RecheckNow(); });
}

TServe::~TServe()
{
    FChecker.reset();
    Stop();
}

bool TServe::ListenAllowed(const QString &Address, bool Authenticated, QString *Error)
{
    tcp::endpoint Endpoint;
    if (!ParseEndpoint(Address, Endpoint)) {
        if (Error)
            *Error = QCoreApplication::translate(
                         "TServe", "cannot read the address %1: it needs ADDRESS:PORT")
                         .arg(Address);
        return false;
    }
    if (Authenticated || Endpoint.address().is_loopback())
        return true;
    if (Error)
        *Error = QCoreApplication::translate(
                     "TServe", "refusing to listen on %1 without authentication: anyone who "
                               "reaches it could use it as an open proxy; set a user and "
                               "password, or listen on a loopback address")
                     .arg(Address);
    return false;
}

bool TServe::Start(const TServeOptions &Options, QString *Error)
{
    if (FEngine) {
        if (Error)
            *Error = QCoreApplication::translate("TServe", "the server is running already");
        return false;
    }
    const bool Authenticated = !Options.User.isEmpty() || !Options.Password.isEmpty();
    if (Options.HttpListen.isEmpty() && Options.SocksListen.isEmpty()) {
        if (Error)
            *Error = QCoreApplication::translate("TServe", "no address to listen on");
        return false;
    }
    for (const QString &Address : {Options.HttpListen, Options.SocksListen})
        if (!Address.isEmpty() && !ListenAllowed(Address, Authenticated, Error))
            return false;
    FPool.Configure(Options.Strategy, Options.RotateEvery, Options.MaxFails);
    auto Engine = std::make_unique<TEngine>(FPool, Options);
    const int Threads = Options.Threads > 0
                            ? Options.Threads
                            : int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    for (int I = 0; I < Threads; ++I)
        Engine->Loops.push_back(std::make_unique<TEngine::TLoop>());
    QString HttpBound;
    QString SocksBound;
    if ((!Options.HttpListen.isEmpty() &&
         !Engine->Open(Options.HttpListen, Engine->HttpAcceptor, HttpBound, Error)) ||
        (!Options.SocksListen.isEmpty() &&
         !Engine->Open(Options.SocksListen, Engine->SocksAcceptor, SocksBound, Error)))
        return false;
    asio::io_context &First = Engine->Loops.front()->Io;
    if (Engine->HttpAcceptor)
        asio::co_spawn(First, Engine->Accept(*Engine->HttpAcceptor, false), asio::detached);
    if (Engine->SocksAcceptor)
        asio::co_spawn(First, Engine->Accept(*Engine->SocksAcceptor, true), asio::detached);
    for (const auto &Loop : Engine->Loops) {
        Loop->Thread = std::make_unique<TServeThread>(Loop->Io);
        if (!Loop->Thread->Resume()) {
            Loop->Thread.reset();
            Engine->Halt();
            if (Error)
                *Error = QCoreApplication::translate("TServe", "cannot start the server's thread");
            return false;
        }
    }
    FEngine = std::move(Engine);
    FHttpAddress = HttpBound;
    FSocksAddress = SocksBound;
    FTicker.start();
    FSinceRecord.start();
    emit Listening(FHttpAddress, FSocksAddress);
    return true;
}

void TServe::Stop()
{
    if (!FEngine)
        return;
    FTicker.stop();
    FEngine->Halt();
    FEngine.reset();
    FHttpAddress.clear();
    FSocksAddress.clear();
    Tick();
    RecordUse();
    emit Stopped();
}

void TServe::AddUpstreams(const std::vector<TUpstream> &Upstreams)
{
    FPool.Add(Upstreams);
    Tick();
}

void TServe::RefreshUpstreams(const std::vector<TUpstream> &Working)
{
    FPool.Refresh(Working);
    Tick();
}

void TServe::SetRecheck(int IntervalMs, const TCheckOptions &Options)
{
    FRecheckOptions = Options;
    FRecheckTimer.stop();
    if (IntervalMs > 0)
        FRecheckTimer.start(IntervalMs);
}

bool TServe::RecheckNow(QString *Error)
{
    if (FChecker) {
        if (Error)
            *Error = QCoreApplication::translate("TServe", "a re-check is running already");
        return false;
    }
    FChecked.clear();
    FWorking.clear();
    if (FPool.Count() == 0) {
        emit RecheckFinished(0, 0, QString());
        return true;
    }
    std::vector<TCheckTarget> Targets;
    for (int I = 0; I < int(FPool.Count()); ++I) {
        const TUpstream U = FPool.Upstream(I);
        TCheckTarget T;
        T.Host = U.Host.contains(':') ? '[' + U.Host + ']' : U.Host;
        T.Port = U.Port;
        T.User = U.User;
        T.Password = U.Password;
        Targets.push_back(T);
        FChecked.push_back(U);
    }
    auto Checker = std::make_unique<TChecker>();
    TChecker *const Raw = Checker.get();
    connect(Raw, &TChecker::ResultsReady, this, [this](const std::vector<TCheckResult> &Results) {
        for (const TCheckResult &R : Results)
            if (R.Verdict.Works() && R.Index < FChecked.size()) {
                TUpstream U = FChecked[R.Index];
                U.Types = R.Verdict.Types;
                FWorking.push_back(U);
            }
    });
    connect(Raw, &TChecker::Finished, this, [this, Raw](const QString &Failure) {
        // A check that could not run tells nothing of the proxies.
        if (Failure.isEmpty())
            RefreshUpstreams(FWorking);
        const int Working = int(FWorking.size());
        const int Checked = int(FChecked.size());
        // The checker is still on the stack that tells of its end.
        if (FChecker.get() == Raw)
            FChecker.release();
        Raw->deleteLater();
        emit RecheckFinished(Working, Checked, Failure);
    });
    QString Why;
    if (!Checker->Start(std::move(Targets), FRecheckOptions, &Why)) {
        if (Error)
            *Error = Why;
        emit RecheckFinished(0, 0, Why);
        return false;
    }
    FChecker = std::move(Checker);
    return true;
}

void TServe::RecordUse()
{
    FSinceRecord.start();
    if (!History)
        return;
    std::vector<THistoryUse> Use;
    const qint64 Now = QDateTime::currentMSecsSinceEpoch();
    const qsizetype Count = FPool.Count();
    FRecordedUse.resize(size_t(Count));
    for (qsizetype I = 0; I < Count; ++I) {
        const TServePool::TUse U = FPool.Use(int(I));
        auto &[Served, Failures] = FRecordedUse[size_t(I)];
        if (U.Served == Served && U.Failures == Failures)
            continue;
        const TUpstream Up = FPool.Upstream(int(I));
        Use.push_back({HistoryKey(QByteArrayView(Up.Host), Up.Port), U.Served - Served,
                       U.Failures - Failures, Now});
        Served = U.Served;
        Failures = U.Failures;
    }
    History->RecordUse(std::move(Use));
}

void TServe::Tick()
{
    if (FSinceRecord.isValid() && FSinceRecord.hasExpired(60 * 1000))
        RecordUse();
    const TServePool::TStats Now = FPool.Stats();
    if (Now.Requests == FShown.Requests && Now.Failovers == FShown.Failovers &&
        Now.Size == FShown.Size)
        return;
    FShown = Now;
    emit StatsChanged(Now.Requests, Now.Failovers, Now.Size);
}
