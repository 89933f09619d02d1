#pragma once

#include "core/proxies/uProxies.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>

#include <vector>

class QItemSelection;
class QItemSelectionModel;
class QTimer;

// The proxy of a proxies-view row, or none for an index that is not one.
TProxyData *ProxyOfNode(const QModelIndex &Node);

// Shows the shown proxies of a store as a flat list, in the store's order,
// with the verdicts of their last checks beside them.
// Sorting reorders the store for real, so saved lists follow the view; once
// a sort column is set, each added batch takes its place at once. Rows come
// and go as the filters are applied again. The selection lives in the
// model's own QItemSelectionModel, which the store asks for emSelected and
// emClipboard.
//
// A view filter (state, protocol, anonymity, search text) narrows the rows
// further; the store's shown flags stay the filters'. Verdicts that come in
// while a check runs refresh their cells only: the rows keep their places and
// their filter until VerdictsSettled, so a stream of batches never sorts or
// filters a million rows again.
class TProxiesModel : public QAbstractTableModel, public TProxiesView
{
    Q_OBJECT

public:
    enum TColumn {
        colHost = 0,
        colPort = 1,
        colCountry = 2,
        colFrom = 3,
        // The last check's verdict.
        colStatus = 4,
        colProtocols = 5,
        colLatency = 6,
        colAnonymity = 7,
        colExit = 8,
        colExitCountry = 9,
        // The history's fields the store keeps beside each proxy.
        colFirstSeen = 10,
        colLastSeen = 11,
        colTimesSeen = 12,
        // The rotating server's use of the proxy: requests served, failures.
        colServed = 13,
        colUseFailures = 14,
        // The network of the proxy and of its exit, from the network database.
        colAsn = 15,
        colNetwork = 16,
        colExitAsn = 17,
        colExitNetwork = 18,
        ColumnCount = 19
    };
    static constexpr int BaseColumnCount = 4;
    static bool VerdictColumn(int Column)
    {
        return Column >= colStatus && Column <= colExitCountry;
    }
    static bool HistoryColumn(int Column) { return Column >= colFirstSeen && Column <= colTimesSeen; }
    static bool NetworkColumn(int Column) { return Column >= colAsn && Column <= colExitNetwork; }
    // The exit's network: a verdict's field, sorted as the verdict columns are.
    static bool ExitNetworkColumn(int Column) { return Column == colExitAsn || Column == colExitNetwork; }
    static bool UseColumn(int Column) { return Column == colServed || Column == colUseFailures; }
    enum TRole {
        // Index into the proxies image list, or no value for no image. The
        // same role number as the sources model's.
        ImageIndexRole = Qt::UserRole + 2,
    };
    enum TImage { imgProxy = 0 };
    // Widths of the columns in pixels; 0 leaves the view's default.
    static constexpr int ColumnWidths[ColumnCount] = {150, 45,  35,  0,   110, 130, 60, 85, 105, 45,
                                                      120, 120, 45,  55,  55,  75,  160, 75, 160};

    // Which rows the view filter lets through, besides the filters' own.
    enum TStateFilter : quint8 { sfAll, sfWorking, sfNotWorking, sfNotChecked };
    struct TViewFilter
    {
        TStateFilter State = sfAll;
        // The proxies that work over this protocol; 0: any.
        TCheckTypes Protocol = 0;
        // Working proxies of this anonymity; -1: any.
        int Anonymity = -1;
        // Matched, ignoring case, against host, port, country, exit, the
        // exit's country and both networks ("AS15169", the organisation);
        // "host:port" and parts of it match too.
        QString Search;
        // Only the proxies the store marks new (TProxyData::New).
        bool NewOnly = false;
        // Only the proxies of a network: "AS1234" (or "as1234", "1234" after
        // "AS") is that number; other text is part of the organisation's
        // name, ignoring case.
        QString Network;

        bool Active() const
        {
            return State != sfAll || Protocol != 0 || Anonymity >= 0 || !Search.isEmpty() ||
                   NewOnly || !Network.trimmed().isEmpty();
        }
        bool operator==(const TViewFilter &) const = default;
    };

    explicit TProxiesModel(TProxies *Proxies, QObject *Parent = nullptr);
    ~TProxiesModel() override;

