#include "platform/FolderFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

struct TFd
{
    int Fd = -1;
    ~TFd()
    {
        if (Fd >= 0)
            close(Fd);
    }
};

bool WriteAll(int Fd, const QByteArray &Data)
{
    const char *At = Data.constData();
    qsizetype Left = Data.size();
    while (Left > 0) {
        const ssize_t N = write(Fd, At, size_t(Left));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return false;
        At += N;
        Left -= N;
    }
    return true;
}

} // namespace

bool SaveFileInFolder(const QString &Folder, const QString &Name, const QByteArray &Data,
                      QString *Error)
{
    const QString Path = Folder + (Folder.endsWith(u'/') ? QString() : QStringLiteral("/")) + Name;
    const auto Fail = [&](const QString &Reason) {
        if (Error)
            *Error = QStringLiteral("Cannot write %1: %2").arg(Path, Reason);
        return false;
    };
    const QByteArray Encoded = QFile::encodeName(Name);
    if (Encoded.isEmpty() || Encoded.contains('/') || Encoded.contains('\0') || Encoded == "." ||
        Encoded == "..")
        return Fail(QStringLiteral("not a file name"));
    if (Encoded.size() > MaxFileNameBytes)
        return Fail(QStringLiteral("the name is longer than %1 bytes").arg(MaxFileNameBytes));

    TFd Dir;
    Dir.Fd = open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir.Fd < 0)
        return Fail(ErrnoText(errno));
    struct stat Info;
    if (fstatat(Dir.Fd, Encoded.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(Info.st_mode))
            return Fail(QStringLiteral("a link stands in its place"));
        if (!S_ISREG(Info.st_mode))
            return Fail(QStringLiteral("not a regular file"));
    } else if (errno != ENOENT) {
        return Fail(ErrnoText(errno));
    }

    // A short name of our own: the final name may already be as long as a
    // name can be.
    QByteArray Temporary;
    TFd File;
    for (int Attempt = 0; Attempt < 100 && File.Fd < 0; ++Attempt) {
        Temporary =
            ".vexlune-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
        File.Fd = openat(Dir.Fd, Temporary.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (File.Fd < 0 && errno != EEXIST)
            return Fail(ErrnoText(errno));
    }
    if (File.Fd < 0)
        return Fail(ErrnoText(EEXIST));
    const bool Written = WriteAll(File.Fd, Data);
    const int WriteErrno = errno;
    const int Closed = close(std::exchange(File.Fd, -1));
    const int CloseErrno = errno;
    // The rename replaces the name itself: a link planted there after the
    // check above is replaced, never followed.
    if (!Written || Closed != 0 ||
        renameat(Dir.Fd, Temporary.constData(), Dir.Fd, Encoded.constData()) != 0) {
        const int Reason = !Written ? WriteErrno : Closed != 0 ? CloseErrno : errno;
        unlinkat(Dir.Fd, Temporary.constData(), 0);
        return Fail(ErrnoText(Reason == 0 ? EIO : Reason));
    }
    return true;
}
