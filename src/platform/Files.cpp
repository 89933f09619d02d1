#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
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

} // namespace

bool WriteFile(const QString &FileName, const TFileWriter &Write, QString *Error)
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
