#pragma once

#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesExport.h"
#include "core/sources/uSources.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class TCheckWork;
class TThread;
class THistory;
class TProxiesModel;
class TSettings;
class TSourcesModel;
class TWork;
struct THistoryProxy;
struct TSourceHealth;

// The name filters of the dialog that saves proxies, in their order.
enum TSaveFilter : quint8 {
    sfTextFiles = 0,
    sfCsvFiles = 1,
    sfJsonFiles = 2,
    sfPerProtocol = 3, // one file per protocol, into a folder
    sfUrlFiles = 4,         // scheme://host:port lines
    sfProxychainsFiles = 5, // a proxychains4 list
    sfPacFiles = 6,         // a PAC file
    sfPacDirectFiles = 7,   // a PAC file with DIRECT last
    sfAllFiles = 8
};
constexpr int SaveFilterCount = 9;
// Whether the dialog chooses a folder under Filter.
bool SaveFilterIsFolder(int Filter);
// The ending a name without one gets under Filter: "txt", "csv", "json",
// "conf", "pac", or none.
QString SaveFilterSuffix(int Filter);

// What saving rows to a name writes.
struct TSavePlan
{
    // One file per protocol in the folder of that name.
    bool PerProtocol = false;
    TListFormat Format = TListFormat::Text;
    // The store's own list of its shown or selected proxies, as it always was.
    bool StoreList = false;
    // A PAC file ends with DIRECT.
    bool PacDirect = false;
    bool operator==(const TSavePlan &) const = default;
};
// A folder, or the folder filter: one file per protocol. Otherwise the name's
// ending decides, then the filter chosen. A plain list of rows no view filter
// narrowed (Filtered false) is the store's own. ".pac" is a PAC file and
// ".conf" a proxychains list under any filter; the url and proxychains
// filters take any other ending but ".csv" and ".json".
TSavePlan SavePlanOf(const QString &FileName, int Filter, bool Filtered);

// Marks new the stored proxies of Keys, "host:port" lines as the history
// names them; lines that name no stored proxy are passed over. Gives how many
// got the mark now.
qsizetype MarkNewProxies(TProxies &Store, QByteArrayView Keys);

// The source items whose health says they are weak (nothing new in their last
// Scans scans, or failing that many in a row), in the tree's order.
QList<TSourceContent *> WeakSources(const TSources &Sources,
                                    const std::vector<TSourceHealth> &Health, qint32 Scans);

// A proxy's name as the history gives it.
struct TProxyKey
{
    QByteArray Host;
    quint16 Port = 0;
};
// The proxies of Order (the store's, in its order) that Known names, in that
// order. Reads only what a stored proxy never changes (its host and port), so
// it may run beside the user-interface thread on a copy of the order.
std::vector<TProxyData *> WorkedProxies(const std::vector<TProxyData *> &Order,
                                        const std::vector<TProxyKey> &Known);

// What the commands of a front end do beyond calling one part: the rules the
// window and the command line share, and the questions to the history whose
// answers they wait for. Lives on the user-interface thread; history answers
// come as signals, so nothing here waits on the file.
class TActions : public QObject
{
    Q_OBJECT

public:
    TActions(TSettings &Settings, TWork &Work, TCheckWork &Check, THistory &History,
             QObject *Parent = nullptr);
    ~TActions() override;

    // A window's models: the rows its user sees, and where the sources'
    // health cells go. None (the command line): the store's shown proxies.
    void SetModels(TSourcesModel *Sources, TProxiesModel *Proxies);

    // The rows a command takes: emShown the rows shown (under a view filter,
    // the rows it lets through), emSelected and emClipboard the selected ones.
    std::vector<TProxyData *> Rows(TExportMode Mode) const;

