/*
 * Runs the program's extract command on files and standard input and compares its output byte for
 * byte with known text, or for a big input with what the parser returns when called directly.
 * Ordinary cases go through RunCli, which returns once the program has ended. Two tests need the
 * program to stand still in the middle of its output; RunStalled does this by leaving its pipe
 * unread while a callback sends a signal or shortens the input file. The input files are written
 * to a temporary folder shared by all slots.
 */
#include "core/proxies/uParser.h"
#include "fixtures/CliRun.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has programs declare this themselves; posix_spawn needs it to pass the environment on.
extern char **environ;

namespace {

TCliRun RunCli(const QStringList &Args, const QByteArray &Input = {})
{
    return RunProgram(QStringLiteral(VEXLUNE_CLI), QStringList{QStringLiteral("extract")} + Args,
                      Input, 30000);
}

// Runs extract on File with its output going into a pipe that nobody reads,
// so the program soon waits in a write; then does Meanwhile, reads both
// pipes to their end and reaps the program.
struct TStalledRun
{
    // Stays -1 if the program could not be started.
    int Status = -1; // as waitpid gives it
    QByteArray Out;
    QByteArray Err;
};

// Takes over Fd and closes it. The loop ends when no process has the writing end open any more, so
// the caller must have closed its own copy before.
QByteArray ReadToEnd(int Fd)
{
    QByteArray Bytes;
    char Buffer[65536];
    ssize_t N;
    while ((N = read(Fd, Buffer, sizeof Buffer)) > 0)
        Bytes.append(Buffer, N);
    close(Fd);
    return Bytes;
}

// QProcess would not do here: it takes the output off the pipe whenever the event loop runs, so
// the program would not get stuck.
TStalledRun RunStalled(const QString &File, const std::function<void(pid_t)> &Meanwhile)
{
    TStalledRun Run;
    const QByteArray Path = QFile::encodeName(File);
    int Out[2], Err[2];
    if (pipe(Out) != 0 || pipe(Err) != 0)
        return Run;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
    // The child gets its writing ends as descriptors 1 and 2 and must not keep the reading ends,
    // or the pipe would still have a reader after the test has closed its own.
    posix_spawn_file_actions_addclose(&Actions, Out[0]);
    posix_spawn_file_actions_addclose(&Actions, Err[0]);
    // The file is given twice, so there is still one to open after the stalled write. The test
    // with the shrinking file relies on this. The casts are needed for the signature only;
    // posix_spawn doesn't change the strings.
    char *Argv[] = {const_cast<char *>(VEXLUNE_CLI), const_cast<char *>("extract"),
                    const_cast<char *>(Path.constData()), const_cast<char *>(Path.constData()), nullptr};
    pid_t Pid = 0;
    const bool Started = posix_spawn(&Pid, VEXLUNE_CLI, &Actions, nullptr, Argv, environ) == 0;
    posix_spawn_file_actions_destroy(&Actions);
    // Without these two closes the test would itself hold the writing ends, and ReadToEnd would
    // wait for ever.
    close(Out[1]);
    close(Err[1]);
    if (Started) {
        pollfd Fd{Out[0], POLLIN, 0};
        // Output being ready shows that the program has begun to write. Nothing is read, and the
        // 200 ms give it time to fill the pipe and block before Meanwhile acts.
        if (poll(&Fd, 1, 30000) == 1) {
            QTest::qWait(200);
            Meanwhile(Pid);
        }
    }
    // Reading lets the blocked write go on. Standard error is read second, so the messages have to
    // fit into its pipe until then.
    Run.Out = ReadToEnd(Out[0]);
    Run.Err = ReadToEnd(Err[0]);
    // Waiting before the pipes are drained would hang, because a program blocked in a write never
    // exits.
    if (Started)
        waitpid(Pid, &Run.Status, 0);
    return Run;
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
        // QVERIFY can't be used in a function that returns a value. Ending the whole test is
        // right, as no result would mean anything without the input.
        if (!File.open(QIODevice::WriteOnly) || File.write(Text) != Text.size())
            qFatal("cannot write %s", qPrintable(Path));
        return Path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        // Covers CR LF line ends, a space in place of the colon, a name with capitals and a
        // repeated entry. The expected output keeps the capitals and the repetition.
        List = WriteFile("list.txt", "1.2.3.4:8080\r\nPROXY.example.org 3128\r\n1.2.3.4:8080\r\n");
        Table = WriteFile("table.html", "<tr><td>5.6.7.8</td>\n<td><b>80</b></td></tr>");
    }

