#include "core/AppCore.h"
#include "gui/Application.h"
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
