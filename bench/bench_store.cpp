// The proxy store and its model at a million records: AddFound in batches as
// workers deliver them (time, peak memory), then sorting by each column and
// applying the filters again.

#include "BenchSize.h"
#include "core/history/uHistoryDb.h"
#include "core/proxies/uProxiesModel.h"
#include "core/uActions.h"
#include "core/filters/uFilters.h"
#include "core/sources/uSources.h"

#include <QCoreApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

const int SourceCount = BenchSize(1000, 20);
const int RecordsPerSource = BenchSize(1000, 100);
// One record in ten repeats a proxy found before, in its own list or another.
constexpr int DuplicateEvery = 10;

std::mt19937 Random(20261215);

int Pick(int N)
{
    return int(Random() % unsigned(N));
}

// Proxy number K, the same text whenever asked for (splitmix64 steps).
struct TDraw
{
    quint64 State;
    int Pick(int N)
    {
        quint64 Z = (State += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return int((Z ^ (Z >> 31)) % quint64(N));
    }
};

// Wall time and this thread's CPU time: the machine may be shared, and the
// CPU time shows what the work itself took.
struct TStamp
{
    TClock::time_point Wall;
    double Cpu;
};

double CpuNow()
{
    timespec T;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) * 1e3 + double(T.tv_nsec) / 1e6;
}

TStamp Now()
{
    return {TClock::now(), CpuNow()};
}

double Ms(const TStamp &Start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Start.Wall).count();
}

double CpuMs(const TStamp &Start)
{
    return CpuNow() - Start.Cpu;
}

void Print(const char *Label, const TStamp &Start, const QByteArray &Note = {})
{
    std::printf("%-44s %10.1f ms %10.1f ms%s\n", Label, Ms(Start), CpuMs(Start), Note.constData());
}

