#include "gui/WindowKit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

// Covers the controls that exist at this moment, nested ones too; call it once the dialog is
// built. The filter receives events of other kinds as well as keys.
void InstallKeyPreview(QDialog *Dialog)
{
    const QList<QWidget *> Controls = Dialog->findChildren<QWidget *>();
    for (QWidget *Control : Controls)
        Control->installEventFilter(Dialog);
}

bool IsEnterKey(const QKeyEvent *Event)
{
    return Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
}

// Shift is allowed, so Shift+A gives "A", while Ctrl+C is refused. Backspace carries a control
// character and fails isPrint. On false, Char is left untouched.
bool TypedChar(const QKeyEvent *Event, QChar *Char)
{
    const QString Text = Event->text();
    if ((Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
        Text.size() != 1 || !Text.at(0).isPrint())
        return false;
    *Char = Text.at(0);
    return true;
}

void MarkAsWarning(QLabel *Label)
{
    QPalette Palette = Label->palette();
    // Judged by the label's palette at the time of the call: a lightness under 128 takes the pale
    // red, anything else the dark one.
    const bool Dark = Palette.color(QPalette::Window).lightness() < 128;
    Palette.setColor(QPalette::WindowText, Dark ? QColor(255, 128, 128) : QColor(176, 0, 32));
    Label->setPalette(Palette);
}

// Each call opens the same per-user INI file anew. The caller owns the object, and pending changes
// are written at the latest when it is destroyed.
std::unique_ptr<QSettings> WindowState()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Vexlune"), QStringLiteral("window"));
}

void SetDialogFrame(QWidget *Dialog)
{
    // Without CustomizeWindowHint the frame is the window manager's choice.
    const bool Visible = Dialog->isVisible();
    Dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Changing the flags hides a visible window, so it is shown again; a hidden one stays hidden.
    if (Visible)
        Dialog->show();
}

QRect FitRect(const QRect &Rect, const QRect &Area)
{
    // An empty area means no screen was found; shrinking to it would leave nothing.
    if (Area.isEmpty())
        return Rect;
    // Shrinking comes first, so the moves below cannot undo each other. With an area 1200 wide
    // from 0, a rectangle 400 wide at 900 moves to 800.
    QRect Fitted(Rect.topLeft(), Rect.size().boundedTo(Area.size()));
    if (Fitted.right() > Area.right())
        Fitted.moveRight(Area.right());
    if (Fitted.bottom() > Area.bottom())
        Fitted.moveBottom(Area.bottom());
    if (Fitted.left() < Area.left())
        Fitted.moveLeft(Area.left());
    if (Fitted.top() < Area.top())
        Fitted.moveTop(Area.top());
    return Fitted;
}

QRect AvailableArea(const QWidget *Window)
{
    const QRect Frame = Window->frameGeometry();
    // The screen holding most of the window; else the one nearest to it.
    const QScreen *Best = nullptr;
    qint64 BestArea = 0;
    qint64 BestDistance = -1;
    const QScreen *Nearest = nullptr;
    for (const QScreen *Screen : QGuiApplication::screens()) {
        const QRect Common = Screen->geometry().intersected(Frame);
        // Widened before multiplying, so large sizes cannot overflow an int.
        const qint64 Area = qint64(Common.width()) * Common.height();
        // On equal shares the earlier screen stays.
        if (!Common.isEmpty() && Area > BestArea) {
            Best = Screen;
            BestArea = Area;
        }
        // Distances between centres are only compared, so the squares will do without a root.
        const QPoint D = Screen->geometry().center() - Frame.center();
        const qint64 Distance = qint64(D.x()) * D.x() + qint64(D.y()) * D.y();
        if (BestDistance < 0 || Distance < BestDistance) {
            Nearest = Screen;
            BestDistance = Distance;
        }
    }
    const QScreen *Screen = Best ? Best : Nearest;
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    return Screen ? Screen->availableGeometry() : QRect();
}

