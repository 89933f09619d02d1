#pragma once

#include <QIcon>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <QUrl>

#include <functional>
#include <vector>

class QMimeData;

// Draws the cells of both views: the image of a cell by its index into the
// view's image list, and for the sources view the static text right after
// the normal text, in a colour of its own.
class TTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    TTreeDelegate(std::vector<QIcon> Images, bool StaticTexts, QObject *Parent = nullptr);

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
               const QModelIndex &Index) const override;
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

    // Pure blue on rows that are not selected; on selected rows the contrast
    // of the colour that fills a selected row of the focused view.
    static QColor StaticTextColor(bool Selected, const QPalette &Palette);

    // Off for a view that draws the focus across the whole current row itself.
    void SetCellFocus(bool On) { FCellFocus = On; }

    // Cells draw and measure at most this much of a text, and an ellipsis
    // for the rest: wider than any screen.
    static constexpr qsizetype MaxShownLength = 1024;
    static QString BoundedText(const QString &Text);

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override;

private:
    static void DrawGrid(QPainter *Painter, const QStyleOptionViewItem &Option);

    std::vector<QIcon> FImages;
    bool FStaticTexts;
    bool FCellFocus = true;
};

// A tree view for many rows of one height. A changed row is repainted, not
// looked for: the tree view would walk its list of shown rows to find it, for
// every change, and a scan changes rows thousands of times a second.
class TLargeTreeView : public QTreeView
{
    Q_OBJECT

public:
    using QTreeView::QTreeView;

protected:
    void dataChanged(const QModelIndex &TopLeft, const QModelIndex &BottomRight,
                     const QList<int> &Roles = QList<int>()) override;
};

// The sources view: reports presses and double clicks to the main window.
// Files and web addresses dragged in from other programs go to the main
// window as well; rows dragged within the view are the model's.
class TSourcesTreeView : public TLargeTreeView
{
    Q_OBJECT

public:
    using TLargeTreeView::TLargeTreeView;

    // Asked whether drops from other programs are taken now; unset: always.
    std::function<bool()> AcceptsOuterDrops;
    // The addresses a drag from another program carries: its list of
    // addresses, else the lines of its text that are addresses with a scheme
    // or absolute paths. The drop is taken when one of them is a file or a
    // web address.
    static QList<QUrl> DroppedUrls(const QMimeData *Data);

    // Painted over the empty view.
    const QString &EmptyHint() const { return FEmptyHint; }
    void SetEmptyHint(const QString &Hint);
    bool EmptyHintShown() const;

signals:
    void MouseDown(const QPoint &Pos);
    void DblClick();
    // Urls were dropped on Node (invalid: below the last row).
    void OuterDrop(const QList<QUrl> &Urls, const QModelIndex &Node);

protected:
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;

private:
    bool IsOwnDrag(const QMimeData *Data) const;
    bool TakesOuterDrop(const QMimeData *Data) const;
    // Copy for files and addresses from elsewhere; anything else is refused.
    void AnswerOuterDrag(QDragMoveEvent *Event) const;

    QString FEmptyHint;
};

// The proxies view: one flat list of rows of one height. A table keeps no
// record per row, where a tree view lays all its rows out again after every
// insertion, which at a million rows held the window for tens of ms each
// time. It behaves as the sources tree does: no grid of its own, the focus
// frame across the whole current row, Home and End to the first and last
// row, Left and Right scrolling sideways. Ctrl+C goes to the main window's
// copy command instead of copying the current cell.
class TProxiesListView : public QTableView
{
    Q_OBJECT

public:
    explicit TProxiesListView(QWidget *Parent = nullptr);

    void setSelectionModel(QItemSelectionModel *SelectionModel) override;

signals:
    void CopyRequested();

protected:
    bool event(QEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
    QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
    void dataChanged(const QModelIndex &TopLeft, const QModelIndex &BottomRight,
                     const QList<int> &Roles = QList<int>()) override;

private:
    void FitRowHeight();
};
