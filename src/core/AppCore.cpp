#include "core/AppCore.h"

TAppCore::TAppCore(const QString &SettingsFile, const QString &FiltersFile)
    : Settings(SettingsFile, &SettingsError, &SettingsNotice), Filters(FiltersFile),
      Work(&Settings, &Filters)
{
}