    // Save: the rows taken when the command starts, and whether a view
    // filter narrowed them (the dialog's title says so).
    struct TSaveRows
    {
        TExportMode Mode = emShown;
        bool Filtered = false;
        std::vector<TProxyData *> Rows;
    };
    TSaveRows RowsToSave(TExportMode Mode) const;
    // Writes them to FileName as SavePlanOf says for Filter (a TSaveFilter,
    // the dialog's choice). False with Error when it cannot.
    bool SaveProxies(const TSaveRows &Rows, const QString &FileName, int Filter,
                     QString *Error) const;
    // Copy: the selected rows' lines for the clipboard.
    bool CopyProxies(QString *Text, QString *Error) const;

    // Starts a check of Proxies unless none are given or one runs already;
    // TCheckWork::Started or CheckRefused tells the outcome.
    bool StartCheck(const std::vector<TProxyData *> &Proxies);
    // A scan ended: with the setting on and no check running, checks the
    // proxies the scan found that the filters allow and that have no
    // verdict yet, whatever the view filter shows.
    void CheckAfterScan();
    // A scan starts: "new in this scan" starts over.
    void ScanStart();
    // Checks again the stored proxies that worked within the kept period,
    // once the history answers: a check starts, or NothingWorkedBefore,
    // or HistoryUnreadable.
    void CheckWorkedBefore();
    // Fills the store with the proxies the last scan saw, with their last
    // verdicts, once the history answers: LastScanRestored, or
    // HistoryUnreadable. The store counts them as saved: the history has them.
    void RestoreLastScan();
    // Finds the weak sources once the history answers: WeakSourcesFound or
    // HistoryUnreadable.
    void FindWeakSources();
    // Asks for the sources' health again; the answer fills the sources
    // model's health cells.
    void RefreshHealth();
    // Asks for the history fields of Proxies; the answer keeps them beside
    // each proxy in the store (HistoryFieldsChanged). Beyond MaxHistoryFields
    // kept, the fields of proxies not asked for now are forgotten.
    void RefreshHistoryFields(const std::vector<const TProxyData *> &Proxies);
    static constexpr qsizetype MaxHistoryFields = 65536;

signals:
    // A check could not start; Error says why.
    void CheckRefused(const QString &Error);
    // The weak sources; none when no source is weak.
    void WeakSourcesFound(const QList<TSourceContent *> &Items);
    // Count proxies of the last scan came back into the store.
    void LastScanRestored(qsizetype Count);
    // No stored proxy worked within the last Days days.
    void NothingWorkedBefore(qint32 Days);
    // A question a command waited for got no answer: the history cannot be read.
    void HistoryUnreadable(const QString &Error);
    // The history named proxies new in this scan: Count more are marked.
    void NewProxiesMarked(qsizetype Count);
    // History fields beside the store's proxies changed.
    void HistoryFieldsChanged();

private:
    void HealthAnswered(quint64 Ticket, const std::vector<TSourceHealth> &Health,
                        const QString &Error);
    void ProxiesAnswered(quint64 Ticket, const std::vector<THistoryProxy> &Known,
                         const QString &Error);
    void ProxyInfoAnswered(quint64 Ticket, const std::vector<THistoryProxy> &Known,
                           const QString &Error);
    // The days "worked before" looks back.
    qint32 WorkedBeforeDays() const;
    // The proxies that worked before, found off this thread: a check starts.
    void WorkedSelected(quint64 Round, const std::vector<TProxyData *> &Proxies);

    TSettings &FSettings;
    TWork &FWork;
    TCheckWork &FCheck;
    THistory &FHistory;
    QPointer<TSourcesModel> FSourcesModel;
    QPointer<TProxiesModel> FProxiesModel;
    // The questions waiting for their answers; 0: none.
    quint64 FHealthTicket = 0;
    quint64 FWeakTicket = 0;
    quint64 FWorkedTicket = 0;
    quint64 FRestoreTicket = 0;
    // The thread that picks the stored proxies that worked before, while it
    // runs, and the round of the answer it works on: a later answer wins.
    TThread *FSelection = nullptr;
    quint64 FWorkedRound = 0;
    // The keys of each question of history fields, by its ticket.
    QHash<quint64, QList<QByteArray>> FFieldsAsked;
};
