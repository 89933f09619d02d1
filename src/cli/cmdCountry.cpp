#include "cli/Commands.h"
#include "cli/CountryFile.h"
#include "cli/Interrupt.h"
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "core/filters/CountryUpdate.h"
#include "core/scan/uSourceThread.h"
#include "core/settings/uSettings.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QEventLoop>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace {

// One output line: the address as given, a tab, the code or "--" as the proxy
// store shows a failed lookup. Control characters of the address show as "?",
// so a line read cannot steer the terminal.
// With a network database, two more fields: "AS15169" and the organisation,
// "--" and nothing when unknown.
void PrintCountry(TCountryDatabase &GeoIP, const TAsnDatabase *Networks, const QString &Address)
{
    const QByteArray Shown = PrintableText(Address).toLocal8Bit();
    TGeoIPCountry Country;
    const QByteArray Code =
        GeoIP.GetCountryCode(Address, Country) == grFound ? Country.Code.toLatin1() : "--";
    QByteArray Line;
    Line.reserve(Shown.size() + Code.size() + 2);
    Line.append(Shown).append('\t').append(Code);
    if (Networks) {
        TAsnInfo Info;
        if (Networks->Lookup(Address, Info) == grFound)
            Line.append('\t').append(Info.NumberText().toLatin1()).append('\t').append(
                PrintableText(Info.Organisation).toLocal8Bit());
        else
            Line.append("\t--\t");
    }
    Line.append('\n');
    std::fwrite(Line.constData(), 1, size_t(Line.size()), stdout);
}

