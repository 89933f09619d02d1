#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <QDir>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString WriteError(const QString &FileName, const QString &Reason)
{
    return QStringLiteral("Cannot write %1: %2").arg(FileName, Reason);
}

// Replaced as a whole: a regular file, or nothing yet (a dangling link
// included, which the save follows).
bool IsReplaceable(const QString &FileName)
{
    struct stat Info;
    if (stat(QFile::encodeName(FileName).constData(), &Info) != 0)
        return errno == ENOENT;
    return S_ISREG(Info.st_mode);
}

QString SystemError(int Errno)
{
    return QString::fromLocal8Bit(std::strerror(Errno));
}

// What a name that is not a regular file names, for a message.
QString KindOf(mode_t Mode)
{
    if (S_ISDIR(Mode))
        return QStringLiteral("it is a directory");
    if (S_ISFIFO(Mode))
        return QStringLiteral("it is a named pipe, not a regular file");
    if (S_ISSOCK(Mode))
        return QStringLiteral("it is a socket, not a regular file");
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return QStringLiteral("it is a device, not a regular file");
    return QStringLiteral("it is not a regular file");
}

QString OpenError(const QString &FileName, const QString &Reason)
{
    return QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(FileName), Reason);
}

// The real path of an existing folder, or empty.
QString RealFolder(const QString &Folder)
{
    char *Real = ::realpath(QFile::encodeName(Folder).constData(), nullptr);
    if (!Real)
        return QString();
    const QString Result = QFile::decodeName(Real);
    std::free(Real);
    return Result;
}

} // namespace

bool WriteFile(const QString &FileName, const std::function<bool(QIODevice &Out)> &Write,
               QString *Error)
{
    if (!IsReplaceable(FileName)) {
        if (QFileInfo(FileName).isDir()) {
            if (Error)
                *Error = WriteError(FileName, QStringLiteral("it is a directory"));
            return false;
        }
        QFile File(FileName);
        // Unbuffered: a device takes what it is given at once.
        if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !Write(File) ||
            !File.flush()) {
            if (Error)
                *Error = WriteError(FileName, File.errorString());
            return false;
        }
        File.close();
        return true;
    }
    QSaveFile File(FileName);
    // Unbuffered, so that WriteAll sees a short write and asks again, which
    // gives the system's reason (a full disk); the reason is taken before
    // commit, which would replace it with "Unknown error".
    const bool Written = File.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && Write(File);
    const QString Reason = File.errorString();
    if (!Written || !File.commit()) {
        if (Error)
            *Error = WriteError(FileName, Written ? File.errorString() : Reason);
        File.cancelWriting();
        return false;
    }
    return true;
}

bool WriteAll(QIODevice &Out, QByteArrayView Data)
{
    while (!Data.isEmpty()) {
        const qint64 Written = Out.write(Data.data(), Data.size());
        if (Written <= 0)
            return false;
        Data = Data.sliced(Written);
    }
    return true;
}

bool SaveFile(const QString &FileName, const QByteArray &Data, QString *Error)
{
    return WriteFile(
        FileName, [&Data](QIODevice &Out) { return WriteAll(Out, Data); }, Error);
}

