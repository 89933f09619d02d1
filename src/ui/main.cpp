#include "engine/uGlobal.h"
#include "settings/uSettings.h"
#include "ui/fMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexlune"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vexlune v0.6"));
    const QString DirLine = InitAppDir();

    int Result = 0;
    {
        TMainForm MainForm;
        Log(DirLine);
        MainForm.show();
        Result = App.exec();
    }
    // The program-wide objects outlive the main window.
    delete Settings;
    Settings = nullptr;
    return Result;
}
