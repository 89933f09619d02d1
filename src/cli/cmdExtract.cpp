/*
 * Pulls host:port pairs out of the files named on the command line and sends them to standard
 * output, as plain lines or as records. The arguments are parsed into two out parameters; then
 * each name goes to the extractor in the order given, and one line writer serves them all. The
 * static object at the end registers the handler during static initialization, before main runs.
 */
#include "cli/Commands.h"
#include "cli/ExtractStream.h"

#include <QCommandLineParser>

#include <unistd.h>

namespace {

// -1 when the command goes on, otherwise its exit code.
int ParseExtractArguments(const QStringList &Args, bool &AsRecords, QStringList &Files)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Prints every host:port found in each file (- is standard input)."));
    const QCommandLineOption Records(
        QStringLiteral("records"), QStringLiteral("Print IP<tab>DOMAIN<tab>PORT records instead."));
    Parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("a file to read"),
                                 QStringLiteral("FILE..."));
    if (const int Code = ParseCommandLine(Parser, {Records}, QStringLiteral("extract"),
                                          QStringLiteral("extract [--records] FILE..."), Args);
        Code >= 0)
        return Code;
    AsRecords = Parser.isSet(Records);
    Files = Parser.positionalArguments();
    if (Files.isEmpty()) {
        CliError(QStringLiteral("usage: vexlune-cli extract [--records] FILE..."));
        return 1;
    }
    return -1;
}

int RunExtract(const QStringList &Args)
{
    bool AsRecords = false;
    QStringList Files;
    if (const int Code = ParseExtractArguments(Args, AsRecords, Files); Code >= 0)
        return Code;

    // A file that cannot be read is reported and skipped; the others are
    // still extracted, and the exit code tells that something was missed.
    int ExitCode = 0;
    TLineWriter Out(STDOUT_FILENO);
    for (const QString &Name : Files) {
        QString Error;
        if (!ExtractFile(Name, AsRecords, Out, Error)) {
            // Lines extracted so far go out before the message, so that results and errors keep
            // their order when both reach the same terminal.
            Out.Flush();
            CliError(Error);
            ExitCode = 1;
        }
    }
    // This last flush has its own say in the exit code: if it fails, the command returns 1 even
    // when every file was read.
    if (!Out.Flush()) {
        CliError(QStringLiteral("extract: cannot write standard output"));
        return 1;
    }
    return ExitCode;
}

const TCliRegistration Registration(
    "extract", "extract [--records] FILE...   print every host:port found in each file (- is standard input)",
    RunExtract);

} // namespace
