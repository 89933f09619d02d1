#include "cli/CheckRun.h"
#include "cli/Commands.h"
#include "core/filters/GeoIP.h"
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const char *const Usage =
    "check [FILE|-] [--judge URL[,URL...]] [--target URL [--expect TEXT]] [--types LIST] "
    "[--concurrency N] [--judge-rate N] [--timeout S] [--connect-timeout S] [--all] "
    "[--output-format txt|csv|json] [--format TEMPLATE] "
    "[--geoip FILE] [--asn FILE] [--settings FILE]";

// Plain ASCII ranges, so the answer does not depend on the locale. A colon is not among them: an
// IPv6 address has to come in brackets.
bool HostCharacter(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' ||
           C == '-' || C == '_';
}

// Credentials are printable and without blanks.
bool CredentialText(QByteArrayView Text)
{
    // Bytes of 128 and above fail whether char is signed (below the blank) or unsigned (above
    // 127). An empty text passes, which is how a target without credentials gets through.
    return std::all_of(Text.begin(), Text.end(), [](char C) { return C > ' ' && C < 127; });
}

// "host:port" at the start of a line, as scan writes it (anything after a
// blank is ignored, so check's own output reads back), with credentials as
// "user:pass@host:port" or "host:port:user:pass"; IPv6 in brackets. False
// for anything else.
bool ParseTarget(QByteArrayView Line, TCheckTarget &Target)
{
    Line = Line.trimmed();
    const qsizetype Blank = [&] {
        for (qsizetype I = 0; I < Line.size(); ++I)
            if (Line[I] == ' ' || Line[I] == '\t')
                return I;
        return Line.size();
    }();
    QByteArrayView Word = Line.first(Blank);
    const qsizetype Scheme = Word.indexOf("://");
    if (Scheme >= 0)
        Word = Word.sliced(Scheme + 3);
    QByteArrayView User;
    QByteArrayView Password;
    bool After = false;
    if (const qsizetype At = Word.lastIndexOf('@'); At >= 0) {
        const QByteArrayView Credentials = Word.first(At);
        const qsizetype Colon = Credentials.indexOf(':');
        User = Colon < 0 ? Credentials : Credentials.first(Colon);
        Password = Colon < 0 ? QByteArrayView() : Credentials.sliced(Colon + 1);
        if (User.isEmpty())
            return false;
        Word = Word.sliced(At + 1);
    }
    QByteArrayView Host;
    QByteArrayView Rest;
    if (Word.startsWith('[')) {
        const qsizetype Close = Word.indexOf(']');
        if (Close < 0 || Close + 1 >= Word.size() || Word[Close + 1] != ':')
            return false;
        Host = Word.first(Close + 1);
        Rest = Word.sliced(Close + 2);
        in6_addr Address;
        if (inet_pton(AF_INET6, Host.sliced(1, Host.size() - 2).toByteArray().constData(),
                      &Address) != 1)
            return false;
    } else {
        const qsizetype Colon = Word.indexOf(':');
        if (Colon <= 0)
            return false;
        Host = Word.first(Colon);
        Rest = Word.sliced(Colon + 1);
        if (Host.size() > 253 || !std::all_of(Host.begin(), Host.end(), HostCharacter))
            return false;
    }
    QByteArrayView PortText = Rest;
    if (const qsizetype Colon = Rest.indexOf(':'); Colon >= 0) {
        const QByteArrayView Credentials = Rest.sliced(Colon + 1);
        const qsizetype Split = Credentials.indexOf(':');
        if (!User.isEmpty() || Split <= 0)
            return false;
        User = Credentials.first(Split);
        Password = Credentials.sliced(Split + 1);
        PortText = Rest.first(Colon);
        After = true;
    }
    const quint16 Port = PortFromText(PortText);
    if (Port == 0 || !CredentialText(User) || !CredentialText(Password) || User.size() > 255 ||
        Password.size() > 255)
        return false;
    Target.Host = Host.toByteArray();
    Target.Port = Port;
    Target.User = User.toByteArray();
    Target.Password = Password.toByteArray();
    Target.CredentialsAfter = After;
    return true;
}