    TProxies *Proxies() const { return FProxies; }
    // The selection of the view; give it to the tree view.
    QItemSelectionModel *SelectionModel() const { return FSelection; }
    // Walks the rows: for the occasional look-up, not for every row.
    QModelIndex IndexOf(const TProxyData *Proxy, int Column = 0) const;
    TProxyData *ProxyAt(int Row) const { return RowProxy(Row); }
    bool HasSelection() const;

    // Header click: the same column flips the direction, another one sorts
    // ascending.
    void ClickHeader(int Column);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    // Order of two proxies by a column for an ascending sort. The verdict
    // columns need the store; a proxy never checked goes after every checked
    // one there, in either direction (see Before).
    static int CompareNodes(const TProxyData *A, const TProxyData *B, int Column,
                            const TProxies *Store = nullptr);
    // The cell text; the verdict columns need the store.
    static QString TextOf(const TProxyData *Proxy, int Column, const TProxies *Store = nullptr);

    // The view filter; setting it rebuilds the rows, keeping the selection of
    // the rows that stay.
    const TViewFilter &ViewFilter() const { return FFilter; }
    void SetViewFilter(const TViewFilter &Filter);
    // Whether the view filter lets P through (the filters' flag aside).
    bool Matches(const TProxyData *P) const;
    // The proxies of the rows, top to bottom, waiting ones placed first.
    const std::vector<TProxyData *> &ShownProxies();

    // The store's history fields changed: their cells are refreshed.
    void HistoryChanged();

    // The rotating server's use of the proxies it serves, in place of the
    // last: their cells are refreshed, the rows keep their places. A proxy
    // not in it shows no figures and goes last in a sort by them.
    struct TUse
    {
        qint64 Served = 0;
        qint64 Failures = 0;
    };
    void SetUse(QHash<const TProxyData *, TUse> Use);
    bool AnyUse() const { return !FUse.isEmpty(); }
    // Applies the view filter again, keeping the selection: after the
    // store's marks "new" changed, for one.
    void Refilter();

    // A batch of verdicts was kept in the store: their cells are refreshed.
    void VerdictsChanged(const std::vector<TProxyData *> &Checked);
    // The check is over: a sort by a verdict column and a view filter that
    // reads verdicts are applied again.
    void VerdictsSettled();
    // Whether any proxy of the store has a verdict (the columns show then).
    bool AnyVerdict() const { return FAnyVerdict; }
    // Whether any proxy of the store has network data (those columns show then).
    bool AnyNetwork() const;

