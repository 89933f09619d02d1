#pragma once

#include "core/AppCore.h"
#include "gui/fLog.h"
#include "gui/fMain.h"

#include <QTemporaryDir>

#include <memory>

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
