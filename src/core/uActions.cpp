#include "core/uActions.h"

#include "core/CheckWork.h"
#include "core/history/uHistory.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uHistoryFeed.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSources.h"
#include "core/sources/uSourcesModel.h"

#include "platform/Thread.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <string_view>
#include <unordered_set>

namespace {

// A proxy's name, host and port, pointing into text that outlives it.
struct TKeyView
{
    std::string_view Host;
    quint16 Port = 0;
    bool operator==(const TKeyView &) const = default;
};
struct TKeyViewHash
{
    size_t operator()(const TKeyView &K) const
    {
        return std::hash<std::string_view>()(K.Host) ^ (size_t(K.Port) * 0x9E3779B97F4A7C15ULL);
    }
};

} // namespace

bool SaveFilterIsFolder(int Filter)
{
    return Filter == sfPerProtocol;
}

QString SaveFilterSuffix(int Filter)
{
    static const char *const Suffixes[SaveFilterCount] = {"txt",  "csv", "json", "",   "txt",
                                                          "conf", "pac", "pac",  ""};
    return QString::fromLatin1(Suffixes[qBound(0, Filter, SaveFilterCount - 1)]);
}

TSavePlan SavePlanOf(const QString &FileName, int Filter, bool Filtered)
{
    TSavePlan Plan;
    const QFileInfo Info(FileName);
    if (Info.isDir() || SaveFilterIsFolder(Filter)) {
        Plan.PerProtocol = true;
        return Plan;
    }
    const QString Suffix = Info.suffix().toLower();
    const bool Records = Suffix == u"csv" || Suffix == u"json";
    if (Suffix == u"pac" || (!Records && (Filter == sfPacFiles || Filter == sfPacDirectFiles))) {
        Plan.Format = TListFormat::Pac;
        Plan.PacDirect = Filter == sfPacDirectFiles;
        return Plan;
    }
    if (Suffix == u"conf" || (!Records && Filter == sfProxychainsFiles)) {
        Plan.Format = TListFormat::Proxychains;
        return Plan;
    }
    if (!Records && Filter == sfUrlFiles) {
        Plan.Format = TListFormat::Url;
        return Plan;
    }
    if (Suffix == u"csv" || (Suffix != u"txt" && Suffix != u"json" && Filter == sfCsvFiles))
        Plan.Format = TListFormat::Csv;
    else if (Suffix == u"json" || (Suffix != u"txt" && Filter == sfJsonFiles))
        Plan.Format = TListFormat::Json;
    // Plain lists of the whole store stay exactly as they always were.
    Plan.StoreList = Plan.Format == TListFormat::Text && !Filtered;
    return Plan;
}

qsizetype MarkNewProxies(TProxies &Store, QByteArrayView Keys)
{
    const qsizetype Before = Store.NewCount();
    QByteArrayView Host;
    quint16 Port = 0;
    while (NextHistoryKey(Keys, Host, Port))
        if (TProxyData *P = Store.FindProxy(QLatin1StringView(Host.data(), Host.size()), Port))
            Store.SetNew(P);
    return Store.NewCount() - Before;
}

QList<TSourceContent *> WeakSources(const TSources &Sources,
                                    const std::vector<TSourceHealth> &Health, qint32 Scans)
{
    QSet<QString> Weak;
    for (const TSourceHealth &H : Health)
        if (H.Weak(Scans))
            Weak.insert(H.Source);
    QList<TSourceContent *> Items;
    if (Weak.isEmpty())
        return Items;
    ForEachBelow(Sources.Root(), [&](TSourceData *Item) {
        if (!Item->IsSection() && Weak.contains(static_cast<TSourceContent *>(Item)->Source()))
            Items.append(static_cast<TSourceContent *>(Item));
        return true;
    });
    return Items;
}

