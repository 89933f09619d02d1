#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineOption;
class QCommandLineParser;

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

// Exit codes shared by the commands.
constexpr int ExitDone = 0;
constexpr int ExitBadInput = 1;
constexpr int ExitInterrupted = 130;

// Parses a command's arguments (without the command's name) with Options,
// which Parser takes together with --help and --version. A value option
// never takes another option of the command as its value. Returns -1 when the
// command goes on; otherwise the exit code, after the help, the version or
// the usage error was printed.
int ParseCommandLine(QCommandLineParser &Parser, const QList<QCommandLineOption> &Options,
                     const QString &Command, const QString &Usage, const QStringList &Args);

// Text from files and servers as it may go to a terminal: control characters
// (escape sequences, line breaks) become "?".
QString PrintableText(QStringView Text);

// The bar of a progress line on a terminal: "[####------]", Done of Total.
QString ProgressBar(qint64 Done, qint64 Total);

// Writes a line to standard error, prefixed with the program name.
void CliError(const QString &Message);

// Reads the list Name ("-": standard input) for Command, handing Take each
// line that holds something: trimmed, blank lines and "#" comments passed
// over. False, with the reason printed, when it cannot be read.
bool ReadListLines(const QString &Command, const QString &Name,
                   const std::function<void(const QByteArray &Line)> &Take);
// How messages name the list Name.
QString ListName(const QString &Name);

// Opens /dev/null on each standard descriptor that is closed, before anything
// else is given one of them: Qt's event descriptor would take a closed 0, and
// reading standard input would then wait for ever. Standard input then reads
// as empty; a closed standard output is opened for reading only, so that
// results written there still fail, as they would on the closed descriptor.
void OpenStandardDescriptors();

// Results on standard output, written at once: false with the system's reason
// in Error ("cannot write standard output: ...") when not every byte went out.
bool WriteStandardOutput(QByteArrayView Data, QString *Error);
// Whether standard output takes writes at all, asked before a long run.
bool CanWriteStandardOutput(QString *Error);
// The end of the results on standard output: what stdio still holds is
// written, and a failure that the system reports only on closing is caught.
bool FinishStandardOutput(QString *Error);
// After the results: standard output is let go (it reads from /dev/null
// now), so that a program reading them through a pipe has them whole while
// this one still finishes its own work.
void ReleaseStandardOutput();
