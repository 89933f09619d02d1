/*
 * Builds the program's state, passing the settings by address to the parts that need them.
 */
#include "core/AppCore.h"

TAppCore::TAppCore(const QString &SettingsFile, const QString &FiltersFile,
                   bool CreateMissingSettings)
    : Settings(SettingsFile, &SettingsError, &SettingsNotice, CreateMissingSettings),
      Filters(FiltersFile), Work(&Settings, &Filters), Check(&Settings, &Work.Proxies)
{
}
