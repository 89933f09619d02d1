#include "cli/ExtractStream.h"
#include "engine/uParser.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TLineWriter::TLineWriter(int Fd, qsizetype Capacity)
    : FFd(Fd), FCapacity(Capacity), FBuffer(new char[size_t(Capacity)])
{
}

void TLineWriter::Proxy(const char *Host, qsizetype HostLen, bool IsIP, const char *Port,
                        qsizetype PortLen, bool Records)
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
    std::memcpy(P, Host, size_t(HostLen));
    P += HostLen;
    if (Records) {
        *P++ = '\t';
        if (IsIP)
            *P++ = '\t';
    } else {
        *P++ = ':';
    }
    std::memcpy(P, Port, size_t(PortLen));
    P[PortLen] = '\n';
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
};

void WriteFound(void *Context, const char *Host, qsizetype HostLen, bool IsIP, const char *Port,
                qsizetype PortLen)
{
    const auto *Sink = static_cast<const TExtractSink *>(Context);
    Sink->Out->Proxy(Host, HostLen, IsIP, Port, PortLen, Sink->Records);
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
    TExtractSink Sink{&Out, Records};
    struct stat Info;
    bool Ok = ::fstat(Fd, &Info) == 0;
    int Errno = errno;
    bool Done = false;
    if (Ok && !Stdin && S_ISREG(Info.st_mode)) {
        const size_t Size = size_t(Info.st_size);
        if (Size == 0) {
            Done = true;
        } else if (void *Map = ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, Fd, 0);
                   Map != MAP_FAILED) {
            TProxyParser::Scan(static_cast<const char *>(Map), qsizetype(Size), WriteFound, &Sink);
            ::munmap(Map, Size);
            Done = true;
        }
        // A file system that cannot map is read like a stream.
    }
    if (Ok && !Done) {
        QByteArray Text;
        Ok = ReadAll(Fd, Text);
        Errno = errno;
        if (Ok)
            TProxyParser::Scan(Text.constData(), Text.size(), WriteFound, &Sink);
    }
    if (!Stdin)
        ::close(Fd);
    return Ok || Fail(Errno);
}
