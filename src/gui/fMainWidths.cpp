#include "gui/fMainWidths.h"

#include "core/proxies/uProxiesModel.h"
#include "core/sources/uSourcesModel.h"
#include "gui/ColumnShares.h"
#include "gui/Metrics.h"

#include <QEvent>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

namespace {

QVariant IntsValue(const QList<int> &Values)
{
    QStringList Texts;
    for (const int Value : Values)
        Texts << QString::number(Value);
    return Texts;
}

// Whole numbers, as many as Count (any when Count is -1); empty when the
// value is not that.
QList<int> IntsOf(const QVariant &Value, int Count)
{
    QList<int> Values;
    for (const QString &Text : Value.toStringList()) {
        bool Ok = false;
        const int Number = Text.toInt(&Ok);
        if (!Ok || Number < 0 || Number > 100000)
            return {};
        Values << Number;
    }
    if (Count >= 0 && Values.size() != Count)
        return {};
    return Values;
}

QList<int> SectionSizes(const QHeaderView *Header)
{
    QList<int> Sizes;
    for (int Column = 0; Column < Header->count(); ++Column)
        Sizes << Header->sectionSize(Column);
    return Sizes;
}

void SetSectionSizes(QHeaderView *Header, const QList<int> &Sizes)
{
    for (int Column = 0; Column < Sizes.size() && Column < Header->count(); ++Column)
        if (Sizes[Column] > 0)
            Header->resizeSection(Column, Sizes[Column]);
}

// The widths of the shown columns First to Last.
int ShownWidth(const QHeaderView *Header, int First, int Last)
{
    int Width = 0;
    for (int Column = First; Column <= Last; ++Column)
        if (!Header->isSectionHidden(Column))
            Width += Header->sectionSize(Column);
    return Width;
}

// The width Header's section Column needs for its title.
int TitleWidth(const QHeaderView *Header, int Column)
{
    return HeaderTextWidth(Header, Header->model()->headerData(Column, Qt::Horizontal).toString(),
                           Header->sortIndicatorSection() == Column);
}

} // namespace

TViewWidths::TViewWidths(QWidget *Window, QSplitter *Splitter, QTreeView *Sources,
                         QTableView *Proxies)
    : QObject(Window), FWindow(Window), FSplitter(Splitter), FSources(Sources), FProxies(Proxies)
{
    connect(Splitter, &QSplitter::splitterMoved, this, &TViewWidths::Share);
    // Not even a drag of its edge takes the Source column below a caption.
    connect(Sources->header(), &QHeaderView::sectionResized, this,
            [this](int Column, int, int Width) {
                if (Column == TSourcesModel::colSource && Width < SourceFloor())
                    QMetaObject::invokeMethod(
                        this, [this] { KeepSourceFloor(); }, Qt::QueuedConnection);
            });
    Splitter->installEventFilter(this);
}

bool TViewWidths::eventFilter(QObject *Watched, QEvent *Event)
{
    // The views are shared out once the window's layout has given the
    // splitter its new width.
    if (Watched == FSplitter && Event->type() == QEvent::Resize)
        ShareWindow();
    return false;
}

void TViewWidths::ShareWindow()
{
    if (ApplyRestored())
        return;
    FSplitter->setSizes(PaneWidths(FWindow->width(), FSplitter->width(), FSplitter->handleWidth()));
    Share();
}

void TViewWidths::Share()
{
    const QList<int> Sizes = FSplitter->sizes();
    // The views lose their models as the window goes.
    if (Sizes.size() != 2 || !FSources->model() || !FProxies->model())
        return;
    // A share too narrow for its header or a usual value takes that width
    // from the others.
    QHeaderView *Sources = FSources->header();
    WidenToHeaders(Sources, TSourcesModel::colNew, TSourcesModel::colLastNew);
    const QList<int> SourceWidths =
        SourceColumnWidths(SharedWidth(Sizes[0], ShownWidth(Sources, TSourcesModel::colNew,
                                                            TSourcesModel::colLastNew)),
                           SourceFloors());
    Sources->resizeSection(TSourcesModel::colFound, SourceWidths[0]);
    Sources->resizeSection(TSourcesModel::colAllowed, SourceWidths[1]);
    Sources->resizeSection(TSourcesModel::colSource, SourceWidths[2]);
    Sources->resizeSection(TSourcesModel::colStatus, SourceWidths[3]);

    // The verdict and history columns shown keep their widths.
    QHeaderView *Proxies = FProxies->horizontalHeader();
    WidenToHeaders(Proxies, TProxiesModel::BaseColumnCount, TProxiesModel::ColumnCount - 1);
    const QList<int> ProxyWidths =
        ProxyColumnWidths(SharedWidth(Sizes[1], ShownWidth(Proxies, TProxiesModel::BaseColumnCount,
                                                           TProxiesModel::ColumnCount - 1)),
                          ProxyFloors());
    Proxies->resizeSection(TProxiesModel::colHost, ProxyWidths[0]);
    Proxies->resizeSection(TProxiesModel::colPort, ProxyWidths[1]);
    Proxies->resizeSection(TProxiesModel::colCountry, ProxyWidths[2]);
    Proxies->resizeSection(TProxiesModel::colFrom, ProxyWidths[3]);
}

