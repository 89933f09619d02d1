#include "core/sources/uSourcesModel.h"

#include "platform/Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QMimeData>

#include <algorithm>

namespace {

const QString MimeType = QStringLiteral("application/x-vexlune-source-rows");

const QString &TextOf(const TSourceData *Item, int Column)
{
    return Column == TSourcesModel::colSource ? Item->Caption() : Item->StatusText();
}

// A scan's stages by name in the user's language; the item keeps them in
// English for files and the history, and a failure shows its own message
// (an HTTP status as the server gave it).
QString StatusShown(const TSourceData *Item)
{
    static const char *const Stages[] = {
        QT_TRANSLATE_NOOP("TSourcesModel", "In queue"),
        QT_TRANSLATE_NOOP("TSourcesModel", "In progress"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Connecting"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Downloading"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Parsing"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Stopped"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Complete"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Error"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Timeout"),
        QT_TRANSLATE_NOOP("TSourcesModel", "Not exists"),
    };
    const QString &Text = Item->StatusText();
    for (const char *Stage : Stages)
        if (Text == QLatin1StringView(Stage))
            return QCoreApplication::translate("TSourcesModel", Stage);
    return Text;
}

QString NumberText(qint32 Value)
{
    return Value == 0 ? QString() : QString::number(Value);
}

QVariant HealthText(const TSourceHealthCells *H, int Column)
{
    if (!H)
        return QVariant();
    switch (Column) {
    case TSourcesModel::colNew: return QString::number(H->New);
    case TSourcesModel::colUnique: return H->Unique < 0 ? QString() : QString::number(H->Unique);
    case TSourcesModel::colWorked:
        return H->WorkedShare < 0 ? QString()
                                  : QStringLiteral("%1%").arg(qRound(H->WorkedShare * 100));
    case TSourcesModel::colFailing: return QString::number(H->FailingRun);
    case TSourcesModel::colLastNew:
        return H->LastNew <= 0 ? QCoreApplication::translate("TSourcesModel", "never")
                               : QDateTime::fromMSecsSinceEpoch(H->LastNew)
                                     .toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    default: return QVariant();
    }
}

QString Tr(const char *Text, int N = -1)
{
    return QCoreApplication::translate("TSourcesModel", Text, nullptr, N);
}

} // namespace

QString TSourcesModel::SectionOutcomes(const TSourceSection *Section)
{
    // In the order a scan moves a source through them.
    qint32 NotScanned = 0, Queued = 0, Running = 0, Complete = 0, Failed = 0, Stopped = 0;
    ForEachBelow(Section, [&](const TSourceData *Item) {
        if (Item->IsSection())
            return true;
        switch (Item->Status()) {
        case ssNone: ++NotScanned; break;
        case ssQueued: ++Queued; break;
        case ssComplete: ++Complete; break;
        case ssError: ++Failed; break;
        case ssStopped: ++Stopped; break;
        default: ++Running; break;
        }
        return true;
    });
    QStringList Parts;
    const auto Add = [&Parts](qint32 N, const char *Text) {
        if (N > 0)
            Parts << Tr(Text, N);
    };
    Add(Complete, QT_TRANSLATE_N_NOOP("TSourcesModel", "%n complete"));
    Add(Failed, QT_TRANSLATE_N_NOOP("TSourcesModel", "%n failed"));
    Add(Stopped, QT_TRANSLATE_N_NOOP("TSourcesModel", "%n stopped"));
    Add(Running, QT_TRANSLATE_N_NOOP("TSourcesModel", "%n in progress"));
    Add(Queued, QT_TRANSLATE_N_NOOP("TSourcesModel", "%n in queue"));
    Add(NotScanned, QT_TRANSLATE_N_NOOP("TSourcesModel", "%n not scanned"));
    return Parts.isEmpty() ? QCoreApplication::translate("TSourcesModel", "No sources")
                           : Parts.join(QLatin1String(", "));
}

QString TSourcesModel::StatusToolTip(const TSourceData *Item)
{
    if (Item->IsSection())
        return SectionOutcomes(static_cast<const TSourceSection *>(Item));
    // The log keeps the reason as it follows "source: "; alone it starts a sentence.
    return SentenceStart(static_cast<const TSourceContent *>(Item)->StatusReason());
}

quint32 ContrastColor(quint32 Rgb)
{
    quint32 Result = 0;
    for (const int Shift : {16, 8, 0})
        if (((Rgb >> Shift) & 0xFF) < 128)
            Result |= 0xFFu << Shift;
    return Result;
}

TSourceData *ItemOfNode(const QModelIndex &Node)
{
    return Node.isValid() ? static_cast<TSourceData *>(Node.internalPointer()) : nullptr;
}

TSourcesModel::TSourcesModel(TSources *Sources, QObject *Parent)
    : QAbstractItemModel(Parent), FSources(Sources), FSelection(new QItemSelectionModel(this, this))
{
    FSources->SetView(this);
    connect(FSelection, &QItemSelectionModel::selectionChanged, this,
            &TSourcesModel::SelectionChanged);
}

TSourcesModel::~TSourcesModel()
{
    if (FSources->View() == this)
        FSources->SetView(nullptr);
}

QModelIndex TSourcesModel::IndexOf(const TSourceData *Item, int Column) const
{
    if (!Item || !Item->HasNode() || !Item->NodeParent())
        return QModelIndex();
    return createIndex(Item->NodeRow(), Column, const_cast<TSourceData *>(Item));
}

// ---------------------------------------------------------------- structure

QModelIndex TSourcesModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    if (Row < 0 || Column < 0 || Column >= ColumnCount || (Parent.isValid() && Parent.column() != 0))
        return QModelIndex();
    const TSourceData *P = Parent.isValid() ? ItemOfNode(Parent) : FSources->Root();
    if (!P->IsSection())
        return QModelIndex();
    const auto &Kids = static_cast<const TSourceSection *>(P)->Children();
    if (Row >= Kids.size())
        return QModelIndex();
    return createIndex(Row, Column, Kids[Row]);
}

