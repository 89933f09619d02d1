/*
 * Paints and drives two item views, a tree and a flat table. The delegate fetches each cell's
 * image index and texts from the model by role, cuts long texts before they are measured or drawn,
 * and adds grid lines. The tree routes a drag by its data: formats of its own model go to the base
 * class, anything else is judged by the addresses it carries and handed on as a queued signal. The
 * table derives one row height from the style and draws its focus frame after its cells. Changed
 * data costs both a single viewport update, however many rows changed.
 */
#include "gui/TreeViews.h"

#include "core/sources/uSourcesModel.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace {

// Both models give a cell's image index under the same role.
constexpr int ImageIndexRole = TSourcesModel::ImageIndexRole;

} // namespace

TTreeDelegate::TTreeDelegate(std::vector<QIcon> Images, bool StaticTexts, QObject *Parent)
    : QStyledItemDelegate(Parent), FImages(std::move(Images)), FStaticTexts(StaticTexts)
{
}

QColor TTreeDelegate::StaticTextColor(bool Selected, const QPalette &Palette)
{
    // The leading :: picks the constant at global scope; the bare name would mean this function.
    if (!Selected)
        return QColor::fromRgb(::StaticTextColor);
    const QColor Fill = Palette.color(QPalette::Active, QPalette::Highlight);
    // rgb() carries alpha in its top byte, and the mask drops it: 0xFF3399FF goes in as 0x3399FF.
    return QColor::fromRgb(ContrastColor(Fill.rgb() & 0xFFFFFF));
}

// A text of 1024 units comes back whole; one of 1025 becomes its first 1024 and an ellipsis. Used
// for painting and measuring alike, so both work on the same text.
QString TTreeDelegate::BoundedText(const QString &Text)
{
    if (Text.size() <= MaxShownLength)
        return Text;
    qsizetype Length = MaxShownLength;
    // A cut between the halves of a surrogate pair would leave half a character, so the pair goes
    // as a whole and 1023 units stay.
    if (Text[Length - 1].isHighSurrogate())
        --Length;
    // Shared with the model's text: no copy of the whole.
    return QStringView(Text).first(Length) + QChar(0x2026);
}

void TTreeDelegate::initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const
{
    // Has to come first: it fills in the text that is cut below and the decoration that the image
    // may replace.
    QStyledItemDelegate::initStyleOption(Option, Index);
    // Laying out or measuring a text of a million characters takes seconds,
    // and the cell shows a few hundred at most.
    if (Option->text.size() > MaxShownLength)
        Option->text = BoundedText(Option->text);
    const QVariant Image = Index.data(ImageIndexRole);
    if (!Image.isValid())
        return;
    const int I = Image.toInt();
    // With four images, indexes 0 to 3 draw an icon; -1 or 4 leaves the cell as the base class
    // prepared it.
    if (I < 0 || size_t(I) >= FImages.size())
        return;
    Option->features |= QStyleOptionViewItem::HasDecoration;
    Option->icon = FImages[size_t(I)];
    // An empty decoration size would leave the icon no room, so the style's small icon size steps
    // in, or 16 when there is no widget to ask for.
    if (Option->decorationSize.isEmpty()) {
        const int Side = Option->widget ? Option->widget->style()->pixelMetric(
                                              QStyle::PM_SmallIconSize, nullptr, Option->widget)
                                        : 16;
        Option->decorationSize = QSize(Side, Side);
    }
}

// The base class measures through initStyleOption, so its width already counts the image and the
// cut text. The static text only widens the cell: 120 for the base and 40 for the static text give
// 160.
QSize TTreeDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
    if (FStaticTexts) {
        const QString Static = BoundedText(Index.data(TSourcesModel::StaticTextRole).toString());
        if (!Static.isEmpty())
            Size.rwidth() += Option.fontMetrics.horizontalAdvance(Static);
    }
    return Size;
}

void TTreeDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option,
                          const QModelIndex &Index) const
{
    QStyleOptionViewItem Opt = Option;
    initStyleOption(&Opt, Index);
    // Without this flag the style draws no focus frame round the single cell, which would
    // otherwise appear inside a frame drawn over the whole row.
    if (!FCellFocus)
        Opt.state &= ~QStyle::State_HasFocus;
    const QWidget *Widget = Opt.widget;
    QStyle *Style = Widget ? Widget->style() : QApplication::style();
    const QString Static =
        FStaticTexts ? BoundedText(Index.data(TSourcesModel::StaticTextRole).toString()) : QString();
    // With no second text the style can draw the whole cell, text included.
    if (Static.isEmpty()) {
        Style->drawControl(QStyle::CE_ItemViewItem, &Opt, Painter, Widget);
        DrawGrid(Painter, Opt);
        return;
    }

    // The style draws the cell without its text; both texts follow in the
    // place it gives the text.
    const QRect TextRect = Style->subElementRect(QStyle::SE_ItemViewItemText, &Opt, Widget);
    // Kept before the option's text is wiped. TextRect above was also taken while the text was
    // still there, so it is the place the style meant for it.
    const QString Normal = Opt.text;
    Opt.text.clear();
    Style->drawControl(QStyle::CE_ItemViewItem, &Opt, Painter, Widget);

    // The inset Qt's common style leaves beside item text, so rows with and without a static text
    // line up. A frame margin of 2 gives 3 on each side, and a text rectangle 100 wide leaves 94.
    const int Margin = Style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Widget) + 1;
    const QRect Room = TextRect.adjusted(Margin, 0, -Margin, 0);
    const bool Selected = Opt.state & QStyle::State_Selected;
    // Disabled wins over the window's state; an enabled cell then takes the active or inactive
    // colours.
    const QPalette::ColorGroup Group = !(Opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (Opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const QFontMetrics Metrics(Opt.font);
    // The painter goes on to other cells, so its font, pen and clip must be put back. The restore
    // also comes before DrawGrid, whose lines lie outside the clipped text rectangle.
    Painter->save();
    Painter->setFont(Opt.font);
    Painter->setClipRect(TextRect);
    const QString ShownNormal = Metrics.elidedText(Normal, Opt.textElideMode, Room.width());
    Painter->setPen(
        Opt.palette.color(Group, Selected ? QPalette::HighlightedText : QPalette::Text));
    Painter->drawText(Room, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                      ShownNormal);
    // Measured on the elided text, the one really drawn. In a room of 200 a normal text of 150
    // leaves 50 for the static one; a normal text that fills the room leaves it none.
    const int Used = Metrics.horizontalAdvance(ShownNormal);
    if (Used < Room.width()) {
        const QRect Rest = Room.adjusted(Used, 0, 0, 0);
        Painter->setPen(StaticTextColor(Selected, Opt.palette));
        Painter->drawText(Rest, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                          Metrics.elidedText(Static, Opt.textElideMode, Rest.width()));
    }
    Painter->restore();
    DrawGrid(Painter, Opt);
}

// Draws just the bottom and right edge of the cell; the neighbours above and to the left supply
// the other two, so no line is doubled.
void TTreeDelegate::DrawGrid(QPainter *Painter, const QStyleOptionViewItem &Option)
{
    // Horizontal and vertical grid lines, light enough to leave the text alone.
    const QRect R = Option.rect;
    Painter->save();
    Painter->setPen(Option.palette.color(QPalette::Midlight));
    Painter->drawLine(R.bottomLeft(), R.bottomRight());
    Painter->drawLine(R.topRight(), R.bottomRight());
    Painter->restore();
}

void TLargeTreeView::dataChanged(const QModelIndex &, const QModelIndex &, const QList<int> &)
{
    // Repaints are gathered into one per pass of the event loop.
    viewport()->update();
}

void TSourcesTreeView::mousePressEvent(QMouseEvent *Event)
{
    // The base class goes first, so selection and current row are up to date when a slot of
    // MouseDown runs.
    TLargeTreeView::mousePressEvent(Event);
    emit MouseDown(Event->position().toPoint());
}

void TSourcesTreeView::mouseDoubleClickEvent(QMouseEvent *Event)
{
    TLargeTreeView::mouseDoubleClickEvent(Event);
    // The row under the pointer is not checked: a left double click on the empty space below the
    // rows is reported too.
    if (Event->button() == Qt::LeftButton)
        emit DblClick();
}

// Goes by format, not by where the drag began: one format shared with the model is enough, even
// when the data also carries text or addresses.
bool TSourcesTreeView::IsOwnDrag(const QMimeData *Data) const
{
    if (!Data || !model())
        return false;
    for (const QString &Type : model()->mimeTypes())
        if (Data->hasFormat(Type))
            return true;
    return false;
}

bool TSourcesTreeView::TakesOuterDrop(const QMimeData *Data) const
{
    if (AcceptsOuterDrops && !AcceptsOuterDrops())
        return false;
    // At least one that can become a source; the window says why the others cannot.
    const QList<QUrl> Urls = DroppedUrls(Data);
    // One usable address takes the whole drop. An ftp address alone is refused; beside an https
    // one the drop is accepted and both are passed on. An empty list is refused.
    return std::any_of(Urls.begin(), Urls.end(), [](const QUrl &Url) {
        const QString Scheme = Url.scheme().toLower();
        return Url.isLocalFile() || Scheme == u"http" || Scheme == u"https";
    });
}

QList<QUrl> TSourcesTreeView::DroppedUrls(const QMimeData *Data)
{
    QList<QUrl> Urls;
    if (!Data)
        return Urls;
    // A list of addresses settles the matter: the text is not looked at, even when none of the
    // list's entries is kept.
    if (Data->hasUrls()) {
        for (const QUrl &Url : Data->urls())
            if (Url.isValid() && !Url.scheme().isEmpty())
                Urls.append(Url);
        return Urls;
    }
    // A browser's selected text, or a list of addresses typed elsewhere: the
    // lines that are absolute paths or addresses with a scheme.
    const QStringList Lines = Data->text().split(u'\n');
    for (const QString &Raw : Lines) {
        // Trimming also removes the carriage return left by lines that end in CR LF. A blank line
        // gives an invalid address and falls out below.
        const QString Line = Raw.trimmed();
        // Paths are tested first, since a Windows path such as C:/list.txt would otherwise parse
        // as an address with the scheme "c". A plain word has no scheme and is skipped.
        const QUrl Url =
            QDir::isAbsolutePath(Line) ? QUrl::fromLocalFile(Line) : QUrl(Line, QUrl::StrictMode);
        if (Url.isValid() && !Url.scheme().isEmpty())
            Urls.append(Url);
    }
    return Urls;
}

// Enter and move events are answered by the same rule, so the cursor shows throughout the drag
// what a drop would do.
void TSourcesTreeView::dragEnterEvent(QDragEnterEvent *Event)
{
    if (IsOwnDrag(Event->mimeData()))
        TLargeTreeView::dragEnterEvent(Event);
    else
        AnswerOuterDrag(Event);
}

void TSourcesTreeView::dragMoveEvent(QDragMoveEvent *Event)
{
    if (IsOwnDrag(Event->mimeData()))
        TLargeTreeView::dragMoveEvent(Event);
    else
        AnswerOuterDrag(Event);
}

void TSourcesTreeView::AnswerOuterDrag(QDragMoveEvent *Event) const
{
    if (TakesOuterDrop(Event->mimeData())) {
        // The source may have proposed a move, after which it could remove its originals;
        // answering with a copy tells it to keep them.
        Event->setDropAction(Qt::CopyAction);
        Event->accept();
    } else {
        Event->ignore();
    }
}

void TSourcesTreeView::dropEvent(QDropEvent *Event)
{
    if (IsOwnDrag(Event->mimeData())) {
        TLargeTreeView::dropEvent(Event);
        return;
    }
    // Asked again at the drop, because AcceptsOuterDrops may answer differently by now than it did
    // during the drag.
    if (!TakesOuterDrop(Event->mimeData())) {
        Event->ignore();
        return;
    }
    Event->setDropAction(Qt::CopyAction);
    Event->accept();
    // Read now, since the mime data belongs to the drag and cannot be relied on once the queued
    // call runs.
    const QList<QUrl> Urls = DroppedUrls(Event->mimeData());
    // Held as a persistent index until the signal is sent: it follows its row when others are
    // inserted or removed, and turns invalid when the row itself goes.
    const QModelIndex Node = indexAt(Event->position().toPoint());
    // The drag's source waits for the drop to end: the sources are added
    // from the event loop, so a list that asks a question does not hold it.
    QMetaObject::invokeMethod(
        this, [this, Urls, Target = QPersistentModelIndex(Node)] { emit OuterDrop(Urls, Target); },
        Qt::QueuedConnection);
}

void TSourcesTreeView::SetEmptyHint(const QString &Hint)
{
    FEmptyHint = Hint;
    viewport()->update();
}

bool TSourcesTreeView::EmptyHintShown() const
{
    return !FEmptyHint.isEmpty() && model() && model()->rowCount(rootIndex()) == 0;
}

void TSourcesTreeView::paintEvent(QPaintEvent *Event)
{
    // The rows' background is painted first, so the hint lands on top of it.
    TLargeTreeView::paintEvent(Event);
    if (!EmptyHintShown())
        return;
    // A scroll area shows its contents on the viewport, so the painter opens on that and not on
    // the view.
    QPainter Painter(viewport());
    Painter.setPen(palette().color(QPalette::PlaceholderText));
    const int Margin = fontMetrics().height();
    const QRect Room = viewport()->rect().adjusted(Margin, Margin, -Margin, -Margin);
    Painter.drawText(Room, int(Qt::AlignCenter) | Qt::TextWordWrap, FEmptyHint);
}

TProxiesListView::TProxiesListView(QWidget *Parent) : QTableView(Parent)
{
    // The delegate draws the grid lines; the table's own would double them.
    setShowGrid(false);
    setWordWrap(false);
    // Tab then leaves the table for the next control instead of walking through its cells.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    QHeaderView *Rows = verticalHeader();
    Rows->hide();
    // Fixed sections keep the default size, so FitRowHeight sets the height of all rows with one
    // number.
    Rows->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QAbstractItemView::iconSizeChanged, this, &TProxiesListView::FitRowHeight);
    FitRowHeight();
}

