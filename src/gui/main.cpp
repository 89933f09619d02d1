#include "platform/AppDir.h"
#include "platform/Log.h"
#include "gui/Application.h"
#include "gui/fMain.h"

int main(int argc, char *argv[])
{
    TApplication App(argc, argv);
    const QString DirLine = InitAppDir();
    CreateForms();
    Log(DirLine);
    MainForm->show();
    // Without a window manager nothing else gives the window the keyboard.
    MainForm->activateWindow();
    const int Result = App.exec();
    DestroyForms();
    return Result;
}
