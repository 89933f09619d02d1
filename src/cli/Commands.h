#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Each command lives in its own cli/cmd*.cpp and registers itself with a
// static TCliRegistration, so commands can be added without touching main.
struct TCliCommand
{
    QString Name;
    QString Usage;
    std::function<int(const QStringList &Args)> Run;
};

QList<TCliCommand> &CliCommands();

struct TCliRegistration
{
    TCliRegistration(const char *Name, const char *Usage,
                     std::function<int(const QStringList &)> Run);
};

// Writes a line to standard error, prefixed with the program name.
void CliError(const QString &Message);
