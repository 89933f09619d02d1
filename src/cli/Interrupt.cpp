#include "cli/Interrupt.h"

#include "cli/Commands.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A second signal ends the program at once only when the stop that the first
// one began has taken this long: two signals close together (timeout(1)
// signals the child and then its group) must not lose what was found.
constexpr long long HardStopAfterMs = 3000;

// The self-pipe: a signal handler may only write to it.
int SignalPipe[2] = {-1, -1};
// The handler's end of it, as the handler may see it at any moment.
std::atomic<int> SignalWriteEnd{-1};
std::atomic<long long> FirstSignalMs{-1};
TInterruptGuard *Innermost = nullptr;

long long MonotonicMs()
{
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return (long long)Now.tv_sec * 1000 + Now.tv_nsec / 1000000;
}

void OnSignal(int)
{
    const long long Now = MonotonicMs();
    long long First = -1;
    if (!FirstSignalMs.compare_exchange_strong(First, Now) && Now - First >= HardStopAfterMs) {
        static const char Message[] = "vexlune-cli: the stop takes too long; quitting without "
                                      "writing the results\n";
        [[maybe_unused]] const ssize_t Said = write(STDERR_FILENO, Message, sizeof Message - 1);
        _exit(ExitInterrupted);
    }
    const char Byte = 1;
    const int Fd = SignalWriteEnd.load();
    if (Fd >= 0) {
        [[maybe_unused]] const ssize_t Written = write(Fd, &Byte, 1);
    }
}

void SetHandler(void (*Handler)(int))
{
    struct sigaction Action = {};
    Action.sa_handler = Handler;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}

} // namespace

TInterruptGuard::TInterruptGuard(std::function<void()> OnStop)
    : FOnStop(std::move(OnStop)), FOuter(Innermost)
{
    Innermost = this;
    // An outer guard's pipe and handler serve this one too.
    if (FOuter)
        return;
    FirstSignalMs = -1;
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    SignalWriteEnd = SignalPipe[1];
    FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [] {
        char Buffer[16];
        while (read(SignalPipe[0], Buffer, sizeof Buffer) > 0) {
        }
        if (Innermost)
            Innermost->Signalled();
    });
    SetHandler(OnSignal);
}

TInterruptGuard::~TInterruptGuard()
{
    Innermost = FOuter;
    if (FOuter) {
        // The outer run is stopping as well: its own stop is not called again.
        FOuter->FInterrupted = FOuter->FInterrupted || FInterrupted;
        return;
    }
    // A stopped run is on its way out: a further signal must not kill it by
    // default while it ends, though one after the hard-stop time still does.
    if (!FInterrupted)
        SetHandler(SIG_DFL);
    SignalWriteEnd = -1;
    FNotifier.reset();
    if (SignalPipe[0] >= 0) {
        close(SignalPipe[0]);
        close(SignalPipe[1]);
        SignalPipe[0] = SignalPipe[1] = -1;
    }
}

void TInterruptGuard::Signalled()
{
    // A signal while the stop is under way changes nothing: what was found
    // is still written.
    if (FInterrupted)
        return;
    FInterrupted = true;
    if (FOnStop)
        FOnStop();
}
