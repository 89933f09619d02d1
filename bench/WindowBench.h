#pragma once

// What the benchmarks of the real window share: a meter of how long the event
// loop was blocked, and a step timed until the window has caught up.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// The largest gap between two ticks of a 10 ms timer while it runs.
class TGapMeter
{
public:
    TGapMeter()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
            const qint64 Now = FClock.nsecsElapsed();
            FLargest = qMax(FLargest, Now - FLast);
            FLast = Now;
        });
    }
    void Start()
    {
        FLargest = 0;
        FClock.start();
        FLast = 0;
        FTimer.start();
    }
    double Stop()
    {
        FTimer.stop();
        return FLargest / 1e6;
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLargest = 0;
};

// Runs Step and lets Window catch up (layout, painting); milliseconds.
inline double TimedInWindow(QWidget *Window, const std::function<void()> &Step)
{
    QElapsedTimer Clock;
    Clock.start();
    Step();
    QApplication::processEvents();
    Window->repaint();
    return Clock.nsecsElapsed() / 1e6;
}