void TProxiesListView::setSelectionModel(QItemSelectionModel *SelectionModel)
{
    // The headers would ask the shared selection, row by row, whether a whole
    // column is selected each time they are painted; they show no selection,
    // so each keeps one of its own.
    QHeaderView *const Headers[] = {horizontalHeader(), verticalHeader()};
    // Notes the models a header owns, told by their parent, so that the shared one is never
    // deleted here. QPointer turns null if the base class call deletes one first.
    QPointer<QItemSelectionModel> Own[2];
    for (int I = 0; I < 2; ++I)
        if (Headers[I]->selectionModel() && Headers[I]->selectionModel()->parent() == Headers[I])
            Own[I] = Headers[I]->selectionModel();
    // This hands the shared model to the headers as well, so their own ones can only be set
    // afterwards.
    QTableView::setSelectionModel(SelectionModel);
    for (int I = 0; I < 2; ++I) {
        if (Headers[I]->model())
            Headers[I]->setSelectionModel(new QItemSelectionModel(Headers[I]->model(), Headers[I]));
        // The replaced model would otherwise stay a child of the header, one more for each call.
        if (Own[I] && Own[I] != Headers[I]->selectionModel())
            delete Own[I];
    }
}

bool TProxiesListView::event(QEvent *Event)
{
    // The base class takes in the new font or style first; measuring before that could give the
    // old height.
    const bool Result = QTableView::event(Event);
    switch (Event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        FitRowHeight();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The frame exists only while the view has focus and spans all columns, so gaining or
        // losing it repaints everything in sight.
        viewport()->update();
        break;
    default:
        break;
    }
    return Result;
}

