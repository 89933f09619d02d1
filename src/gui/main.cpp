#include "core/AppCore.h"
#include "gui/Application.h"
#include "gui/SingleInstance.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "platform/AppDir.h"
#include "platform/Log.h"
#include "platform/Version.h"

#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    TApplication App(argc, argv);
    // Qt has taken its own options (-platform, -style, ...) by now.
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Harvests lists of open proxy servers from web pages and files."));
    Parser.addHelpOption();
    const QCommandLineOption Version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    Parser.addOption(Version);
    Parser.process(App);
    if (Parser.isSet(Version)) {
        std::printf("vexlune %s\n", qPrintable(ProgramVersion()));
        return 0;
    }
    const QString DirLine = InitAppDir();
    // The lists named on the command line.
    const QStringList Lists = App.arguments().mid(1);
    // A window already working on this folder takes them; this start ends.
    TSingleInstance Guard(AppDir());
    if (!Guard.Listen() && Guard.Send(Lists))
        return 0;
    TLogForm::KeepEarlyLines();
    // The state outlives the windows that show it.
    TAppCore Core;
    TMainForm MainForm(Core);
    Log(DirLine);
    QObject::connect(&Guard, &TSingleInstance::Asked, &MainForm, &TMainForm::OpenFromOutside);
    MainForm.show();
    // Without a window manager nothing else gives the window the keyboard.
    MainForm.activateWindow();
    if (!Lists.isEmpty())
        MainForm.OpenFromOutside(Lists);
    return App.exec();
}
