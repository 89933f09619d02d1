#include "cli/Commands.h"

#include <cstdio>

QList<TCliCommand> &CliCommands()
{
    static QList<TCliCommand> Commands;
    return Commands;
}

TCliRegistration::TCliRegistration(const char *Name, const char *Usage,
                                   std::function<int(const QStringList &)> Run)
{
    CliCommands().append({QString::fromUtf8(Name), QString::fromUtf8(Usage), std::move(Run)});
}

void CliError(const QString &Message)
{
    std::fprintf(stderr, "vexlune-cli: %s\n", Message.toLocal8Bit().constData());
}
