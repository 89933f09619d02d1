#pragma once

#include "core/AppCore.h"
#include "gui/Icons.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A program of the test's own in Dir: its folder, keys and remembered window
// state; no session bus, no probe address from the environment.
inline void UseTestFolder(const QString &Dir)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("VEXLUNE_TEST_PROBE_URL");
    qputenv("XDG_CONFIG_HOME", (Dir + QStringLiteral("/config")).toLocal8Bit());
    SetSecretKeyDir(Dir + QStringLiteral("/keys"));
    SetAppDir(Dir + QStringLiteral("/app"));
    Icons::InitTheme();
}

// A start without a history: no proxies of an earlier test's scans come back.
inline void ForgetHistory()
{
    for (const char *Name : {"history.db", "history.db-wal", "history.db-shm"})
        QFile::remove(AppDir() + QLatin1String(Name));
}

// The program as its main() builds it: the state first, then the main window,
// which makes the other windows; torn down the other way round.
struct TProgram
{
    std::unique_ptr<TAppCore> Core;
    std::unique_ptr<TMainForm> Form;

    void Create()
    {
        // The windows' remembered state stays with this run of the tests,
        // unless the test chose a place for it.
        static QTemporaryDir Config;
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
        TLogForm::KeepEarlyLines();
        Core = std::make_unique<TAppCore>();
        Form = std::make_unique<TMainForm>(*Core);
    }
    void Destroy()
    {
        Form.reset();
        Core.reset();
    }
};
