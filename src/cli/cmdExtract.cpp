#include "cli/Commands.h"
#include "engine/uParser.h"

#include <QFile>

#include <cstdio>

namespace {

// Reads the whole file ("-": standard input); false with a message when it
// cannot be read.
bool ReadWhole(const QString &Name, QByteArray &Text, QString &Error)
{
    QFile File;
    const bool Stdin = Name == QLatin1String("-");
    if (!Stdin)
        File.setFileName(Name);
    bool Ok = Stdin ? File.open(0, QIODevice::ReadOnly) : File.open(QIODevice::ReadOnly);
    if (Ok) {
        Text = File.readAll();
        Ok = File.error() == QFileDevice::NoError;
    }
    if (!Ok)
        Error = QStringLiteral("extract: cannot read %1: %2")
                    .arg(Stdin ? QStringLiteral("standard input") : Name, File.errorString());
    return Ok;
}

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
    TProxyRecList Records;
    TProxyParser Parser(Records);
    QByteArray Out;
    for (const QString &Name : Files) {
        QByteArray Text;
        QString Error;
        if (!ReadWhole(Name, Text, Error)) {
            std::fflush(stdout);
            CliError(Error);
            ExitCode = 1;
            continue;
        }
        Records.clear();
        Parser.Parse(Text);
        Out.clear();
        const auto Add = [&Out](QLatin1StringView Part) { Out.append(Part.data(), Part.size()); };
        for (qsizetype I = 0; I < Records.size(); ++I) {
            if (AsRecords) {
                if (Records.IsIP(I))
                    Add(Records.Host(I));
                Out += '\t';
                if (!Records.IsIP(I))
                    Add(Records.Host(I));
                Out += '\t';
            } else {
                Add(Records.Host(I));
                Out += ':';
            }
            Add(Records.Port(I));
            Out += '\n';
        }
        std::fwrite(Out.constData(), 1, size_t(Out.size()), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        CliError(QStringLiteral("extract: cannot write standard output"));
        return 1;
    }
    return ExitCode;
}

const TCliRegistration Registration(
    "extract", "extract [--records] FILE...   print every host:port found in each file (- is standard input)",
    RunExtract);

} // namespace
