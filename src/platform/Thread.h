#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

enum TThreadPriority { tpLower, tpNormal, tpHigher };

// A worker thread in the manner the scan engine needs: it is created
// suspended and runs Execute once after Resume; the user-interface thread asks
// it to stop (Terminate) and may hold and release it; it posts code to the
// user-interface thread without waiting for it (Queue); when Execute has
// returned, OnTerminate runs on the user-interface thread and then, with
// FreeOnTerminate set, the object deletes itself.
//
// The user-interface thread is the thread of the QCoreApplication object; the
// object must be made there. Everything but Execute and the calls made from it
// (WaitIfHeld, Queue, Terminated) belongs to the user-interface thread. The
// thread never waits for the user-interface thread.
class TThread : public QThread
{
    Q_OBJECT

public:
    using TNotify = std::function<void(TThread *Sender)>;

    TThread();
    // A thread that has been resumed must have ended before it is destroyed;
    // with FreeOnTerminate (the default) that is taken care of.
    ~TThread() override;

    // Starts the thread; a second call does nothing. False when the system
    // could not create the thread: Execute never runs and no end hook comes.
    bool Resume();
    bool Started() const { return FStarted; }

    // The stop request. It also releases a held thread, so a stop never waits
    // for a resume.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

    // Hold and release: a held thread stops at its next WaitIfHeld until it is
    // released or asked to stop. Holding a thread that has not started yet
    // makes it wait at its first WaitIfHeld.
    void Hold();
    void Release();
    bool Held() const { return FHeld.load(std::memory_order_acquire); }

    // Applies at once to a running thread.
    void SetPriority(TThreadPriority Value);
    TThreadPriority Priority() const { return FPriority; }

    // Runs on the user-interface thread after Execute has returned.
    TNotify OnTerminate;
    // When true the object deletes itself right after OnTerminate.
    bool FreeOnTerminate = true;

    // The text of an exception that escaped Execute; empty normally.
    QString FatalError() const { return FFatalError; }

    // Ends the thread here and now, without an event loop: waits for Execute
    // to return, then runs OnTerminate and, with FreeOnTerminate, deletes the
    // object, all on the calling thread (the user-interface thread). What the
    // thread posted and has not run yet, its end hook included, is dropped.
    void WaitAndEnd();

    // Posts Method to the user-interface thread and returns at once. Posted
    // calls run in the order they were posted, all before the end hook, and
    // only while the object lives: once it has been deleted (after its end
    // hook, or by WaitAndEnd) what is still pending is dropped. Without an
    // application object, or on the user-interface thread, Method runs at once.
    void Queue(std::function<void()> Method);
    static bool IsUiThread();

protected:
    // The thread's body: runs once on the thread.
    virtual void Execute() = 0;

    // The safe point of a held thread: returns at once when not held,
    // otherwise waits for Release or Terminate. Returns false when a stop has
    // been requested. Never call it while holding a lock the user-interface
    // thread may need.
    bool WaitIfHeld();

private:
    void run() final;
    void DoTerminate();

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FHeld{false};
    std::mutex FGateLock;
    std::condition_variable FGate;
    TThreadPriority FPriority = tpNormal;
    // The thread's kernel id and its nice value at start, for priority changes.
    std::atomic<int> FTid{0};
    int FBaseNice = 0;
    bool FStarted = false;
    bool FStartFailed = false;
    // The end hook has run (WaitAndEnd may come before the posted one).
    bool FEnded = false;
    QString FFatalError;
};

// Runs Method on Receiver's thread from its event loop, without waiting: for
// a thread of a library's own or a std::thread, which a TThread's Queue does
// not serve. Method sees everything the calling thread did before the call.
void PostToThreadOf(QObject *Receiver, std::function<void()> Method);
