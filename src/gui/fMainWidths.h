#pragma once

#include <QList>
#include <QObject>

class QHeaderView;
class QSettings;
class QSplitter;
class QTableView;
class QTreeView;
class QWidget;

// The widths of the main window's two views: the window's width shared
// between them on every new size, each view's width shared among its first
// four columns, and the widths the user left at the last close, which hold
// until the window's size changes.
class TViewWidths : public QObject
{
    Q_OBJECT

public:
    TViewWidths(QWidget *Window, QSplitter *Splitter, QTreeView *Sources, QTableView *Proxies);

    // Each view's width shared among its columns again, as the splitter
    // stands; a column the user chose to add keeps its width.
    void Share();
    // Widens the shown columns First to Last that are narrower than their titles.
    static void WidenToHeaders(QHeaderView *Header, int First, int Last);

    // The splitter and column widths of the last close, from State; they
    // apply once the window has the size they were saved at.
    void Restore(const QSettings &State);
    void Save(QSettings &State) const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // The window's width shared between the views.
    void ShareWindow();
    // The remembered widths, when the splitter has their width; false when
    // the shares apply.
    bool ApplyRestored();
    // Least widths of each view's four shared columns, in the order their
    // shares are computed: room for the title and a usual value.
    QList<int> SourceFloors() const;
    // The Source column's least width: a usual caption.
    int SourceFloor() const;
    void KeepSourceFloor();
    QList<int> ProxyFloors() const;

    QWidget *FWindow;
    QSplitter *FSplitter;
    QTreeView *FSources;
    QTableView *FProxies;
    struct TRestored
    {
        int SplitterWidth = -1;
        QList<int> Splitter;
        QList<int> Sources;
        QList<int> Proxies;
        bool Applied = false;
    };
    TRestored FRestored;
};
