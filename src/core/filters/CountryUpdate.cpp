#include "core/filters/CountryUpdate.h"

#include "core/filters/AsnDatabase.h"
#include "core/filters/MaxMindDB.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The download's own file: a new one, never a link someone left in its
// place (O_NOFOLLOW), never one another writer holds (O_EXCL). A file of
// ours left by a crashed update is removed first; removing a link removes
// the link, not what it points to.
bool WriteNewFile(const QString &FileName, const QByteArray &Data, QString *Error)
{
    const QByteArray Name = QFile::encodeName(FileName);
    ::unlink(Name.constData());
    const int Fd = ::open(Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const auto Fail = [&](int Code) {
        if (Error)
            *Error = QStringLiteral("Cannot write %1: %2").arg(FileName, QString::fromLocal8Bit(std::strerror(Code)));
        return false;
    };
    if (Fd < 0)
        return Fail(errno);
    qsizetype Written = 0;
    while (Written < Data.size()) {
        const ssize_t Part = ::write(Fd, Data.constData() + Written, size_t(Data.size() - Written));
        if (Part < 0 && errno == EINTR)
            continue;
        if (Part <= 0) {
            const int Code = Part < 0 ? errno : EIO;
            ::close(Fd);
            ::unlink(Name.constData());
            return Fail(Code);
        }
        Written += Part;
    }
    if (::fsync(Fd) != 0 || ::close(Fd) != 0) {
        const int Code = errno;
        ::unlink(Name.constData());
        return Fail(Code);
    }
    return true;
}

// The words of one kind of database in the update's messages.
struct TUpdateKind
{
    QString Name;    // "country database"
    QString Updated; // "Country database updated"
    bool (*Check)(const QString &, QString *, QString *);
};

TCountryUpdateResult UpdateDatabase(const TCountryUpdate &Update, const TUpdateKind &Kind,
                                    const std::function<bool(qint64, qint64)> &Progress,
                                    QString *Message);

} // namespace

