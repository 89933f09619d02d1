#pragma once

#include "core/filters/AsnDatabase.h"
#include "core/filters/GeoIP.h"

#include <QString>

#include <memory>

// The country database a command uses. A file named on the command line must
// open (Error says why not, and the result is none). Otherwise the program's
// search order applies, starting with the file chosen in the settings
// (SettingsFile, else settings.xml); none found is no error. Message gets the
// line that names the file and its build date, or that none was found.
std::unique_ptr<TCountryDatabase> OpenCommandCountryDatabase(const QString &Named,
                                                             const QString &SettingsFile,
                                                             QString *Error,
                                                             QString *Message = nullptr);

// The file chosen in the settings and the update's address (the defaults when
// the file cannot be read).
void CountrySettings(const QString &SettingsFile, QString *File, QString *Url);

// The network database a command uses: the file named (--asn), which must
// open, else the one chosen in the settings, else asn.mmdb beside them; none
// found is no error. Message as above.
std::unique_ptr<TAsnDatabase> OpenCommandAsnDatabase(const QString &Named, const QString &SettingsFile,
                                                     QString *Error, QString *Message = nullptr);

// The network database chosen in the settings and its update's address.
void AsnSettings(const QString &SettingsFile, QString *File, QString *Url);