    // QAbstractItemModel
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex index(int Row, int Column,
                      const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

    // TProxiesView
    void ProxiesAdded(qsizetype First) override;
    void ProxiesShownChanged() override;
    QList<TProxyData *> SelectedProxies() const override;
    void Settle() override;

    // Off (the default), a batch added to a sorted view gets its rows at
    // once. On, batches wait and go in together every MergeIntervalMs, at
    // most MaxMergeStep proxies at a time, so that a stream of batches from
    // many workers never holds the event loop for long.
    void SetDeferredMerge(bool Value);
    // Whether added proxies are waiting for their rows.
    bool MergePending() const { return FPendingFirst >= 0; }
    static constexpr int MergeIntervalMs = 100;
    static constexpr qsizetype MaxMergeStep = 65536;

    // Above this many runs of rows coming and going at once, the model is
    // reset or laid out anew (keeping the selection) instead of told run by
    // run; a sorted batch still goes in run by run when its runs are few
    // beside the rows.
    static constexpr qsizetype MaxRowRuns = 1000;

private:
    TProxyData *RowProxy(int Row) const
    {
        if (!FSplicing)
            return FShown[size_t(Row)];
        return size_t(Row) < FShown.size() ? FShown[size_t(Row)]
                                           : FOld[FOldPos + size_t(Row) - FShown.size()];
    }
    int RowTotal() const
    {
        return int(FSplicing ? FShown.size() + FOld.size() - FOldPos : FShown.size());
    }
    // FShown from the store's order; each proxy's HasNode follows.
    void RebuildShown();
    // Whether P has a row when the rows are made anew.
    bool Visible(const TProxyData *P) const { return P->Shown() && (!FFiltering || Matches(P)); }
    // Search texts made once per filter: per-country answers, host:port parts.
    void PrepareFilter();
    // A verdict column's sort key: lower first; NeverChecked for none.
    quint64 VerdictKey(const TProxyData *P, int Column) const;
    // A use column's: NeverChecked for a proxy never served.
    quint64 UseKey(const TProxyData *P, int Column) const;
    static constexpr quint64 NeverChecked = ~quint64(0);
    // Sorts Order[First, Last) by the sort column with keys made once;
    // gives the keys of a keyed column in SortedKeys, else none.
    void SortRange(std::vector<TProxyData *> &Order, size_t First, size_t Last,
                   std::vector<quint64> *SortedKeys = nullptr) const;
    // Whether A goes before B in the current sort; proxies never checked go
    // last in a verdict column whichever the direction.
    bool Before(const TProxyData *A, const TProxyData *B) const;
    // Where each of the sorted New goes among Sorted[0, End): after the
    // equal ones.
    // SortedKeys and NewKeys, when given, are the keys of Sorted and New.
    std::vector<size_t> PlacesOf(const std::vector<TProxyData *> &New,
                                 const std::vector<TProxyData *> &Sorted, size_t End,
                                 const quint64 *SortedKeys, const quint64 *NewKeys) const;
    // Columns whose order a number kept per proxy decides (but for domains).
    static bool KeyedColumn(int Column) { return Column == colHost || Column == colPort; }
    // The key of every domain: above all addresses, and only two domains
    // are compared by their texts.
    static constexpr quint64 DomainKey = quint64(1) << 32;
    // Sorts the proxies at [First, Last) and puts them among the sorted ones
    // before them, after those equal to them; the ones after Last stay.
    // Gives the new proxies in their sorted order, and in Places where each
    // went among the old ones.
    std::vector<TProxyData *> MergeAppended(size_t First, size_t Last,
                                            std::vector<size_t> &Places);
    // The proxies at [First, Last) of the store, sorted, get their rows.
    void MergeRange(size_t First, size_t Last);
    // One step of the deferred merge.
    void MergeStep();
    // New shown proxies, sorted, enter the rows in their sorted places;
    // Places, when not empty, are already those places.
    void InsertSorted(const std::vector<TProxyData *> &New, std::vector<size_t> Places);
    // New shown proxies, sorted, enter the rows at Places by one layout
    // change; for a batch of many places and no selection.
    void SpliceByLayout(const std::vector<TProxyData *> &New, const std::vector<size_t> &Places);
    // FShown follows a new store order under a layout change.
    void Relayout();
    void ResetShown();
    // Carry the selection through a layout change by marks on the proxies.
    QList<TProxyData *> MarkSelection();
    void RestoreSelection(const QList<TProxyData *> &Selected);
    void BeginSplice();
    void EndSplice();

    TProxies *FProxies;
    QItemSelectionModel *FSelection;
    std::vector<TProxyData *> FShown;
    // While rows come and go: rows below FShown.size() are settled, the rest
    // are FOld from FOldPos on.
    bool FSplicing = false;
    std::vector<TProxyData *> FOld;
    size_t FOldPos = 0;
    // Deferred merge: the store's proxies from FPendingFirst on have no
    // rows yet (-1: none waiting).
    bool FDeferred = false;
    qsizetype FPendingFirst = -1;
    QTimer *FMergeTimer = nullptr;
    // For a keyed sort column: the key of each sorted proxy of the store,
    // in the store's order.
    std::vector<quint64> FKeys;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    TViewFilter FFilter;
    bool FFiltering = false;
    bool FAnyVerdict = false;
    QHash<const TProxyData *, TUse> FUse;
    // From FFilter.Search: the parts before and after a colon, if any.
    QByteArray FSearch;
    QByteArray FSearchHost;
    QByteArray FSearchPort;
    bool FSearchPair = false;
    // Whether the search text holds letters, whose case is ignored.
    bool FSearchCased = false;
    // By country id: whether its text matches the search.
    std::vector<bool> FCountryMatches;
    std::vector<bool> FNetworkMatches;
    // By network id: whether the network filter lets it through; empty: no
    // network filter.
    std::vector<bool> FNetworkFilter;
};
