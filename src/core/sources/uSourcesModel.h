#pragma once

#include "core/sources/uSources.h"

#include <QAbstractItemModel>
#include <QHash>


class QItemSelection;
class QItemSelectionModel;

// The item of a sources-view node, or none for an invalid index (the
// invisible root).
TSourceData *ItemOfNode(const QModelIndex &Node);

// Static texts (counts beside captions and statuses) are drawn pure blue on
// rows that are not selected, in ContrastColor of the highlight on selected
// ones. Colours are 0xRRGGBB.
constexpr quint32 StaticTextColor = 0x0000FF;
// Each of red, green and blue becomes 255 when below 128 and 0 otherwise, so a
// dark highlight gives white and a light one black.
quint32 ContrastColor(quint32 Rgb);

// A source's health as the history tells it, for the health columns.
struct TSourceHealthCells
{
    qint32 New = 0;
    qint32 Unique = -1;        // -1: not known
    double WorkedShare = -1.0; // 0 to 1; -1: none checked
    qint32 FailingRun = 0;
    qint64 LastNew = 0; // ms since the epoch; 0: never
};

// Shows the sources tree: four columns and the health columns, check boxes, selection through its
// own QItemSelectionModel, sorting that reorders the items for real, and
// moving rows by drag and drop. The items stay the single source of truth.
class TSourcesModel : public QAbstractItemModel, public TSourcesView
{
    Q_OBJECT

public:
    enum TColumn {
        colSource = 0,
        colStatus = 1,
        colFound = 2,
        colAllowed = 3,
        // From the history; empty for sections and sources it does not know.
        colNew = 4,
        colUnique = 5,
        colWorked = 6,
        colFailing = 7,
        colLastNew = 8,
        ColumnCount = 9
    };
    static bool HealthColumn(int Column) { return Column >= colNew && Column < ColumnCount; }
    enum TRole {
        // The text drawn right after the normal text, in a colour of its own.
        StaticTextRole = Qt::UserRole + 1,
        // Index into the sources image list, or no value for no image.
        ImageIndexRole,
    };
    // Indices of the sources image list.
    enum TImage {
        imgSection = 0,
        imgUrl,
        imgFile,
        imgQueue,
        imgProgress,
        imgConnecting,
        imgDownloading,
        imgParsing,
        imgStopped,
        imgComplete,
        imgError
    };

    explicit TSourcesModel(TSources *Sources, QObject *Parent = nullptr);
    ~TSourcesModel() override;

    TSources *Sources() const { return FSources; }
    // The selection of the view; give it to the tree view.
    QItemSelectionModel *SelectionModel() const { return FSelection; }
    QModelIndex IndexOf(const TSourceData *Item, int Column = 0) const;

    // Check boxes and rows stay as they are while the sources are locked
    // (TSources::Locked): clicks and drops are refused.

    // The health of each source by its address or file name; replaces the
    // last one given.
    void SetHealth(QHash<QString, TSourceHealthCells> Health);
    const TSourceHealthCells *HealthOf(const TSourceData *Item) const;

    // Header click: the same column flips the direction, another one sorts
    // ascending.
    void ClickHeader(int Column);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    // A section's sources counted by outcome ("3 complete, 1 failed, 2 not
    // scanned"), or "No sources".
    static QString SectionOutcomes(const TSourceSection *Section);
    // The status cell's tooltip: a section's outcomes, a failed source's
    // reason; empty for none.
    static QString StatusToolTip(const TSourceData *Item);
    // Order of two sibling items by a column for an ascending sort.
    static int CompareNodes(const TSourceData *Item1, const TSourceData *Item2, int Column);

    // QAbstractItemModel
    QModelIndex index(int Row, int Column, const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &Child) const override;
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &Indexes) const override;
    bool canDropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int Column,
                         const QModelIndex &Parent) const override;
    bool dropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int Column,
                      const QModelIndex &Parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // TSourcesView
    void NodeInserting(TSourceSection *Section, int Row) override;
    void NodeInserted(TSourceData *Item) override;
    void NodeRefresh(TSourceData *Item) override;
    void NodeMoving(TSourceData *Item, TSourceSection *Target, int Row) override;
    void NodeMoved(TSourceData *Item) override;
    void NodeDeselect(TSourceData *Item) override;
    void NodeRemoving(TSourceData *Item) override;
    void NodeRemoved(TSourceData *Item) override;
    void BeginUpdate() override;
    void EndUpdate() override;

private:
    enum TDropMode { dmNowhere, dmAbove, dmOnNode, dmBelow };
    struct TDrop
    {
        TDropMode Mode = dmNowhere;
        TSourceData *Target = nullptr;
    };
    TDrop DropOf(int Row, const QModelIndex &Parent) const;
    bool DropAllowed(const QMimeData *Data, const TDrop &Drop) const;
    void SelectionChanged(const QItemSelection &Selected, const QItemSelection &Deselected);
    void SortSections(const QList<TSourceSection *> &Sections, bool Recursive);
    void SortChildren(TSourceSection *Section, bool Recursive);

    int Compare(const TSourceData *Item1, const TSourceData *Item2, int Column) const;

    TSources *FSources;
    QHash<QString, TSourceHealthCells> FHealth;
    QItemSelectionModel *FSelection;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    int FUpdateDepth = 0;
    bool FSortPending = false;
};
