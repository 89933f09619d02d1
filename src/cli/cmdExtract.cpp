#include "cli/Commands.h"
#include "cli/ExtractStream.h"

#include <unistd.h>

namespace {

int RunExtract(const QStringList &Args)
{
    bool AsRecords = false;
    bool OptionsDone = false;
    QStringList Files;
    for (const QString &Arg : Args) {
        if (!OptionsDone && Arg == QLatin1String("--")) {
            OptionsDone = true;
        } else if (!OptionsDone && Arg == QLatin1String("--records")) {
            AsRecords = true;
        } else if (!OptionsDone && Arg.startsWith(QLatin1Char('-')) && Arg != QLatin1String("-")) {
            CliError(QStringLiteral("extract: unknown option %1").arg(Arg));
            return 1;
        } else {
            Files << Arg;
        }
    }
    if (Files.isEmpty()) {
        CliError(QStringLiteral("usage: vexlune-cli extract [--records] FILE..."));
        return 1;
    }

    // A file that cannot be read is reported and skipped; the others are
    // still extracted, and the exit code tells that something was missed.
    int ExitCode = 0;
    TLineWriter Out(STDOUT_FILENO);
    for (const QString &Name : Files) {
        QString Error;
        if (!ExtractFile(Name, AsRecords, Out, Error)) {
            Out.Flush();
            CliError(Error);
            ExitCode = 1;
        }
    }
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
