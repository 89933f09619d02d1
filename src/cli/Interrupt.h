#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Ctrl+C and SIGTERM for the length of a command's run. The first signal
// calls OnStop from the event loop; what was done is kept. Further signals
// change nothing, unless the stop has taken 3 s or more: then the program
// ends at once with ExitInterrupted; this holds on after a stopped run's
// guard is gone, while the program ends. Guards nest: the innermost one gets
// the signal.
class TInterruptGuard
{
public:
    explicit TInterruptGuard(std::function<void()> OnStop);
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard &) = delete;
    TInterruptGuard &operator=(const TInterruptGuard &) = delete;

    // A signal came and the stop began.
    bool Interrupted() const { return FInterrupted; }

private:
    void Signalled();

    std::function<void()> FOnStop;
    TInterruptGuard *FOuter;
    std::unique_ptr<QSocketNotifier> FNotifier;
    bool FInterrupted = false;
};