std::vector<TProxyData *> WorkedProxies(const std::vector<TProxyData *> &Order,
                                        const std::vector<TProxyKey> &Known)
{
    std::unordered_set<TKeyView, TKeyViewHash> Keys;
    Keys.reserve(Known.size());
    for (const TProxyKey &K : Known)
        Keys.insert({std::string_view(K.Host.constData(), size_t(K.Host.size())), K.Port});
    std::vector<TProxyData *> Proxies;
    if (!Keys.empty())
        for (TProxyData *P : Order) {
            const QLatin1StringView Host = P->HostView();
            if (Keys.contains({std::string_view(Host.data(), size_t(Host.size())), P->Port()}))
                Proxies.push_back(P);
        }
    return Proxies;
}

namespace {

// Picks the proxies that worked before from a copy of the store's order;
// the end hook hands them over on the user-interface thread.
class TWorkedSelection : public TThread
{
public:
    TWorkedSelection(std::vector<TProxyData *> Order, std::vector<TProxyKey> Known)
        : FOrder(std::move(Order)), FKnown(std::move(Known))
    {
    }
    std::vector<TProxyData *> Found;

protected:
    void Execute() override
    {
        Found = WorkedProxies(FOrder, FKnown);
        FOrder = {};
        FKnown = {};
    }

private:
    std::vector<TProxyData *> FOrder;
    std::vector<TProxyKey> FKnown;
};

} // namespace

// ---------------------------------------------------------------- TActions

TActions::TActions(TSettings &Settings, TWork &Work, TCheckWork &Check, THistory &History,
                   QObject *Parent)
    : QObject(Parent), FSettings(Settings), FWork(Work), FCheck(Check), FHistory(History)
{
    connect(&FHistory, &THistory::SourcesHealthAnswered, this, &TActions::HealthAnswered);
    connect(&FHistory, &THistory::ProxiesAnswered, this, &TActions::ProxiesAnswered);
    connect(&FHistory, &THistory::ProxyInfoAnswered, this, &TActions::ProxyInfoAnswered);
    connect(&FHistory, &THistory::NewProxies, this, [this](const QByteArray &Keys) {
        if (const qsizetype Count = MarkNewProxies(FWork.Proxies, Keys))
            emit NewProxiesMarked(Count);
    });
}

TActions::~TActions()
{
    // Bounded: one pass over the store. Its hand-over has no one to go to.
    if (FSelection) {
        FSelection->OnTerminate = nullptr;
        FSelection->WaitAndEnd();
    }
}

void TActions::SetModels(TSourcesModel *Sources, TProxiesModel *Proxies)
{
    if (FProxiesModel)
        disconnect(this, nullptr, FProxiesModel, nullptr);
    FSourcesModel = Sources;
    FProxiesModel = Proxies;
    if (Proxies)
        connect(this, &TActions::HistoryFieldsChanged, Proxies, &TProxiesModel::HistoryChanged);
}

std::vector<TProxyData *> TActions::Rows(TExportMode Mode) const
{
    if (Mode == emShown) {
        if (FProxiesModel)
            return FProxiesModel->ShownProxies();
        std::vector<TProxyData *> Shown;
        for (TProxyData *P : FWork.Proxies.Proxies())
            if (P->Shown())
                Shown.push_back(P);
        return Shown;
    }
    QList<TProxyData *> Selected;
    if (FProxiesModel)
        Selected = FProxiesModel->SelectedProxies();
    else if (FWork.Proxies.View())
        Selected = FWork.Proxies.View()->SelectedProxies();
    return std::vector<TProxyData *>(Selected.cbegin(), Selected.cend());
}

TActions::TSaveRows TActions::RowsToSave(TExportMode Mode) const
{
    TSaveRows Save;
    Save.Mode = Mode;
    // Under a view filter, Save writes the rows it lets through.
    Save.Filtered = Mode == emShown && FProxiesModel && FProxiesModel->ViewFilter().Active();
    Save.Rows = Rows(Mode);
    return Save;
}

bool TActions::SaveProxies(const TSaveRows &Rows, const QString &FileName, int Filter,
                           QString *Error) const
{
    const TSavePlan Plan = SavePlanOf(FileName, Filter, Rows.Filtered);
    if (Plan.PerProtocol)
        return SaveByProtocol(FileName, Rows.Rows, FWork.Proxies, Error);
    if (Plan.StoreList)
        return FWork.Proxies.ExportList(FileName, Rows.Mode, Error);
    return SaveRows(FileName, Plan.Format, Rows.Rows, FWork.Proxies, Error, Plan.PacDirect);
}

