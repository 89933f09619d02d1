#include "engine/uGlobal.h"
#include "ui/fMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexlune"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vexlune v0.6"));
    const QString DirLine = InitAppDir();

    TMainForm MainForm;
    Log(DirLine);
    MainForm.show();
    return App.exec();
}
