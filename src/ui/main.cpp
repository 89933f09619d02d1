#include "engine/uGlobal.h"
#include "ui/Application.h"
#include "ui/fMain.h"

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