QList<int> TViewWidths::SourceFloors() const
{
    const QHeaderView *Header = FSources->header();
    // Counts of a few thousand proxies a source, and the longest usual
    // status: ours, or the most common answer of a server that failed.
    const int Count = CellTextWidth(FSources, QStringLiteral("99999"), false);
    const int Status = qMax(CellTextWidth(FSources, tr("Downloading"), true),
                            CellTextWidth(FSources, QStringLiteral("404 Not Found"), true));
    return {qMax(TitleWidth(Header, TSourcesModel::colFound), Count),
            qMax(TitleWidth(Header, TSourcesModel::colAllowed), Count),
            qMax(TitleWidth(Header, TSourcesModel::colSource), SourceFloor()),
            qMax(TitleWidth(Header, TSourcesModel::colStatus), Status)};
}

int TViewWidths::SourceFloor() const
{
    // A usual caption one level down, with its check box and icon: narrower,
    // and the captions that tell the sources apart are gone.
    const int Check =
        FSources->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, FSources) +
        FSources->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, FSources);
    return CellTextWidth(FSources, tr("Free proxy list 10"), true) + FSources->indentation() +
           Check + 2 * Px(4);
}

void TViewWidths::KeepSourceFloor()
{
    QHeaderView *Header = FSources->header();
    if (!Header->isSectionHidden(TSourcesModel::colSource) &&
        Header->sectionSize(TSourcesModel::colSource) < SourceFloor())
        Header->resizeSection(TSourcesModel::colSource, SourceFloor());
}

QList<int> TViewWidths::ProxyFloors() const
{
    const QHeaderView *Header = FProxies->horizontalHeader();
    return {qMax(TitleWidth(Header, TProxiesModel::colHost),
                 CellTextWidth(FProxies, QStringLiteral("255.255.255.255"), true)),
            qMax(TitleWidth(Header, TProxiesModel::colPort),
                 CellTextWidth(FProxies, QStringLiteral("65535"), false)),
            qMax(TitleWidth(Header, TProxiesModel::colCountry),
                 CellTextWidth(FProxies, QStringLiteral("WW"), false)),
            TitleWidth(Header, TProxiesModel::colFrom)};
}

void TViewWidths::WidenToHeaders(QHeaderView *Header, int First, int Last)
{
    if (!Header->model())
        return;
    for (int Column = First; Column <= Last; ++Column) {
        if (Header->isSectionHidden(Column))
            continue;
        const int Least = TitleWidth(Header, Column);
        if (Header->sectionSize(Column) < Least)
            Header->resizeSection(Column, Least);
    }
}

void TViewWidths::Restore(const QSettings &State)
{
    const QList<int> Splitter = IntsOf(State.value(QStringLiteral("MainWindow/Splitter")), 2);
    if (Splitter.isEmpty())
        return;
    FRestored.Splitter = Splitter;
    FRestored.SplitterWidth = Splitter[0] + Splitter[1] + FSplitter->handleWidth();
    FRestored.Sources =
        IntsOf(State.value(QStringLiteral("SourcesView/Widths")), TSourcesModel::ColumnCount);
    FRestored.Proxies =
        IntsOf(State.value(QStringLiteral("ProxiesView/Widths")), TProxiesModel::ColumnCount);
}

void TViewWidths::Save(QSettings &State) const
{
    State.setValue(QStringLiteral("MainWindow/Splitter"), IntsValue(FSplitter->sizes()));
    State.setValue(QStringLiteral("SourcesView/Widths"),
                   IntsValue(SectionSizes(FSources->header())));
    State.setValue(QStringLiteral("ProxiesView/Widths"),
                   IntsValue(SectionSizes(FProxies->horizontalHeader())));
}

bool TViewWidths::ApplyRestored()
{
    if (FRestored.Splitter.isEmpty())
        return false;
    if (FSplitter->width() != FRestored.SplitterWidth) {
        // Once the user changes the window's size, the shares rule again.
        if (FRestored.Applied)
            FRestored = {};
        return false;
    }
    FSplitter->setSizes(FRestored.Splitter);
    SetSectionSizes(FSources->header(), FRestored.Sources);
    // A width remembered from before the floor held comes back at the floor.
    KeepSourceFloor();
    SetSectionSizes(FProxies->horizontalHeader(), FRestored.Proxies);
    FRestored.Applied = true;
    return true;
}
