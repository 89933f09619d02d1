#include "core/proxies/uCountryRefresh.h"

#include "core/filters/CountryDatabase.h"
#include "core/proxies/uProxies.h"

#include <QHash>

struct TCountryRefresh::TJob
{
    // What was asked: the store's proxies, each address (0: a host name)
    // and its exit (0: none).
    std::vector<TProxyData *> Proxies;
    std::vector<quint32> Addresses;
    std::vector<quint32> Exits;
    // The answers, two letters packed (first letter high), 0 where the
    // lookup failed, for each address and exit; ~0 where none was asked.
    std::vector<quint16> Countries;
    std::vector<quint16> ExitCountries;
    QString Error;
};

namespace {

constexpr quint16 NotAsked = 0xFFFF;

quint16 Packed(const QString &Code)
{
    if (Code.size() != 2 || Code[0].unicode() > 127 || Code[1].unicode() > 127 ||
        Code == QLatin1String("--"))
        return 0;
    return quint16(Code[0].unicode() << 8 | Code[1].unicode());
}

quint16 Lookup(TCountryDatabase &Database, quint32 Address)
{
    if (Address == 0)
        return NotAsked;
    TGeoIPCountry Country;
    return Database.GetCountryByNumber(Address, Country) == grFound ? Packed(Country.Code) : 0;
}

} // namespace

TCountryRefresh::TCountryRefresh(TProxies &Store, QObject *Parent) : QObject(Parent), FStore(Store)
{
}

TCountryRefresh::~TCountryRefresh()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

void TCountryRefresh::Start(const QString &Chosen, const QString &Dir)
{
    FChosen = Chosen;
    FDir = Dir;
    if (Running()) {
        FAgain = true;
        return;
    }
    FAgain = false;
    auto Job = std::make_unique<TJob>();
    const std::vector<TProxyData *> &Order = FStore.Proxies();
    Job->Proxies = Order;
    Job->Addresses.reserve(Order.size());
    Job->Exits.reserve(Order.size());
    for (const TProxyData *P : Order) {
        Job->Addresses.push_back(P->HasIP() ? P->Address() : 0);
        const TCheckVerdict *V = FStore.Verdict(P);
        Job->Exits.push_back(V ? V->Exit : 0);
    }
    FStop = false;
    TJob *J = Job.get();
    FJob = std::move(Job);
    FThread = std::thread([this, J, Chosen, Dir] {
        TCountryDatabaseFound Found = FindCountryDatabase(Chosen, Dir);
        if (!Found.Database) {
            J->Error = Found.Message;
        } else {
            const size_t N = J->Addresses.size();
            J->Countries.resize(N);
            J->ExitCountries.resize(N);
            for (size_t I = 0; I < N && !FStop.load(std::memory_order_relaxed); ++I) {
                J->Countries[I] = Lookup(*Found.Database, J->Addresses[I]);
                J->ExitCountries[I] = Lookup(*Found.Database, J->Exits[I]);
            }
        }
        QMetaObject::invokeMethod(
            this, [this, J] { Apply(J); }, Qt::QueuedConnection);
    });
}

void TCountryRefresh::Apply(TJob *Job)
{
    if (FThread.joinable())
        FThread.join();
    const std::unique_ptr<TJob> Done = std::move(FJob);
    qsizetype Changed = 0;
    if (Job->Error.isEmpty() && !FStop.load()) {
        // Codes become the store's ids once each.
        QHash<quint16, quint16> Ids;
        const auto IdOf = [&Ids](quint16 Code) {
            const auto It = Ids.constFind(Code);
            if (It != Ids.cend())
                return *It;
            const QString Text =
                Code == 0 ? QStringLiteral("--")
                          : QString(QChar(char16_t(Code >> 8))) + QChar(char16_t(Code & 0xFF));
            return *Ids.insert(Code, TProxyData::CountryIdOf(Text));
        };
        std::vector<std::pair<TProxyData *, quint16>> Countries;
        std::vector<std::pair<TProxyData *, quint16>> Exits;
        for (size_t I = 0; I < Job->Proxies.size(); ++I) {
            TProxyData *P = Job->Proxies[I];
            if (Job->Countries[I] != NotAsked)
                Countries.emplace_back(P, IdOf(Job->Countries[I]));
            if (Job->ExitCountries[I] != NotAsked)
                Exits.emplace_back(P, IdOf(Job->ExitCountries[I]));
        }
        Changed = FStore.SetCountries(Countries, Exits);
    }
    const QString Error = Job->Error;
    if (FAgain) {
        Start(FChosen, FDir);
        return;
    }
    emit Finished(Changed, Error);
}
