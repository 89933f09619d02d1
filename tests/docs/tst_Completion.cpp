#include "fixtures/CliRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The bash completion of vexlune-cli, run by bash as it runs it on Tab: the
// words of the line so far in COMP_WORDS, the one being completed last.
namespace {

const char *CompleteScript = R"(
source /usr/share/bash-completion/bash_completion || exit 2
source "$VEXLUNE_COMPLETION" || exit 2
registered=$(complete -p vexlune-cli) || exit 3
fn=${registered##*-F }; fn=${fn%% *}
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
# The line as typed: "=" joins its neighbours, readline splits there.
COMP_LINE=""
for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    w=${COMP_WORDS[i]}
    if ((i > 0)) && [[ $w != = && ${COMP_WORDS[i-1]} != = ]]; then COMP_LINE+=" "; fi
    COMP_LINE+=$w
done
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$fn" vexlune-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

// What Tab offers after Words (the program's name first), sorted.
QStringList Complete(const QStringList &Words, const QString &Dir)
{
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("VEXLUNE_COMPLETION"), QStringLiteral(VEXLUNE_COMPLETION));
    const TCliRun Run = RunProgram(QStringLiteral("bash"),
                                   QStringList{QStringLiteral("-c"), QString::fromUtf8(CompleteScript),
                                               QStringLiteral("bash")} + Words,
                                   {}, 30000, Environment, Dir);
    if (Run.ExitCode != 0)
        return {QStringLiteral("bash failed: ") + QString::fromUtf8(Run.Err)};
    QStringList Offered = QString::fromUtf8(Run.Out).split(u'\n', Qt::SkipEmptyParts);
    Offered.sort();
    return Offered;
}

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        for (const char *Name : {"list.vxs", "notes.txt"}) {
            QFile File(Dir.filePath(QString::fromLatin1(Name)));
            QVERIFY(File.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("sub")));
    }

    void partialLines_data()
    {
        QTest::addColumn<QStringList>("Words");
        QTest::addColumn<QStringList>("Offered");
        const auto W = [](std::initializer_list<const char *> Words) {
            QStringList List{QStringLiteral("vexlune-cli")};
            for (const char *Word : Words)
                List += QString::fromLatin1(Word);
            return List;
        };
        const auto L = [](const char *Words) {
            return QString::fromLatin1(Words).split(u' ', Qt::SkipEmptyParts);
        };
        QTest::newRow("a command by its start") << W({"s"}) << L("scan serve settings");
        QTest::newRow("a command's options by their start")
            << W({"scan", "--out"}) << L("--output --output-format");
        QTest::newRow("output formats") << W({"check", "--output-format", ""}) << L("csv json txt");
        QTest::newRow("types after a comma, less those given")
            << W({"scan", "--types", "http,s"}) << L("http,socks4 http,socks5");
        QTest::newRow("types after =") << W({"check", "--types", "=", "so"}) << L("socks4 socks5");
        QTest::newRow("strategies")
            << W({"serve", "--strategy", ""}) << L("every fastest random round-robin sticky-host");
        QTest::newRow("a file option takes files and folders")
            << W({"check", "--settings", ""}) << L("list.vxs notes.txt sub");
        QTest::newRow("the sources list is a file") << W({"scan", "l"}) << L("list.vxs");
        QTest::newRow("what history prints") << W({"history", ""}) << L("proxies sources");
        QTest::newRow("history's options after what it prints")
            << W({"history", "sources", "--w"}) << L("--weak --worked-within");
        QTest::newRow("a value that is no file: nothing") << W({"serve", "--listen", ""}) << L("");
        QTest::newRow("filters' actions") << W({"filters", "--file", "x", "r"}) << L("rewrite");
    }

    void partialLines()
    {
        QFETCH(QStringList, Words);
        QFETCH(QStringList, Offered);
        QCOMPARE(Complete(Words, Dir.path()), Offered);
    }

    // The completion knows every option --help lists, and none it does not.
    void everyCommandsOptionsAsItsHelpListsThem()
    {
        const TCliRun Help = RunProgram(QStringLiteral(VEXLUNE_CLI), {QStringLiteral("--help")});
        static const QRegularExpression CommandLine(QStringLiteral("^  ([a-z]+) "),
                                                    QRegularExpression::MultilineOption);
        static const QRegularExpression OptionLine(QStringLiteral("^  (-[^ <,]+(?:, -[^ <,]+)*)"),
                                                   QRegularExpression::MultilineOption);
        QStringList Commands;
        for (auto Match = CommandLine.globalMatch(QString::fromUtf8(Help.Out)); Match.hasNext();)
            Commands += Match.next().captured(1);
        QStringList First = Commands + QStringList{QStringLiteral("--help"), QStringLiteral("--version")};
        First.sort();
        QCOMPARE(Complete({QStringLiteral("vexlune-cli"), QString()}, Dir.path()), First);
        for (const QString &Command : Commands) {
            const TCliRun Run =
                RunProgram(QStringLiteral(VEXLUNE_CLI), {Command, QStringLiteral("--help")});
            QStringList Options;
            for (auto Match = OptionLine.globalMatch(QString::fromUtf8(Run.Out)); Match.hasNext();)
                Options += Match.next().captured(1).split(QStringLiteral(", "));
            Options.sort();
            QCOMPARE(Complete({QStringLiteral("vexlune-cli"), Command, QStringLiteral("-")}, Dir.path()),
                     Options);
        }
    }
};

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_Completion.moc"