void KeepOnScreen(QWidget *Window)
{
    const QRect Frame = Window->frameGeometry();
    const QRect Fitted = FitRect(Frame, AvailableArea(Window));
    if (Fitted == Frame)
        return;
    // The frame's edges come on top of the client size the window is given.
    const QSize Edges = Frame.size() - Window->size();
    QSize Size = Window->size();
    // With edges of 20 by 40, a frame cut to 700 by 600 leaves a client of 680 by 560, raised to
    // the window's minimum size where that is larger.
    if (Fitted.size() != Frame.size()) {
        Size = (Fitted.size() - Edges).expandedTo(Window->minimumSize());
        Window->resize(Size);
    }
    // A window whose least size is larger than the screen keeps its top left
    // corner, and its title bar, on the screen.
    Window->move(FitRect(QRect(Fitted.topLeft(), Size + Edges), AvailableArea(Window)).topLeft());
}

void FitDialogToScreen(QDialog *Dialog)
{
    auto *Form = qobject_cast<QVBoxLayout *>(Dialog->layout());
    if (!Form || Form->count() < 2 || Dialog->findChild<QScrollArea *>(QStringLiteral("scrlFit")))
        return;
    const QWidget *Owner = Dialog->parentWidget() ? Dialog->parentWidget()->window() : Dialog;
    const QRect Area = AvailableArea(Owner);
    // The frame is not known before the dialog is first shown: the owner's.
    const QSize Edges = Owner->frameGeometry().size() - Owner->size();
    const int Room = Area.height() - Edges.height();
    if (Area.isEmpty() || Dialog->sizeHint().height() <= Room)
        return;
    auto *Inner = new QWidget;
    auto *Rows = new QVBoxLayout(Inner);
    Rows->setContentsMargins(0, 0, 0, 0);
    Rows->setSpacing(Form->spacing());
    while (Form->count() > 1) {
        QLayoutItem *Item = Form->takeAt(0);
        if (QWidget *Widget = Item->widget()) {
            Rows->addWidget(Widget);
            delete Item;
        } else if (QLayout *Layout = Item->layout()) {
            Layout->setParent(nullptr);
            Rows->addLayout(Layout);
        } else
            Rows->addItem(Item);
    }
    auto *Scroll = new QScrollArea(Dialog);
    Scroll->setObjectName(QStringLiteral("scrlFit"));
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setWidgetResizable(true);
    Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Scroll->setWidget(Inner);
    const int Bar = Dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Scroll);
    Scroll->setMinimumWidth(Inner->sizeHint().width() + Bar);
    Form->insertWidget(0, Scroll, 1);
    // Made while the dialog is being shown: the layout would show it only
    // from the event loop, too late for a dialog hidden again before then.
    Scroll->show();
    Form->setSizeConstraint(QLayout::SetDefaultConstraint);
    const int Height = Room - Form->itemAt(1)->sizeHint().height() - Form->contentsMargins().top() -
                       Form->contentsMargins().bottom() - Form->spacing();
    Scroll->setFixedHeight(qMax(Height, 0));
    Dialog->adjustSize();
    // Placed by its first, taller size: moved up onto the screen.
    Dialog->move(Dialog->x(), Area.top());
    KeepOnScreen(Dialog);
}

// As a child of Window the watcher dies with it, so FWindow stays valid.
TFrameWatch::TFrameWatch(QWidget *Window, std::function<void()> Changed)
    : QObject(Window), FWindow(Window), FChanged(std::move(Changed))
{
    Window->installEventFilter(this);
}

bool TFrameWatch::eventFilter(QObject *Watched, QEvent *Event)
{
    const QEvent::Type Type = Event->type();
    // The native window is there by the time of the show event. Installing the same filter again
    // on a later show does not make it run twice.
    if (Watched == FWindow && Type == QEvent::Show) {
        if (QWindow *Handle = FWindow->windowHandle())
            Handle->installEventFilter(this);
        return false;
    }
    const bool Framed = Watched == FWindow ? Type == QEvent::Move || Type == QEvent::Resize
                                           : Type == QEvent::Expose;
    if (!Framed)
        return false;
    const QSize Edges = FWindow->frameGeometry().size() - FWindow->size();
    if (Edges != FEdges) {
        // Stored before the call: if Changed moves or resizes the window, the nested event finds
        // equal edges and stops. FEdges starts out invalid, so even a frame of 0 by 0 is reported
        // once.
        FEdges = Edges;
        FChanged();
    }
    return false;
}
