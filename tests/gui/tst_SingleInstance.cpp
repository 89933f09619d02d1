#include "gui/SingleInstance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// One instance per program folder; a second start hands over its lists.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void aSecondStartHandsItsListsToTheFirst()
    {
        QTemporaryDir Dir;
        TSingleInstance First(Dir.path());
        QVERIFY(First.Listen());
        QSignalSpy Asked(&First, &TSingleInstance::Asked);

        TSingleInstance Second(Dir.path());
        QVERIFY(!Second.Listen());
        // Sent from a thread of its own, as another process would.
        bool Sent = false;
        std::thread Other([&] { Sent = Second.Send({u"list.vxs"_s, Dir.filePath(u"b c.vxs"_s)}); });
        QVERIFY(Asked.wait(5000));
        Other.join();
        QVERIFY(Sent);
        QCOMPARE(
            Asked.first().first().toStringList(),
            (QStringList{QFileInfo(u"list.vxs"_s).absoluteFilePath(), Dir.filePath(u"b c.vxs"_s)}));
        // Without lists it still comes forward.
        std::thread Bare([&] { Second.Send({}); });
        QVERIFY(Asked.wait(5000));
        Bare.join();
        QCOMPARE(Asked.last().first().toStringList(), QStringList());

        // Another folder is another program.
        QTemporaryDir OtherDir;
        TSingleInstance Elsewhere(OtherDir.path());
        QVERIFY(Elsewhere.Listen());
    }

    void aSocketLeftBehindIsTakenOver()
    {
        QTemporaryDir Dir;
        const QString Name = TSingleInstance::ServerName(Dir.path());
        QVERIFY(Name.startsWith(Dir.path()));
        QFile Left(Name);
        QVERIFY(Left.open(QIODevice::WriteOnly));
        Left.close();
        TSingleInstance First(Dir.path());
        QVERIFY(First.Listen());
        QVERIFY(!TSingleInstance(Dir.path()).Listen());
    }

    void aLongFolderGetsANameOfItsOwn()
    {
        const QString Long = u"/tmp/"_s + QString(120, u'x');
        const QString Name = TSingleInstance::ServerName(Long);
        QVERIFY(!Name.contains(u'/'));
        QCOMPARE(Name, TSingleInstance::ServerName(Long));
        QVERIFY(Name != TSingleInstance::ServerName(Long + u'y'));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
