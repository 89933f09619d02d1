#include "platform/Thread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <functional>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A thread whose body is a function, so each test states its own.
class TTestThread : public TThread
{
public:
    explicit TTestThread(std::function<void(TTestThread &)> Body) : FBody(std::move(Body)) {}

    using TThread::WaitIfHeld;
    std::atomic<bool> Ran{false};

protected:
    void Execute() override
    {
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
        QPointer<TThread> Alive(T);
        QTest::qWait(50);
        QVERIFY(!T->Ran);
        QVERIFY(!T->isRunning());
        T->Resume();
        T->Resume(); // a second call changes nothing
        QTRY_VERIFY(Alive.isNull());
    }

    void endHookRunsOnUiThreadThenObjectIsGone()
    {
        std::atomic<bool> BodyDone{false};
        auto *T = new TTestThread([&](TTestThread &) {
            QThread::msleep(20);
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
            FinishedAtHook = Sender->isFinished();
            QVERIFY(Sender == T);
        };
        T->Resume();
        QTRY_VERIFY(HookRan);
        QVERIFY(HookOnUi);
        QVERIFY(BodyDoneAtHook);
        QVERIFY(FinishedAtHook);
        QVERIFY(Alive.isNull()); // deleted right after the hook
    }

    void keptWhenNotFreeOnTerminate()
    {
        auto *T = new TTestThread([](TTestThread &) {});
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
        T->Terminate();
        T->Resume();
        QTRY_VERIFY(Alive.isNull());
        QVERIFY(SawStop);
    }

    void heldThreadWaitsUntilReleased()
    {
        std::atomic<int> Steps{0};
        auto *T = new TTestThread([&](TTestThread &Self) {
            while (Self.WaitIfHeld()) {
                ++Steps;
                QThread::msleep(2);
            }
        });
        QPointer<TThread> Alive(T);
        T->Resume();
        QTRY_VERIFY(Steps > 3);
        T->Hold();
        QVERIFY(T->Held());
        QTest::qWait(30); // any step under way finishes
        const int AtHold = Steps;
        QTest::qWait(100);
        QCOMPARE(Steps.load(), AtHold);
        T->Release();
        QVERIFY(!T->Held());
        QTRY_VERIFY(Steps > AtHold + 3);
        T->Terminate();
        QTRY_VERIFY(Alive.isNull());
    }

    void stopReleasesAHeldThread()
    {
        std::atomic<bool> Waiting{false};
        std::atomic<int> GateResult{-1};
        auto *T = new TTestThread([&](TTestThread &Self) {
            Waiting = true;
            GateResult = Self.WaitIfHeld() ? 1 : 0;
        });
        QPointer<TThread> Alive(T);
        T->Hold(); // held before it starts: it waits at its first safe point
        T->Resume();
        QTRY_VERIFY(Waiting);
        QTest::qWait(50);
        QCOMPARE(GateResult.load(), -1);
        T->Terminate();
        QTRY_VERIFY(Alive.isNull());
        QCOMPARE(GateResult.load(), 0);
    }

    void synchronizeRunsOnUiThreadAndWaits()
    {
        const QThread *Ui = QCoreApplication::instance()->thread();
        std::atomic<bool> RanOnUi{false};
        std::atomic<bool> SeenAfterReturn{false};
        auto *T = new TTestThread([&](TTestThread &) {
            int Value = 0;
            TThread::Synchronize([&] {
                QThread::msleep(30);
                RanOnUi = QThread::currentThread() == Ui;
                Value = 42;
            });
            SeenAfterReturn = Value == 42;
        });
        QPointer<TThread> Alive(T);
        T->Resume();
        QTRY_VERIFY(Alive.isNull());
        QVERIFY(RanOnUi);
        QVERIFY(SeenAfterReturn);
    }

    void synchronizeOnUiThreadRunsInline()
    {
        QVERIFY(TThread::IsUiThread());
        int Value = 0;
        TThread::Synchronize([&] { Value = 7; });
        QCOMPARE(Value, 7);
    }

    void manyThreadsReportThroughSynchronize()
    {
        // Every increment happens on the user-interface thread, so a plain
        // int stays exact; every hook runs and every object goes.
        int Counter = 0;
        int Hooks = 0;
        constexpr int Threads = 12;
        constexpr int Calls = 50;
        for (int I = 0; I < Threads; ++I) {
            auto *T = new TTestThread([&](TTestThread &) {
                for (int C = 0; C < Calls; ++C)
                    TThread::Synchronize([&] { ++Counter; });
            });
            T->OnTerminate = [&](TThread *) { ++Hooks; };
            T->Resume();
        }
        QTRY_COMPARE_WITH_TIMEOUT(Hooks, Threads, 20000);
        QCOMPARE(Counter, Threads * Calls);
    }

    void escapingExceptionIsKept()
    {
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
        std::atomic<int> SeenNice{100};
#if defined(Q_OS_LINUX)
        const int BaseNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
        auto *T = new TTestThread([&](TTestThread &Self) {
            SeenQt = int(Self.priority());
#if defined(Q_OS_LINUX)
            SeenNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
        });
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
