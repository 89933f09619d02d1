// Country lookups per second over one million random addresses, by the
// legacy reader and by the MaxMind DB reader in the same run.
// usage: bench_geoip [DATABASE] [COUNT] [MMDB]
//   DATABASE: legacy, default /usr/share/GeoIP/GeoIP.dat; COUNT: 1000000;
//   MMDB: a MaxMind DB country file; without one, the legacy database is
//   copied into that format (its networks at /24 grain), so that both
//   readers answer from the same data.

#include "BenchSize.h"
#include "core/filters/GeoIP.h"
#include "core/filters/MaxMindDB.h"
#include "fixtures/MmdbWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <QTemporaryDir>

#include <cstdio>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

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

// The blocks of Prefix/Length (Length <= Grain) as networks of one country
// each, merged where a whole half has one country. Returns the country index
// when the whole range has one.
std::optional<int> CopyNetworks(TGeoIP &Legacy, TMmdbWriter &Writer, quint32 Prefix, int Length,
                                int Grain)
{
    if (Length == Grain) {
        TGeoIPCountry Country;
        const quint32 Leaf = Legacy.SeekRecord(Prefix);
        return Leaf > TGeoIP::CountryBegin && Leaf - TGeoIP::CountryBegin < TGeoIP::CountryCount
                   ? int(Leaf - TGeoIP::CountryBegin)
                   : 0;
    }
    const quint32 Half = quint32(1) << (31 - Length);
    const std::optional<int> Left = CopyNetworks(Legacy, Writer, Prefix, Length + 1, Grain);
    const std::optional<int> Right = CopyNetworks(Legacy, Writer, Prefix | Half, Length + 1, Grain);
    if (Left && Right && *Left == *Right)
        return Left;
    for (const auto &[Start, Index] : {std::pair{Prefix, Left}, std::pair{Prefix | Half, Right}})
        if (Index && *Index > 0) {
            const char Bytes[4] = {char(Start >> 24), char(Start >> 16), char(Start >> 8), char(Start)};
            Writer.Insert(QByteArray(Bytes, 4), Length + 1,
                          TMmdbWriter::CountryRecord(TGeoIP::CountryCode(*Index).toLatin1(),
                                                     TGeoIP::CountryName(*Index).toLatin1()));
        }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    const QStringList Args = QCoreApplication::arguments();
    const QString DbFile = Args.size() > 1 ? Args.at(1) : QStringLiteral("/usr/share/GeoIP/GeoIP.dat");
    const int Count = Args.size() > 2 ? Args.at(2).toInt() : BenchSize(1000000, 1000);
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

    // The MaxMind DB reader on the same addresses.
    QTemporaryDir Dir;
    QString MmdbFile = Args.size() > 3 ? Args.at(3) : QString();
    if (MmdbFile.isEmpty()) {
        TMmdbWriter Writer;
        Writer.IPVersion = 6;
        Writer.DatabaseType = "Legacy-Copy-Country";
        QElapsedTimer Copy;
        Copy.start();
        // A smoke run copies /16 blocks: a /24 copy reads the tree 16 million times.
        CopyNetworks(*Mapped, Writer, 0, 0, BenchSize(24, 16));
        MmdbFile = Dir.filePath(QStringLiteral("copy.mmdb"));
        if (!WriteTestFile(MmdbFile, Writer.Build())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(MmdbFile));
            return 1;
        }
        std::printf("MaxMind DB copy of the legacy data: %u nodes, %lld bytes, written in %.1f s\n",
                    Writer.NodeCount, static_cast<long long>(QFile(MmdbFile).size()),
                    double(Copy.elapsed()) / 1000);
    }
    TMaxMindDB Current;
    if (!Current.Open(MmdbFile, &Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        return 1;
    }
    std::printf("MaxMind DB %s (%lld bytes, type %s)\n", qPrintable(MmdbFile),
                static_cast<long long>(QFile(MmdbFile).size()), qPrintable(Current.DatabaseType()));
    Print("MaxMind DB: GetCountryCode, text", Count, Measure(Count, [&](int I) {
              return Current.GetCountryCode(Texts.at(I), Country);
          }));
    Print("MaxMind DB: GetCountryByNumber", Count, Measure(Count, [&](int I) {
              return Current.GetCountryByNumber(Numbers.at(I), Country);
          }));
    {
        // Shared by four threads, each a quarter of the addresses.
        std::vector<std::thread> Threads;
        std::atomic<int> Found = 0;
        QElapsedTimer Timer;
        Timer.start();
        for (int T = 0; T < 4; ++T)
            Threads.emplace_back([&, T] {
                TGeoIPCountry Own;
                int Mine = 0;
                for (int I = T; I < Count; I += 4)
                    Mine += Current.GetCountryByNumber(Numbers.at(I), Own) == grFound;
                Found += Mine;
            });
        for (std::thread &Thread : Threads)
            Thread.join();
        TFigures Figures;
        Figures.Seconds = double(Timer.nsecsElapsed()) / 1e9;
        Figures.Found = Found;
        Print("MaxMind DB: GetCountryByNumber, 4 threads", Count, Figures);
    }
    {
        // Both readers give the same code where the copy is exact.
        int Differ = 0;
        for (int I = 0; I < Count; ++I) {
            TGeoIPCountry A, B;
            const bool InA = Mapped->GetCountryByNumber(Numbers.at(I), A) == grFound;
            const bool InB = Current.GetCountryByNumber(Numbers.at(I), B) == grFound;
            Differ += InA != InB || A.Code != B.Code;
        }
        if (Args.size() <= 3)
            std::printf("addresses whose code differs between the readers: %d\n", Differ);
    }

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
    QProcess CliMmdb;
    Timer.restart();
    CliMmdb.start(QStringLiteral(VEXLUNE_CLI), {QStringLiteral("country"), QStringLiteral("--db"), MmdbFile});
    if (CliMmdb.waitForStarted()) {
        CliMmdb.write(Input);
        CliMmdb.closeWriteChannel();
        CliMmdb.waitForFinished(-1);
        const QByteArray Output = CliMmdb.readAllStandardOutput();
        TFigures Figures;
        Figures.Seconds = double(Timer.nsecsElapsed()) / 1e9;
        Figures.Found = int(Output.count('\n') - Output.count("\t--\n"));
        Print("vexlune-cli country, MaxMind DB, stdin", Count, Figures);
    }
    return 0;
}