QModelIndex TSourcesModel::parent(const QModelIndex &Child) const
{
    const TSourceData *Item = ItemOfNode(Child);
    if (!Item)
        return QModelIndex();
    return IndexOf(Item->NodeParent());
}

int TSourcesModel::rowCount(const QModelIndex &Parent) const
{
    if (Parent.column() > 0)
        return 0;
    const TSourceData *P = Parent.isValid() ? ItemOfNode(Parent) : FSources->Root();
    return P->IsSection() ? int(static_cast<const TSourceSection *>(P)->Children().size()) : 0;
}

int TSourcesModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// ---------------------------------------------------------------- cells

QVariant TSourcesModel::data(const QModelIndex &Index, int Role) const
{
    const TSourceData *Item = ItemOfNode(Index);
    if (!Item)
        return QVariant();
    const int Column = Index.column();
    const bool Section = Item->IsSection();
    switch (Role) {
    case Qt::DisplayRole:
        switch (Column) {
        case colSource: return Item->Caption();
        case colStatus:
            return StatusShown(Item);
        case colFound: return NumberText(Item->ProxiesFound());
        case colAllowed: return NumberText(Item->ProxiesAllowed());
        default: return HealthText(HealthOf(Item), Column);
        }
    case Qt::ToolTipRole: {
        // A section's outcomes on its whole row's first cells; a source's
        // reason on its status cell.
        if (Column != colStatus && !(Section && Column == colSource))
            return QVariant();
        const QString Tip = StatusToolTip(Item);
        return Tip.isEmpty() ? QVariant() : QVariant(Tip);
    }
    case Qt::TextAlignmentRole:
        if (HealthColumn(Column) && Column != colLastNew)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case StaticTextRole:
        if (Section) {
            const TSectionCounters *C = static_cast<const TSourceSection *>(Item)->Counters();
            if (Column == colSource)
                return QStringLiteral(" (%1: %2, %3) [%4]")
                    .arg(C->Total())
                    .arg(C->Checked())
                    .arg(C->Selected())
                    .arg(C->TotalScanned());
            if (Column == colStatus && Item->Status() == ssInProgress)
                return QStringLiteral(" (%1/%2)").arg(C->Scanned()).arg(C->ForScan());
        } else if (Column == colStatus) {
            const auto *Content = static_cast<const TSourceContent *>(Item);
            if ((Item->Status() == ssConnecting || Item->Status() == ssDownloading) &&
                Content->Retries() > 0)
                return QStringLiteral(" (%1)").arg(Content->Retries());
        }
        return QVariant();
    case ImageIndexRole:
        if (Column == colSource)
            return int(Item->Kind()); // imgSection, imgUrl, imgFile
        if (Column == colStatus) {
            switch (Item->Status()) {
            case ssQueued: return int(imgQueue);
            case ssInProgress: return int(imgProgress);
            case ssConnecting: return int(imgConnecting);
            case ssDownloading: return int(imgDownloading);
            case ssParsing: return int(imgParsing);
            case ssStopped: return int(imgStopped);
            case ssComplete: return int(imgComplete);
            case ssError: return int(imgError);
            default: return QVariant();
            }
        }
        return QVariant();
    case Qt::CheckStateRole:
        if (Column != colSource)
            return QVariant();
        switch (Item->NodeCheckState()) {
        case csChecked: return int(Qt::Checked);
        case csMixed: return int(Qt::PartiallyChecked);
        default: return int(Qt::Unchecked);
        }
    default: return QVariant();
    }
}

