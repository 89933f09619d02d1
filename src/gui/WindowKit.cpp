#include "gui/WindowKit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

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

bool TypedChar(const QKeyEvent *Event, QChar *Char)
{
    const QString Text = Event->text();
    if ((Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
        Text.size() != 1 || !Text.at(0).isPrint())
        return false;
    *Char = Text.at(0);
    return true;
}

void SetDialogFrame(QWidget *Dialog)
{
    // Without CustomizeWindowHint the frame is the window manager's choice.
    const bool Visible = Dialog->isVisible();
    Dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (Visible)
        Dialog->show();
}

QRect FitRect(const QRect &Rect, const QRect &Area)
{
    if (Area.isEmpty())
        return Rect;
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
        const qint64 Area = qint64(Common.width()) * Common.height();
        if (!Common.isEmpty() && Area > BestArea) {
            Best = Screen;
            BestArea = Area;
        }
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
    if (Fitted.size() != Frame.size()) {
        Size = (Fitted.size() - Edges).expandedTo(Window->minimumSize());
        Window->resize(Size);
    }
    // A window whose least size is larger than the screen keeps its top left
    // corner, and its title bar, on the screen.
    Window->move(FitRect(QRect(Fitted.topLeft(), Size + Edges), AvailableArea(Window)).topLeft());
}
