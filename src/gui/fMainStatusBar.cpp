#include "gui/fMainStatusBar.h"

#include "core/scan/uWork.h"
#include "gui/Metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace {

// Lays the status bar's panels out at their least widths at least: a strip
// narrower than that cuts the last ones off, as the window's edge does,
// instead of squeezing them over each other.
class TPanelRow : public QHBoxLayout
{
public:
    using QHBoxLayout::QHBoxLayout;

    void setGeometry(const QRect &Rect) override
    {
        QRect Wide = Rect;
        Wide.setWidth(qMax(Rect.width(), minimumSize().width()));
        QHBoxLayout::setGeometry(Wide);
    }
};

// The status bar's panels: label panels have no bevel, value panels are
// sunken and show a number. Words say what a value panel counts, for its
// tooltip and a screen reader; its label panel says the same.
struct TPanel
{
    const char *Text;
    int Width;
    bool AlignRight;
    bool Bevel;
    const char *Words = nullptr;
};

const TPanel Panels[TMainStatusBar::PanelCount] = {
    {QT_TRANSLATE_NOOP("TMainStatusBar", " Sources ::"), 55, false, false},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "T:"), 20, true, false},
    {"0", 30, true, true, QT_TRANSLATE_NOOP("TMainStatusBar", "Sources in the tree")},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "C:"), 20, true, false},
    {"0", 30, true, true, QT_TRANSLATE_NOOP("TMainStatusBar", "Sources checked for a scan")},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "S:"), 20, true, false},
    {"0", 30, true, true, QT_TRANSLATE_NOOP("TMainStatusBar", "Sources selected")},
    {" ", 30, false, false},
    {QT_TRANSLATE_NOOP("TMainStatusBar", " Scan ::"), 43, false, false},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "TS:"), 25, true, false},
    {"0", 30, true, true, QT_TRANSLATE_NOOP("TMainStatusBar", "Sources scanned at least once")},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "FS:"), 25, true, false},
    {"0", 30, true, true, QT_TRANSLATE_NOOP("TMainStatusBar", "Sources queued for this scan")},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "CS:"), 25, false, false},
    {"0", 30, true, true, QT_TRANSLATE_NOOP("TMainStatusBar", "Sources done in this scan")},
    {" ", 30, false, false},
    {QT_TRANSLATE_NOOP("TMainStatusBar", " Proxies ::"), 55, false, false},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "F:"), 20, true, false},
    {"0", 40, true, true,
     QT_TRANSLATE_NOOP("TMainStatusBar", "Proxies found, those the filters hide included")},
    {QT_TRANSLATE_NOOP("TMainStatusBar", "A:"), 20, true, false},
    {"0", 40, true, true, QT_TRANSLATE_NOOP("TMainStatusBar", "Proxies the filters allow")},
    {"", 50, false, false},
};

// The value panels in the order the bar drops them when it runs out of
// room, least important first: the scan's counts (the progress bar tells
// them too), the check's, the sources', then the list's. "Rows shown" and
// the allowed proxies stay.
constexpr int DropOrder[] = {14, 12, 10, 102, 101, 100, 6, 4, 2, 18};
// Check panels are numbered from 100 in DropOrder.
constexpr int CheckPanelBase = 100;

// Panels that show the root counters, by TSectionCounter; -1 for none.
constexpr int CounterPanels[SectionCounterCount] = {2, 4, 6, 10, 12, 14, -1};
constexpr int FoundPanel = 18;
constexpr int AllowedPanel = 20;

} // namespace

