/*
 * Checks the life of a TThread: created idle, started by Resume, asked to stop by Terminate,
 * paused by Hold at its safe points, and finished by a hook on the user-interface thread. Each
 * case passes its body as a lambda to TTestThread and watches from the main thread. Calls posted
 * with Queue and the end hook arrive through the event loop, so the cases have to process events,
 * mostly through QTRY_VERIFY, before they see them. Bodies capture locals of the test by
 * reference, so a case must see its thread end before it returns.
 */
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <functional>
#include <future>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A thread whose body is a function, so each test states its own.
class TTestThread : public TThread
{
public:
    // Takes the body by value and moves it in; the thread object then owns it until it is deleted.
    explicit TTestThread(std::function<void(TTestThread &)> Body) : FBody(std::move(Body)) {}

    using TThread::WaitIfHeld;
    // Atomic because the worker sets it while the test reads it from the main thread.
    std::atomic<bool> Ran{false};

protected:
    void Execute() override
    {
        // Set before the body is called, so even an empty body leaves a trace that the thread ran.
        Ran = true;
        FBody(*this);
    }

private:
    std::function<void(TTestThread &)> FBody;
};

} // namespace

class TestThread : public QObject
{
    Q_OBJECT

private slots:
    void startsOnlyWhenResumed()
    {
        auto *T = new TTestThread([](TTestThread &) {});
        // The pointer turns null when the object is deleted, which lets a test see the end of a
        // thread that frees itself.
        QPointer<TThread> Alive(T);
        QCoreApplication::processEvents();
        // Never started: a thread that ran at all is running or finished.
        QVERIFY(!T->isRunning() && !T->isFinished());
        QVERIFY(!T->Ran);
        T->Resume();
        T->Resume(); // a second call changes nothing
        QTRY_VERIFY(Alive.isNull());
    }

    void endHookRunsOnUiThreadThenObjectIsGone()
    {
        std::atomic<bool> BodyDone{false};
        // The gate keeps the body from finishing until the test has seen that the hook did not run
        // early.
        std::promise<void> Go;
        // The future is shared because std::function needs a copyable callable and a plain
        // std::future can only be moved.
        auto *T = new TTestThread([&, Gate = Go.get_future().share()](TTestThread &) {
            Gate.wait();
            BodyDone = true;
        });
        QPointer<TThread> Alive(T);
        bool HookRan = false;
        bool HookOnUi = false;
        bool BodyDoneAtHook = false;
        bool FinishedAtHook = false;
        T->OnTerminate = [&](TThread *Sender) {
            HookRan = true;
            HookOnUi = QThread::currentThread() == QCoreApplication::instance()->thread();
            BodyDoneAtHook = BodyDone;
            // The hook must find the thread already finished while the object itself is still
            // valid.
            FinishedAtHook = Sender->isFinished();
            QVERIFY(Sender == T);
        };
        T->Resume();
        QCoreApplication::processEvents();
        QVERIFY(!HookRan);
        Go.set_value();
        QTRY_VERIFY(HookRan);
        QVERIFY(HookOnUi);
        QVERIFY(BodyDoneAtHook);
        QVERIFY(FinishedAtHook);
        QVERIFY(Alive.isNull()); // deleted right after the hook
    }

    void keptWhenNotFreeOnTerminate()
    {
        auto *T = new TTestThread([](TTestThread &) {});
        // The object now outlives its hook, and the test has to delete it.
        T->FreeOnTerminate = false;
        bool HookRan = false;
        T->OnTerminate = [&](TThread *) { HookRan = true; };
        T->Resume();
        QTRY_VERIFY(HookRan);
        QVERIFY(T->isFinished());
        delete T;
    }

    void stopRequestEndsTheBody()
    {
        // Several steps must pass before the stop request, which shows that the loop ended by the
        // request and not by itself.
        std::atomic<int> Steps{0};
        auto *T = new TTestThread([&](TTestThread &Self) {
            while (!Self.Terminated()) {
                ++Steps;
                QThread::msleep(2);
            }
        });
        QPointer<TThread> Alive(T);
        T->Resume();
        QTRY_VERIFY(Steps > 3);
        QVERIFY(!T->Terminated());
        T->Terminate();
        QVERIFY(T->Terminated());
        QTRY_VERIFY(Alive.isNull());
    }

    void stopBeforeResumeIsSeenAtOnce()
    {
        std::atomic<bool> SawStop{false};
        auto *T = new TTestThread([&](TTestThread &Self) { SawStop = Self.Terminated(); });
        QPointer<TThread> Alive(T);
        // The request comes before the start and must not be reset by Resume. The body still runs
        // and sees it at its first look.
        T->Terminate();
        T->Resume();
        QTRY_VERIFY(Alive.isNull());
        QVERIFY(SawStop);
    }

