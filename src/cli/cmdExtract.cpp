#include "cli/Commands.h"
#include "engine/uParser.h"

#include <QCommandLineParser>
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
