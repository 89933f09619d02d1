#include "cli/Commands.h"

#include "platform/Files.h"
#include "core/sources/uSources.h"

#include <QCommandLineParser>

namespace {

const char *const Usage = "convert IN OUT";

// A sources list is opened and a plain-text list imported, told apart by
// content; the output's name (.vxs or .xml) says whether it is saved as a
// sources list or exported as a plain-text list.
int RunConvert(const QStringList &Args)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Converts a sources list: IN is opened as a sources list when it is one "
                       "and imported as a plain-text list otherwise; OUT is saved as a sources "
                       "list when it is named .vxs or .xml, else exported as a plain-text list."));
    Parser.addPositionalArgument(QStringLiteral("IN"), QStringLiteral("the list to read"));
    Parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("the list to write"));
    if (const int Code = ParseCommandLine(Parser, {}, QStringLiteral("convert"),
                                          QLatin1String(Usage), Args);
        Code >= 0)
        return Code;
    const QStringList Files = Parser.positionalArguments();
    if (Files.size() != 2) {
        CliError(QStringLiteral("usage: vexlune-cli %1").arg(QLatin1String(Usage)));
        return ExitBadInput;
    }
    const QString &In = Files[0];
    const QString &Out = Files[1];
    // Writing the list over itself would leave nothing to read.
    if (IsSameFile(In, Out)) {
        CliError(QStringLiteral("convert: %1 and %2 are the same file").arg(In, Out));
        return ExitBadInput;
    }
    TSources Sources;
    QString Error;
    if (TSources::IsSourcesListFile(In)) {
        if (!Sources.LoadFromFile(In, &Error)) {
            if (!Error.isEmpty()) {
                CliError(Error);
                return ExitBadInput;
            }
            CliError(TSources::LoadMessage(In, false));
            return 2;
        }
    } else if (!Sources.ImportFromFile(In, &Error)) {
        CliError(Error);
        return ExitBadInput;
    }
    const bool Saved = TSources::IsSourcesListName(Out) ? Sources.SaveToFile(Out, &Error)
                                                        : Sources.ExportToFile(Out, &Error);
    if (!Saved) {
        CliError(Error);
        return ExitBadInput;
    }
    return ExitDone;
}

const TCliRegistration Registration(
    "convert",
    "convert IN OUT   convert between sources lists (.vxs, .xml) and plain-text lists",
    RunConvert);

} // namespace
