#include "cli/Commands.h"
#include "platform/AppDir.h"
#include "platform/Text.h"
#include "core/filters/uFilters.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

void PrintLine(const QString &Line) {
    // The length is passed on its own, so a null character inside a value does not cut the line
    // short.
    const QByteArray Bytes = Line.toUtf8() + '\n';
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stdout);
}

int RunFilters(const QStringList &Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Shows what the program reads from the filters file, writes it again, or "
                       "tells whether a proxy is denied (use \"\" for an empty text)."));
    const QCommandLineOption File(
        QStringLiteral("file"),
        QStringLiteral("The filters file (default: filters.xml in the program directory)."),
        QStringLiteral("FILE"));
    Parser.addPositionalArgument(QStringLiteral("ACTION"),
                                 QStringLiteral("show | rewrite | denied PORT COUNTRY DOMAIN IP"));
    const QString UsageText =
        QStringLiteral("filters [--file FILE] show|rewrite|denied PORT COUNTRY DOMAIN IP");
    if (const int Code =
            ParseCommandLine(Parser, {File}, QStringLiteral("filters"), UsageText, Arguments);
        Code >= 0)
        return Code;
    QStringList Args = Parser.positionalArguments();
    QString FileName = Parser.value(File);
    const QString Action = Args.isEmpty() ? QString() : Args.takeFirst();
    const bool Known = (Action == QLatin1String("show") && Args.isEmpty()) ||
                       (Action == QLatin1String("rewrite") && Args.isEmpty()) ||
                       (Action == QLatin1String("denied") && Args.size() == 4);
    if (!Known) {
        CliError(QStringLiteral("usage: vexlune-cli ") + UsageText);
        return 1;
    }
    if (FileName.isEmpty()) {
        InitAppDir();
        FileName = DefaultFiltersFileName();
    }

    TFilters Filters(FileName);
    QString Error;
    QStringList Warnings;
    if (!Filters.LoadFromFile(&Error, &Warnings)) {
        CliError(Error);
        return 1;
    }
    for (const QString &Warning : Warnings)
        CliError(Warning);

    if (Action == QLatin1String("show")) {
        // One line per list: group, action, then the values, tab-separated.
        for (const TFiltersList *List :
             {&Filters.Ports, &Filters.Countries, &Filters.Domains, &Filters.IPs}) {
            QStringList Fields{List->GroupName, FilterActionName(List->Action)};
            // Values come from the file: made safe to print; the tabs between them stay.
            for (const QString &Value : List->Values.Strings())
                Fields += PrintableText(Value);
            PrintLine(Fields.join(u'\t'));
        }
        return 0;
    }
    if (Action == QLatin1String("rewrite")) {
        if (!Filters.SaveToFile(&Error)) {
            CliError(Error);
            return 1;
        }
        return 0;
    }
    const quint16 Port = PortFromText(Args.at(0));
    if (Port == 0) {
        CliError(QStringLiteral("filters: %1 is not a port number").arg(Args.at(0)));
        return 1;
    }
    PrintLine(Filters.IsDenied(Port, Args.at(1), Args.at(2), Args.at(3))
                  ? QStringLiteral("denied")
                  : QStringLiteral("allowed"));
    return 0;
}

const TCliRegistration Registration(
    "filters",
    "filters [--file FILE] show | rewrite | denied PORT COUNTRY DOMAIN IP   "
    "(FILE defaults to filters.xml in the program directory; use \"\" for an empty text)",
    RunFilters);

} // namespace