// Reads the option Name as seconds into Ms. An option that is not given leaves Ms alone, so a
// value set earlier stays in force; a bad one sets Error and also leaves Ms as it was.
bool Seconds(const QCommandLineParser &Parser, const QString &Name, int &Ms, QString &Error)
{
    if (!Parser.isSet(Name))
        return true;
    bool Ok = false;
    const double Value = Parser.value(Name).toDouble(&Ok);
    // Whole milliseconds are what the checks count in; "nan" compares false
    // with everything, so it is refused by what it is not.
    if (!Ok || !(Value * 1000 >= 1 && Value <= 3600)) {
        Error =
            QStringLiteral("check: --%1 needs a number of seconds from 0.001 to 3600, not \"%2\"")
                .arg(Name, Parser.value(Name));
        return false;
    }
    // Cuts off, does not round: 2.5 becomes 2500 and 0.0019 becomes 1. The upper bound gives
    // 3600000, well within an int.
    Ms = int(Value * 1000);
    return true;
}

int RunCheck(const QStringList &Args)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Checks proxies: asks a judge through each one over the chosen protocols and prints "
        "the proxies that work, with their protocols, latency, anonymity and exit address."));
    Parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("host:port lines (the output of scan); - or none "
                                                "reads standard input."),
                                 QStringLiteral("[FILE|-]"));
    const QList<QCommandLineOption> Options = {
        {QStringLiteral("judge"),
         QStringLiteral("The http:// addresses that echo each request, separated by commas or "
                        "given again; the checks are spread over them (default: the settings' "
                        "judges)."),
         QStringLiteral("URL")},
        {QStringLiteral("target"),
         QStringLiteral("Also or instead check that this http:// or https:// page comes through "
                        "each proxy with status 200 (default: the settings' target). Without "
                        "--judge, the anonymity stays unknown."),
         QStringLiteral("URL")},
        {QStringLiteral("expect"), QStringLiteral("With --target: the text the page must hold."),
         QStringLiteral("TEXT")},
        {QStringLiteral("types"),
         QStringLiteral("Protocols to try: http, https (CONNECT), socks4, socks5 (default: the "
                        "settings', else all)."),
         QStringLiteral("LIST")},
        {QStringLiteral("concurrency"),
         QStringLiteral("Checks in flight at once (default: the settings', else 1000)."),
         QStringLiteral("N")},
        {QStringLiteral("judge-rate"),
         QStringLiteral("With several judges: checks sent to one judge per second at most "
                        "(default: 100; 0: no limit)."),
         QStringLiteral("N")},
        {QStringLiteral("timeout"),
         QStringLiteral("Seconds for the whole check of one protocol (default: the settings', "
                        "else 10)."),
         QStringLiteral("S")},
        {QStringLiteral("connect-timeout"),
         QStringLiteral("Seconds until the proxy stands ready (default: the settings', else 5; "
                        "at most the time-out)."),
         QStringLiteral("S")},
        {QStringLiteral("all"),
         QStringLiteral("Also print the proxies that failed, with the reason.")},
        {QStringLiteral("format"),
         QStringLiteral("Line template with {proxy} (as the list gives it), {host}, {port}, "
                        "{type}, {latency} (milliseconds, a bare number), {anonymity}, {exit}, "
                        "{country}, {exit_asn}, {exit_org}, {status}, {reasons} and the status of "
                        "each protocol: {http}, {https}, {socks4}, {socks5}."),
         QStringLiteral("TEMPLATE")},
        {QStringLiteral("output-format"),
         QStringLiteral("txt: a line per proxy (see --format); csv: a header row, then a row "
                        "per proxy with every field; json: an array of objects with every "
                        "field (default: txt)."),
         QStringLiteral("FORMAT")},
        {QStringLiteral("geoip"),
         QStringLiteral("Country database for {country}, .mmdb or legacy .dat (default: the one "
                        "chosen in the settings, else country.mmdb, else geoip.dat beside the "
                        "program, else the system's)."),
         QStringLiteral("FILE")},
        {QStringLiteral("asn"),
         QStringLiteral("Network (ASN) database for {exit_asn} and {exit_org}, .mmdb (default: "
                        "the one chosen in the settings, else asn.mmdb beside the program)."),
         QStringLiteral("FILE")},
        {QStringLiteral("settings"),
         QStringLiteral("Settings file to take the judge and the check's defaults from."),
         QStringLiteral("FILE")},
    };
    if (const int Code =
            ParseCommandLine(Parser, Options, QStringLiteral("check"), QLatin1String(Usage), Args);
        Code >= 0)
        return Code;
    const QStringList Files = Parser.positionalArguments();
    if (Files.size() > 1) {
        CliError(QStringLiteral("check: one list at a time, got %1").arg(Files.join(u' ')));
        return ExitBadInput;
    }

    InitAppDir();
    TCheckRun Run;
    QString Error;
    // Results that could not be written are not worth the checks.
    if (!CanWriteStandardOutput(&Error)) {
        CliError(QStringLiteral("check: ") + Error);
        return ExitBadInput;
    }
    if (Parser.isSet(QStringLiteral("expect")) && !Parser.isSet(QStringLiteral("target"))) {
        CliError(QStringLiteral("check: --expect goes with --target"));
        return ExitBadInput;
    }
    CheckAgainst(Parser.values(QStringLiteral("judge")), Parser.value(QStringLiteral("target")),
                 Parser.value(QStringLiteral("expect")), Parser.value(QStringLiteral("settings")),
                 Run.Options);
    QString Bad;
    if (Parser.isSet(QStringLiteral("types")) &&
        !ParseCheckTypes(Parser.value(QStringLiteral("types")), Run.Options.Types, &Bad)) {
        CliError(Bad.isEmpty()
                     ? QStringLiteral("check: --types needs at least one protocol")
                     : QStringLiteral("check: --types takes http, https, socks4 and socks5, "
                                      "not \"%1\"")
                           .arg(Bad));
        return ExitBadInput;
    }
    if (Parser.isSet(QStringLiteral("concurrency"))) {
        bool Ok = false;
        Run.Options.Concurrency = Parser.value(QStringLiteral("concurrency")).toInt(&Ok);
        if (!Ok || Run.Options.Concurrency < 1) {
            CliError(QStringLiteral("check: --concurrency needs a whole number of at least 1, "
                                    "not \"%1\"")
                         .arg(Parser.value(QStringLiteral("concurrency"))));
            return ExitBadInput;
        }
    }
    if (Parser.isSet(QStringLiteral("judge-rate"))) {
        bool Ok = false;
        Run.Options.JudgeRate = Parser.value(QStringLiteral("judge-rate")).toInt(&Ok);
        if (!Ok || Run.Options.JudgeRate < 0 || Run.Options.JudgeRate > 1000) {
            CliError(QStringLiteral("check: --judge-rate needs a whole number from 0 to 1000, "
                                    "not \"%1\"")
                         .arg(Parser.value(QStringLiteral("judge-rate"))));
            return ExitBadInput;
        }
    }
    if (!Seconds(Parser, QStringLiteral("timeout"), Run.Options.TimeoutMs, Error) ||
        !Seconds(Parser, QStringLiteral("connect-timeout"), Run.Options.ConnectTimeoutMs, Error)) {
        CliError(Error);
        return ExitBadInput;
    }
    Run.Options.ConnectTimeoutMs = std::min(Run.Options.ConnectTimeoutMs, Run.Options.TimeoutMs);
    Run.All = Parser.isSet(QStringLiteral("all"));
    Run.Format = Parser.value(QStringLiteral("format"));
    if (Parser.isSet(QStringLiteral("output-format")) &&
        !ParseListFormat(Parser.value(QStringLiteral("output-format")), Run.OutputFormat)) {
        CliError(QStringLiteral("check: --output-format takes txt, csv or json, not \"%1\"")
                     .arg(Parser.value(QStringLiteral("output-format"))));
        return ExitBadInput;
    }
    // Each verdict is printed as it comes; the tools' forms need them all.
    if (IsToolFormat(Run.OutputFormat)) {
        CliError(QStringLiteral("check: --output-format %1 is scan's (scan --check); check "
                                "takes txt, csv or json")
                     .arg(ListFormatName(Run.OutputFormat)));
        return ExitBadInput;
    }
    // Records hold every field: a template has nothing to choose there.
    if (Parser.isSet(QStringLiteral("format")) && Run.OutputFormat != TListFormat::Text) {
        CliError(QStringLiteral("check: --format goes with --output-format txt; csv and json "
                                "always hold every field"));
        return ExitBadInput;
    }
    std::unique_ptr<TCountryDatabase> GeoIP;
    if (!OpenCheckGeoIP(Parser.value(QStringLiteral("geoip")),
                        Parser.value(QStringLiteral("settings")), GeoIP, &Error)) {
        CliError(QStringLiteral("check: ") + Error);
        return ExitBadInput;
    }
    Run.GeoIP = GeoIP.get();
    std::unique_ptr<TAsnDatabase> Networks;
    if (!OpenCheckNetworks(Parser.value(QStringLiteral("asn")), Parser.value(QStringLiteral("settings")),
                           Networks, &Error)) {
        CliError(QStringLiteral("check: ") + Error);
        return ExitBadInput;
    }
    Run.Networks = Networks.get();

    const QString Name = Files.value(0, QStringLiteral("-"));
    std::vector<TCheckTarget> Targets;
    // By proxy and credentials: the line that first gave it.
    QHash<QByteArray, qint64> Seen;
    qint64 Skipped = 0;
    qint64 Merged = 0;
    QStringList SkippedLines;
    QStringList MergedLines;
    // The first ten of each are named, the rest counted.
    constexpr qsizetype Named = 10;
    const auto Take = [&](const QByteArray &Line, qint64 LineNumber) {
        TCheckTarget Target;
        if (!ParseTarget(Line, Target)) {
            if (++Skipped <= Named)
                SkippedLines.append(QStringLiteral("line %1 \"%2\"")
                                        .arg(LineNumber)
                                        .arg(PrintableText(QString::fromUtf8(Line.trimmed()))));
            return;
        }
        const QByteArray Key = Target.Host.toLower() + ':' + QByteArray::number(Target.Port) + ' ' +
                               Target.User + ':' + Target.Password;
        if (const auto It = Seen.constFind(Key); It != Seen.constEnd()) {
            if (++Merged <= Named)
                MergedLines.append(QStringLiteral("line %1 with line %2 (%3:%4)")
                                       .arg(LineNumber)
                                       .arg(*It)
                                       .arg(PrintableText(QString::fromLatin1(Target.Host)))
                                       .arg(Target.Port));
            return;
        }
        Seen.insert(Key, LineNumber);
        Targets.push_back(std::move(Target));
    };
    if (!ReadListLines(QStringLiteral("check"), Name,
                       std::function<void(const QByteArray &, qint64)>(Take)))
        return ExitBadInput;
    const auto More = [](qint64 Count) {
        return Count > Named ? QStringLiteral(", and %1 more").arg(Count - Named) : QString();
    };
    if (Skipped > 0)
        CliError(QStringLiteral("check: %1 %2 of %3 skipped, not host:port: %4%5")
                     .arg(Skipped)
                     .arg(Skipped == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                     .arg(ListName(Name), SkippedLines.join(QStringLiteral(", ")), More(Skipped)));
    // The same proxy with the same credentials, however written, is checked once.
    if (Merged > 0)
        CliError(QStringLiteral("check: merged: %1%2")
                     .arg(MergedLines.join(QStringLiteral(", ")), More(Merged)));

    Run.Output = [](const QByteArray &Text, QString &Why) {
        return WriteStandardOutput(Text, &Why);
    };
    const int Code = RunCheckCommand(Targets, Run);
    if (Code != ExitBadInput && !FinishStandardOutput(&Error)) {
        CliError(QStringLiteral("check: ") + Error);
        return ExitBadInput;
    }
    return Code;
}

// Constructing this static object hands over the name, the usage text and RunCheck; nothing else
// in this unit calls the function.
const TCliRegistration Registration("check", Usage, RunCheck);

} // namespace
