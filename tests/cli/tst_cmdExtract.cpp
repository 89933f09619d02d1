#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct TRun
{
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

TRun RunCli(const QStringList &Args, const QByteArray &Input = {})
{
    QProcess Process;
    Process.start(QStringLiteral(VEXLUNE_CLI), QStringList{QStringLiteral("extract")} + Args);
    if (!Process.waitForStarted())
        return {};
    Process.write(Input);
    Process.closeWriteChannel();
    if (!Process.waitForFinished(30000))
        return {};
    return {Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1,
            Process.readAllStandardOutput(), Process.readAllStandardError()};
}

} // namespace

class TestCmdExtract : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    QString List, Table;

    QString WriteFile(const char *Name, const QByteArray &Text)
    {
        const QString Path = Dir.filePath(QString::fromLatin1(Name));
        QFile File(Path);
        if (!File.open(QIODevice::WriteOnly) || File.write(Text) != Text.size())
            qFatal("cannot write %s", qPrintable(Path));
        return Path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        List = WriteFile("list.txt", "1.2.3.4:8080\r\nPROXY.example.org 3128\r\n1.2.3.4:8080\r\n");
        Table = WriteFile("table.html", "<tr><td>5.6.7.8</td>\n<td><b>80</b></td></tr>");
    }

    void printsHostAndPortOfEveryMatchInOrder()
    {
        const TRun Run = RunCli({List, Table});
        QCOMPARE(Run.Err, QByteArray());
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("1.2.3.4:8080\nPROXY.example.org:3128\n1.2.3.4:8080\n5.6.7.8:80\n"));
    }

    void printsRecordsWithTabs()
    {
        const TRun Run = RunCli({QStringLiteral("--records"), List});
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("1.2.3.4\t\t8080\n\tPROXY.example.org\t3128\n1.2.3.4\t\t8080\n"));
    }

    void readsStandardInputForDash()
    {
        const TRun Run = RunCli({QStringLiteral("-"), Table}, QByteArray("a.example.com;1\0 9.9.9.9:9", 26));
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("a.example.com:1\n5.6.7.8:80\n"));
    }

    void unreadableFileIsNamedAndTheOthersStillRead()
    {
        const QString Missing = Dir.filePath(QStringLiteral("missing.txt"));
        const TRun Run = RunCli({Missing, Table, Dir.path()});
        QCOMPARE(Run.ExitCode, 1);
        QCOMPARE(Run.Out, QByteArray("5.6.7.8:80\n"));
        QVERIFY2(Run.Err.contains(Missing.toUtf8()), Run.Err.constData());
        QVERIFY2(Run.Err.contains(Dir.path().toUtf8()), Run.Err.constData());
        QCOMPARE(Run.Err.count('\n'), 2);
    }

    void wrongUseIsRefused()
    {
        QCOMPARE(RunCli({}).ExitCode, 1);
        QCOMPARE(RunCli({QStringLiteral("--record"), List}).ExitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestCmdExtract)
#include "tst_cmdExtract.moc"
