#include "core/AppCore.h"
#include "gui/Application.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "platform/AppDir.h"
#include "platform/Log.h"

int main(int argc, char *argv[])
{
    TApplication App(argc, argv);
    const QString DirLine = InitAppDir();
    TLogForm::KeepEarlyLines();
    // The state outlives the windows that show it.
    TAppCore Core;
    TMainForm MainForm(Core);
    Log(DirLine);
    MainForm.show();
    // Without a window manager nothing else gives the window the keyboard.
    MainForm.activateWindow();
    return App.exec();
}