// Downloads the database from the settings' address into country.mmdb (or
// the network one into asn.mmdb). The transfer runs on a thread of its own so
// that Ctrl+C reaches the event loop and stops it; the file stays as it was
// unless a checked one replaced it.
int UpdateCountry(const QString &SettingsFile, const QString &Url, bool Network)
{
    TCountryUpdate Update;
    QString SetUrl;
    if (Network)
        AsnSettings(SettingsFile, nullptr, &SetUrl);
    else
        CountrySettings(SettingsFile, nullptr, &SetUrl);
    Update.Url = Url.isEmpty() ? SetUrl : Url;
    Update.Target = AppDir() + QLatin1String(Network ? "asn.mmdb" : "country.mmdb");
    {
        const QString Name = SettingsFile.isEmpty() ? DefaultSettingsFileName() : SettingsFile;
        QString Error;
        const TSettings Read(Name, &Error, nullptr, false);
        if (!TWorkerSettings::FromSettings(&Read).UpstreamProxy(Update.Proxy)) {
            CliError(QStringLiteral("country: the upstream proxy port \"%1\" in %2 is not a number "
                                    "from 1 to 65535")
                         .arg(Read.InetProxyPort, Name));
            return 1;
        }
    }
    const bool Terminal = isatty(STDERR_FILENO);
    std::atomic<bool> Stop = false;
    QEventLoop Loop;
    QString Message;
    TCountryUpdateResult Result = curFailed;
    std::thread Worker([&] {
        qint64 Shown = -1;
        const auto Progress = [&](qint64 Received, qint64 Total) {
            // On a terminal a bar redrawn in place; elsewhere a line per MiB.
            if (Terminal) {
                const QString Line = Total > 0 ? QStringLiteral("\r%1 %2 of %3\x1b[K")
                                                     .arg(ProgressBar(Received, Total),
                                                          SizeText(Received), SizeText(Total))
                                               : QStringLiteral("\r%1 received\x1b[K").arg(SizeText(Received));
                std::fputs(Line.toLocal8Bit().constData(), stderr);
            } else if (Received >> 20 != Shown) {
                Shown = Received >> 20;
                std::fprintf(stderr, "%lld of %lld bytes\n", static_cast<long long>(Received),
                             static_cast<long long>(Total));
            }
            return !Stop.load();
        };
        Result = Network ? UpdateNetworkDatabase(Update, Progress, &Message)
                         : UpdateCountryDatabase(Update, Progress, &Message);
        if (Terminal)
            std::fputs("\n", stderr);
        QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        TInterruptGuard Guard([&Stop] { Stop = true; });
        Loop.exec();
        Worker.join();
        if (Guard.Interrupted()) {
            CliError(QStringLiteral("country: ") + Message);
            return ExitInterrupted;
        }
    }
    if (Result != curDone) {
        CliError(QStringLiteral("country: ") + Message);
        return 1;
    }
    std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
    return 0;
}

int RunCountry(const QStringList &Args)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Prints ADDRESS<tab>CODE for each address (\"--\" when unknown), and with "
                       "--asn also <tab>AS<number><tab>ORGANISATION; without addresses, reads one "
                       "per line from standard input. IPv4 and IPv6 addresses are looked up; "
                       "--update downloads a current database, --update-network a current "
                       "network database."));
    const QCommandLineOption Db(QStringList{QStringLiteral("db"), QStringLiteral("geoip")},
                                QStringLiteral("The country database, .mmdb or legacy .dat "
                                               "(default: the one chosen in the settings, else "
                                               "country.mmdb, else geoip.dat in the program "
                                               "directory, else the system's)."),
                                QStringLiteral("FILE"));
    const QCommandLineOption Settings(QStringLiteral("settings"),
                                      QStringLiteral("Settings file to take the chosen database "
                                                     "and the update's address from."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption Update(QStringLiteral("update"),
                                    QStringLiteral("Download the country database into "
                                                   "country.mmdb in the program directory, check "
                                                   "it and put it in use."));
    const QCommandLineOption Url(QStringLiteral("url"),
                                 QStringLiteral("With --update: download from URL instead of the "
                                                "settings' address."),
                                 QStringLiteral("URL"));
    const QCommandLineOption Asn(QStringLiteral("asn"),
                                 QStringLiteral("Also print the network from this network (ASN) "
                                                "database, .mmdb (\"-\": the one chosen in the "
                                                "settings, else asn.mmdb in the program directory)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption UpdateNetwork(QStringLiteral("update-network"),
                                           QStringLiteral("Download the network database into "
                                                          "asn.mmdb in the program directory, check "
                                                          "it and put it in use."));
    const QCommandLineOption Info(QStringLiteral("info"),
                                  QStringLiteral("Print which database is used and its build date."));
    Parser.addPositionalArgument(QStringLiteral("ADDRESS"), QStringLiteral("an address to look up"),
                                 QStringLiteral("[ADDRESS...]"));
    if (const int Code = ParseCommandLine(Parser, {Db, Settings, Update, UpdateNetwork, Url, Asn, Info},
                                          QStringLiteral("country"),
                                          QStringLiteral("country [--db FILE] [--asn FILE|-] [--settings FILE] "
                                                         "[--info] [ADDRESS...] | country --update|"
                                                         "--update-network [--url URL]"),
                                          Args);
        Code >= 0)
        return Code;
    const QStringList Addresses = Parser.positionalArguments();
    const bool DbGiven = Parser.isSet(Db);
    const QString DbFile = Parser.value(Db);
    if (DbGiven && DbFile.isEmpty()) {
        CliError(QStringLiteral("country: --db needs a file name"));
        return 1;
    }
    InitAppDir();
    if (Parser.isSet(Update) || Parser.isSet(UpdateNetwork)) {
        if (!Addresses.isEmpty() || DbGiven || Parser.isSet(Asn) ||
            (Parser.isSet(Update) && Parser.isSet(UpdateNetwork))) {
            CliError(QStringLiteral("country: --update and --update-network take no addresses, no "
                                    "--db and no --asn, and one at a time"));
            return 1;
        }
        return UpdateCountry(Parser.value(Settings), Parser.value(Url), Parser.isSet(UpdateNetwork));
    }

    QString Error;
    QString Message;
    const std::unique_ptr<TCountryDatabase> Database =
        OpenCommandCountryDatabase(DbFile, Parser.value(Settings), &Error, &Message);
    if (!Database) {
        CliError(DbGiven ? Error : QStringLiteral("country: ") + Message);
        return 1;
    }
    if (Parser.isSet(Info))
        std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
    TCountryDatabase &GeoIP = *Database;
    std::unique_ptr<TAsnDatabase> Networks;
    if (Parser.isSet(Asn)) {
        const QString Named = Parser.value(Asn) == QLatin1String("-") ? QString() : Parser.value(Asn);
        if (Parser.value(Asn).isEmpty()) {
            CliError(QStringLiteral("country: --asn needs a file name, or - for the usual one"));
            return 1;
        }
        QString AsnMessage;
        Networks = OpenCommandAsnDatabase(Named, Parser.value(Settings), &Error, &AsnMessage);
        if (!Networks) {
            CliError(Named.isEmpty() ? QStringLiteral("country: ") + AsnMessage : Error);
            return 1;
        }
        if (Parser.isSet(Info))
            std::fprintf(stderr, "%s\n", AsnMessage.toLocal8Bit().constData());
    }

    if (!Addresses.isEmpty()) {
        for (const QString &Address : std::as_const(Addresses))
            PrintCountry(GeoIP, Networks.get(), Address);
    } else {
        // Lines end in LF or CR LF; the last line may lack its line break.
        char *Buffer = nullptr;
        size_t Capacity = 0;
        ssize_t Length;
        while ((Length = getline(&Buffer, &Capacity, stdin)) >= 0) {
            QByteArray Line(Buffer, Length);
            if (Line.endsWith('\n'))
                Line.chop(1);
            if (Line.endsWith('\r'))
                Line.chop(1);
            PrintCountry(GeoIP, Networks.get(), QString::fromUtf8(Line));
        }
        std::free(Buffer);
        if (std::ferror(stdin)) {
            CliError(QStringLiteral("country: cannot read standard input"));
            return 1;
        }
    }
    if (std::fflush(stdout) != 0) {
        CliError(QStringLiteral("country: cannot write standard output"));
        return 1;
    }
    return 0;
}

const TCliRegistration
    Registration("country",
                 "country [--db FILE] [--asn FILE] [ADDRESS...]  print ADDRESS<TAB>CODE (\"--\" when "
                 "unknown), with --asn also the network; country --update|--update-network  download "
                 "a current database",
                 RunCountry);

} // namespace
