#include "core/AppCore.h"

TAppCore::TAppCore(const QString &SettingsFile, const QString &FiltersFile,
                   bool CreateMissingSettings)
    : Settings(SettingsFile, &SettingsError, &SettingsNotice, CreateMissingSettings),
      Filters(FiltersFile),
      History(THistory::FileNameBeside(SettingsFile)),
      Work(&Settings, &Filters),
      Check(&Settings, &Work.Proxies),
      Actions(Settings, Work, Check, History)
{
    Work.History = &History;
    Check.History = &History;
}
