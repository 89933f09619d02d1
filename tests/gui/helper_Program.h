#pragma once

#include "core/AppCore.h"
#include "gui/fLog.h"
#include "gui/fMain.h"

#include <memory>

// The program as its main() builds it: the state first, then the main window,
// which makes the other windows; torn down the other way round.
struct TProgram
{
    std::unique_ptr<TAppCore> Core;
    std::unique_ptr<TMainForm> Form;

    void Create()
    {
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
