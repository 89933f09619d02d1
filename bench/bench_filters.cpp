// IsDenied over a million proxies, as the proxy store re-evaluates them after
// an edit of the filters, and the two matchers on their own.
#include "BenchSize.h"
#include "core/filters/uFilters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// A proxy has either a Domain or an IP, the other being empty. Country is filled only beside an
// IP.
struct TProxy
{
    quint16 Port;
    QString Country;
    QString Domain;
    QString IP;
};

// Count and Nanoseconds are divisors and must not be zero. A million calls in 50 ms print as 50
// ns/call and 20 000 000 calls/s. Printing Hits also keeps the measured loops from being optimised
// away.
void Report(const char *What, qint64 Count, qint64 Nanoseconds, qint64 Hits)
{
    std::printf("%-44s %9lld calls %8.1f ms %7.0f ns/call %10.0f calls/s (%lld hits)\n", What,
                static_cast<long long>(Count), double(Nanoseconds) / 1e6,
                double(Nanoseconds) / double(Count), double(Count) * 1e9 / double(Nanoseconds),
                static_cast<long long>(Hits));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    // A fixed seed gives the same filters and proxies on each run, so times and hits can be
    // compared. All draws come from this one sequence: an added or removed draw changes everything
    // generated after it.
    QRandomGenerator Random(42);
    // Split at single spaces, so each piece of the literal but the last has to end with one, or
    // two codes would run together.
    const QStringList Codes = QStringLiteral(
        "-- AP EU AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AZ BA BB BD BE BF BG BH BI BJ BM "
        "BN BO BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CX CY CZ DE DJ "
        "DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR FX GA GB GD GE GF GH GI GL GM GN GP "
        "US UY UZ VA VC VE VG VI VN VU WF WS YE YT YU ZA ZM ZR ZW").split(u' ');

    TFilters Filters(QStringLiteral("unused.xml"));
    QStringList Ports;
    // The ports run from 1000 to 2443 in steps of 37, all inside the 80 to 3079 the proxies use,
    // so about 40 in 3000 proxies are denied by port.
    for (int I = 0; I < 40; ++I)
        Ports << QString::number(1000 + I * 37);
    Filters.Ports.Assign(faDeny, Ports);
    QStringList Countries;
    // Drawn with repetition, so the list can name a country more than once.
    for (int I = 0; I < 60; ++I)
        Countries << Codes.at(Random.bounded(Codes.size()));
    Filters.Countries.Assign(faDeny, Countries);
    QStringList Domains;
    // The generated hosts look like host7.site3.example and none contains "blocked", so every
    // lookup has to rule out all 50 patterns.
    for (int I = 0; I < 50; ++I)
        Domains << QStringLiteral("*.blocked%1.example*").arg(I);
    Filters.Domains.Assign(faDeny, Domains);
    QStringList IPs;
    // For I = 10 the pattern is 110.10-30.*.*, which mixes a fixed part, a range and wildcards.
    for (int I = 0; I < 50; ++I)
        IPs << QStringLiteral("%1.%2-%3.*.*").arg(I + 100).arg(I).arg(I + 20);
    Filters.IPs.Assign(faDeny, IPs);

    const int Count = BenchSize(1000000, 1000);
    std::vector<TProxy> Proxies;
    Proxies.reserve(Count);
    for (int I = 0; I < Count; ++I) {
        TProxy P;
        P.Port = quint16(80 + Random.bounded(3000));
        // About one proxy in five is known by its domain.
        if (Random.bounded(5) == 0) {
            P.Domain = QStringLiteral("host%1.site%2.example").arg(I).arg(Random.bounded(100));
        } else {
            P.IP = QStringLiteral("%1.%2.%3.%4")
                       .arg(Random.bounded(256))
                       .arg(Random.bounded(256))
                       .arg(Random.bounded(256))
                       .arg(Random.bounded(256));
            P.Country = Codes.at(Random.bounded(Codes.size()));
        }
        Proxies.push_back(std::move(P));
    }

    QElapsedTimer Timer;
    qint64 Hits = 0;
    Timer.start();
    for (const TProxy &P : Proxies)
        Hits += Filters.IsDenied(P.Port, P.Country, P.Domain, P.IP);
    Report("IsDenied, four active lists", Count, Timer.nsecsElapsed(), Hits);

    Hits = 0;
    Timer.restart();
    for (const TProxy &P : Proxies)
        Hits += Filters.Countries.Denies(P.Country);
    Report("countries: 60 codes, binary search", Count, Timer.nsecsElapsed(), Hits);

    Hits = 0;
    Timer.restart();
    // Falls back to the address, so each call has text to match.
    for (const TProxy &P : Proxies)
        Hits += Filters.Domains.Denies(P.Domain.isEmpty() ? P.IP : P.Domain);
    Report("domains: 50 patterns", Count, Timer.nsecsElapsed(), Hits);

    Hits = 0;
    Timer.restart();
    for (const TProxy &P : Proxies)
        Hits += Filters.IPs.Denies(P.IP);
    Report("ips: 50 patterns", Count, Timer.nsecsElapsed(), Hits);

    // Reading a hand-made file of 100 000 IP patterns.
    const QString Name = QDir::temp().filePath(QStringLiteral("bench_filters.xml"));
    {
        // The scope ends Big before the timing, and the list is then read into a separate object
        // from the file.
        TFilters Big(Name);
        QStringList Many;
        for (int I = 0; I < BenchSize(100000, 100); ++I)
            Many << QStringLiteral("%1.%2.%3.*").arg(Random.bounded(256)).arg(Random.bounded(256))
                        .arg(Random.bounded(256));
        Big.IPs.Assign(faDeny, Many);
        QString Error;
        if (!Big.SaveToFile(&Error)) {
            std::printf("%s\n", qPrintable(Error));
            return 1;
        }
    }
    TFilters Loaded(Name);
    QString Error;
    // Restarted after Loaded is constructed, so only the reading is timed. The number of patterns
    // printed below shows how much arrived.
    Timer.restart();
    Loaded.LoadFromFile(&Error);
    const qint64 LoadNs = Timer.nsecsElapsed();
    std::printf("LoadFromFile, %lld IP patterns: %.1f ms\n",
                static_cast<long long>(Loaded.IPs.Values.Count()), double(LoadNs) / 1e6);
    QFile::remove(Name);
    return 0;
}
