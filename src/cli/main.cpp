/*
 * Hands the command line to one of the registered commands. The first argument decides: a version
 * or help request is answered here, and another word is looked up in CliCommands(), whose Run
 * result becomes the exit code.
 */
#include "cli/Commands.h"
#include "platform/Version.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    OpenStandardDescriptors();
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vexlune"));
    QStringList Args = QCoreApplication::arguments();
    Args.removeFirst();
    // Only the first argument is examined, so a --help after a command name is left for that
    // command.
    if (!Args.isEmpty() && (Args.first() == QLatin1String("--version") || Args.first() == QLatin1String("-v"))) {
        std::printf("vexlune-cli %s\n", qPrintable(ProgramVersion()));
        return 0;
    }
    const bool Help = !Args.isEmpty() && (Args.first() == QLatin1String("--help") ||
                                          Args.first() == QLatin1String("-h"));
    if (Args.isEmpty() || Help) {
        // Asked for, the help goes to standard output; as a usage error, to standard error.
        FILE *Out = Help ? stdout : stderr;
        std::fputs("usage: vexlune-cli COMMAND [ARGS...]\n"
                   "       vexlune-cli COMMAND --help | --version\ncommands:\n",
                   Out);
        for (const TCliCommand &C : CliCommands())
            std::fprintf(Out, "  %s\n", qPrintable(C.Usage));
        return Help ? 0 : 1;
    }
    // Taking the name off leaves the command its own arguments: "settings --file a.xml" runs with
    // "--file" and "a.xml".
    const QString Name = Args.takeFirst();
    for (const TCliCommand &C : CliCommands())
        if (C.Name == Name)
            return C.Run(Args);
    CliError(QStringLiteral("unknown command '%1'").arg(Name));
    return 1;
}