// Peak and current resident size in MB.
double StatusMb(const char *Key)
{
    QFile F(QStringLiteral("/proc/self/status"));
    if (!F.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray Prefix = QByteArray(Key) + ':';
    for (const QByteArray &Line : F.readAll().split('\n'))
        if (Line.startsWith(Prefix))
            return Line.mid(Prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

std::string NewProxy(quint64 K)
{
    TDraw D{K * 7919};
    static const int Common[] = {80, 8080, 3128, 1080, 8000, 8888, 443, 9050};
    const std::string Port = std::to_string(D.Pick(3) ? Common[D.Pick(8)] : 1 + D.Pick(65535));
    if (D.Pick(10) == 0) {
        static const char *const Names[] = {"proxy", "gw-2", "node", "cache", "relay", "srv"};
        static const char *const Zones[] = {"example.com", "Example.org", "net.example.co.uk",
                                            "example.info"};
        return std::string(Names[D.Pick(6)]) + std::to_string(D.Pick(100000)) + "." +
               Zones[D.Pick(4)] + ":" + Port;
    }
    return std::to_string(1 + D.Pick(223)) + "." + std::to_string(D.Pick(256)) + "." +
           std::to_string(D.Pick(256)) + "." + std::to_string(D.Pick(256)) + ":" + Port;
}

void SetFilters(TFilters &Set, int Variant)
{
    // A set a user might keep: a few ports and countries, some domain and
    // address patterns; the second variant relaxes and shifts it.
    Set.Ports.Assign(faDeny, Variant == 0
                                 ? QStringList{QStringLiteral("25"), QStringLiteral("9050")}
                                 : QStringList{QStringLiteral("443")});
    Set.Countries.Assign(
        faDeny, Variant == 0
                    ? QStringList{QStringLiteral("CN"), QStringLiteral("RU"), QStringLiteral("--")}
                    : QStringList{QStringLiteral("US")});
    QStringList Domains{QStringLiteral("*.example.info")};
    QStringList IPs;
    for (int I = 0; I < 20; ++I)
        IPs << QStringLiteral("%1.%2-%3.*.*").arg(I * 10 + Variant).arg(I).arg(I + 40);
    Set.Domains.Assign(faDeny, Domains);
    Set.IPs.Assign(faDeny, IPs);
}

// What the workers parsed: the same lists every time.
std::vector<TProxyRecList> MakeLists()
{
    Random.seed(20261215);
    quint64 Made = 0;
    std::vector<TProxyRecList> Lists(SourceCount);
    for (int S = 0; S < SourceCount; ++S) {
        std::string Text;
        for (int R = 0; R < RecordsPerSource; ++R) {
            const bool Again = Made > 0 && Pick(DuplicateEvery) == 0;
            Text += NewProxy(Again ? quint64(Pick(int(Made))) : Made++) + "\r\n";
        }
        TProxyParser(Lists[size_t(S)]).Parse(QByteArray(Text.data(), qsizetype(Text.size())));
    }
    return Lists;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    QTemporaryDir Dir;
    TFilters Set(Dir.filePath(QStringLiteral("filters.xml")));
    SetFilters(Set, 0);

    // The sources: 1000 lists in 20 sections.
    TSources Sources;
    std::vector<TSourceContent *> Items;
    for (int S = 0; S < 20; ++S) {
        TSourceSection *Section = Sources.Root()->AddSection(QStringLiteral("Section %1").arg(S));
        for (int I = 0; I < SourceCount / 20; ++I)
            Items.push_back(Section->AddUrl(QStringLiteral("list %1").arg(Pick(100000)),
                                            QStringLiteral("example.org/%1").arg(I), true));
    }

    // The store alone first: no lookup, no filters, no model.
    std::vector<TProxyRecList> Lists = MakeLists();
    qsizetype RecordCount = 0;
    for (const TProxyRecList &L : Lists)
        RecordCount += L.size();
    TStamp BareStart;
    double BareMs = 0, BareCpu = 0;
    {
        TProxies Bare;
        // No filters: Bare.Filters stays unset.
        BareStart = Now();
        for (int S = 0; S < SourceCount; ++S) {
            qint32 Found, Allowed;
            Bare.AddFound(Lists[size_t(S)], Items[size_t(S)], Found, Allowed);
        }
        BareMs = Ms(BareStart);
        BareCpu = CpuMs(BareStart);

        for (TSourceContent *Item : Items)
            Item->Proxies().clear();
    }
    Lists = MakeLists();
    const double InputHwm = StatusMb("VmHWM");

    QString Error;
    {
        TProxies Store;
        Store.Filters = &Set;
        Store.GeoIP = TGeoIP::Create(QStringLiteral("/usr/share/GeoIP/GeoIP.dat"), &Error);
        TProxiesModel Model(&Store);

        std::printf(
            "Store benchmark: %lld records in %d batches of %d, about 1 in %d a duplicate\n",
            static_cast<long long>(RecordCount), SourceCount, RecordsPerSource, DuplicateEvery);
        std::printf(
            "country lookup: %s; filters: 2 ports, 3 countries, 1 domain, 20 address patterns\n\n",
            Store.GeoIP ? "on (Debian GeoIP.dat)" : qPrintable(QStringLiteral("off: ") + Error));

        std::printf("%-44s %13s %13s\n", "", "wall", "CPU");
        std::printf("%-44s %10.1f ms %10.1f ms\n", "AddFound, all batches, store alone", BareMs,
                    BareCpu);
        TStamp Start = Now();
        for (int S = 0; S < SourceCount; ++S) {
            qint32 Found, Allowed;
            Store.AddFound(Lists[size_t(S)], Items[size_t(S)], Found, Allowed);
        }
        Print("AddFound, all batches, lookup+filters+model", Start);
        Lists = {};
        std::printf("%-44s %10d\n", "stored (FoundCount)", Store.FoundCount);
        std::printf("%-44s %10d\n", "shown (AllowedCount)", Store.AllowedCount);
        std::printf("%-44s %10.1f MB\n", "peak resident before (input, store alone)", InputHwm);
        std::printf("%-44s %10.1f MB\n", "peak resident after AddFound (VmHWM)", StatusMb("VmHWM"));
        std::printf("%-44s %10.1f MB\n", "resident after AddFound (VmRSS)", StatusMb("VmRSS"));

        // A few rows selected, as a user would before sorting.
        for (int R = 0; R < Model.rowCount(); R += Model.rowCount() / 8)
            Model.SelectionModel()->select(Model.index(R, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        std::printf("\n");
        for (int C = 0; C < Model.columnCount(); ++C)
            for (const Qt::SortOrder Order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                Start = Now();
                Model.sort(C, Order);
                const QByteArray Label =
                    "sort by " + Model.headerData(C, Qt::Horizontal).toString().toUtf8() +
                    (Order == Qt::AscendingOrder ? ", ascending" : ", descending");
                Print(Label.constData(), Start);
            }

        // Ctrl+A, then a header click: every row is a persistent index.
        Model.SelectionModel()->select(
            QItemSelection(Model.index(0, 0), Model.index(Model.rowCount() - 1, 3)),
            QItemSelectionModel::Select);
        Start = Now();
        Model.sort(TProxiesModel::colPort, Qt::AscendingOrder);
        Print("sort by Port, every row selected", Start);
        Start = Now();
        const QByteArray Selected = Store.ExportData(emSelected);
        Print("lines of every row selected", Start,
              "  (" + QByteArray::number(Selected.size()) + " bytes)");
        Model.SelectionModel()->clearSelection();

        SetFilters(Set, 1);
        Start = Now();
        Store.ReapplyFilters();
        Print("ReapplyFilters, another filter set", Start,
              "  (shown now " + QByteArray::number(Store.AllowedCount) + ")");
        Store.Filters = nullptr;
        Start = Now();
        Store.ReapplyFilters();
        Print("ReapplyFilters, no filters", Start,
              "  (shown now " + QByteArray::number(Store.AllowedCount) + ")");
        Start = Now();
        const QString File = Dir.filePath(QStringLiteral("proxies.txt"));
        if (!Store.ExportList(File, emShown, &Error))
            std::printf("export failed: %s\n", qPrintable(Error));
        Print("ExportList emShown (file written)", Start);

        // "Check again the proxies that worked before" when every stored
        // proxy worked: what the user-interface thread copies from the
        // history's answer, then the matching on its own thread.
        std::vector<THistoryProxy> Known(Store.Proxies().size());
        for (size_t I = 0; I < Known.size(); ++I) {
            const QLatin1StringView Host = Store.Proxies()[I]->HostView();
            Known[I].Host = QByteArray(Host.data(), Host.size());
            Known[I].Port = Store.Proxies()[I]->Port();
        }
        Start = Now();
        std::vector<TProxyData *> Order = Store.Proxies();
        std::vector<TProxyKey> Keys;
        Keys.reserve(Known.size());
        for (const THistoryProxy &H : Known)
            Keys.push_back({H.Host, H.Port});
        Print("worked before: copies on the UI thread", Start);
        Start = Now();
        const size_t Worked = WorkedProxies(Order, Keys).size();
        Print("worked before: matching, its own thread", Start,
              "  (" + QByteArray::number(qulonglong(Worked)) + " picked)");
        std::printf("%-44s %10.1f MB\n", "peak resident at the end (VmHWM)", StatusMb("VmHWM"));
    }

    // A scan into a view sorted by Host: each batch takes its sorted place.
    for (TSourceContent *Item : Items)
        Item->Proxies().clear();
    SetFilters(Set, 0);

    Lists = MakeLists();
    {
        TProxies Store;
        Store.Filters = &Set;
        Store.GeoIP = TGeoIP::Create(QStringLiteral("/usr/share/GeoIP/GeoIP.dat"), &Error);
        TProxiesModel Model(&Store);
        Model.sort(TProxiesModel::colHost, Qt::AscendingOrder);
        double Slowest = 0;
        double LastHundred = 0;
        const TStamp Start = Now();
        for (int S = 0; S < SourceCount; ++S) {
            const TStamp Batch = Now();
            qint32 Found, Allowed;
            Store.AddFound(Lists[size_t(S)], Items[size_t(S)], Found, Allowed);
            const double Took = Ms(Batch);
            Slowest = std::max(Slowest, Took);
            if (S >= SourceCount - 100)
                LastHundred += Took;
        }
        std::printf("\n");
        Print("AddFound, all batches, view sorted by Host", Start);
        std::printf("%-44s %10.1f ms (wall)\n", "  one batch, mean of the last 100",
                    LastHundred / 100);
        std::printf("%-44s %10.1f ms (wall)\n", "  slowest batch", Slowest);
        std::printf("%-44s %10.1f MB\n", "peak resident at the end (VmHWM)", StatusMb("VmHWM"));
    }
    return 0;
}
