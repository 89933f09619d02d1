#include "cli/Commands.h"
#include "platform/AppDir.h"
#include "core/filters/GeoIP.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>

namespace {

// One output line: the address as given, a tab, the code or "--" as the proxy
// store shows a failed lookup. Control characters of the address show as "?",
// so a line read cannot steer the terminal.
void PrintCountry(TGeoIP &GeoIP, const QString &Address)
{
    const QByteArray Shown = PrintableText(Address).toLocal8Bit();
    TGeoIPCountry Country;
    const QByteArray Code =
        GeoIP.GetCountryCode(Address, Country) == grFound ? Country.Code.toLatin1() : "--";
    QByteArray Line;
    Line.reserve(Shown.size() + Code.size() + 2);
    Line.append(Shown).append('\t').append(Code).append('\n');
    std::fwrite(Line.constData(), 1, size_t(Line.size()), stdout);
}

int RunCountry(const QStringList &Args)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Prints ADDRESS<tab>CODE for each address (\"--\" when unknown); without "
                       "addresses, reads one per line from standard input."));
    const QCommandLineOption Db(QStringLiteral("db"),
                                QStringLiteral("The country database (default: geoip.dat in the "
                                               "program directory)."),
                                QStringLiteral("FILE"));
    Parser.addPositionalArgument(QStringLiteral("ADDRESS"), QStringLiteral("an address to look up"),
                                 QStringLiteral("[ADDRESS...]"));
    if (const int Code = ParseCommandLine(Parser, {Db}, QStringLiteral("country"),
                                          QStringLiteral("country [--db FILE] [ADDRESS...]"), Args);
        Code >= 0)
        return Code;
    const QStringList Addresses = Parser.positionalArguments();
    const bool DbGiven = Parser.isSet(Db);
    QString DbFile = Parser.value(Db);
    if (DbGiven && DbFile.isEmpty()) {
        CliError(QStringLiteral("country: --db needs a file name"));
        return 1;
    }
    if (!DbGiven) {
        InitAppDir();
        DbFile = TGeoIP::FindFile(AppDir());
        if (DbFile.isEmpty()) {
            CliError(QStringLiteral("country: no country database: neither %1 nor %2 exists")
                         .arg(AppDir() + QLatin1String("geoip.dat"), TGeoIP::SystemFile()));
            return 1;
        }
    }

    QString Error;
    TGeoIP GeoIP;
    if (!GeoIP.Open(DbFile, &Error)) {
        CliError(Error);
        return 1;
    }

    if (!Addresses.isEmpty()) {
        for (const QString &Address : std::as_const(Addresses))
            PrintCountry(GeoIP, Address);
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
            PrintCountry(GeoIP, QString::fromUtf8(Line));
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
                 "country [--db FILE] [ADDRESS...]  print ADDRESS<TAB>CODE (\"--\" when unknown)",
                 RunCountry);

} // namespace
