#include "cli/Commands.h"

#include "sources/uSources.h"

namespace {

bool IsSourcesList(const QString &FileName)
{
    return FileName.endsWith(QLatin1String(".vxs"), Qt::CaseInsensitive);
}

// A sources list (.vxs) is opened or saved; any other file is a plain-text
// list that is imported or exported.
int RunConvert(const QStringList &Args)
{
    if (Args.size() != 2) {
        CliError(QStringLiteral("usage: convert IN OUT"));
        return 1;
    }
    const QString &In = Args[0];
    const QString &Out = Args[1];
    TSources Sources;
    QString Error;
    if (IsSourcesList(In)) {
        if (!Sources.LoadFromFile(In, &Error)) {
            if (!Error.isEmpty()) {
                CliError(Error);
                return 1;
            }
            CliError(TSources::LoadMessage(In, false));
            return 2;
        }
    } else if (!Sources.ImportFromFile(In, &Error)) {
        CliError(Error);
        return 1;
    }
    const bool Saved = IsSourcesList(Out) ? Sources.SaveToFile(Out, &Error)
                                          : Sources.ExportToFile(Out, &Error);
    if (!Saved) {
        CliError(Error);
        return 1;
    }
    return 0;
}

const TCliRegistration Registration(
    "convert",
    "convert IN OUT   convert a sources list: .vxs files are opened or saved, other files "
    "are imported from or exported to plain-text lists",
    RunConvert);

} // namespace
