#include "platform/FolderFiles.h"

#include <QCoreApplication>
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
    return SaveFilesInFolder(Folder, {{Name, Data}}, Error);
}

bool SaveFilesInFolder(const QString &Folder, const QList<TFolderFile> &Files, QString *Error,
                       QStringList *Written)
{
    const QString Prefix = Folder + (Folder.endsWith(u'/') ? QString() : QStringLiteral("/"));
    const auto Fail = [&](const QString &Name, const QString &Reason) {
        if (Error)
            *Error = QCoreApplication::translate("TFolderFiles", "Cannot write %1: %2").arg(Prefix + Name, Reason);
        return false;
    };
    QList<QByteArray> Encoded;
    for (const TFolderFile &F : Files) {
        const QByteArray Name = QFile::encodeName(F.Name);
        if (Name.isEmpty() || Name.contains('/') || Name.contains('\0') || Name == "." ||
            Name == "..")
            return Fail(F.Name, QStringLiteral("not a file name"));
        if (Name.size() > MaxFileNameBytes)
            return Fail(F.Name,
                        QStringLiteral("the name is longer than %1 bytes").arg(MaxFileNameBytes));
        Encoded.append(Name);
    }

    TFd Dir;
    Dir.Fd = open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir.Fd < 0)
        return Fail(Files.isEmpty() ? QString() : Files.first().Name, ErrnoText(errno));
    for (qsizetype I = 0; I < Files.size(); ++I) {
        struct stat Info;
        if (fstatat(Dir.Fd, Encoded[I].constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(Info.st_mode))
                return Fail(Files[I].Name, QStringLiteral("a link stands in its place"));
            if (!S_ISREG(Info.st_mode))
                return Fail(Files[I].Name, QStringLiteral("not a regular file"));
        } else if (errno != ENOENT) {
            return Fail(Files[I].Name, ErrnoText(errno));
        }
    }

    // Short names of our own: a final name may already be as long as a name
    // can be.
    QList<QByteArray> Temporaries;
    const auto RemoveTemporaries = [&](qsizetype From) {
        for (qsizetype I = From; I < Temporaries.size(); ++I)
            unlinkat(Dir.Fd, Temporaries[I].constData(), 0);
    };
    for (qsizetype I = 0; I < Files.size(); ++I) {
        QByteArray Temporary;
        TFd File;
        int OpenErrno = EEXIST;
        for (int Attempt = 0; Attempt < 100 && File.Fd < 0; ++Attempt) {
            Temporary = ".vexlune-" +
                        QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
            File.Fd = openat(Dir.Fd, Temporary.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (File.Fd < 0 && (OpenErrno = errno) != EEXIST)
                break;
        }
        if (File.Fd < 0) {
            RemoveTemporaries(0);
            return Fail(Files[I].Name, ErrnoText(OpenErrno));
        }
        Temporaries.append(Temporary);
        const bool Whole = WriteAll(File.Fd, Files[I].Data);
        const int WriteErrno = errno;
        const int Closed = close(std::exchange(File.Fd, -1));
        const int CloseErrno = errno;
        if (!Whole || Closed != 0) {
            RemoveTemporaries(0);
            const int Reason = !Whole ? WriteErrno : CloseErrno;
            return Fail(Files[I].Name, ErrnoText(Reason == 0 ? EIO : Reason));
        }
    }
    // The rename replaces the name itself: a link planted there after the
    // check above is replaced, never followed.
    QStringList Paths;
    for (qsizetype I = 0; I < Files.size(); ++I) {
        if (renameat(Dir.Fd, Temporaries[I].constData(), Dir.Fd, Encoded[I].constData()) != 0) {
            const int Reason = errno;
            RemoveTemporaries(I);
            return Fail(Files[I].Name, ErrnoText(Reason == 0 ? EIO : Reason));
        }
        Paths.append(Prefix + Files[I].Name);
    }
    if (Written)
        *Written = Paths;
    return true;
}
