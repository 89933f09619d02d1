#pragma once

#include "core/CheckWork.h"
#include "core/filters/uFilters.h"
#include "core/history/uHistory.h"
#include "core/proxies/uCountryRefresh.h"
#include "core/scan/uWork.h"
#include "core/serve/uServe.h"
#include "core/settings/uSettings.h"
#include "core/uActions.h"

#include <QString>

// The upstream the rotating server makes of a stored proxy whose check
// found it working; false for any other.
bool WorkingUpstream(const TProxies &Store, const TProxyData *P, TUpstream &U);

// The program's state, one of each: made by a front end's main() (or a
// command) and handed to its windows. The members are declared in the order
// they depend on one another and are torn down in reverse: the controller,
// which stops its workers and still reads the settings, goes first.
class TAppCore
{
public:
    // Reads SettingsFile as the program does at start (a missing file is
    // written with the defaults unless CreateMissingSettings is false; one
    // that cannot be read leaves the defaults and SettingsError). The filters
    // file is only named: the filters dialog, or a command, reads it.
    explicit TAppCore(const QString &SettingsFile = DefaultSettingsFileName(),
                      const QString &FiltersFile = DefaultFiltersFileName(),
                      bool CreateMissingSettings = true);
    TAppCore(const TAppCore &) = delete;
    TAppCore &operator=(const TAppCore &) = delete;

    // What reading the settings file gave the user to know.
    QString SettingsError;
    QString SettingsNotice;

    TSettings Settings;
    TFilters Filters;
    // history.db beside the settings file; the controller records into it
    // (a front end may unhook it: Work.History = nullptr). Made before the
    // controller, whose last scan end it still takes.
    THistory History;
    // Owns the sources tree and the proxy store.
    TWork Work;
    // Checks the store's proxies; stopped before the store goes.
    TCheckWork Check;
    // Looks up the stored proxies' countries again when the database changed.
    TCountryRefresh Countries{Work.Proxies};
    // The commands' rules over the parts above, for every front end.
    TActions Actions;
    // The rotating local proxy over the working proxies; stopped first.
    TServe Serve;
};
