#include "gui/fMainPlacement.h"

#include "core/settings/uSettings.h"
#include "gui/Metrics.h"
#include "gui/WindowKit.h"
#include "gui/fLog.h"
#include "gui/fMain.h"

#include <QGuiApplication>
#include <QSettings>

namespace {

bool WindowsCanBePlaced()
{
    // Wayland leaves the placing of windows to the compositor.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

TWindowPlacement::TWindowPlacement(TMainForm *Form, TLogForm *Log)
    : QObject(Form), FForm(Form), FLog(Log)
{
}

QSize TWindowPlacement::MinimumSize()
{
    // Both views keep their first columns in sight, and the tool bar and the
    // status bar their counts.
    return QSize(Px(500), Px(300));
}

bool TWindowPlacement::Place(const QSettings &State)
{
    const bool Restored = Restore(State);
    if (!Restored)
        PlaceAsFirstStart();
    // Watched while this room lives: it goes with the window's other parts.
    (new TFrameWatch(FForm, [this] { FitWindowsOnScreen(); }))->setParent(this);
    connect(FLog.data(), &TLogForm::FrameChanged, this, &TWindowPlacement::FitWindowsOnScreen);
    return Restored;
}

bool TWindowPlacement::Restore(const QSettings &State)
{
    const QByteArray Geometry = State.value(QStringLiteral("MainWindow/Geometry")).toByteArray();
    const QByteArray Log = State.value(QStringLiteral("LogWindow/Geometry")).toByteArray();
    if (FLog && !Log.isEmpty())
        FLog->restoreGeometry(Log);
    if (Geometry.isEmpty() || !FForm->restoreGeometry(Geometry))
        return false;
    const QRect From = State.value(QStringLiteral("LogWindow/UndockedFrom")).toRect();
    if (FLog && From.isValid() && From == FForm->geometry())
        FLogUndockedFrom = From;
    return true;
}

void TWindowPlacement::PlaceAsFirstStart()
{
    if (!WindowsCanBePlaced())
        return;
    // The design size, on the screen together with the log window under it,
    // the two centred.
    const QRect Area = AvailableArea(FForm);
    const int Log = FLog && FForm->Settings->ViewLogShow ? FLog->frameGeometry().height() : 0;
    const QSize Edges = FForm->frameGeometry().size() - FForm->size();
    const QSize Size = QSize(Px(800), Px(400))
                           .boundedTo(Area.size() - Edges - QSize(0, Log))
                           .expandedTo(FForm->minimumSize());
    FForm->resize(Size);
    const int Height = Size.height() + Edges.height() + Log;
    FForm->move(Area.left() + qMax(0, (Area.width() - Size.width() - Edges.width()) / 2),
                Area.top() + qMax(0, (Area.height() - Height) / 2));
}

void TWindowPlacement::Save(QSettings &State) const
{
    State.setValue(QStringLiteral("MainWindow/Geometry"), FForm->saveGeometry());
    if (!FLog)
        return;
    State.setValue(QStringLiteral("LogWindow/Geometry"), FLog->saveGeometry());
    const bool Docked = FLogUndockedFrom.isNull() && FLog->frameGeometry() == DockedLogFrame();
    if (Docked || !WindowsCanBePlaced())
        State.remove(QStringLiteral("LogWindow/UndockedFrom"));
    else
        State.setValue(QStringLiteral("LogWindow/UndockedFrom"), FForm->geometry());
}

QRect TWindowPlacement::DockedLogFrame() const
{
    // Flush under the main window and as wide; lifted over its lower edge
    // where the screen ends first. Sideways it follows the main window, which
    // starts on the screen.
    const QRect Frame = FForm->frameGeometry();
    const QRect Area = AvailableArea(FForm);
    const int Height = FLog->frameGeometry().height();
    int Top = Frame.top() + Frame.height();
    if (!Area.isEmpty() && Top + Height - 1 > Area.bottom())
        Top = qMax(Area.top(), Area.bottom() + 1 - Height);
    return QRect(Frame.left(), Top, Frame.width(), Height);
}

void TWindowPlacement::DockLogWindow(bool Move, bool Size)
{
    if (!FLog || FForm->Closing || (!Move && !Size))
        return;
    // Left where the user put it in the last run, until the main window
    // moves or changes size.
    if (!FLogUndockedFrom.isNull()) {
        if (FForm->geometry() == FLogUndockedFrom)
            return;
        FLogUndockedFrom = QRect();
    }
    // Under a main window that reaches the foot of the screen the log would
    // be out of sight: it comes over the main window's lower edge, and goes
    // back under it once there is room. A resize aligns the left edges too.
    const QRect Docked = DockedLogFrame();
    const int FrameExtra = FLog->frameGeometry().width() - FLog->width();
    if (FLog->frameGeometry().width() != Docked.width())
        FLog->resize(qMax(FLog->minimumWidth(), Docked.width() - FrameExtra), FLog->height());
    // Wayland leaves the place to the compositor; the width still follows.
    if (WindowsCanBePlaced() && FLog->frameGeometry().topLeft() != Docked.topLeft())
        FLog->move(Docked.topLeft());
}

void TWindowPlacement::Shown(bool Spontaneous)
{
    // A remembered place may lie on a screen that is gone or smaller now.
    if (!Spontaneous && WindowsCanBePlaced())
        KeepOnScreen(FForm);
    DockLogWindow(true, true);
}

void TWindowPlacement::FitWindowsOnScreen()
{
    // A window manager frames the windows after they were placed: the frames
    // may then reach past the screen.
    if (!FForm->isVisible() || FForm->Closing || !WindowsCanBePlaced())
        return;
    KeepOnScreen(FForm);
    if (FLog && FLog->isVisible() && FLogUndockedFrom.isNull()) {
        // Room for the log window under the main window, as at the first start.
        const QRect Area = AvailableArea(FForm);
        const int Excess =
            FForm->frameGeometry().height() + FLog->frameGeometry().height() - Area.height();
        if (Excess > 0 && FForm->height() - Excess >= FForm->minimumHeight()) {
            FForm->resize(FForm->width(), FForm->height() - Excess);
            KeepOnScreen(FForm);
        }
    }
    DockLogWindow(true, true);
}
