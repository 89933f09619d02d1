#include "fixtures/CliRun.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

// The manual pages are written by hand: every option a program's --help
// prints must be in its page, and each command's in that command's part.
namespace {

QStringList HelpOptions(const QString &Program, const QStringList &Args)
{
    const TCliRun Run = RunProgram(Program, Args, {}, 30000);
    if (Run.ExitCode != 0)
        return {};
    // Qt lists each option at the start of a line: "  -o, --output <FILE>  ...".
    static const QRegularExpression Line(QStringLiteral("^  (-[^ <,]+(?:, -[^ <,]+)*)"),
                                         QRegularExpression::MultilineOption);
    QStringList Options;
    for (auto Match = Line.globalMatch(QString::fromUtf8(Run.Out)); Match.hasNext();)
        Options += Match.next().captured(1).split(QStringLiteral(", "));
    return Options;
}

// The page as text: roff's escaped hyphens and font changes undone.
QString PageText(const QString &Name)
{
    QFile File(QStringLiteral(VEXLUNE_MAN_DIR "/") + Name + QStringLiteral(".1"));
    if (!File.open(QIODevice::ReadOnly))
        return {};
    QString Text = QString::fromUtf8(File.readAll());
    Text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    Text.remove(QStringLiteral("\\&"));
    Text.remove(QRegularExpression(QStringLiteral("\\\\f(\\[[A-Z]*\\]|[A-Z])")));
    return Text;
}

// The part of the page under the subheading that starts with Command.
QString CommandPart(const QString &Page, const QString &Command)
{
    const QStringList Parts = Page.split(QRegularExpression(QStringLiteral("^\\.S[SH] "),
                                                            QRegularExpression::MultilineOption));
    for (const QString &Part : Parts)
        if (Part.startsWith(Command + u' ') || Part.startsWith(Command + u'\n'))
            return Part;
    return {};
}

// "Text (Shortcut)" of each command in the main window's menus, as its form
// has them, accelerator marks removed.
QStringList MenuCommands()
{
    QFile File(QStringLiteral(VEXLUNE_MAIN_FORM));
    if (!File.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader Xml(&File);
    QMap<QString, QString> Texts;
    QStringList InMenus;
    QString Action, Property;
    int MenuDepth = 0;
    while (!Xml.atEnd()) {
        Xml.readNext();
        const auto Name = Xml.name();
        if (Xml.isStartElement()) {
            const QString Attribute = Xml.attributes().value(QStringLiteral("name")).toString();
            if (Name == u"action")
                Action = Attribute;
            else if (Name == u"property")
                Property = Attribute;
            else if (Name == u"widget" && Xml.attributes().value(QStringLiteral("class")) == u"QMenu")
                MenuDepth += Attribute.startsWith(QStringLiteral("mn")) ? 1 : 0;
            else if (Name == u"addaction" && MenuDepth > 0 && Attribute != u"separator")
                InMenus += Attribute;
            else if (Name == u"string" && !Action.isEmpty() &&
                     (Property == u"text" || Property == u"shortcut")) {
                QString Value = Xml.readElementText();
                if (Property == u"text")
                    Texts[Action].prepend(Value.remove(u'&'));
                else
                    Texts[Action] += QStringLiteral(" (") + Value + u')';
            }
        } else if (Xml.isEndElement()) {
            if (Name == u"action")
                Action.clear();
            else if (Name == u"property")
                Property.clear();
            else if (Name == u"widget" && MenuDepth > 0)
                MenuDepth = 0;
        }
    }
    QStringList Commands;
    for (const QString &Name : InMenus)
        Commands += Texts.value(Name, Name);
    return Commands;
}

QStringList Missing(const QString &Text, const QStringList &Options)
{
    QStringList Result;
    for (const QString &Option : Options) {
        const QRegularExpression Word(QStringLiteral("(?<![\\w-])") +
                                      QRegularExpression::escape(Option) +
                                      QStringLiteral("(?![\\w-])"));
        if (!Text.contains(Word))
            Result += Option;
    }
    return Result;
}

} // namespace

class TestManPages : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandLineOptionIsInItsCommandsPart()
    {
        const QString Page = PageText(QStringLiteral("vexlune-cli"));
        QVERIFY2(!Page.isEmpty(), "vexlune-cli.1 was not built");
        const TCliRun Run = RunProgram(QStringLiteral(VEXLUNE_CLI), {QStringLiteral("--help")});
        QCOMPARE(Run.ExitCode, 0);
        static const QRegularExpression CommandLine(QStringLiteral("^  ([a-z]+) "),
                                                    QRegularExpression::MultilineOption);
        QStringList Commands;
        for (auto Match = CommandLine.globalMatch(QString::fromUtf8(Run.Out)); Match.hasNext();)
            Commands += Match.next().captured(1);
        QVERIFY(Commands.size() >= 9);
        QVERIFY(!Missing(Page, {QStringLiteral("--help"), QStringLiteral("--version")}).size());
        for (const QString &Command : Commands) {
            const QString Part = CommandPart(Page, Command);
            QVERIFY2(!Part.isEmpty(), qPrintable(Command + QStringLiteral(" has no part")));
            const QStringList Options =
                HelpOptions(QStringLiteral(VEXLUNE_CLI), {Command, QStringLiteral("--help")});
            QVERIFY2(Options.contains(QStringLiteral("--help")), qPrintable(Command));
            // The three every command takes are told once, at the top.
            QStringList Own = Missing(Part, Options);
            for (const char *Common : {"-h", "--help", "--help-all", "-v", "--version"})
                Own.removeAll(QString::fromLatin1(Common));
            QVERIFY2(Own.isEmpty(), qPrintable(Command + QStringLiteral(": ") + Own.join(u' ')));
        }
    }