    void printsHostAndPortOfEveryMatchInOrder()
    {
        const TCliRun Run = RunCli({List, Table});
        QCOMPARE(Run.Err, QByteArray());
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("1.2.3.4:8080\nPROXY.example.org:3128\n1.2.3.4:8080\n5.6.7.8:80\n"));
    }

    void printsRecordsWithTabs()
    {
        const TCliRun Run = RunCli({QStringLiteral("--records"), List});
        QCOMPARE(Run.ExitCode, 0);
        // Three columns: address, host name, port. One of the first two is empty, so an address is
        // followed by two tabs and a name has a tab before it.
        QCOMPARE(Run.Out, QByteArray("1.2.3.4\t\t8080\n\tPROXY.example.org\t3128\n1.2.3.4\t\t8080\n"));
    }

    void readsStandardInputForDash()
    {
        const TCliRun Run = RunCli({QStringLiteral("-"), Table}, QByteArray("a.example.com;1\0 9.9.9.9:9", 26));
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("a.example.com:1\n5.6.7.8:80\n"));
    }

    void unreadableFileIsNamedAndTheOthersStillRead()
    {
        const QString Missing = Dir.filePath(QStringLiteral("missing.txt"));
        const TCliRun Run = RunCli({Missing, Table, Dir.path()});
        QCOMPARE(Run.ExitCode, 1);
        QCOMPARE(Run.Out, QByteArray("5.6.7.8:80\n"));
        QVERIFY2(Run.Err.contains(Missing.toUtf8()), Run.Err.constData());
        QVERIFY2(Run.Err.contains(Dir.path().toUtf8()), Run.Err.constData());
        // One line for the missing file and one for the folder; the readable file between them
        // adds none.
        QCOMPARE(Run.Err.count('\n'), 2);
    }

    void bigFileComesOutAsTheParserReadsIt()
    {
        // Much more output than the write buffer holds, and a host longer
        // than all of it.
        QRandomGenerator Random(11);
        QByteArray Text;
        while (Text.size() < 6 * 1024 * 1024) {
            switch (Random.bounded(4)) {
            case 0:
                Text += "<tr><td>host" + QByteArray::number(Random.bounded(1000)) +
                        ".example.org</td>\n<td>" + QByteArray::number(Random.bounded(65536)) +
                        "</td></tr>\n";
                break;
            case 1:
                Text += "noise 1.2 3:4 <b>x</b>\n";
                break;
            default:
                Text += QByteArray::number(Random.bounded(256)) + ".1.2." +
                        QByteArray::number(Random.bounded(256)) + ':' +
                        QByteArray::number(Random.bounded(65536)) + "\r\n";
            }
        }
        // One host of 1 + 600000 + 3 = 600004 characters.
        Text += "x" + QByteArray("ab.").repeated(200000) + "com:8080\n";
        const QString Big = WriteFile("big.txt", Text);

        TProxyRecList Records;
        // The expected text comes from the parser itself, so this checks the reading, buffering
        // and writing around it and not its rules.
        TProxyParser(Records).Parse(Text);
        QByteArray Plain, Tabs;
        for (qsizetype I = 0; I < Records.size(); ++I) {
            const QByteArray Host = QByteArray(Records.Host(I).data(), Records.Host(I).size());
            const QByteArray Port = QByteArray(Records.Port(I).data(), Records.Port(I).size());
            Plain += Host + ':' + Port + '\n';
            Tabs += Records.IsIP(I) ? QByteArray(Host + "\t\t") : QByteArray('\t' + Host + '\t');
            Tabs += Port + '\n';
        }
        QVERIFY(Plain.size() > 1024 * 1024);

        TCliRun Run = RunCli({Big});
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY(Run.Out == Plain);
        Run = RunCli({QStringLiteral("--records"), Big, QStringLiteral("-")}, Text);
        QCOMPARE(Run.ExitCode, 0);
        // The same text arrives once as a file and once through standard input, and both ways must
        // give the same records.
        QVERIFY(Run.Out == Tabs + Tabs);
    }

    void emptyFileGivesNothing()
    {
        const TCliRun Run = RunCli({WriteFile("empty.txt", QByteArray()), List});
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("1.2.3.4:8080\nPROXY.example.org:3128\n1.2.3.4:8080\n"));
    }

    void interruptedRunLeavesWholeLinesOnly()
    {
        QByteArray Text;
        // A line has at least 14 bytes, so the output would be 1.4 MB or more, far beyond what a
        // pipe holds.
        for (int I = 0; I < 100000; ++I)
            Text += "10.0." + QByteArray::number(I % 256) + '.' + QByteArray::number(I % 199) + ":8080\n";
        // The signal comes while the program waits in a write.
        const TStalledRun Run =
            RunStalled(WriteFile("interrupt.txt", Text), [](pid_t Pid) { kill(Pid, SIGINT); });
        // The program must die of the signal, not exit with a code of its own, so that its parent
        // can see it was interrupted.
        QVERIFY(WIFSIGNALED(Run.Status));
        QCOMPARE(WTERMSIG(Run.Status), SIGINT);
        QVERIFY(Run.Out.size() > 0 && Run.Out.size() < Text.size());
        QVERIFY(Run.Out.endsWith('\n'));
        // The input lines already have the form of the output, so what was written must be an
        // exact beginning of Text.
        QVERIFY(Text.startsWith(Run.Out));
    }

    void fileThatShrinksWhileReadIsReportedNotACrash()
    {
        QByteArray Text;
        for (int I = 0; I < 400000; ++I)
            Text += "10.1." + QByteArray::number(I % 256) + '.' + QByteArray::number(I % 251) + ":3128\n";
        const QString Name = WriteFile("shrinks.txt", Text);
        // The file loses its tail while the program waits in its first write.
        const TStalledRun Run = RunStalled(Name, [&Name](pid_t) {
            QVERIFY(::truncate(QFile::encodeName(Name).constData(), 4096) == 0);
        });
        QVERIFY2(WIFEXITED(Run.Status), Run.Err.constData());
        QCOMPARE(WEXITSTATUS(Run.Status), 1);
        QVERIFY2(Run.Err.contains("shrank while it was read"), Run.Err.constData());
        // The second reading of the file yields about 4096 bytes, so cutting 8192 from the end
        // surely removes them, and what is left must match the beginning of Text.
        QVERIFY(Run.Out.endsWith('\n'));
        // The first file's lines as they stood, then the second's four kB.
        QVERIFY(Text.startsWith(Run.Out.left(Run.Out.size() - 8192)));
    }

    void wrongUseIsRefused()
    {
        QCOMPARE(RunCli({}).ExitCode, 1);
        // One letter short of --records: a shortened option is refused and not completed.
        QCOMPARE(RunCli({QStringLiteral("--record"), List}).ExitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestCmdExtract)
#include "tst_cmdExtract.moc"