void TProxiesListView::FitRowHeight()
{
    // The height the sources tree gives a row of text and a small image.
    QStyleOptionViewItem Opt;
    initViewItemOption(&Opt);
    // A sample cell with one digit and an icon is measured instead of real rows, so the cost does
    // not grow with the model.
    Opt.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    Opt.text = QStringLiteral("0");
    Opt.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
    const int Height =
        style()->sizeFromContents(QStyle::CT_ItemViewItem, &Opt, QSize(), this).height();
    // The header's own minimum may be taller than this height and would hold the rows to it, so it
    // is lowered first.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(qMax(1, Height));
}

void TProxiesListView::keyPressEvent(QKeyEvent *Event)
{
    // Follows the platform's copy shortcuts, which may be more than Ctrl+C. Accepting the event
    // keeps it from going on to the parent.
    if (Event->matches(QKeySequence::Copy)) {
        emit CopyRequested();
        Event->accept();
        return;
    }
    QTableView::keyPressEvent(Event);
}

QModelIndex TProxiesListView::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers)
{
    const QModelIndex Current = currentIndex();
    switch (Action) {
    // The column stays, or is 0 without a current cell: with 500 rows, End from column 2 gives row
    // 499, column 2. An empty model gives an invalid index.
    case MoveHome:
    case MoveEnd: {
        const int Count = model() ? model()->rowCount(rootIndex()) : 0;
        if (Count == 0)
            return {};
        const int Column = Current.isValid() ? Current.column() : 0;
        return model()->index(Action == MoveHome ? 0 : Count - 1, Column, rootIndex());
    }
    case MoveLeft:
    case MoveRight: {
        QScrollBar *Bar = horizontalScrollBar();
        // The bar keeps the value in its range: at 10 with a step of 20, Left ends at 0. Returning
        // the current index leaves the current cell where it is.
        Bar->setValue(Bar->value() + (Action == MoveLeft ? -1 : 1) * Bar->singleStep());
        return Current;
    }
    default:
        return QTableView::moveCursor(Action, Modifiers);
    }
}