bool TSourcesModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    TSourceData *Item = ItemOfNode(Index);
    if (!Item || Role != Qt::CheckStateRole || Index.column() != colSource)
        return false;
    // A click on a mixed box checks it.
    const auto State = Qt::CheckState(Value.toInt());
    const TCheckState New = State == Qt::Unchecked ? csUnchecked : csChecked;
    return FSources->ClickNodeCheck(Item, New, [this](TSourceData *, TCheckState) {
        return !FSources->Locked();
    });
}

Qt::ItemFlags TSourcesModel::flags(const QModelIndex &Index) const
{
    const TSourceData *Item = ItemOfNode(Index);
    if (!Item)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (Index.column() == colSource) {
        Flags |= Qt::ItemIsUserCheckable;
        if (Item->IsSection())
            Flags |= Qt::ItemIsAutoTristate;
    }
    if (Item->IsSection())
        Flags |= Qt::ItemIsDropEnabled;
    return Flags;
}

QVariant TSourcesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QVariant();
    switch (Section) {
    case colSource: return tr("Source");
    case colStatus: return tr("Status");
    case colFound: return tr("Found");
    case colAllowed: return tr("Allowed");
    case colNew: return tr("New");
    case colUnique: return tr("Unique");
    case colWorked: return tr("Worked");
    case colFailing: return tr("Failing");
    case colLastNew: return tr("Last new");
    default: return QVariant();
    }
}

void TSourcesModel::NodeRefresh(TSourceData *Item)
{
    const QModelIndex First = IndexOf(Item, colSource);
    if (First.isValid())
        emit dataChanged(First, IndexOf(Item, colAllowed));
}

void TSourcesModel::SetHealth(QHash<QString, TSourceHealthCells> Health)
{
    FHealth = std::move(Health);
    if (rowCount() > 0)
        emit dataChanged(index(0, colNew), index(rowCount() - 1, colLastNew));
    // Rows below the top level are asked again as they are drawn.
    emit headerDataChanged(Qt::Horizontal, colNew, colLastNew);
    if (HealthColumn(FSortColumn))
        SortSections({FSources->Root()}, true);
}

const TSourceHealthCells *TSourcesModel::HealthOf(const TSourceData *Item) const
{
    if (!Item || Item->IsSection())
        return nullptr;
    const auto Found = FHealth.constFind(static_cast<const TSourceContent *>(Item)->Source());
    return Found == FHealth.cend() ? nullptr : &*Found;
}

int TSourcesModel::Compare(const TSourceData *Item1, const TSourceData *Item2, int Column) const
{
    if (!HealthColumn(Column))
        return CompareNodes(Item1, Item2, Column);
    // Rows the history knows come first, in the column's order.
    const TSourceHealthCells *H1 = HealthOf(Item1);
    const TSourceHealthCells *H2 = HealthOf(Item2);
    if (!H1 || !H2)
        return int(!H1) - int(!H2);
    const auto Order = [](auto A, auto B) { return A < B ? -1 : (B < A ? 1 : 0); };
    switch (Column) {
    case colNew: return Order(H1->New, H2->New);
    case colUnique: return Order(H1->Unique, H2->Unique);
    case colWorked: return Order(H1->WorkedShare, H2->WorkedShare);
    case colFailing: return Order(H1->FailingRun, H2->FailingRun);
    default: return Order(H1->LastNew, H2->LastNew);
    }
}

// ---------------------------------------------------------------- sorting

int TSourcesModel::CompareNodes(const TSourceData *Item1, const TSourceData *Item2, int Column)
{
    switch (Column) {
    case colSource:
    case colStatus: return CompareTextLocale(TextOf(Item1, Column), TextOf(Item2, Column));
    case colFound: return TSources::CompareFound(Item1->ProxiesFound(), Item2->ProxiesFound());
    // Allowed sorts by the same rule as Found: rows with proxies first.
    case colAllowed:
        return TSources::CompareFound(Item1->ProxiesAllowed(), Item2->ProxiesAllowed());
    default: return 0;
    }
}

void TSourcesModel::ClickHeader(int Column)
{
    const Qt::SortOrder Order = Column == FSortColumn && FSortOrder == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    sort(Column, Order);
}

void TSourcesModel::sort(int Column, Qt::SortOrder Order)
{
    if (Column < 0 || Column >= ColumnCount)
        return;
    FSortColumn = Column;
    FSortOrder = Order;
    SortSections({FSources->Root()}, true);
}

