#pragma once

#include "core/filters/GeoIP.h"

#include <QString>
#include <QStringList>

#include <memory>

// The one rule that picks the country database for the scan, the commands and
// the checker: the first candidate that exists and opens.
//   1. the file the user chose (settings or --geoip);
//   2. country.mmdb beside settings.xml;
//   3. geoip.dat beside settings.xml;
//   4. the system's MaxMind DB files in the usual places (country ones only);
//   5. the system's legacy GeoIP.dat.
// A damaged or foreign file is refused with its reason and the next is tried.
QStringList CountryDatabaseCandidates(const QString &Chosen, const QString &Dir);

// The system's folders of MaxMind DB files, searched in this order.
QStringList SystemCountryDirs();
// For tests: other folders (an empty list: the defaults).
void SetSystemCountryDirs(const QStringList &Dirs);

// True when FileName holds the MaxMind DB format: its name ends in .mmdb or
// its last bytes hold the metadata marker. Anything else is read as legacy.
bool IsMaxMindDBFile(const QString &FileName);

// Opens FileName in the format it holds. A legacy file of another edition
// than the country one is refused, so that the search goes on past it.
std::unique_ptr<TCountryDatabase> OpenCountryDatabase(const QString &FileName, QString *Error);

// "2024-05-17" from the database's own build date, else from the file's
// modification time; empty when neither is known.
QString CountryDatabaseBuildDate(const TCountryDatabase &Database);

// The database's name from its metadata (a MaxMind DB's database_type),
// else its kind or its file's name.
QString CountryDatabaseName(const TCountryDatabase &Database);

struct TCountryDatabaseFound
{
    std::unique_ptr<TCountryDatabase> Database; // none when nothing opened
    // One line for the log: the file and its build date, or that none was found.
    QString Message;
    // A line per candidate that exists but was refused: the file and why.
    QStringList Refused;
};

TCountryDatabaseFound FindCountryDatabase(const QString &Chosen, const QString &Dir);
