#include "cli/ExtractStream.h"
#include "core/proxies/uParser.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room after the buffer's capacity that copies in whole words may overrun.
constexpr qsizetype Slack = 32;

// Copies N bytes; a short text goes as one or two fixed-size words (no call),
// which may read up to 32 bytes from From when that stays before FromEnd, and
// write as many: the buffer keeps Slack bytes of room for that.
Q_ALWAYS_INLINE char *CopyText(char *To, const char *From, qsizetype N, const char *FromEnd)
{
    if (N <= 16 && FromEnd - From >= 16)
        std::memcpy(To, From, 16);
    else if (N <= 32 && FromEnd - From >= 32)
        std::memcpy(To, From, 32);
    else
        std::memcpy(To, From, size_t(N));
    return To + N;
}

} // namespace

TLineWriter::TLineWriter(int Fd, qsizetype Capacity)
    : FFd(Fd), FCapacity(Capacity), FBuffer(new char[size_t(Capacity + Slack)])
{
}

void TLineWriter::Proxy(const char *Host, qsizetype HostLen, bool IsIP, const char *Port,
                        qsizetype PortLen, bool Records, const char *TextEnd)
{
    const qsizetype Length = HostLen + PortLen + (Records ? 3 : 2);
    if (Q_UNLIKELY(FUsed + Length > FCapacity)) {
        Flush();
        if (Length > FCapacity) {
            // A host name longer than the buffer: one line of its own.
            QByteArray Line;
            Line.reserve(Length);
            if (Records && !IsIP)
                Line.append('\t');
            Line.append(Host, HostLen);
            Line.append(!Records ? ":" : IsIP ? "\t\t" : "\t");
            Line.append(Port, PortLen).append('\n');
            WriteAll(Line.constData(), Line.size());
            return;
        }
    }
    char *P = FBuffer.get() + FUsed;
    if (Records && !IsIP)
        *P++ = '\t';
    P = CopyText(P, Host, HostLen, TextEnd);
    if (Records) {
        *P++ = '\t';
        if (IsIP)
            *P++ = '\t';
    } else {
        *P++ = ':';
    }
    P = CopyText(P, Port, PortLen, TextEnd);
    *P = '\n';
    FUsed += Length;
}

bool TLineWriter::Flush()
{
    if (FUsed > 0) {
        WriteAll(FBuffer.get(), FUsed);
        FUsed = 0;
    }
    return !FFailed;
}

bool TLineWriter::WriteAll(const char *Data, qsizetype Size)
{
    if (FFailed)
        return false;
    // A signal that would end the program waits until the lines are out.
    sigset_t Hold, Old;
    sigemptyset(&Hold);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&Hold, Signal);
    pthread_sigmask(SIG_BLOCK, &Hold, &Old);
    while (Size > 0) {
        const ssize_t Written = ::write(FFd, Data, size_t(Size));
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            FFailed = true;
            break;
        }
        Data += Written;
        Size -= Written;
    }
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    return !FFailed;
}

namespace {

struct TExtractSink
{
    TLineWriter *Out;
    bool Records;
    const char *TextEnd;
};

void WriteFound(void *Context, const char *Host, qsizetype HostLen, bool IsIP, const char *Port,
                qsizetype PortLen)
{
    const auto *Sink = static_cast<const TExtractSink *>(Context);
    Sink->Out->Proxy(Host, HostLen, IsIP, Port, PortLen, Sink->Records, Sink->TextEnd);
}

// Reads a stream to its end; false with errno set.
bool ReadAll(int Fd, QByteArray &Text)
{
    qsizetype Size = 0;
    Text.resize(64 * 1024);
    for (;;) {
        if (Size == Text.size())
            Text.resize(Text.size() * 2);
        const ssize_t Got = ::read(Fd, Text.data() + Size, size_t(Text.size() - Size));
        if (Got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (Got == 0)
            break;
        Size += Got;
    }
    Text.truncate(Size);
    return true;
}

// A mapped file that shrinks while it is read makes the pages past its new
// end fault with SIGBUS. The handler puts zero pages in their place, so the
// scan runs on to the end (zeros hold no proxy) and the file is reported.
std::atomic<char *> MappedBegin{nullptr};
std::atomic<char *> MappedEnd{nullptr};
std::atomic<bool> MappedLost{false};

void OnBusError(int, siginfo_t *Info, void *)
{
    char *Begin = MappedBegin.load();
    char *End = MappedEnd.load();
    auto *Address = static_cast<char *>(Info->si_addr);
    if (Begin && Address >= Begin && Address < End) {
        const auto Page = uintptr_t(sysconf(_SC_PAGESIZE));
        char *From = reinterpret_cast<char *>(uintptr_t(Address) & ~(Page - 1));
        if (::mmap(From, size_t(End - From), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) != MAP_FAILED) {
            MappedLost = true;
            return;
        }
    }
    // Any other bus error: the default action, when the access is retried.
    signal(SIGBUS, SIG_DFL);
}

// Scans a mapped file; false when it shrank meanwhile.
bool ScanMapped(char *Map, size_t Size, TExtractSink &Sink)
{
    MappedBegin = Map;
    MappedEnd = Map + Size;
    MappedLost = false;
    struct sigaction Action = {}, Old = {};
    Action.sa_sigaction = OnBusError;
    Action.sa_flags = SA_SIGINFO;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGBUS, &Action, &Old);
    Sink.TextEnd = Map + Size;
    TProxyParser::Scan(Map, qsizetype(Size), WriteFound, &Sink);
    sigaction(SIGBUS, &Old, nullptr);
    MappedBegin = nullptr;
    MappedEnd = nullptr;
    return !MappedLost;
}

} // namespace

bool ExtractFile(const QString &Name, bool Records, TLineWriter &Out, QString &Error)
{
    const bool Stdin = Name == QLatin1String("-");
    const auto Fail = [&](int Errno) {
        Error = QStringLiteral("extract: cannot read %1: %2")
                    .arg(Stdin ? QStringLiteral("standard input") : Name,
                         QString::fromLocal8Bit(std::strerror(Errno)));
        return false;
    };
    const int Fd = Stdin ? 0 : ::open(QFile::encodeName(Name).constData(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return Fail(errno);
    TExtractSink Sink{&Out, Records, nullptr};
    struct stat Info;
    bool Ok = ::fstat(Fd, &Info) == 0;
    int Errno = errno;
    bool Done = false;
    if (Ok && !Stdin && S_ISREG(Info.st_mode)) {
        const size_t Size = size_t(Info.st_size);
        if (Size == 0) {
            Done = true;
        } else if (void *Map = ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
                   Map != MAP_FAILED) {
            // Read once from start to end: read ahead far, keep nothing.
            ::madvise(Map, Size, MADV_SEQUENTIAL);
            const bool Whole = ScanMapped(static_cast<char *>(Map), Size, Sink);
            ::munmap(Map, Size);
            if (!Whole) {
                ::close(Fd);
                Error = QStringLiteral("extract: %1 shrank while it was read").arg(Name);
                return false;
            }
            Done = true;
        }
        // A file system that cannot map is read like a stream.
    }
    if (Ok && !Done) {
        QByteArray Text;
        Ok = ReadAll(Fd, Text);
        Errno = errno;
        Sink.TextEnd = Text.constData() + Text.size();
        if (Ok)
            TProxyParser::Scan(Text.constData(), Text.size(), WriteFound, &Sink);
    }
    if (!Stdin)
        ::close(Fd);
    return Ok || Fail(Errno);
}
