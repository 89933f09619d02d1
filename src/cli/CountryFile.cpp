#include "cli/CountryFile.h"

#include "core/filters/CountryDatabase.h"
#include "core/settings/uSettings.h"
#include "platform/AppDir.h"

#include <QFileInfo>

void CountrySettings(const QString &SettingsFile, QString *File, QString *Url)
{
    const QString Name = SettingsFile.isEmpty() ? DefaultSettingsFileName() : SettingsFile;
    QString Error;
    // Read only: a command never writes a fresh settings file.
    const TSettings Read(Name, &Error, nullptr, false);
    if (File)
        *File = Read.CountryFile;
    if (Url)
        *Url = Read.CountryUrl;
}

std::unique_ptr<TCountryDatabase> OpenCommandCountryDatabase(const QString &Named,
                                                             const QString &SettingsFile,
                                                             QString *Error, QString *Message)
{
    if (!Named.isEmpty()) {
        auto Database = OpenCountryDatabase(Named, Error);
        if (Database && Message) {
            const QString Date = CountryDatabaseBuildDate(*Database);
            *Message = Date.isEmpty()
                           ? QStringLiteral("Country database: %1").arg(Named)
                           : QStringLiteral("Country database: %1 (built %2)").arg(Named, Date);
        }
        return Database;
    }
    QString Chosen;
    CountrySettings(SettingsFile, &Chosen, nullptr);
    TCountryDatabaseFound Found = FindCountryDatabase(Chosen, AppDir());
    if (Message)
        *Message = (Found.Refused + QStringList{Found.Message}).join(u'\n');
    return std::move(Found.Database);
}

void AsnSettings(const QString &SettingsFile, QString *File, QString *Url)
{
    const QString Name = SettingsFile.isEmpty() ? DefaultSettingsFileName() : SettingsFile;
    QString Error;
    const TSettings Read(Name, &Error, nullptr, false);
    if (File)
        *File = Read.AsnFile;
    if (Url)
        *Url = Read.AsnUrl;
}

std::unique_ptr<TAsnDatabase> OpenCommandAsnDatabase(const QString &Named, const QString &SettingsFile,
                                                     QString *Error, QString *Message)
{
    if (!Named.isEmpty()) {
        auto Database = TAsnDatabase::Create(Named, Error);
        if (Database && Message)
            *Message = QStringLiteral("Network database: %1 (built %2)").arg(Named, Database->BuildDate());
        return Database;
    }
    QString Chosen;
    AsnSettings(SettingsFile, &Chosen, nullptr);
    TAsnDatabaseFound Found = FindAsnDatabase(Chosen, AppDir());
    if (Message)
        *Message = (Found.Refused + QStringList{Found.Message}).join(u'\n');
    return std::move(Found.Database);
}
