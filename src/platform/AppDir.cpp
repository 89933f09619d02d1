#include "platform/AppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString &AppDirValue()
{
    static QString Value;
    return Value;
}

QString WithSeparator(const QString &Dir)
{
    QString Result = QDir::cleanPath(QDir(Dir).absolutePath());
    if (!Result.endsWith(QLatin1Char('/')))
        Result += QLatin1Char('/');
    return Result;
}

bool IsWritableDir(const QString &Dir)
{
    // isWritable() answers from the mode bits only; a real file tells the truth
    // on read-only mounts and under other users' ownership.
    QTemporaryFile Probe(Dir + QStringLiteral("/.vexlune-probe-XXXXXX"));
    return Probe.open();
}

} // namespace

const QString &AppDir()
{
    return AppDirValue();
}

bool IsSystemDir(const QString &Dir)
{
    const QString Clean = QDir::cleanPath(QDir(Dir).absolutePath());
    for (const char *Top : {"/usr", "/bin", "/sbin"}) {
        const QString T = QString::fromLatin1(Top);
        if (Clean == T || Clean.startsWith(T + u'/'))
            return true;
    }
    return false;
}

QString InitAppDir()
{
    const QString ExeDir = QCoreApplication::applicationDirPath();
    // Run by root from a package, the program would otherwise leave its
    // settings and history among the system's files.
    if (!IsSystemDir(ExeDir) && IsWritableDir(ExeDir)) {
        AppDirValue() = WithSeparator(ExeDir);
        return QCoreApplication::translate("AppDir", "Program directory: %1").arg(AppDirValue());
    }
    const QString DataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(DataDir);
    AppDirValue() = WithSeparator(DataDir);
    return QCoreApplication::translate("AppDir", "Program directory %1 is not writable; using %2")
        .arg(WithSeparator(ExeDir), AppDirValue());
}

void SetAppDir(const QString &Dir)
{
    QDir().mkpath(Dir);
    AppDirValue() = WithSeparator(Dir);
}