bool TActions::CopyProxies(QString *Text, QString *Error) const
{
    return FWork.Proxies.ExportList(QString(), emClipboard, Error, Text);
}

bool TActions::StartCheck(const std::vector<TProxyData *> &Proxies)
{
    if (Proxies.empty() || FCheck.Running())
        return false;
    QString Error;
    if (FCheck.Start(Proxies, &Error))
        return true;
    emit CheckRefused(Error);
    return false;
}

void TActions::CheckAfterScan()
{
    if (!FSettings.CheckAfterScan || FCheck.Running())
        return;
    // What the scan brought, whatever a view filter shows: a view of the
    // working proxies shows none of the new ones.
    std::vector<TProxyData *> New;
    for (TProxyData *P : FWork.Proxies.Proxies())
        if (P->Seen() && P->Shown() && !FWork.Proxies.Verdict(P))
            New.push_back(P);
    if (New.empty())
        return;
    FWork.Log(tr("Check after scan: checking the %1 proxies this scan found that have no "
                 "verdict yet, whether the list shows them or not")
                  .arg(New.size()));
    StartCheck(New);
}

void TActions::ScanStart()
{
    FWork.Proxies.ClearNew();
}

qint32 TActions::WorkedBeforeDays() const
{
    // Older proxies are gone from the history anyway.
    return FSettings.HistoryKeptDays > 0 ? FSettings.HistoryKeptDays : 36500;
}

void TActions::CheckWorkedBefore()
{
    if (FCheck.Running())
        return;
    const qint64 Since =
        QDateTime::currentMSecsSinceEpoch() - qint64(WorkedBeforeDays()) * 24 * 3600 * 1000;
    FWorkedTicket = FHistory.AskProxies(hqWorkedSince, Since);
}

void TActions::FindWeakSources()
{
    FWeakTicket = FHistory.AskSourcesHealth();
}

void TActions::RefreshHealth()
{
    FHealthTicket = FHistory.AskSourcesHealth();
}

void TActions::RefreshHistoryFields(const std::vector<const TProxyData *> &Proxies)
{
    if (Proxies.empty())
        return;
    QList<QByteArray> Keys;
    Keys.reserve(qsizetype(Proxies.size()));
    for (const TProxyData *P : Proxies)
        Keys.append(HistoryKey(P->HostView(), P->Port()));
    const quint64 Ticket = FHistory.AskProxyInfo(Keys);
    // A question that joined one still waiting asks for these keys now.
    FFieldsAsked.insert(Ticket, std::move(Keys));
}

void TActions::HealthAnswered(quint64 Ticket, const std::vector<TSourceHealth> &Health,
                              const QString &Error)
{
    if (FHealthTicket && Ticket >= FHealthTicket) {
        FHealthTicket = 0;
        // A history that cannot be read has said so in the log; the cells stay empty.
        QHash<QString, TSourceHealthCells> Cells;
        if (Error.isEmpty())
            for (const TSourceHealth &H : Health)
                Cells.insert(H.Source, {H.New, H.Unique, H.WorkedShare(), H.FailingRun, H.LastNew});
        if (FSourcesModel)
            FSourcesModel->SetHealth(std::move(Cells));
    }
    if (FWeakTicket && Ticket >= FWeakTicket) {
        FWeakTicket = 0;
        if (!Error.isEmpty())
            emit HistoryUnreadable(Error);
        else
            emit WeakSourcesFound(WeakSources(FWork.Sources, Health, FSettings.HistoryWeakScans));
    }
}

void TActions::RestoreLastScan()
{
    FRestoreTicket = FHistory.AskProxies(hqLastScan, 0);
}

