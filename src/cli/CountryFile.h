#pragma once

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
