#include "core/filters/CountryUpdate.h"

#include "core/filters/MaxMindDB.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

QStringList CountryUpdateSamples()
{
    return {QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")};
}

bool CheckCountryDatabase(const QString &FileName, QString *Error, QString *BuildDate)
{
    TMaxMindDB Db;
    if (!Db.Open(FileName, Error))
        return false;
    for (const QString &Address : CountryUpdateSamples()) {
        TGeoIPCountry Country;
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
    const auto Fail = [Message](const QString &Why) {
        if (Message)
            *Message = Why;
        return curFailed;
    };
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
    const QString From = QCoreApplication::translate(
                             "TCountryUpdate", "Cannot download the country database from %1: ")
                             .arg(Update.Url);
    switch (Result) {
    case hrOk:
        break;
    case hrAborted:
        if (Message)
            *Message = QCoreApplication::translate(
                           "TCountryUpdate",
                           "The country database download was stopped; %1 is left as it was")
                           .arg(Update.Target);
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
    const QString Temporary = Update.Target + QLatin1String(".download");
    QString Error;
    if (!SaveFile(Temporary, Body, &Error)) {
        QFile::remove(Temporary);
        return Fail(Error);
    }
    QString BuildDate;
    if (!CheckCountryDatabase(Temporary, &Error, &BuildDate)) {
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
        *Message =
            BuildDate.isEmpty()
                ? QCoreApplication::translate("TCountryUpdate", "Country database updated: %1")
                      .arg(Update.Target)
                : QCoreApplication::translate("TCountryUpdate",
                                              "Country database updated: %1 (built %2)")
                      .arg(Update.Target, BuildDate);
    return curDone;
}
