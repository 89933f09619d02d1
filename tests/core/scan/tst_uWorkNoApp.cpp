#include "platform/AppDir.h"
#include "core/scan/uWork.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The controller without an application object: no end hook is ever posted,
// so a stop must collect the workers itself.
class TestWorkNoApp : public QObject
{
    Q_OBJECT

private slots:
    void stopCollectsAndFreesEveryWorker()
    {
        QVERIFY(!QCoreApplication::instance());
        QTemporaryDir Dir;
        QVERIFY(Dir.isValid());
        SetAppDir(Dir.path());
        const QString Name = Dir.filePath(u"list.txt"_s);
        QFile F(Name);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write("1.2.3.4:80\n");
        F.close();
        QObject Context;
        int Freed = 0;
        // No settings: the default pool.
        const qint32 MaxThreads = TWork().MaxThreads();
        {
            TWork W;
            QList<TSourceContent *> Items;
            for (int I = 0; I < 5; ++I)
                Items << W.Sources.Root()->AddFile(Name, Name, true);
            W.CreateWorker = [&](TSourceContent *Content, TScanActions Actions) {
                auto *Worker = new TSourceThread(true, Content, Actions, W.WorkerSettings());
                // Held until the stop: nothing runs beside this thread.
                Worker->Hold();
                QObject::connect(Worker, &QObject::destroyed, &Context, [&Freed] { ++Freed; });
                return Worker;
            };
            QVERIFY(W.StartScan(smChecked, saFetch | saParse));
            QCOMPARE(W.ThreadCount, MaxThreads);
            W.StopScan();
            QVERIFY(W.IsIdle());
            QCOMPARE(W.ThreadCount, 0);
            QVERIFY(W.Threads.isEmpty());
            QCOMPARE(Freed, MaxThreads);
            QCOMPARE(W.Sources.Root()->Counters()->Scanned(), MaxThreads);
            QCOMPARE(Items.last()->Status(), ssQueued);
        }
        QCOMPARE(Freed, MaxThreads);
    }
};

QTEST_APPLESS_MAIN(TestWorkNoApp)
#include "tst_uWorkNoApp.moc"