void TActions::ProxiesAnswered(quint64 Ticket, const std::vector<THistoryProxy> &Known,
                               const QString &Error)
{
    if (FRestoreTicket && Ticket == FRestoreTicket) {
        FRestoreTicket = 0;
        if (!Error.isEmpty()) {
            emit HistoryUnreadable(Error);
        } else {
            TProxies &Store = FWork.Proxies;
            const bool Unsaved = Store.Unsaved();
            // Read as a list of host:port lines, the parser tells addresses
            // from host names as a scan did.
            QByteArray Lines;
            for (const THistoryProxy &P : Known)
                Lines += P.Host + ':' + QByteArray::number(P.Port) + '\n';
            TProxyRecList Records;
            TProxyParser(Records).Parse(Lines);
            qint32 Found = 0, Allowed = 0;
            Store.AddFound(Records, nullptr, Found, Allowed);
            std::vector<TProxyData *> Checked;
            for (const THistoryProxy &P : Known)
                if (P.Checked != 0)
                    if (TProxyData *D = Store.FindProxy(QLatin1StringView(P.Host), P.Port);
                        D && !Store.Verdict(D)) {
                        Store.SetVerdict(D, P.Verdict);
                        Checked.push_back(D);
                    }
            Store.SetUnsaved(Unsaved);
            if (FProxiesModel && !Checked.empty()) {
                FProxiesModel->VerdictsChanged(Checked);
                FProxiesModel->VerdictsSettled();
            }
            emit LastScanRestored(Found);
        }
        return;
    }
    if (!FWorkedTicket || Ticket < FWorkedTicket)
        return;
    FWorkedTicket = 0;
    if (!Error.isEmpty()) {
        emit HistoryUnreadable(Error);
        return;
    }
    // A million stored proxies take a while to match: the names and the
    // store's order are copied here, the matching runs on its own thread.
    std::vector<TProxyKey> Keys;
    Keys.reserve(Known.size());
    for (const THistoryProxy &H : Known)
        Keys.push_back({H.Host, H.Port});
    const quint64 Round = ++FWorkedRound;
    auto *Selection = new TWorkedSelection(FWork.Proxies.Proxies(), std::move(Keys));
    Selection->OnTerminate = [Self = QPointer<TActions>(this), Round](TThread *Sender) {
        if (Self) {
            if (Self->FSelection == Sender)
                Self->FSelection = nullptr;
            Self->WorkedSelected(Round, static_cast<TWorkedSelection *>(Sender)->Found);
        }
    };
    // One selection at a time: an earlier one still running is waited for
    // here, and its answer, older than this one, is passed over.
    if (FSelection) {
        TThread *Earlier = std::exchange(FSelection, nullptr);
        Earlier->WaitAndEnd();
    }
    FSelection = Selection;
    if (!Selection->Resume()) {
        FSelection = nullptr;
        delete Selection;
        emit HistoryUnreadable(tr("Cannot start a thread to pick the proxies"));
    }
}

void TActions::WorkedSelected(quint64 Round, const std::vector<TProxyData *> &Proxies)
{
    if (Round != FWorkedRound)
        return;
    if (Proxies.empty())
        emit NothingWorkedBefore(WorkedBeforeDays());
    else
        StartCheck(Proxies);
}

void TActions::ProxyInfoAnswered(quint64 Ticket, const std::vector<THistoryProxy> &Known,
                                 const QString &Error)
{
    const QList<QByteArray> Asked = FFieldsAsked.take(Ticket);
    if (!Error.isEmpty() || Asked.isEmpty())
        return;
    TProxies &Store = FWork.Proxies;
    if (Store.HistoryFieldsCount() > MaxHistoryFields)
        Store.ForgetAllHistoryFields();
    // By key, not by row: the rows may have moved since the question.
    QHash<QByteArray, const THistoryProxy *> ByKey;
    ByKey.reserve(qsizetype(Known.size()));
    for (const THistoryProxy &H : Known)
        ByKey.insert(H.Key(), &H);
    for (const QByteArray &Key : Asked) {
        QByteArrayView Host;
        quint16 Port = 0;
        if (!SplitHistoryKey(Key, Host, Port))
            continue;
        TProxyData *P = Store.FindProxy(QLatin1StringView(Host.data(), Host.size()), Port);
        if (!P)
            continue;
        if (const THistoryProxy *H = ByKey.value(Key))
            Store.SetHistoryFields(P, {H->FirstSeen, H->LastSeen, H->TimesSeen});
        else
            Store.ForgetHistoryFields(P);
    }
    emit HistoryFieldsChanged();
}
