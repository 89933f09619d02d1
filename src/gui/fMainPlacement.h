#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QSettings;
class TLogForm;
class TMainForm;

// Where the main window and its log window go: back where they were at the
// last close, or as the first start puts them; the log window docked under
// the main window, over its lower edge where the screen ends; and both kept
// on the screen when a window manager's frame makes them larger.
class TWindowPlacement : public QObject
{
    Q_OBJECT

public:
    TWindowPlacement(TMainForm *Form, TLogForm *Log);

    // The main window's least size: both views stay usable.
    static QSize MinimumSize();

    // Places both windows from State, or as at the first start; then follows
    // the windows' frames. True when the main window's place came back.
    bool Place(const QSettings &State);
    // Both windows' places into State. A log window the user moved away
    // stays there at the next start.
    void Save(QSettings &State) const;

    // The main window moved (Move) or changed its size (Size): the log
    // window follows it.
    void DockLogWindow(bool Move, bool Size);
    // Where the log window goes under the main window, on the screen.
    QRect DockedLogFrame() const;
    // The main window is being shown; Spontaneous when the window system
    // shows it again (after a minimize), not the program.
    void Shown(bool Spontaneous);

private:
    // The places of the last close; false when the main window's is not
    // there or cannot be taken.
    bool Restore(const QSettings &State);
    void PlaceAsFirstStart();
    // Both windows on the screen, the log window docked under the main one
    // where there is room; again whenever a frame changes.
    void FitWindowsOnScreen();

    TMainForm *FForm;
    // Gone before the main window.
    QPointer<TLogForm> FLog;
    // The main window's place when the log window was last left undocked.
    QRect FLogUndockedFrom;
};
