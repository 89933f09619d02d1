#pragma once

#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class QChar;
class QDialog;
class QKeyEvent;
class QLabel;
class QRect;
class QSettings;
class QWidget;

// Key handling the dialogs share.

// Lets Dialog see the key presses of every control it holds before the
// control does, through its eventFilter.
void InstallKeyPreview(QDialog *Dialog);
bool IsEnterKey(const QKeyEvent *Event);
// True when the key types a printable character (not a shortcut, not an
// editing or moving key); Char then holds it.
bool TypedChar(const QKeyEvent *Event, QChar *Char);

// A label that says why an entry was refused, or what will not work: drawn
// in a warning colour that reads on light and dark backgrounds alike.
void MarkAsWarning(QLabel *Label);

// The windows' own state per user (places, layout, recent lists), apart
// from settings.xml, whose form is fixed.
std::unique_ptr<QSettings> WindowState();

// Placing windows on the screen.

// A dialog's frame: a title bar with a close button, no minimize or maximize
// button (a window manager gives them to any window that does not say).
void SetDialogFrame(QWidget *Dialog);
// Rect moved, and shrunk where it is larger, to lie inside Area; a rectangle
// already inside comes back as it is.
QRect FitRect(const QRect &Rect, const QRect &Area);
// The available area of the screen Window is mostly on, or of the nearest
// screen when it is on none (a restored place whose screen is gone).
QRect AvailableArea(const QWidget *Window);
// Moves, and if need be shrinks, the top-level Window so its frame lies on
// the available area of its screen.
void KeepOnScreen(QWidget *Window);
// A dialog laid out in one column that is taller than the screen's free
// area: the rows above its last one (the buttons) go into a scrolling pane,
// so the buttons stay in sight. Does nothing to a dialog that fits.
void FitDialogToScreen(QDialog *Dialog);

// Calls Changed when the room a window manager's frame adds round the
// top-level Window changes. The frame comes after the window was placed,
// sometimes with no move or resize of the window to tell; the native
// window's exposure then does.
class TFrameWatch : public QObject
{
public:
    TFrameWatch(QWidget *Window, std::function<void()> Changed);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QWidget *FWindow;
    std::function<void()> FChanged;
    QSize FEdges;
};
