/*
 * Loads one settings file and prints a chosen set of its values as Name=Value lines. The options
 * are parsed first, then the file is picked and checked, read through TSettings, saved again if
 * protection was asked for, and printed last. Each failure on the way returns 1 before any value
 * is printed. The object at the bottom registers the function under its command name.
 */
#include "cli/Commands.h"

#include "platform/AppDir.h"
#include "core/settings/uSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// The registration at the end of the file spells this text out again, so the two have to be
// changed together.
const QString Usage = QStringLiteral("settings [--file FILE] [--protect-password]");

// Prints the settings as the program reads them. It never prints the
// password, only whether there is one, and writes the file only when asked
// to protect a password an older version kept in plain text.
int RunSettings(const QStringList &Args)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Prints the settings as the program reads them, and tells only whether there is a "
        "password. The file is written only by --protect-password."));
    const QCommandLineOption File(
        QStringLiteral("file"),
        QStringLiteral("The settings file (default: settings.xml in the program directory)."),
        QStringLiteral("FILE"));
    const QCommandLineOption Protect(
        QStringLiteral("protect-password"),
        QStringLiteral("When the file holds the upstream proxy password in plain text (as older "
                       "versions kept it), save the file with the password protected."));
    // Zero or more is an exit code and ends the command here; a negative result means parsing went
    // well and the work goes on.
    if (const int Code =
            ParseCommandLine(Parser, {File, Protect}, QStringLiteral("settings"), Usage, Args);
        Code >= 0)
        return Code;
    if (!Parser.positionalArguments().isEmpty()) {
        CliError(QStringLiteral("usage: vexlune-cli ") + Usage);
        return 1;
    }
    QString FileName = Parser.value(File);
    // A missing --file and an empty one both give an empty value, so both lead to the default
    // file.
    if (FileName.isEmpty()) {
        InitAppDir();
        FileName = DefaultSettingsFileName();
    }
    // Tested before loading, so that a mistyped path is reported instead of being listed as a set
    // of defaults.
    if (!QFileInfo::exists(FileName)) {
        CliError(QStringLiteral(
                     "%1 does not exist; the program writes the defaults there when it starts")
                     .arg(QDir::toNativeSeparators(FileName)));
        return 1;
    }
    QString Error;
    QString Notice;
    // The final false keeps a missing file from being created, so a plain listing writes nothing.
    TSettings Values(FileName, &Error, &Notice, false);
    if (!Error.isEmpty()) {
        CliError(Error);
        return 1;
    }
    // Unlike an error, a notice does not end the command: the listing still follows.
    if (!Notice.isEmpty())
        CliError(Notice);
    // Asking for protection when no plain password is in the file is no error; nothing is saved
    // and the listing goes on.
    if (Parser.isSet(Protect) && Values.PlainPasswordInFile()) {
        if (!Values.Save(&Error)) {
            CliError(Error);
            return 1;
        }
        CliError(QStringLiteral("The password in %1 is now kept protected")
                     .arg(QDir::toNativeSeparators(FileName)));
    }

    auto Flag = [](bool Value) { return Value ? QStringLiteral("true") : QStringLiteral("false"); };
    // The rows are printed in this order, and a new setting shows up only once it gets a row here.
    // The password's row is built from isEmpty() alone, so its text never enters the list.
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
    // The temporary from toUtf8() lives until the printf call is over, which keeps the constData()
    // pointer valid.
    for (const auto &[Name, Value] : Lines)
        std::printf("%s=%s\n", Name, PrintableText(Value).toUtf8().constData());
    return 0;
}

const TCliRegistration Registration("settings", "settings [--file FILE] [--protect-password]",
                                    RunSettings);

} // namespace