    void heldThreadWaitsUntilReleased()
    {
        // The body reports each pass through its safe point and waits for a
        // token per step, so the test knows where the thread is.
        QSemaphore Passed, Tokens, Receipts;
        auto *T = new TTestThread([&](TTestThread &Self) {
            while (Self.WaitIfHeld()) {
                Passed.release();
                Tokens.acquire();
                if (Self.Terminated())
                    break;
                Receipts.release();
            }
        });
        QPointer<TThread> Alive(T);
        T->Resume();
        for (int Step = 0; Step < 3; ++Step) {
            // Waits are limited to 20 seconds, so a thread that got stuck fails the test instead
            // of hanging it.
            QVERIFY(Passed.tryAcquire(1, 20000));
            Tokens.release();
            QVERIFY(Receipts.tryAcquire(1, 20000));
        }
        // Past its safe point when held: that step still completes.
        QVERIFY(Passed.tryAcquire(1, 20000));
        // The body is now past WaitIfHeld and waiting for a token, so this hold can take effect
        // only at the next round.
        T->Hold();
        QVERIFY(T->Held());
        Tokens.release();
        QVERIFY(Receipts.tryAcquire(1, 20000));
        // The next safe point holds it, for as long as we look.
        Tokens.release();
        // A token is already waiting, so the hold alone keeps the body back. Once released, it
        // passes and uses that token for a receipt.
        QVERIFY(!Passed.tryAcquire(1, 300));
        QCOMPARE(Receipts.available(), 0);
        T->Release();
        QVERIFY(!T->Held());
        QVERIFY(Passed.tryAcquire(1, 20000));
        QVERIFY(Receipts.tryAcquire(1, 20000));
        // The stop request must precede the token. The other way round, the body could finish one
        // more step and then wait for a token that does not come.
        T->Terminate();
        Tokens.release();
        QTRY_VERIFY(Alive.isNull());
    }

    void stopReleasesAHeldThread()
    {
        std::atomic<bool> Waiting{false};
        // -1 means that WaitIfHeld has not returned, 1 that it let the body go on, and 0 that it
        // returned because of the stop request.
        std::atomic<int> GateResult{-1};
        auto *T = new TTestThread([&](TTestThread &Self) {
            Waiting = true;
            GateResult = Self.WaitIfHeld() ? 1 : 0;
        });
        QPointer<TThread> Alive(T);
        T->Hold(); // held before it starts: it waits at its first safe point
        T->Resume();
        QTRY_VERIFY(Waiting);
        QCOMPARE(GateResult.load(), -1);
        // No Release follows: the stop request alone has to wake the waiting thread, or it would
        // never end.
        T->Terminate();
        QTRY_VERIFY(Alive.isNull());
        QCOMPARE(GateResult.load(), 0);
    }

    void queuedCallsRunOnUiThreadWithoutWaiting()
    {
        // The user-interface thread takes no event until the body is over: a
        // call that waited for it would never return.
        const QThread *Ui = QCoreApplication::instance()->thread();
        std::atomic<bool> RanOnUi{false};
        // A plain list is enough, since the queued calls append on the user-interface thread and
        // the worker does not touch it.
        QList<int> Order;
        bool OrderAtHook = false;
        constexpr int Calls = 20;
        auto *T = new TTestThread([&](TTestThread &Self) {
            for (int C = 0; C < Calls; ++C)
                Self.Queue([&, C] {
                    RanOnUi = QThread::currentThread() == Ui;
                    Order << C;
                });
        });
        // Records whether all 20 calls had already run when the hook came, so the hook must not
        // overtake queued calls.
        T->OnTerminate = [&](TThread *) { OrderAtHook = Order.size() == Calls; };
        QPointer<TThread> Alive(T);
        T->Resume();
        // This blocks the main thread without processing events. The body can therefore end only
        // if Queue returns without waiting for its call to run.
        QVERIFY(T->wait(QDeadlineTimer(20000)));
        // All calls are posted by now, but none has been delivered.
        QVERIFY(Order.isEmpty());
        QTRY_VERIFY(Alive.isNull());
        QVERIFY(RanOnUi);
        QVERIFY(OrderAtHook);
        QList<int> Expected;
        for (int C = 0; C < Calls; ++C)
            Expected << C;
        QCOMPARE(Order, Expected);
    }

