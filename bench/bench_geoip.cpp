// Country lookups per second over one million random addresses.
// usage: bench_geoip [DATABASE] [COUNT]   (default /usr/share/GeoIP/GeoIP.dat, 1000000)

#include "core/filters/GeoIP.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

namespace {

struct TFigures
{
    double Seconds = 0;
    int Found = 0;
};

template <typename TLookup> TFigures Measure(int Count, TLookup Lookup)
{
    TFigures Figures;
    QElapsedTimer Timer;
    Timer.start();
    for (int I = 0; I < Count; ++I)
        Figures.Found += Lookup(I) == grFound;
    Figures.Seconds = double(Timer.nsecsElapsed()) / 1e9;
    return Figures;
}

void Print(const char *What, int Count, const TFigures &Figures)
{
    std::printf("%-44s %9d %9.3f %14.0f %9d\n", What, Count, Figures.Seconds,
                Count / Figures.Seconds, Figures.Found);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    const QStringList Args = QCoreApplication::arguments();
    const QString DbFile = Args.size() > 1 ? Args.at(1) : QStringLiteral("/usr/share/GeoIP/GeoIP.dat");
    const int Count = Args.size() > 2 ? Args.at(2).toInt() : 1000000;
    // Positioned reads make one system call per tree level; fewer suffice.
    const int PositionedCount = Count / 5;

    QString Error;
    const auto Mapped = TGeoIP::Create(DbFile, &Error, grmMapped);
    const auto Positioned = TGeoIP::Create(DbFile, &Error, grmPositioned);
    if (!Mapped || !Positioned) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        return 1;
    }

    QRandomGenerator Random(1);
    QList<quint32> Numbers(Count);
    QStringList Texts;
    Texts.reserve(Count);
    for (quint32 &Number : Numbers) {
        Number = Random.generate();
        Texts.append(QStringLiteral("%1.%2.%3.%4")
                         .arg(Number >> 24).arg(Number >> 16 & 0xFF)
                         .arg(Number >> 8 & 0xFF).arg(Number & 0xFF));
    }

    std::printf("database %s (%lld bytes), %d random addresses\n", qPrintable(DbFile),
                static_cast<long long>(QFile(DbFile).size()), Count);
    std::printf("%-44s %9s %9s %14s %9s\n", "lookup", "addresses", "seconds", "lookups/s", "found");
    TGeoIPCountry Country;
    Print("GetCountryCode, text, mapped", Count, Measure(Count, [&](int I) {
              return Mapped->GetCountryCode(Texts.at(I), Country);
          }));
    Print("GetCountryByNumber, mapped", Count, Measure(Count, [&](int I) {
              return Mapped->GetCountryByNumber(Numbers.at(I), Country);
          }));
    Print("AddressToNumber alone", Count, Measure(Count, [&](int I) {
              return TGeoIP::AddressToNumber(Texts.at(I)) != 0 ? grFound : grNoCountry;
          }));
    Print("GetCountryCode, text, positioned reads", PositionedCount,
          Measure(PositionedCount, [&](int I) {
              return Positioned->GetCountryCode(Texts.at(I), Country);
          }));

    // The command line as a whole: one address per line through a pipe.
    QByteArray Input;
    for (const QString &Text : std::as_const(Texts))
        Input += Text.toLatin1() + '\n';
    QProcess Cli;
    QElapsedTimer Timer;
    Timer.start();
    Cli.start(QStringLiteral(VEXLUNE_CLI), {QStringLiteral("country"), QStringLiteral("--db"), DbFile});
    if (Cli.waitForStarted()) {
        Cli.write(Input);
        Cli.closeWriteChannel();
        Cli.waitForFinished(-1);
        const QByteArray Output = Cli.readAllStandardOutput();
        TFigures Figures;
        Figures.Seconds = double(Timer.nsecsElapsed()) / 1e9;
        Figures.Found = int(Output.count('\n') - Output.count("\t--\n"));
        Print("vexlune-cli country, lines on standard input", Count, Figures);
    }
    return 0;
}
