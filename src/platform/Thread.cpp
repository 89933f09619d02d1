#include "platform/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>

#include <openssl/crypto.h>

#if defined(__SANITIZE_THREAD__)
#define VEXLUNE_TSAN_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXLUNE_TSAN_MARKS 1
#endif
#endif
#if defined(VEXLUNE_TSAN_MARKS)
extern "C" void __tsan_acquire(void *Address);
extern "C" void __tsan_release(void *Address);
#endif

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

QThread::Priority QtPriority(TThreadPriority Value)
{
    switch (Value) {
    case tpLower:
        return QThread::LowPriority;
    case tpHigher:
        return QThread::HighPriority;
    case tpNormal:
        break;
    }
    return QThread::NormalPriority;
}

#if defined(Q_OS_LINUX)
// Under the default scheduler Qt's priorities change nothing, so the nice value
// of the thread does the work: one step is a few nice levels. Raising needs a
// privilege most users lack; then the thread simply stays at normal.
void ApplyNice(pid_t Tid, int Base, TThreadPriority Value)
{
    const int Delta = Value == tpLower ? 3 : Value == tpHigher ? -3 : 0;
    setpriority(PRIO_PROCESS, static_cast<id_t>(Tid), Base + Delta);
}
#endif

// Qt hands a posted call to the user-interface thread under its own futex-based
// locks, which ThreadSanitizer does not see unless Qt itself is built with it.
// These marks tell it what those locks already ensure: the call comes after
// the poster's work, and a waiting poster goes on after the call. They are
// empty in other builds.
void OrderRelease([[maybe_unused]] void *Order)
{
#if defined(VEXLUNE_TSAN_MARKS)
    __tsan_release(Order);
#endif
}

void OrderAcquire([[maybe_unused]] void *Order)
{
#if defined(VEXLUNE_TSAN_MARKS)
    __tsan_acquire(Order);
#endif
}

struct TPostedCall {
    std::function<void()> Method;
    void *Order;
    bool Waited; // a queued call may free what Order points at
    void operator()() const
    {
        OrderAcquire(Order);
        Method();
        if (Waited)
            OrderRelease(Order);
    }
};

// Runs Method on Receiver's thread (the user-interface thread), queued or
// waiting for it. Order is an address that outlives the call. Kept out of line under its own name: Qt
// fills its call object here, after the release mark, and the suppression
// file names this function for that (tests/tsan.supp).
[[gnu::noinline]] void PostToUiThread(QObject *Receiver, std::function<void()> Method, void *Order,
                                      Qt::ConnectionType Type)
{
    OrderRelease(Order);
    const bool Waited = Type == Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(Receiver, TPostedCall{std::move(Method), Order, Waited}, Type);
    if (Waited)
        OrderAcquire(Order);
}

} // namespace

void PostToThreadOf(QObject *Receiver, std::function<void()> Method)
{
    PostToUiThread(Receiver, std::move(Method), Receiver, Qt::QueuedConnection);
}

TThread::TThread() = default;

TThread::~TThread()
{
    if (isRunning()) {
        Terminate();
        wait();
        OrderAcquire(this);
    }
}

bool TThread::Resume()
{
    if (FStarted)
        return !FStartFailed;
    FStarted = true;
    start(QtPriority(FPriority));
    // A thread that ran at all is running or finished; Qt leaves both false
    // when the system refused to create it.
    FStartFailed = !isRunning() && !isFinished();
    return !FStartFailed;
}

void TThread::WaitAndEnd()
{
    if (!FStarted || FStartFailed || FEnded)
        return;
    wait();
    DoTerminate();
}

void TThread::Terminate()
{
    {
        std::lock_guard<std::mutex> Lock(FGateLock);
        FTerminated.store(true, std::memory_order_release);
    }
    FGate.notify_all();
}

void TThread::Hold()
{
    std::lock_guard<std::mutex> Lock(FGateLock);
    FHeld.store(true, std::memory_order_release);
}

void TThread::Release()
{
    {
        std::lock_guard<std::mutex> Lock(FGateLock);
        FHeld.store(false, std::memory_order_release);
    }
    FGate.notify_all();
}

bool TThread::WaitIfHeld()
{
    if (FHeld.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> Lock(FGateLock);
        FGate.wait(Lock, [this] {
            return !FHeld.load(std::memory_order_acquire) || FTerminated.load(std::memory_order_acquire);
        });
    }
    return !Terminated();
}

void TThread::SetPriority(TThreadPriority Value)
{
    FPriority = Value;
    if (!isRunning())
        return;
    setPriority(QtPriority(Value));
#if defined(Q_OS_LINUX)
    const int Tid = FTid.load(std::memory_order_acquire);
    if (Tid != 0)
        ApplyNice(Tid, FBaseNice, Value);
#endif
}

bool TThread::IsUiThread()
{
    const QCoreApplication *App = QCoreApplication::instance();
    return !App || QThread::currentThread() == App->thread();
}

void TThread::Queue(std::function<void()> Method)
{
    if (IsUiThread()) {
        Method();
        return;
    }
    // This object lives on the user-interface thread: the call is dropped with
    // it, and it queues behind the calls posted before it, as the end hook
    // does behind them all.
    PostToUiThread(this, std::move(Method), this, Qt::QueuedConnection);
}

void TThread::run()
{
#if defined(Q_OS_LINUX)
    const pid_t Tid = gettid();
    errno = 0;
    const int Base = getpriority(PRIO_PROCESS, static_cast<id_t>(Tid));
    if (errno == 0) {
        FBaseNice = Base;
        FTid.store(Tid, std::memory_order_release);
        if (FPriority != tpNormal)
            ApplyNice(Tid, Base, FPriority);
    }
#endif
    try {
        Execute();
    } catch (const std::exception &E) {
        FFatalError = QString::fromLocal8Bit(E.what());
    } catch (...) {
        FFatalError = QStringLiteral("Unknown exception");
    }
    // libcurl's TLS library keeps state per thread and would free it only as
    // the thread ends, after wait() has returned: a process that exits then
    // runs the library's own exit clean-up while this thread still frees.
    OPENSSL_thread_stop();
    // The hook and the deletion belong to the user-interface thread, where
    // this object lives: the call is queued to it, behind the calls Queue
    // posted, and goes with the object should WaitAndEnd delete it first.
    if (QCoreApplication::instance())
        PostToUiThread(this, [this] { DoTerminate(); }, this, Qt::QueuedConnection);
    else
        OrderRelease(this); // for WaitAndEnd: wait() orders it after this point
}

void TThread::DoTerminate()
{
    if (FEnded)
        return;
    FEnded = true;
    // run() has posted this as its last act; the wait covers only Qt's own
    // clean-up of the thread.
    wait();
    OrderAcquire(this);
    if (OnTerminate)
        OnTerminate(this);
    if (FreeOnTerminate)
        delete this;
}