void TProxiesListView::paintEvent(QPaintEvent *Event)
{
    QTableView::paintEvent(Event);
    const QModelIndex Current = currentIndex();
    if (!Current.isValid() || !(hasFocus() || viewport()->hasFocus()))
        return;
    const QHeaderView *Columns = horizontalHeader();
    const int Y = rowViewportPosition(Current.row());
    const int Height = rowHeight(Current.row());
    // A current row scrolled out of sight needs no frame.
    if (Y + Height < 0 || Y > viewport()->height())
        return;
    QStyleOptionFocusRect Focus;
    Focus.initFrom(this);
    // Some styles draw a focus frame only when the keyboard focus flag is set.
    Focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    // Shifted by the sideways scroll: scrolled by 50 with columns 600 wide, the frame starts at
    // -50 and keeps its full width.
    Focus.rect = QRect(-Columns->offset(), Y, Columns->length(), Height);
    const bool Selected = selectionModel() && selectionModel()->isSelected(Current);
    Focus.backgroundColor =
        palette().color(isActiveWindow() ? QPalette::Active : QPalette::Inactive,
                        Selected ? QPalette::Highlight : QPalette::Base);
    QPainter Painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, &Painter, this);
}

void TProxiesListView::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    QTableView::currentChanged(Current, Previous);
    // The focus frame spans the row; the table repaints only the two cells.
    viewport()->update();
}

void TProxiesListView::dataChanged(const QModelIndex &, const QModelIndex &, const QList<int> &)
{
    // Repaints are gathered into one per pass of the event loop.
    viewport()->update();
}