    void waitAndEndCollectsHereAndDropsWhatIsPending()
    {
        bool Ran = false;
        int Hooks = 0;
        auto *T = new TTestThread([&](TTestThread &Self) { Self.Queue([&Ran] { Ran = true; }); });
        QPointer<TThread> Alive(T);
        T->OnTerminate = [&](TThread *) { ++Hooks; };
        T->Resume();
        // Waits for the body, runs the hook directly and deletes the object, all before returning,
        // with no event loop needed.
        T->WaitAndEnd();
        QCOMPARE(Hooks, 1);
        QVERIFY(Alive.isNull());
        // The posted call and the posted hook went with the object.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The call was posted before the thread ended, yet it must not run later, when its
        // captured locals might be gone.
        QVERIFY(!Ran);
        QCOMPARE(Hooks, 1);

        // Kept after its end: the posted hook comes to nothing either.
        auto *Kept = new TTestThread([](TTestThread &) {});
        // This object survives WaitAndEnd, so its posted hook still has a receiver; the count
        // staying at 2 shows that the hook does not run a second time.
        Kept->FreeOnTerminate = false;
        Kept->OnTerminate = [&](TThread *) { ++Hooks; };
        Kept->Resume();
        Kept->WaitAndEnd();
        QCOMPARE(Hooks, 2);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(Hooks, 2);
        delete Kept;
    }

    void manyThreadsReportThroughQueue()
    {
        // Every increment happens on the user-interface thread, so a plain
        // int stays exact; every hook runs and every object goes.
        int Counter = 0;
        int Hooks = 0;
        constexpr int Threads = 12;
        constexpr int Calls = 50;
        for (int I = 0; I < Threads; ++I) {
            auto *T = new TTestThread([&](TTestThread &Self) {
                for (int C = 0; C < Calls; ++C)
                    Self.Queue([&] { ++Counter; });
            });
            T->OnTerminate = [&](TThread *) { ++Hooks; };
            T->Resume();
        }
        // Each hook comes after the queued calls of its own thread, so when the twelfth hook has
        // run all 12 * 50 = 600 increments are done.
        QTRY_COMPARE_WITH_TIMEOUT(Hooks, Threads, 20000);
        QCOMPARE(Counter, Threads * Calls);
    }

    void escapingExceptionIsKept()
    {
        // The exception must not leave the thread function, which would end the program. Its text
        // is kept and can be read in the hook.
        auto *T = new TTestThread([](TTestThread &) { throw std::runtime_error("boom"); });
        QString Error;
        T->OnTerminate = [&](TThread *Sender) { Error = Sender->FatalError(); };
        T->Resume();
        QTRY_COMPARE(Error, QStringLiteral("boom"));
    }

    void priorityLevels_data()
    {
        QTest::addColumn<int>("Level");
        QTest::addColumn<int>("QtLevel");
        QTest::addColumn<int>("NiceStep");
        // NiceStep is relative to the starting thread's nice value, and a larger value means less
        // processor time: from 0, the lower level gives 3 and the higher one -3.
        QTest::newRow("lower") << int(tpLower) << int(QThread::LowPriority) << 3;
        QTest::newRow("normal") << int(tpNormal) << int(QThread::NormalPriority) << 0;
        QTest::newRow("higher") << int(tpHigher) << int(QThread::HighPriority) << -3;
    }

    void priorityLevels()
    {
        QFETCH(int, Level);
        QFETCH(int, QtLevel);
        QFETCH(int, NiceStep);
        std::atomic<int> SeenQt{-1};
        // 100 lies outside the range of nice values, so it cannot be mistaken for a real reading.
        std::atomic<int> SeenNice{100};
#if defined(Q_OS_LINUX)
        // On Linux the nice value belongs to the single thread, so it is read by thread id, here
        // as the base and in the body as the result.
        const int BaseNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
        auto *T = new TTestThread([&](TTestThread &Self) {
            SeenQt = int(Self.priority());
#if defined(Q_OS_LINUX)
            SeenNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
        });
        // The level is set before the start, so it has to be remembered and applied once the
        // thread runs.
        T->SetPriority(TThreadPriority(Level));
        QCOMPARE(int(T->Priority()), Level);
        QPointer<TThread> Alive(T);
        T->Resume();
        QTRY_VERIFY(Alive.isNull());
        QCOMPARE(SeenQt.load(), QtLevel);
#if defined(Q_OS_LINUX)
        // Raising needs a privilege; without it the thread stays at normal.
        if (NiceStep < 0 && SeenNice != BaseNice + NiceStep)
            QCOMPARE(SeenNice.load(), BaseNice);
        else
            QCOMPARE(SeenNice.load(), BaseNice + NiceStep);
#else
        Q_UNUSED(NiceStep);
#endif
    }
};

QTEST_GUILESS_MAIN(TestThread)
#include "tst_Thread.moc"