QStringList CountryUpdateSamples()
{
    return {QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")};
}

QStringList NetworkUpdateSamples()
{
    return CountryUpdateSamples();
}

QStringList NetworkUpdateSamplesIPv6()
{
    return {QStringLiteral("2001:4860:4860::8888"), QStringLiteral("2606:4700:4700::1111"),
            QStringLiteral("2620:fe::fe")};
}

bool CheckNetworkDatabase(const QString &FileName, QString *Error, QString *BuildDate)
{
    TAsnDatabase Db;
    if (!Db.Open(FileName, Error))
        return false;
    const auto Resolves = [&](const QStringList &Samples, QString *Why) {
        for (const QString &Address : Samples) {
            TAsnInfo Info;
            if (Db.RecordBound(Address) != TMmdbData::mbWithin) {
                *Why = QStringLiteral("The network database %1 holds a damaged or too deeply "
                                      "nested record for %2")
                           .arg(FileName, Address);
                return false;
            }
            if (Db.Lookup(Address, Info) != grFound) {
                *Why = QStringLiteral("The network database %1 knows no network for %2").arg(FileName, Address);
                return false;
            }
        }
        return true;
    };
    QString Why;
    if (!Resolves(NetworkUpdateSamples(), &Why)) {
        // A file of IPv6 networks alone answers for the IPv6 samples instead.
        QString Why6;
        if (Db.IPVersion() != 6 || !Resolves(NetworkUpdateSamplesIPv6(), &Why6)) {
            if (Error)
                *Error = Why6.contains(QLatin1String("nested")) ? Why6 : Why;
            return false;
        }
    }
    if (BuildDate)
        *BuildDate = Db.BuildDate();
    return true;
}

bool CheckCountryDatabase(const QString &FileName, QString *Error, QString *BuildDate)
{
    TMaxMindDB Db;
    if (!Db.Open(FileName, Error))
        return false;
    for (const QString &Address : CountryUpdateSamples()) {
        TGeoIPCountry Country;
        // A record nested past any real database's depth is a hostile file,
        // even where this reader would pass over it: other readers of
        // country.mmdb recurse into it.
        if (Db.RecordBound(Address) != TMmdbData::mbWithin) {
            if (Error)
                *Error = QStringLiteral("The country database %1 holds a damaged or too deeply "
                                        "nested record for %2")
                             .arg(FileName, Address);
            return false;
        }
        if (Db.GetCountryCode(Address, Country) != grFound) {
            if (Error)
                *Error = QCoreApplication::translate(
                             "TCountryUpdate", "The country database %1 knows no country for %2")
                             .arg(FileName, Address);
            return false;
        }
    }
    if (BuildDate)
        *BuildDate = Db.BuildDate();
    return true;
}

TCountryUpdateResult UpdateCountryDatabase(const TCountryUpdate &Update,
                                           const std::function<bool(qint64, qint64)> &Progress,
                                           QString *Message)
{
    return UpdateDatabase(Update,
                          {QCoreApplication::translate("TCountryUpdate", "country database"),
                           QCoreApplication::translate("TCountryUpdate", "Country database updated"),
                           CheckCountryDatabase},
                          Progress, Message);
}

TCountryUpdateResult UpdateNetworkDatabase(const TCountryUpdate &Update,
                                           const std::function<bool(qint64, qint64)> &Progress,
                                           QString *Message)
{
    return UpdateDatabase(Update,
                          {QCoreApplication::translate("TCountryUpdate", "network database"),
                           QCoreApplication::translate("TCountryUpdate", "Network database updated"),
                           CheckNetworkDatabase},
                          Progress, Message);
}

namespace {

TCountryUpdateResult UpdateDatabase(const TCountryUpdate &Update, const TUpdateKind &Kind,
                                    const std::function<bool(qint64, qint64)> &Progress,
                                    QString *Message)
{
    const auto Fail = [Message](const QString &Why) {
        if (Message)
            *Message = Why;
        return curFailed;
    };
    // What a crashed update left goes first, so that no failure below
    // leaves it in place.
    const QString Temporary = Update.Target + QLatin1String(".download");
    ::unlink(QFile::encodeName(Temporary).constData());
    InitCurlGlobal();
    THttpClient Http;
    Http.SetReadTimeout(Update.TimeoutMs);
    Http.SetConnectTimeout(Update.TimeoutMs);
    Http.SetMaxBodySize(Update.MaxSize);
    Http.SetProxy(Update.Proxy);
    bool Stopped = false;
    Http.OnWork = [&](qint64 Received, qint64 Total) {
        if (Progress && !Progress(Received, Total))
            Stopped = true;
        return !Stopped;
    };
    QByteArray Body;
    const THttpResult Result = Http.Get(Update.Url, &Body);
    const QString From =
        QCoreApplication::translate("TCountryUpdate", "Cannot download the %1 from %2: ")
            .arg(Kind.Name, Update.Url);
    switch (Result) {
    case hrOk:
        break;
    case hrAborted:
        if (Message)
            *Message = QCoreApplication::translate("TCountryUpdate",
                                                   "The %1 download was stopped; %2 is left as it was")
                           .arg(Kind.Name, Update.Target);
        return curStopped;
    case hrTooLarge:
        return Fail(From + QCoreApplication::translate("TCountryUpdate", "it is larger than %1")
                               .arg(SizeText(Update.MaxSize)));
    case hrReadTimeout:
        return Fail(From + QCoreApplication::translate("TCountryUpdate", "no data came for %1 s")
                               .arg(Update.TimeoutMs / 1000));
    case hrConnectTimeout:
        return Fail(From +
                    QCoreApplication::translate("TCountryUpdate", "no connection within %1 s")
                        .arg(Update.TimeoutMs / 1000));
    case hrNoMemory:
        return Fail(From + QCoreApplication::translate("TCountryUpdate", "out of memory"));
    case hrError:
        return Fail(From + Http.ErrorMessage());
    }
    if (Http.ResponseCode() != 200)
        return Fail(From +
                    QCoreApplication::translate("TCountryUpdate", "the server answered \"%1\"")
                        .arg(Http.StatusLine()));

    // Checked under a name of its own beside the target, then renamed over
    // it: a reader of the old file keeps its mapping, the next one opens the
    // new file, and nobody sees half of one.
    QString Error;
    if (!WriteNewFile(Temporary, Body, &Error))
        return Fail(Error);
    QString BuildDate;
    if (!Kind.Check(Temporary, &Error, &BuildDate)) {
        QFile::remove(Temporary);
        return Fail(QCoreApplication::translate(
                        "TCountryUpdate",
                        "The file downloaded from %1 is not usable; %2 is left as it was. %3")
                        .arg(Update.Url, Update.Target, Error));
    }
    if (std::rename(QFile::encodeName(Temporary).constData(),
                    QFile::encodeName(Update.Target).constData()) != 0) {
        const QString Why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(Temporary);
        return Fail(QCoreApplication::translate("TCountryUpdate", "Cannot replace %1: %2")
                        .arg(Update.Target, Why));
    }
    if (Message)
        *Message = BuildDate.isEmpty()
                       ? QCoreApplication::translate("TCountryUpdate", "%1: %2")
                             .arg(Kind.Updated, Update.Target)
                       : QCoreApplication::translate("TCountryUpdate", "%1: %2 (built %3)")
                             .arg(Kind.Updated, Update.Target, BuildDate);
    return curDone;
}

} // namespace
