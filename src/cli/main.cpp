#include "cli/Commands.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vexlune"));
    QStringList Args = QCoreApplication::arguments();
    Args.removeFirst();
    if (Args.isEmpty() || Args.first() == QLatin1String("--help")) {
        std::fputs("usage: vexlune-cli COMMAND [ARGS...]\ncommands:\n", stderr);
        for (const TCliCommand &C : CliCommands())
            std::fprintf(stderr, "  %s\n", qPrintable(C.Usage));
        return Args.isEmpty() ? 1 : 0;
    }
    const QString Name = Args.takeFirst();
    for (const TCliCommand &C : CliCommands())
        if (C.Name == Name)
            return C.Run(Args);
    std::fprintf(stderr, "vexlune-cli: unknown command '%s'\n", qPrintable(Name));
    return 1;
}
