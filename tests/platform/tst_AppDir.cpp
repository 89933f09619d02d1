#include "platform/AppDir.h"

#include <QTest>

class TestAppDir : public QObject
{
    Q_OBJECT

private slots:
    void systemDirectoriesAreNeverTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("Dir");
        QTest::addColumn<bool>("System");
        QTest::newRow("a package's") << QStringLiteral("/usr/bin") << true;
        QTest::newRow("a local install's") << QStringLiteral("/usr/local/bin/") << true;
        QTest::newRow("/usr itself") << QStringLiteral("/usr") << true;
        QTest::newRow("the old /bin") << QStringLiteral("/bin") << true;
        QTest::newRow("a way round through ..") << QStringLiteral("/opt/../usr/bin") << true;
        QTest::newRow("a name that only starts so") << QStringLiteral("/usrdata/vexlune") << false;
        QTest::newRow("a build tree") << QStringLiteral("/home/me/vexlune/build/bin") << false;
        QTest::newRow("/opt") << QStringLiteral("/opt/vexlune") << false;
    }

    void systemDirectoriesAreNeverTheProgramsOwn()
    {
        QFETCH(QString, Dir);
        QFETCH(bool, System);
        QCOMPARE(IsSystemDir(Dir), System);
    }
};

QTEST_GUILESS_MAIN(TestAppDir)
#include "tst_AppDir.moc"
