/*
 * Supplies settings files as exact bytes, a one-line text form of TSettings, and small helpers for
 * whole files and their permissions. DefaultSettingsFile and DefaultDescription state the same
 * values in two forms, so a change to one needs the same change in the other.
 */
#pragma once

#include "settings/uSettings.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

inline const QByteArray DefaultSettingsFile =
    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
    "<vexlune-settings>\r\n"
    "\t<threads maxCount=\"3\" priority=\"normal\"/>\r\n"
    "\t<inet timeout=\"5\" retries=\"3\" checkConnection=\"1\">\r\n"
    "\t\t<proxy use=\"0\" server=\"\" port=\"\" username=\"\" password=\"\"/>\r\n"
    "\t</inet>\r\n"
    "\t<proxies getCountries=\"0\"/>\r\n"
    "\t<view logShow=\"1\"/>\r\n"
    "\t<other saveUrlToFile=\"0\"/>\r\n"
    "</vexlune-settings>";

inline QByteArray ReadWholeFile(const QString &FileName)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return QByteArray();
    // An empty file and one that cannot be opened look the same to the caller.
    return File.readAll();
}

inline bool WriteWholeFile(const QString &FileName, const QByteArray &Data)
{
    QFile File(FileName);
    // Creates the file or empties it first; a short write gives false.
    return File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Data) == Data.size();
}

// Every field but FileName on one line, so a table row can state them all.
inline QString DescribeSettings(const TSettings &S)
{
    // Each arg() fills the lowest marker left, so the order of the calls is the order of the
    // fields. Brackets keep empty strings visible.
    return QStringLiteral(
               "threads %1 %2 | inet %3 %4 %5 | proxy %6 [%7] [%8] [%9] [%10] | %11 %12 %13")
        .arg(S.ThreadsMaxCount)
        .arg(S.ThreadsPriority)
        .arg(S.InetTimeout)
        .arg(S.InetRetries)
        .arg(int(S.InetCheckConnection))
        .arg(int(S.InetProxyUse))
        .arg(S.InetProxyServer, S.InetProxyPort, S.InetProxyUsername, S.InetProxyPassword)
        .arg(int(S.ProxiesCountriesGet))
        .arg(int(S.ViewLogShow))
        .arg(int(S.OtherSaveUrlToFile));
}

inline const QString DefaultDescription =
    QStringLiteral("threads 3 normal | inet 5 3 1 | proxy 0 [] [] [] [] | 0 1 0");

// A settings file with the given attribute text for each element (no extra
// elements), for tables that vary one value.
inline QByteArray SettingsFileWith(const QByteArray &Threads, const QByteArray &Inet,
                                   const QByteArray &Proxy, const QByteArray &Rest)
{
    // Rest must hold whole elements, while the others are bare attribute text: maxCount="3"
    // becomes <threads maxCount="3"/>.
    return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-settings>\r\n"
           "\t<threads " +
           Threads +
           "/>\r\n"
           "\t<inet " +
           Inet +
           ">\r\n"
           "\t\t<proxy " +
           Proxy +
           "/>\r\n"
           "\t</inet>\r\n" +
           Rest + "\r\n</vexlune-settings>";
}

// The permission bits of a file or directory, or -1.
inline int FileMode(const QString &Path)
{
    struct stat Info;
    // stat() follows links, so the bits are those of the target.
    if (::stat(QFile::encodeName(Path).constData(), &Info) != 0)
        return -1;
    // The mask drops the file type: 0100600 becomes 0600.
    return int(Info.st_mode & 07777);
}
