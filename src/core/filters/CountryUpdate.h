#pragma once

#include "platform/Http.h"

#include <QString>

#include <functional>

// The addresses a downloaded database must answer with a two-letter code
// before it replaces the one in use: big public resolvers, whose blocks have
// been routed for years. Which country they give is not checked, as the
// data may move them.
QStringList CountryUpdateSamples();

// The same for a network database: numbers, not codes.
QStringList NetworkUpdateSamples();
QStringList NetworkUpdateSamplesIPv6();

// One update of a database file, the country or the network one.
struct TCountryUpdate
{
    QString Url;
    // The file to replace, country.mmdb or asn.mmdb beside settings.xml.
    QString Target;
    THttpProxy Proxy;
    // Milliseconds without data before the download fails.
    int TimeoutMs = 30000;
    // A larger answer is no country database.
    qint64 MaxSize = qint64(256) << 20;
};

// Downloads the database, checks it and puts it in place of Target in one
// rename; until then Target stays as it was. Blocks the calling thread.
// Progress gets the bytes received and the announced total (-1: unknown),
// at least every 50 ms; returning false stops the download. On success
// Message says what is in place ("... built 2024-05-17"); on failure why it
// failed, and the temporary file is gone.
enum TCountryUpdateResult { curDone, curFailed, curStopped };
TCountryUpdateResult UpdateCountryDatabase(const TCountryUpdate &Update,
                                           const std::function<bool(qint64, qint64)> &Progress,
                                           QString *Message);

// The same for the network database: "Update network database".
TCountryUpdateResult UpdateNetworkDatabase(const TCountryUpdate &Update,
                                           const std::function<bool(qint64, qint64)> &Progress,
                                           QString *Message);

// The checks a new file passes before use: it opens as a MaxMind DB country
// database and every sample address gets a two-letter code from a record
// nested no deeper than real databases nest.
bool CheckCountryDatabase(const QString &FileName, QString *Error, QString *BuildDate = nullptr);
// It opens as a network database, and every IPv4 sample (or, in a file of
// IPv6 networks only, every IPv6 sample) gets an AS number from a record
// within the same bounds.
bool CheckNetworkDatabase(const QString &FileName, QString *Error, QString *BuildDate = nullptr);