bool CanWriteFile(const QString &FileName, QString *Error)
{
    const QByteArray Name = QFile::encodeName(FileName);
    const QFileInfo Info(FileName);
    const QByteArray Dir = QFile::encodeName(Info.absolutePath());
    struct stat St;
    QString Reason;
    if (stat(Name.constData(), &St) == 0) {
        if (S_ISDIR(St.st_mode))
            Reason = QStringLiteral("it is a directory");
        else if (access(Name.constData(), W_OK) != 0)
            Reason = QString::fromLocal8Bit(std::strerror(errno));
        // A regular file is replaced by a new one beside it.
        else if (S_ISREG(St.st_mode) && access(Dir.constData(), W_OK | X_OK) != 0)
            Reason = QStringLiteral("its directory: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (errno != ENOENT) {
        Reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (access(Dir.constData(), W_OK | X_OK) != 0) {
        Reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (Reason.isEmpty())
        return true;
    if (Error)
        *Error = WriteError(FileName, Reason);
    return false;
}

bool IsSameFile(const QString &A, const QString &B)
{
    struct stat InfoA, InfoB;
    return stat(QFile::encodeName(A).constData(), &InfoA) == 0 &&
           stat(QFile::encodeName(B).constData(), &InfoB) == 0 && InfoA.st_dev == InfoB.st_dev &&
           InfoA.st_ino == InfoB.st_ino;
}

bool CheckRegularFile(const QString &FileName, QString *Why)
{
    struct stat Info;
    QString Reason;
    if (::stat(QFile::encodeName(FileName).constData(), &Info) != 0)
        Reason = SystemError(errno);
    else if (!S_ISREG(Info.st_mode))
        Reason = KindOf(Info.st_mode);
    if (Reason.isEmpty())
        return true;
    if (Why)
        *Why = Reason;
    return false;
}

QString SizeText(qint64 Bytes)
{
    constexpr qint64 MiB = 1024 * 1024;
    if (Bytes >= MiB && Bytes % MiB == 0)
        return QStringLiteral("%1 MiB").arg(Bytes / MiB);
    if (Bytes >= 1024 && Bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(Bytes / 1024);
    return QStringLiteral("%1 bytes").arg(Bytes);
}

bool ReadRegularFile(const QString &FileName, qint64 MaxSize, QByteArray *Data, QString *Error,
                     const std::function<bool()> &Stopped, TFileRead *Read)
{
    const QString Shown = QDir::toNativeSeparators(FileName);
    const auto Fail = [&](TFileRead::TOutcome Outcome, const QString &Why, const QString &Message) {
        if (Read)
            *Read = {Outcome, Why};
        if (Error)
            *Error = Message;
        return false;
    };
    const auto TooLarge = [&] {
        return Fail(
            TFileRead::frTooLarge, QString(),
            QStringLiteral("%1 is refused: it is larger than %2").arg(Shown, SizeText(MaxSize)));
    };
    // Non-blocking, so that a pipe put in place after any look at the name
    // still does not hold the open; the type is then told by the descriptor.
    const int Fd = ::open(QFile::encodeName(FileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) {
        const QString Why = SystemError(errno);
        return Fail(TFileRead::frFailed, Why, OpenError(FileName, Why));
    }
    const auto Close = qScopeGuard([Fd] { ::close(Fd); });
    struct stat Info;
    if (::fstat(Fd, &Info) != 0) {
        const QString Why = SystemError(errno);
        return Fail(TFileRead::frFailed, Why, OpenError(FileName, Why));
    }
    if (!S_ISREG(Info.st_mode)) {
        const QString Why = KindOf(Info.st_mode);
        return Fail(TFileRead::frNotRegular, Why, OpenError(FileName, Why));
    }
    if (Info.st_size > MaxSize)
        return TooLarge();
    constexpr qint64 Piece = 64 * 1024;
    QByteArray Bytes;
    // Room for the last, empty read too, so the buffer is never copied.
    Bytes.reserve(qsizetype(Info.st_size + Piece));
    for (;;) {
        if (Stopped && Stopped())
            return Fail(TFileRead::frStopped, QString(),
                        QStringLiteral("Reading %1 was stopped").arg(Shown));
        const qsizetype At = Bytes.size();
        // The file may grow while it is read: one byte past the limit is
        // enough to tell.
        Bytes.resize(At + qsizetype(qMin(Piece, MaxSize - At + 1)));
        const ssize_t Got = ::read(Fd, Bytes.data() + At, size_t(Bytes.size() - At));
        if (Got < 0 && errno == EINTR) {
            Bytes.resize(At);
            continue;
        }
        if (Got < 0) {
            const QString Why = SystemError(errno);
            return Fail(TFileRead::frFailed, Why,
                        QStringLiteral("Cannot read %1: %2").arg(Shown, Why));
        }
        Bytes.resize(At + Got);
        if (Got == 0)
            break;
        if (Bytes.size() > MaxSize)
            return TooLarge();
    }
    *Data = std::move(Bytes);
    if (Read)
        *Read = {};
    return true;
}

bool CheckOwnFileLink(const QString &FileName, QString *Error)
{
    const QFileInfo Info(FileName);
    const QString Folder = RealFolder(Info.absolutePath());
    QString Path = Info.absoluteFilePath();
    bool Linked = false;
    // The chain of links is followed by hand: a dangling one is followed by a
    // save as well, and realpath() gives nothing for it.
    for (int Hops = 0;; ++Hops) {
        const QByteArray Name = QFile::encodeName(Path);
        struct stat St;
        if (::lstat(Name.constData(), &St) != 0 || !S_ISLNK(St.st_mode))
            break;
        if (Hops >= 40) {
            if (Error)
                *Error = QStringLiteral("Cannot save %1: it is a link in a loop of links")
                             .arg(QDir::toNativeSeparators(FileName));
            return false;
        }
        QByteArray Target(PATH_MAX, Qt::Uninitialized);
        const ssize_t Length = ::readlink(Name.constData(), Target.data(), size_t(Target.size()));
        if (Length < 0 || Length >= Target.size())
            break;
        Target.truncate(qsizetype(Length));
        const QString TargetName = QFile::decodeName(Target);
        Path = QDir::isAbsolutePath(TargetName)
                   ? TargetName
                   : QFileInfo(Path).absolutePath() + QLatin1Char('/') + TargetName;
        Linked = true;
    }
    if (!Linked)
        return true;
    const QFileInfo Final(Path);
    const QString Base = Final.fileName();
    const QString TargetFolder = RealFolder(Final.absolutePath());
    // Folders below its own are still the program's (their real paths, so a
    // folder that is itself a link out does not count).
    const bool Inside = !Folder.isEmpty() && !TargetFolder.isEmpty() &&
                        (TargetFolder == Folder ||
                         TargetFolder.startsWith(Folder.endsWith(u'/') ? Folder : Folder + u'/'));
    if (Inside && !Base.isEmpty() && Base != u"." && Base != u"..")
        return true;
    if (Error)
        *Error = QStringLiteral("Cannot save %1: it is a link to %2, outside the folder %3. "
                                "Remove the link, or let it point to a file in that folder.")
                     .arg(QDir::toNativeSeparators(FileName), QDir::toNativeSeparators(Path),
                          QDir::toNativeSeparators(Info.absolutePath()));
    return false;
}

bool SaveOwnFile(const QString &FileName, const QByteArray &Data, QString *Error)
{
    return CheckOwnFileLink(FileName, Error) && SaveFile(FileName, Data, Error);
}
