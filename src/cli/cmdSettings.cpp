#include "cli/Commands.h"

#include "platform/AppDir.h"
#include "core/settings/uSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// Prints the settings as the program reads them. It never writes the file and
// never prints the password, only whether there is one.
int RunSettings(const QStringList &Args)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Prints the settings as the program reads them; never writes the file, and tells only "
        "whether there is a password."));
    const QCommandLineOption File(
        QStringLiteral("file"),
        QStringLiteral("The settings file (default: settings.xml in the program directory)."),
        QStringLiteral("FILE"));
    if (const int Code = ParseCommandLine(Parser, {File}, QStringLiteral("settings"),
                                          QStringLiteral("settings [--file FILE]"), Args);
        Code >= 0)
        return Code;
    if (!Parser.positionalArguments().isEmpty()) {
        CliError(QStringLiteral("usage: vexlune-cli settings [--file FILE]"));
        return 1;
    }
    QString FileName = Parser.value(File);
    if (FileName.isEmpty()) {
        InitAppDir();
        FileName = DefaultSettingsFileName();
    }
    if (!QFileInfo::exists(FileName)) {
        CliError(QStringLiteral(
                     "%1 does not exist; the program writes the defaults there when it starts")
                     .arg(QDir::toNativeSeparators(FileName)));
        return 1;
    }
    QString Error;
    QString Notice;
    const TSettings Values(FileName, &Error, &Notice);
    if (!Error.isEmpty()) {
        CliError(Error);
        return 1;
    }
    if (!Notice.isEmpty())
        CliError(Notice);

    auto Flag = [](bool Value) { return Value ? QStringLiteral("true") : QStringLiteral("false"); };
    const QList<std::pair<const char *, QString>> Lines = {
        {"ThreadsMaxCount", QString::number(Values.ThreadsMaxCount)},
        {"ThreadsPriority", Values.ThreadsPriority},
        {"InetTimeout", QString::number(Values.InetTimeout)},
        {"InetRetries", QString::number(Values.InetRetries)},
        {"InetCheckConnection", Flag(Values.InetCheckConnection)},
        {"InetProxyUse", Flag(Values.InetProxyUse)},
        {"InetProxyServer", Values.InetProxyServer},
        {"InetProxyPort", Values.InetProxyPort},
        {"InetProxyUsername", Values.InetProxyUsername},
        {"InetProxyPassword",
         Values.InetProxyPassword.isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("(set)")},
        {"ProxiesCountriesGet", Flag(Values.ProxiesCountriesGet)},
        {"ViewLogShow", Flag(Values.ViewLogShow)},
        {"OtherSaveUrlToFile", Flag(Values.OtherSaveUrlToFile)},
    };
    for (const auto &[Name, Value] : Lines)
        std::printf("%s=%s\n", Name, PrintableText(Value).toUtf8().constData());
    return 0;
}

const TCliRegistration Registration("settings", "settings [--file FILE]", RunSettings);

} // namespace