void TSourcesModel::SortChildren(TSourceSection *Section, bool Recursive)
{
    // Sections wait on a stack of their own: a tree may be deep.
    std::vector<TSourceSection *> Pending{Section};
    while (!Pending.empty()) {
        Section = Pending.back();
        Pending.pop_back();
        QList<TSourceData *> &Kids = Section->FChildren;
        const bool Ascending = FSortOrder == Qt::AscendingOrder;
        if (Kids.size() > 1) {
            // Descending reverses the comparison, so equal rows keep their order.
            if (FSortColumn == colSource || FSortColumn == colStatus) {
                // Ranks make one collation per row instead of one per comparison.
                std::vector<QString> Texts;
                Texts.reserve(size_t(Kids.size()));
                for (const TSourceData *Kid : std::as_const(Kids))
                    Texts.push_back(TextOf(Kid, FSortColumn));
                const std::vector<quint32> Ranks = RankTexts(Texts);
                std::vector<std::pair<quint32, TSourceData *>> Keys;
                Keys.reserve(size_t(Kids.size()));
                for (qsizetype I = 0; I < Kids.size(); ++I)
                    Keys.emplace_back(Ranks[size_t(I)], Kids[I]);
                std::stable_sort(Keys.begin(), Keys.end(), [Ascending](const auto &A, const auto &B) {
                    return Ascending ? A.first < B.first : A.first > B.first;
                });
                for (qsizetype I = 0; I < Kids.size(); ++I)
                    Kids[I] = Keys[size_t(I)].second;
            } else {
                const int Column = FSortColumn;
                std::stable_sort(Kids.begin(), Kids.end(),
                                 [this, Ascending, Column](const TSourceData *A, const TSourceData *B) {
                                     const int R = Compare(A, B, Column);
                                     return Ascending ? R < 0 : R > 0;
                                 });
            }
            Section->Renumber();
        }
        if (Recursive)
            for (TSourceData *Kid : std::as_const(Kids))
                if (Kid->IsSection())
                    Pending.push_back(static_cast<TSourceSection *>(Kid));
    }
}

