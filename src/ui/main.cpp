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
    const int Result = App.exec();
    DestroyForms();
    return Result;
}