    void bothPagesTellFilesExitCodesAndExamples()
    {
        for (const char *Name : {"vexlune", "vexlune-cli"}) {
            const QString Page = PageText(QString::fromLatin1(Name));
            for (const char *Heading : {".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES"})
                QVERIFY2(Page.contains(QString::fromLatin1(Heading)),
                         qPrintable(QString::fromLatin1(Name) + u' ' + QString::fromLatin1(Heading)));
        }
    }

    void everyWindowOptionIsInItsPage()
    {
        const QString Page = PageText(QStringLiteral("vexlune"));
        QVERIFY2(!Page.isEmpty(), "vexlune.1 was not built");
        const QStringList Options = HelpOptions(QStringLiteral(VEXLUNE_GUI), {QStringLiteral("--help")});
        QVERIFY(Options.contains(QStringLiteral("--version")));
        const QStringList Absent = Missing(Page, Options);
        QVERIFY2(Absent.isEmpty(), qPrintable(Absent.join(u' ')));
    }

    void everyMenuCommandIsInThePageWithItsShortcut()
    {
        // The page flows its text: one blank between words, as in the form.
        const QString Page =
            PageText(QStringLiteral("vexlune")).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        const QStringList Commands = MenuCommands();
        QVERIFY(Commands.contains(QStringLiteral("Open... (Ctrl+O)")));
        QStringList Absent;
        for (const QString &Command : Commands)
            if (!Page.contains(Command))
                Absent += Command;
        QVERIFY2(Absent.isEmpty(), qPrintable(Absent.join(QStringLiteral(", "))));
    }

    void theWindowProgramTellsItsVersionAndRefusesUnknownOptions()
    {
        const TCliRun Run = RunProgram(QStringLiteral(VEXLUNE_GUI), {QStringLiteral("--version")});
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY2(Run.Out.startsWith("vexlune v"), Run.Out.constData());
        const TCliRun Wrong = RunProgram(QStringLiteral(VEXLUNE_GUI), {QStringLiteral("--no-such")});
        QCOMPARE(Wrong.ExitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_ManPages.moc"