void TSourcesModel::SortSections(const QList<TSourceSection *> &Sections, bool Recursive)
{
    if (FSortColumn < 0)
        return;
    QList<QPersistentModelIndex> Parents;
    for (TSourceSection *S : Sections)
        if (S != FSources->Root())
            Parents.append(IndexOf(S));
    if (Parents.size() != Sections.size())
        Parents.clear(); // the root: the whole tree
    emit layoutAboutToBeChanged(Parents, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList Old = persistentIndexList();
    for (TSourceSection *S : Sections)
        SortChildren(S, Recursive);
    QModelIndexList New;
    New.reserve(Old.size());
    for (const QModelIndex &I : Old)
        New.append(IndexOf(ItemOfNode(I), I.column()));
    changePersistentIndexList(Old, New);
    emit layoutChanged(Parents, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------- structure changes

void TSourcesModel::NodeInserting(TSourceSection *Section, int Row)
{
    beginInsertRows(IndexOf(Section), Row, Row);
}

void TSourcesModel::NodeInserted(TSourceData *Item)
{
    endInsertRows();
    // Once a sort column is chosen, added rows take their place at once.
    if (FSortColumn < 0)
        return;
    if (FUpdateDepth > 0)
        FSortPending = true;
    else
        SortSections({Item->NodeParent()}, false);
}

void TSourcesModel::NodeMoving(TSourceData *Item, TSourceSection *Target, int Row)
{
    beginMoveRows(IndexOf(Item->NodeParent()), Item->NodeRow(), Item->NodeRow(), IndexOf(Target),
                  Row);
}

void TSourcesModel::NodeMoved(TSourceData *)
{
    endMoveRows();
}

void TSourcesModel::NodeDeselect(TSourceData *Item)
{
    QItemSelection Leaving;
    const auto Collect = [&](TSourceData *N) {
        if (N->NodeSelected())
            Leaving.select(IndexOf(N, colSource), IndexOf(N, colAllowed));
        return true;
    };
    Collect(Item);
    if (Item->IsSection())
        ForEachBelow(static_cast<TSourceSection *>(Item), Collect);
    if (!Leaving.isEmpty())
        FSelection->select(Leaving, QItemSelectionModel::Deselect);
}

void TSourcesModel::NodeRemoving(TSourceData *Item)
{
    beginRemoveRows(IndexOf(Item->NodeParent()), Item->NodeRow(), Item->NodeRow());
}

void TSourcesModel::NodeRemoved(TSourceData *)
{
    endRemoveRows();
}

void TSourcesModel::BeginUpdate()
{
    ++FUpdateDepth;
}

void TSourcesModel::EndUpdate()
{
    if (--FUpdateDepth > 0 || !FSortPending)
        return;
    FSortPending = false;
    SortSections({FSources->Root()}, true);
}

// ---------------------------------------------------------------- selection

void TSourcesModel::SelectionChanged(const QItemSelection &Selected,
                                     const QItemSelection &Deselected)
{
    // Every changed node takes its new state first, so that a section passes
    // the right state on to children that changed with it.
    QList<TSourceData *> Changed;
    for (const QItemSelection *Ranges : {&Deselected, &Selected}) {
        for (const QItemSelectionRange &Range : *Ranges) {
            for (int Row = Range.top(); Row <= Range.bottom(); ++Row) {
                const QModelIndex Node = index(Row, colSource, Range.parent());
                TSourceData *Item = ItemOfNode(Node);
                if (!Item || !Item->HasNode())
                    continue;
                const bool Now = FSelection->isSelected(Node);
                if (Item->FNodeSelected == Now)
                    continue;
                Item->FNodeSelected = Now;
                Changed.append(Item);
            }
        }
    }
    for (TSourceData *Item : std::as_const(Changed))
        Item->SetSelected(Item->NodeSelected() || Item->Parent()->Selected());
}

// ---------------------------------------------------------------- drag and drop

QStringList TSourcesModel::mimeTypes() const
{
    return {MimeType};
}

QMimeData *TSourcesModel::mimeData(const QModelIndexList &Indexes) const
{
    if (Indexes.isEmpty())
        return nullptr;
    // The dragged rows are the selection; the data only names this model.
    auto *Data = new QMimeData;
    Data->setData(MimeType, QByteArray::number(quintptr(this)));
    return Data;
}

Qt::DropActions TSourcesModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions TSourcesModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

TSourcesModel::TDrop TSourcesModel::DropOf(int Row, const QModelIndex &Parent) const
{
    TSourceData *P = Parent.isValid() ? ItemOfNode(Parent) : FSources->Root();
    if (!P || !P->HasNode())
        return {};
    if (Row < 0)
        return P == FSources->Root() ? TDrop{} : TDrop{dmOnNode, P};
    if (!P->IsSection())
        return {};
    const auto &Kids = static_cast<TSourceSection *>(P)->Children();
    if (Kids.isEmpty())
        return P == FSources->Root() ? TDrop{} : TDrop{dmOnNode, P};
    if (Row < Kids.size())
        return {dmAbove, Kids[Row]};
    return {dmBelow, Kids.last()};
}

bool TSourcesModel::DropAllowed(const QMimeData *Data, const TDrop &Drop) const
{
    if (!Data || Data->data(MimeType) != QByteArray::number(quintptr(this)))
        return false;
    if (FSources->Locked())
        return false;
    if (!Drop.Target || (Drop.Mode == dmOnNode && Drop.Target->IsContent()))
        return false;
    const QList<TSourceData *> Dragged = FSources->SelectedNodes();
    if (Dragged.isEmpty())
        return false;
    for (const TSourceData *Row : Dragged)
        if (Row == Drop.Target || Drop.Target->IsNodeBelow(Row))
            return false;
    return true;
}

bool TSourcesModel::canDropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int,
                                    const QModelIndex &Parent) const
{
    return Action == Qt::MoveAction && DropAllowed(Data, DropOf(Row, Parent));
}

bool TSourcesModel::dropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int,
                                 const QModelIndex &Parent)
{
    const TDrop Drop = DropOf(Row, Parent);
    if (Action != Qt::MoveAction || !DropAllowed(Data, Drop))
        return false;
    const QList<TSourceData *> Dragged = FSources->SelectedNodes();
    auto *Target = Drop.Mode == dmOnNode ? static_cast<TSourceSection *>(Drop.Target)
                                         : Drop.Target->NodeParent();
    // Place of the first row in the target's current children; each further
    // row goes right after the one moved before it.
    int Place = Drop.Mode == dmOnNode  ? int(Target->Children().size())
                : Drop.Mode == dmAbove ? Drop.Target->NodeRow()
                                       : Drop.Target->NodeRow() + 1;
    for (TSourceData *Item : Dragged) {
        Item->SetParent(Target, false);
        const int Index =
            Item->NodeParent() == Target && Item->NodeRow() < Place ? Place - 1 : Place;
        FSources->MoveNode(Item, Target, Index);
        Place = Item->NodeRow() + 1;
    }
    return true;
}
