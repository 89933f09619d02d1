// Network (ASN) lookups over one million random addresses: the program's
// reader against libmaxminddb's own lookup and value reads on the same file.
// usage: bench_asn [COUNT] [MMDB]
//   COUNT: 1000000; MMDB: a network database (GeoLite2-ASN, ip-location-db's
//   asn files); without one, a file of 200 000 random networks and 60 000
//   organisations is written first.

#include "BenchSize.h"
#include "core/filters/AsnDatabase.h"
#include "fixtures/MmdbWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <maxminddb.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace {

struct TFigures
{
    double Seconds = 0;
    int Found = 0;
    quint64 Sum = 0; // of numbers and text sizes, so that nothing is left unread
};

template <typename TLookup> TFigures Measure(int Count, TLookup Lookup)
{
    TFigures Figures;
    QElapsedTimer Timer;
    Timer.start();
    for (int I = 0; I < Count; ++I)
        Lookup(I, Figures);
    Figures.Seconds = double(Timer.nsecsElapsed()) / 1e9;
    return Figures;
}

void Print(const char *What, int Count, const TFigures &Figures)
{
    std::printf("%-48s %9d %9.3f %14.0f %9d\n", What, Count, Figures.Seconds, Count / Figures.Seconds,
                Figures.Found);
}

QString WriteRandom(const QString &FileName, int Networks, int Organisations)
{
    QRandomGenerator Random(7);
    TMmdbWriter Writer;
    Writer.DatabaseType = "Bench-ASN";
    QList<TMmdbWriter::TValue> Records;
    for (int I = 0; I < Organisations; ++I)
        Records << TMmdbWriter::Map(
            {{"autonomous_system_number", TMmdbWriter::UInt(1 + Random.bounded(400000u))},
             {"autonomous_system_organization",
              TMmdbWriter::Text("Organisation " + QByteArray::number(I) + " Networks Ltd")}});
    QList<std::pair<int, quint32>> Planned;
    for (int I = 0; I < Networks; ++I)
        Planned.append({12 + int(Random.bounded(13)), Random.generate()});
    std::sort(Planned.begin(), Planned.end());
    for (const auto &[Prefix, Start] : std::as_const(Planned)) {
        const char Bytes[4] = {char(Start >> 24), char(Start >> 16), char(Start >> 8), char(Start)};
        Writer.Insert(QByteArray(Bytes, 4), Prefix, Records.at(Random.bounded(int(Records.size()))));
    }
    return WriteTestFile(FileName, Writer.Build()) ? FileName : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    const QStringList Args = QCoreApplication::arguments();
    const int Count = Args.size() > 1 ? Args.at(1).toInt() : BenchSize(1000000, 1000);
    QTemporaryDir Dir;
    QString FileName = Args.size() > 2 ? Args.at(2) : QString();
    if (FileName.isEmpty()) {
        QElapsedTimer Write;
        Write.start();
        FileName = WriteRandom(Dir.filePath(QStringLiteral("asn.mmdb")), BenchSize(200000, 2000),
                               BenchSize(60000, 600));
        if (FileName.isEmpty()) {
            std::fprintf(stderr, "cannot write the database\n");
            return 1;
        }
        std::printf("written in %.1f s\n", double(Write.elapsed()) / 1000);
    }
    TAsnDatabase Ours;
    QString Error;
    if (!Ours.Open(FileName, &Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        return 1;
    }
    MMDB_s Library;
    if (MMDB_open(QFile::encodeName(FileName).constData(), MMDB_MODE_MMAP, &Library) != MMDB_SUCCESS) {
        std::fprintf(stderr, "libmaxminddb cannot open %s\n", qPrintable(FileName));
        return 1;
    }

    QRandomGenerator Random(1);
    QList<quint32> Numbers(Count);
    QStringList Texts;
    QList<QByteArray> Latin;
    Texts.reserve(Count);
    for (quint32 &Number : Numbers) {
        Number = Random.generate();
        Texts.append(QStringLiteral("%1.%2.%3.%4")
                         .arg(Number >> 24).arg(Number >> 16 & 0xFF)
                         .arg(Number >> 8 & 0xFF).arg(Number & 0xFF));
        Latin.append(Texts.last().toLatin1());
    }
    std::printf("database %s (%lld bytes, type %s), %d random addresses\n", qPrintable(FileName),
                static_cast<long long>(QFile(FileName).size()), qPrintable(Ours.DatabaseType()), Count);
    std::printf("%-48s %9s %9s %14s %9s\n", "lookup", "addresses", "seconds", "lookups/s", "found");

    // libmaxminddb: the tree walk, then the two values read by their paths.
    const auto LibraryEntry = [&](MMDB_lookup_result_s Result, TFigures &F) {
        if (!Result.found_entry)
            return;
        MMDB_entry_data_s Number, Name;
        if (MMDB_get_value(&Result.entry, &Number, "autonomous_system_number", nullptr) != MMDB_SUCCESS ||
            !Number.has_data)
            return;
        ++F.Found;
        F.Sum += Number.uint32;
        if (MMDB_get_value(&Result.entry, &Name, "autonomous_system_organization", nullptr) == MMDB_SUCCESS &&
            Name.has_data)
            F.Sum += Name.data_size;
    };
    const TFigures LibNumber = Measure(Count, [&](int I, TFigures &F) {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(Numbers.at(I));
        int Status = 0;
        LibraryEntry(MMDB_lookup_sockaddr(&Library, reinterpret_cast<const sockaddr *>(&Address), &Status), F);
    });
    Print("libmaxminddb: lookup_sockaddr + get_value x2", Count, LibNumber);
    const TFigures OurNumber = Measure(Count, [&](int I, TFigures &F) {
        TAsnInfo Info;
        if (Ours.LookupNumber(Numbers.at(I), Info) == grFound) {
            ++F.Found;
            F.Sum += Info.Number + quint64(Info.Organisation.size());
        }
    });
    Print("TAsnDatabase::LookupNumber", Count, OurNumber);
    const TFigures LibText = Measure(Count, [&](int I, TFigures &F) {
        int Gai = 0, Status = 0;
        LibraryEntry(MMDB_lookup_string(&Library, Latin.at(I).constData(), &Gai, &Status), F);
    });
    Print("libmaxminddb: lookup_string + get_value x2", Count, LibText);
    const TFigures OurText = Measure(Count, [&](int I, TFigures &F) {
        TAsnInfo Info;
        if (Ours.Lookup(Texts.at(I), Info) == grFound) {
            ++F.Found;
            F.Sum += Info.Number + quint64(Info.Organisation.size());
        }
    });
    Print("TAsnDatabase::Lookup, text", Count, OurText);
    std::printf("ours / libmaxminddb: by number %.2fx, by text %.2fx (goal: within 1.2x)\n",
                OurNumber.Seconds / LibNumber.Seconds, OurText.Seconds / LibText.Seconds);
    MMDB_close(&Library);
    if (OurNumber.Found != LibNumber.Found || OurNumber.Sum != LibNumber.Sum) {
        std::fprintf(stderr, "the readers disagree: %d/%llu against %d/%llu\n", OurNumber.Found,
                     static_cast<unsigned long long>(OurNumber.Sum), LibNumber.Found,
                     static_cast<unsigned long long>(LibNumber.Sum));
        return 1;
    }
    return 0;
}