TMainStatusBar::TMainStatusBar(QStatusBar *Bar) : QObject(Bar), FBar(Bar)
{
    // The panels sit side by side in a strip of their own: the status bar's
    // own gaps between widgets would take the room of two panels.
    FStrip = new QWidget(Bar->window());
    FStrip->setObjectName(QStringLiteral("pnlPanels"));
    auto *Row = new TPanelRow(FStrip);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->setSpacing(0);
    for (int I = 0; I < PanelCount; ++I) {
        const TPanel &P = Panels[I];
        QLabel *Label = AddPanel(P.Bevel ? QString::fromLatin1(P.Text) : tr(P.Text), P.Width,
                                 P.Bevel, P.AlignRight);
        Label->setObjectName(QStringLiteral("pnlStatus%1").arg(I));
        FPanels.append(Label);
        if (P.Words) {
            // The label before a value says the same.
            SetWords(FPanels[I - 1], tr(P.Words), false);
            SetWords(Label, tr(P.Words), true);
        }
    }
    const auto SetSection = [this](int Header, const QString &Words) {
        FPanels[Header]->setToolTip(Words);
        FPanels[Header]->setAccessibleDescription(Words);
    };
    SetSection(0, tr("Counts of the sources tree"));
    SetSection(8, tr("Counts of the scan"));
    SetSection(16, tr("Counts of the proxies list"));
    // The check's counts and the rows shown, in the same look.
    const struct
    {
        const char *Text;
        const char *Tip;
        int Width;
        bool Bevel;
        const char *Name;
    } CheckPanels[] = {
        {QT_TRANSLATE_NOOP("TMainStatusBar", " Check ::"), nullptr, 50, false, nullptr},
        {QT_TRANSLATE_NOOP("TMainStatusBar", "C:"), nullptr, 20, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainStatusBar", "Proxies checked"), 40, true, "pnlChecked"},
        {QT_TRANSLATE_NOOP("TMainStatusBar", "W:"), nullptr, 22, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainStatusBar", "Proxies checked working"), 40, true,
         "pnlWorking"},
        {QT_TRANSLATE_NOOP("TMainStatusBar", "IF:"), nullptr, 22, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainStatusBar", "Checks in flight"), 40, true, "pnlInFlight"},
        {QT_TRANSLATE_NOOP("TMainStatusBar", " Shown:"), nullptr, 45, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainStatusBar", "Rows the list shows"), 50, true, "pnlShown"},
    };
    QLabel *Before = nullptr;
    for (const auto &P : CheckPanels) {
        QLabel *Label =
            AddPanel(P.Bevel ? QString::fromLatin1(P.Text) : tr(P.Text), P.Width, P.Bevel, P.Bevel);
        if (P.Bevel) {
            SetWords(Before, tr(P.Tip), false);
            SetWords(Label, tr(P.Tip), true);
            Label->setObjectName(QString::fromLatin1(P.Name));
            FCheckPanels.append(Label);
            FCheckLabels.append(Before);
        } else if (!FCheckHeader) {
            FCheckHeader = Label;
        }
        Before = Label;
    }
    FCheckHeader->setToolTip(tr("Counts of the check"));
    FCheckHeader->setAccessibleDescription(FCheckHeader->toolTip());
    // Where the panels dropped for want of room are told.
    FMorePanel = AddPanel(QStringLiteral("\u2026"), 0, true, false);
    FMorePanel->setObjectName(QStringLiteral("pnlMore"));
    FMorePanel->setAccessibleName(tr("More counts"));
    FMorePanel->hide();
    // The local proxy's, shown while it serves.
    FServePanel = AddPanel(QString(), 0, true, false);
    FServePanel->setObjectName(QStringLiteral("pnlServe"));
    FServePanel->hide();
    Row->addStretch(1);
    // Permanent, so that a message (a paused scan, a scan's summary, a
    // command's hint) takes the room beside the panels instead of hiding them.
    FStrip->setMinimumWidth(0);
    Bar->addPermanentWidget(FStrip);
    // After the bar has laid itself out at its new width.
    Bar->installEventFilter(this);
    PanelsChanged();
    connect(Bar, &QStatusBar::messageChanged, this, [this](const QString &Text) {
        if (Text.isEmpty() && !FScanMessage.isEmpty())
            FBar->showMessage(FittingScanMessage());
    });
}

QLabel *TMainStatusBar::AddPanel(const QString &Text, int Design, bool Bevel, bool AlignRight)
{
    auto *Label = new QLabel(Text, FStrip);
    Label->setMinimumWidth(PanelWidth(Label, Design, Bevel));
    Label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    if (Bevel)
        Label->setMargin(Px(1));
    Label->setAlignment((AlignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (Bevel)
        Label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FStrip->layout()->addWidget(Label);
    return Label;
}

int TMainStatusBar::PanelWidth(const QLabel *Label, int Design, bool Bevel)
{
    // The design widths were room for a narrow font; in the desktop's font
    // all the panels would run past the window's edge. A label is as wide
    // as its text, a spacer is a small gap, and a value panel holds two
    // digits and grows when its count needs the room.
    if (Bevel)
        return Label->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 4 * Px(1) + 2;
    if (Label->text().trimmed().isEmpty())
        return Px(qMin(Design, 4));
    return Label->fontMetrics().horizontalAdvance(Label->text()) + Px(2);
}

void TMainStatusBar::SetWords(QLabel *Label, const QString &Words, bool Value)
{
    Label->setToolTip(Words);
    Label->setAccessibleDescription(Words);
    // A screen reader names a number by what it counts.
    if (Value)
        Label->setAccessibleName(Words);
}

QLabel *TMainStatusBar::DropPanel(int Code) const
{
    return Code >= CheckPanelBase ? FCheckPanels[Code - CheckPanelBase] : FPanels[Code];
}

QLabel *TMainStatusBar::DropLabel(int Code) const
{
    return Code >= CheckPanelBase ? FCheckLabels[Code - CheckPanelBase] : FPanels[Code - 1];
}

void TMainStatusBar::FitPanels()
{
    // A panel grows with its number; when the bar cannot hold them all, the
    // least important ones leave it, and the overflow panel tells their
    // numbers, so that no number is ever cut.
    for (const int Code : DropOrder) {
        DropPanel(Code)->setVisible(true);
        DropLabel(Code)->setVisible(true);
    }
    const auto Need = [this] {
        int Width = 0;
        for (const QObject *Child : FStrip->children())
            if (const auto *W = qobject_cast<const QWidget *>(Child); W && !W->isHidden())
                Width += qMax(W->minimumWidth(), W->sizeHint().width());
        return Width;
    };
    // The size grip and the gaps of the bar, and a message that must show.
    // A message that must be seen keeps its room, a summary its shortest
    // wording.
    int Room = FBar->contentsRect().width() - Px(24);
    if (!FScanMessage.isEmpty()) {
        const QString &Least =
            FReserveScanMessage || FScanShorter.isEmpty() ? FScanMessage : FScanShorter.last();
        Room -= FBar->fontMetrics().horizontalAdvance(Least) + Px(16);
    }
    QStringList Dropped;
    FMorePanel->setVisible(false);
    const int MoreWidth = PanelWidth(FMorePanel, 0, true) + Px(8);
    for (const int Code : DropOrder) {
        if (Need() + (Dropped.isEmpty() ? 0 : MoreWidth) <= Room)
            break;
        QLabel *Value = DropPanel(Code);
        Value->setVisible(false);
        DropLabel(Code)->setVisible(false);
        Dropped << Value->toolTip() + QStringLiteral(": ") + Value->text();
    }
    // A section without a number left shows no heading.
    const auto AnyShown = [this](std::initializer_list<int> Codes) {
        return std::any_of(Codes.begin(), Codes.end(),
                           [this](int Code) { return !DropPanel(Code)->isHidden(); });
    };
    FPanels[0]->setVisible(AnyShown({2, 4, 6}));
    FPanels[7]->setVisible(FPanels[0]->isVisibleTo(FStrip));
    FPanels[8]->setVisible(AnyShown({10, 12, 14}));
    FPanels[15]->setVisible(FPanels[8]->isVisibleTo(FStrip));
    FCheckHeader->setVisible(AnyShown({100, 101, 102}));
    if (!Dropped.isEmpty()) {
        const QString Tip = tr("Not shown for want of room:") + u'\n' + Dropped.join(u'\n');
        FMorePanel->setToolTip(Tip);
        FMorePanel->setAccessibleDescription(Tip);
        FMorePanel->show();
    }
}

void TMainStatusBar::PanelsChanged()
{
    // Once per turn of the event loop, however many counts moved.
    if (FFitPending)
        return;
    FFitPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FFitPending = false;
            FitPanels();
        },
        Qt::QueuedConnection);
}

bool TMainStatusBar::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FBar && Event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(
            this,
            [this] {
                FitPanels();
                FitScanMessage();
            },
            Qt::QueuedConnection);
    return false;
}

void TMainStatusBar::ShowCounter(TSectionCounter Counter, qint32 Value)
{
    if (CounterPanels[Counter] >= 0)
        SetNumber(FPanels[CounterPanels[Counter]], Value);
}

void TMainStatusBar::SetNumber(QLabel *Panel, qint64 Value)
{
    const QString Text = QString::number(Value);
    if (Panel->text() == Text)
        return;
    const bool Longer = Text.size() != Panel->text().size();
    Panel->setText(Text);
    if (Longer)
        PanelsChanged();
}

void TMainStatusBar::ShowFound(qint32 Value)
{
    SetNumber(FPanels[FoundPanel], Value);
}

void TMainStatusBar::ShowAllowed(qint32 Value)
{
    SetNumber(FPanels[AllowedPanel], Value);
}

void TMainStatusBar::ShowCheck(qint64 Checked, qint64 Working, qint64 InFlight)
{
    SetNumber(FCheckPanels[0], Checked);
    SetNumber(FCheckPanels[1], Working);
    SetNumber(FCheckPanels[2], InFlight);
}

void TMainStatusBar::ShowShown(int Rows)
{
    SetNumber(FCheckPanels[3], Rows);
}

void TMainStatusBar::ShowServe(const QString &HttpAddress, const QString &SocksAddress,
                               int PoolSize, qint64 Requests)
{
    if (HttpAddress.isEmpty() && SocksAddress.isEmpty()) {
        if (!FServePanel->isHidden()) {
            FServePanel->hide();
            PanelsChanged();
        }
        return;
    }
    QStringList Addresses;
    QStringList Spoken;
    if (!HttpAddress.isEmpty()) {
        Addresses << HttpAddress;
        Spoken << tr("HTTP on %1").arg(HttpAddress);
    }
    if (!SocksAddress.isEmpty()) {
        Addresses << tr("SOCKS5 %1").arg(SocksAddress);
        Spoken << tr("SOCKS5 on %1").arg(SocksAddress);
    }
    const QString Text = tr("Serving %1  pool: %2  served: %3")
                             .arg(Addresses.join(QStringLiteral(", ")))
                             .arg(PoolSize)
                             .arg(Requests);
    FServePanel->setText(Text);
    FServePanel->setAccessibleName(Text);
    FServePanel->setToolTip(tr("The local proxy serves %1, rotating over %2 working proxies; "
                               "%3 requests served so far")
                                .arg(Spoken.join(tr(" and ")))
                                .arg(PoolSize)
                                .arg(Requests));
    FServePanel->show();
    PanelsChanged();
}

void TMainStatusBar::ShowScanMessage(const QString &Text, bool Reserve, const QStringList &Shorter)
{
    FScanMessage = Text;
    FScanShorter = Shorter;
    FReserveScanMessage = Reserve && !Text.isEmpty();
    FitPanels();
    FitScanMessage();
    // The whole text where the panels leave the message too little room.
    FBar->setToolTip(Text);
    if (Text.isEmpty())
        FBar->clearMessage();
    else
        FBar->showMessage(FittingScanMessage());
}

QString TMainStatusBar::ShowScanSummary(const TScanSummary &S, qint32 Queued, qsizetype Shown)
{
    // Sources still in the queue never started: the scan was stopped.
    const bool Stopped = S.Stopped > 0 || S.Scanned < Queued;
    // Found counts what the sources gave, also proxies the list held before;
    // new, what the list did not hold.
    const QString Whole = (Stopped ? tr("Scan stopped.") : tr("Scan complete.")) + u' ' +
                          tr("Sources scanned: %1, failed: %2. Proxies found: %3, new: %4; "
                             "the list shows %5.")
                              .arg(S.Scanned)
                              .arg(S.Failed)
                              .arg(S.Seen)
                              .arg(S.Found)
                              .arg(Shown);
    // The proxies' counts stand in the panels beside; the failures do not.
    const QStringList Shorter{
        (Stopped ? tr("Scan stopped: %1 of %2 sources failed.")
                 : tr("Scan complete: %1 of %2 sources failed."))
            .arg(S.Failed)
            .arg(S.Scanned),
        (Stopped ? tr("Stopped, %1 failed") : tr("Done, %1 failed")).arg(S.Failed)};
    ShowScanMessage(Whole, false, Shorter);
    return Whole;
}

QString TMainStatusBar::FittingScanMessage() const
{
    if (FScanShorter.isEmpty())
        return FScanMessage;
    const int Room = (FStrip->isVisible() ? FStrip->x() : FBar->width()) - Px(16);
    for (const QString &Text : QStringList{FScanMessage} + FScanShorter)
        if (FBar->fontMetrics().horizontalAdvance(Text) <= Room)
            return Text;
    return FScanShorter.last();
}

void TMainStatusBar::FitScanMessage()
{
    // Another width may hold another wording.
    const QString Shown = FBar->currentMessage();
    if (!FScanShorter.isEmpty() && !Shown.isEmpty() && Shown != FittingScanMessage())
        FBar->showMessage(FittingScanMessage());
    // The message has the room the panels leave. A short one that must be
    // seen takes it from the panels' right end when they fill the bar.
    if (!FReserveScanMessage) {
        FStrip->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    // The strip ends before the size grip; what lies left of it is the message's.
    const int Right = FStrip->isVisible() ? FStrip->geometry().right() + 1 : FBar->width() - Px(20);
    const int Need = FBar->fontMetrics().horizontalAdvance(FScanMessage) + Px(16);
    FStrip->setMaximumWidth(qMax(0, Right - Need));
}
