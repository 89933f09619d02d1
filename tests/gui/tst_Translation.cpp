#include "core/check/uCheckVerdict.h"
#include "core/sources/uSources.h"
#include "core/scan/uWork.h"
#include "gui/Application.h"
#include "gui/Translations.h"
#include "gui/fAbout.h"
#include "gui/fFilters.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "gui/fSettings.h"
#include "gui/fSource.h"
#include "gui/fStatistics.h"
#include "helper_MainForm.h"
#include "helper_Program.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Words that German writes as English does, and names; a text of these
// alone may stay as it is.
const QSet<QString> SameInBoth = {
    u"OK"_s,       u"Proxy"_s, u"Host"_s,    u"Port"_s,   u"Ports"_s,    u"Domains"_s, u"Status"_s,
    u"Internet"_s, u"Scan"_s,  u"Threads"_s, u"Normal"_s, u"Rotation"_s, u"CSV"_s,     u"JSON"_s,
    u"README"_s,   u"Code"_s,  u"Vexlune"_s, u"HTTP"_s,   u"HTTPS"_s,    u"SOCKS"_s,   u"ms"_s,
    u"Name"_s,     u"http"_s,  u"https"_s,   u"socks"_s,   u"transparent"_s,
};

bool OnlySharedWords(const QString &Text)
{
    // The status bar's captions are codes, explained by their tooltips.
    static const QRegularExpression Caption(u"^[A-Z]{1,2}:$"_s);
    if (Caption.match(Text).hasMatch())
        return true;
    // Paths and addresses are no words.
    if ((Text.startsWith(u'/') || Text.startsWith(u"http://"_s)) && !Text.contains(u' '))
        return true;
    static const QRegularExpression Word(u"[A-Za-z]{2,}"_s);
    for (const QRegularExpressionMatch &M : Word.globalMatch(Text))
        if (!SameInBoth.contains(M.captured(0)))
            return false;
    return true;
}

// What a window shows, by where it shows it: "object/property" -> text.
using TTexts = QMap<QString, QString>;

QString PathOf(const QObject *Object, const QObject *Root)
{
    QStringList Parts;
    for (const QObject *O = Object; O && O != Root->parent(); O = O->parent())
        Parts.prepend(O->objectName().isEmpty() ? QString::fromLatin1(O->metaObject()->className())
                                                : O->objectName());
    return Parts.join(u'/');
}

void Put(TTexts &Texts, const QString &Key, const QString &Text)
{
    // Only texts with words in them can be left in English.
    static const QRegularExpression Word(u"[A-Za-z]{2,}"_s);
    if (Text.contains(Word))
        Texts.insert(Key, Text);
}

void HeaderTexts(TTexts &Texts, const QString &Key, const QAbstractItemModel *Model)
{
    if (!Model)
        return;
    for (int C = 0; C < Model->columnCount(); ++C)
        Put(Texts, Key + u"/header"_s + QString::number(C),
            Model->headerData(C, Qt::Horizontal).toString());
}

// Every text of Root and the widgets and actions below it.
TTexts Collect(QWidget *Root)
{
    TTexts Texts;
    const QString Name = PathOf(Root, Root);
    Put(Texts, Name + u"/title"_s, Root->windowTitle());
    QList<QWidget *> Widgets = Root->findChildren<QWidget *>();
    Widgets.prepend(Root);
    for (QWidget *W : Widgets) {
        const QString Key = PathOf(W, Root);
        Put(Texts, Key + u"/toolTip"_s, W->toolTip());
        Put(Texts, Key + u"/statusTip"_s, W->statusTip());
        Put(Texts, Key + u"/whatsThis"_s, W->whatsThis());
        Put(Texts, Key + u"/accessibleName"_s, W->accessibleName());
        Put(Texts, Key + u"/accessibleDescription"_s, W->accessibleDescription());
        if (auto *B = qobject_cast<QAbstractButton *>(W))
            Put(Texts, Key + u"/text"_s, B->text());
        if (auto *L = qobject_cast<QLabel *>(W))
            Put(Texts, Key + u"/text"_s, L->text());
        if (auto *G = qobject_cast<QGroupBox *>(W))
            Put(Texts, Key + u"/title"_s, G->title());
        if (auto *M = qobject_cast<QMenu *>(W))
            Put(Texts, Key + u"/title"_s, M->title());
        if (auto *E = qobject_cast<QLineEdit *>(W))
            Put(Texts, Key + u"/placeholder"_s, E->placeholderText());
        if (auto *C = qobject_cast<QComboBox *>(W))
            for (int I = 0; I < C->count(); ++I)
                Put(Texts, Key + u"/item"_s + QString::number(I), C->itemText(I));
        if (auto *T = qobject_cast<QTabWidget *>(W))
            for (int I = 0; I < T->count(); ++I) {
                Put(Texts, Key + u"/tab"_s + QString::number(I), T->tabText(I));
                Put(Texts, Key + u"/tabToolTip"_s + QString::number(I), T->tabToolTip(I));
            }
        if (auto *V = qobject_cast<QAbstractItemView *>(W))
            HeaderTexts(Texts, Key, V->model());
        if (auto *Chart = qobject_cast<QChartView *>(W)) {
            Put(Texts, Key + u"/chart"_s, Chart->chart()->title());
            const QList<QAbstractAxis *> Axes = Chart->chart()->axes();
            for (int I = 0; I < Axes.size(); ++I)
                Put(Texts, Key + u"/axis"_s + QString::number(I), Axes[I]->titleText());
        }
    }
    for (QAction *A : Root->findChildren<QAction *>()) {
        if (A->isSeparator())
            continue;
        const QString Key = PathOf(A, Root);
        Put(Texts, Key + u"/text"_s, A->text());
        Put(Texts, Key + u"/toolTip"_s, A->toolTip());
        Put(Texts, Key + u"/statusTip"_s, A->statusTip());
    }
    return Texts;
}

// The mnemonic letters of texts, lower case; "&&" is a plain "&".
QString Mnemonic(const QString &Text)
{
    for (qsizetype I = 0; I + 1 < Text.size(); ++I)
        if (Text[I] == u'&') {
            if (Text[I + 1] != u'&')
                return Text[I + 1].toLower();
            ++I;
        }
    return QString();
}

// Mnemonics that two commands reachable at once share: in each menu, and in
// each page of a window (the widgets it shows together).
QStringList MnemonicClashes(QWidget *Root)
{
    QStringList Clashes;
    const auto Check = [&Clashes](const QString &Where, const QStringList &Texts) {
        QMap<QString, QString> Seen;
        for (const QString &Text : Texts) {
            const QString M = Mnemonic(Text);
            if (M.isEmpty())
                continue;
            if (Seen.contains(M))
                Clashes << u"%1: \"%2\" and \"%3\""_s.arg(Where, Seen[M], Text);
            else
                Seen.insert(M, Text);
        }
    };
    for (QMenuBar *Bar : Root->findChildren<QMenuBar *>()) {
        QStringList Texts;
        for (QAction *A : Bar->actions())
            Texts << A->text();
        Check(PathOf(Bar, Root), Texts);
    }
    for (QMenu *Menu : Root->findChildren<QMenu *>()) {
        QStringList Texts;
        for (QAction *A : Menu->actions())
            Texts << A->text();
        Check(PathOf(Menu, Root), Texts);
    }
    const auto ShownTogether = [Root] {
        QStringList Texts;
        for (QWidget *W : Root->findChildren<QWidget *>()) {
            if (!W->isVisibleTo(Root) || qobject_cast<QMenu *>(W))
                continue;
            if (auto *Bar = qobject_cast<QMenuBar *>(W))
                for (QAction *A : Bar->actions())
                    Texts << A->text();
            if (auto *B = qobject_cast<QAbstractButton *>(W))
                Texts << B->text();
            else if (auto *L = qobject_cast<QLabel *>(W); L && L->buddy())
                Texts << L->text();
            else if (auto *G = qobject_cast<QGroupBox *>(W))
                Texts << G->title();
        }
        return Texts;
    };
    const QList<QTabWidget *> Tabs = Root->findChildren<QTabWidget *>();
    if (Tabs.isEmpty()) {
        Check(PathOf(Root, Root), ShownTogether());
    } else {
        for (QTabWidget *Tab : Tabs)
            for (int I = 0; I < Tab->count(); ++I) {
                Tab->setCurrentIndex(I);
                QStringList Texts = ShownTogether();
                for (int J = 0; J < Tab->count(); ++J)
                    Texts << Tab->tabText(J);
                Check(PathOf(Tab, Root) + u" page "_s + QString::number(I), Texts);
            }
    }
    return Clashes;
}

} // namespace

// The window and its dialogs in German: nothing left in English, the keys
// and arguments intact, and the translation complete for the sources.
class TestTranslation : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    TProgram Program;
    QList<QTranslator *> FTranslators;

    // The windows whose texts are compared, by name.
    using TWindows = QList<std::pair<QString, QWidget *>>;

    // Runs Visit over the main window and every dialog it opens, each made
    // anew.
    void EachWindow(const std::function<void(const QString &, QWidget *)> &Visit)
    {
        Program.Create();
        TMainForm *Form = Program.Form.get();
        Form->show();
        Visit(u"main"_s, Form);
        Visit(u"settings"_s, Form->SettingsForm());
        Visit(u"filters"_s, Form->FiltersForm());
        Visit(u"about"_s, Form->AboutForm());
        Visit(u"log"_s, Form->LogForm());
        Find<QAction>(Form, "actnViewStatistics")->trigger();
        Visit(u"statistics"_s, Form->StatisticsForm());
        const struct {
            TSourceFormMode Mode;
            TSourceKind Kind;
            const char *Name;
        } Sources[] = {{sfmAdd, skSection, "section"}, {sfmAdd, skUrl, "url"},
                       {sfmAddMany, skUrl, "urls"},    {sfmAdd, skFile, "file"},
                       {sfmAddMany, skFile, "files"}};
        for (const auto &S : Sources) {
            TSourceForm Dialog(&Form->Work->Sources, S.Mode, S.Kind, nullptr, Form);
            Dialog.setAttribute(Qt::WA_DeleteOnClose, false);
            Visit(QString::fromLatin1(S.Name), &Dialog);
        }
        Program.Destroy();
    }

    QMap<QString, TTexts> CollectAll()
    {
        QMap<QString, TTexts> All;
        EachWindow([&All](const QString &Name, QWidget *W) { All.insert(Name, Collect(W)); });
        return All;
    }

    // A country name, after its code, that the translation holds; many are
    // the same in German.
    bool KnownCountry(const QString &Text) const
    {
        const QString Name = Text.section(u' ', 1, -1);
        for (const QTranslator *T : FTranslators)
            if (!T->translate("TGeoIP", Name.toUtf8().constData()).isEmpty())
                return true;
        return false;
    }

    void InstallGerman()
    {
        QLocale::setDefault(QLocale::system());
        QVERIFY(Translations::Install(*QCoreApplication::instance(), QLocale::system()));
        FTranslators = QCoreApplication::instance()->findChildren<QTranslator *>();
    }

    void RemoveTranslators()
    {
        for (QTranslator *T : FTranslators) {
            QCoreApplication::removeTranslator(T);
            delete T;
        }
        FTranslators.clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        UseTestFolder(FDir.path());
        // The application object found the German locale and installed its
        // translations; the English run below takes them off first.
        FTranslators = QCoreApplication::instance()->findChildren<QTranslator *>();
        QVERIFY2(!FTranslators.isEmpty(), "no translation was installed for de_DE");
        QCOMPARE(QCoreApplication::translate("TMainForm", "&File"), u"&Datei"_s);
        // Qt's own texts, as its dialogs' buttons show them.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), u"&Ja"_s);
    }

    // Each window's texts differ from what the same window shows in English,
    // but for the words both languages share; shortcuts stay as they are.
    void everyTextIsTranslated()
    {
        RemoveTranslators();
        const QMap<QString, TTexts> English = CollectAll();
        QMap<QString, QStringList> EnglishKeys;
        EachWindow([&EnglishKeys](const QString &Name, QWidget *W) {
            for (QAction *A : W->findChildren<QAction *>())
                EnglishKeys[Name] << PathOf(A, W) + u'=' + A->shortcut().toString();
        });
        InstallGerman();
        const QMap<QString, TTexts> German = CollectAll();
        QStringList Left, Keys;
        for (auto Window = English.cbegin(); Window != English.cend(); ++Window) {
            const TTexts &Shown = German.value(Window.key());
            for (auto T = Window->cbegin(); T != Window->cend(); ++T)
                if (Shown.value(T.key()) == T.value() && !OnlySharedWords(T.value()) &&
                    !KnownCountry(T.value()))
                    Left << u"%1: %2 = \"%3\""_s.arg(Window.key(), T.key(), T.value());
        }
        EachWindow([&EnglishKeys, &Keys](const QString &Name, QWidget *W) {
            QStringList Now;
            for (QAction *A : W->findChildren<QAction *>())
                Now << PathOf(A, W) + u'=' + A->shortcut().toString();
            if (Now != EnglishKeys.value(Name))
                Keys << Name;
        });
        for (const QString &L : Left)
            qWarning("left in English: %s", qPrintable(L));
        QVERIFY2(Left.isEmpty(), "texts left in English");
        QVERIFY2(Keys.isEmpty(), qPrintable(u"shortcuts changed in "_s + Keys.join(u", "_s)));
        QVERIFY(English.value(u"main"_s).size() > 100);
    }

    // German mnemonics stay unique wherever their commands are reachable together.
    void mnemonicsStayUnique()
    {
        QStringList Clashes;
        EachWindow([&Clashes](const QString &Name, QWidget *W) {
            for (const QString &C : MnemonicClashes(W))
                Clashes << Name + u": "_s + C;
        });
        QVERIFY2(Clashes.isEmpty(), qPrintable(u"\n"_s + Clashes.join(u'\n')));
    }

    // Arguments and plural forms survive the translation: each %1 of the
    // source is in the translation, and counts choose the German form.
    void argumentsAndPluralsSurvive()
    {
        QCOMPARE(QCoreApplication::translate("TMainForm", "Vexlune %1").arg(u"0.6"_s),
                 u"Vexlune 0.6"_s);
        QCOMPARE(QCoreApplication::translate("TSourcesModel", "%n failed", nullptr, 1),
                 u"1 fehlgeschlagen"_s);
        QCOMPARE(QCoreApplication::translate("TMainForm", "allow %n port(s)", nullptr, 1),
                 u"1 Port erlauben"_s);
        QCOMPARE(QCoreApplication::translate("TMainForm", "allow %n port(s)", nullptr, 3),
                 u"3 Ports erlauben"_s);
        QFile Ts(QStringLiteral(VEXLUNE_TS_FILE));
        QVERIFY(Ts.open(QIODevice::ReadOnly));
        const QString Text = QString::fromUtf8(Ts.readAll());
        static const QRegularExpression Message(
            u"<source>(.*?)</source>.*?<translation[^>]*>(.*?)</translation>"_s,
            QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression Argument(u"%(\\d|n)"_s);
        QStringList Lost;
        for (const QRegularExpressionMatch &M : Message.globalMatch(Text)) {
            const QString Source = M.captured(1), Translation = M.captured(2);
            for (const QRegularExpressionMatch &A : Argument.globalMatch(Source))
                if (!Translation.contains(A.captured(0)))
                    Lost << A.captured(0) + u" in "_s + Source;
        }
        QVERIFY2(Lost.isEmpty(), qPrintable(Lost.join(u'\n')));
    }

    // The checker's words are German where the window shows them, and stay
    // English in the texts that exports and the command line write.
    void verdictWordsGermanInTheWindowOnly()
    {
        if (FTranslators.isEmpty())
            InstallGerman();
        TCheckVerdict V;
        TProtocolVerdict &Http = V.Of(ctHttp);
        Http.Tried = true;
        Http.LatencyMs = 85;
        Http.Anonymity = anElite;
        Http.Exit = 0x01020304;
        V.Types = ctHttp;
        V.Anonymity = anElite;
        TProtocolVerdict &Socks = V.Of(ctSocks5);
        Socks.Tried = true;
        Socks.Failure = cfTampered;
        Socks.Tamper = tmNoToken;

        QCOMPARE(ProtocolsDisplayText(V),
                 u"http: 85 ms, Elite, Ausgang 1.2.3.4\nsocks5: verfälscht (dem Echo fehlt das "
                 u"Kennzeichen dieser Prüfung: Es gehört nicht zu dieser Anfrage)"_s);
        QCOMPARE(ProtocolsText(V), u"http: 85 ms, elite, exit 1.2.3.4\nsocks5: tampered (the echo "
                                   u"lacks this check's token: it is not of this request)"_s);
        QCOMPARE(CheckFailureDisplayText(cfAuthNeeded), u"braucht Anmeldung"_s);
        QCOMPARE(CheckFailureText(cfAuthNeeded), u"needs authentication"_s);
        QCOMPARE(CheckFailureDisplayText(cfNone), QString());
        QCOMPARE(WorkingDisplayText(), u"funktioniert"_s);
        Socks.Anonymity = anTransparent;
        Socks.Failure = cfNone;
        V.Types |= ctSocks5;
        QCOMPARE(SummaryAnonymityDisplayText(V), u"Elite (wechselnd)"_s);
        QCOMPARE(SummaryAnonymityText(V), u"elite (varies)"_s);
    }

    // lupdate over the sources, as `make translations` runs it, leaves no
    // text without a translation.
    void lupdateFindsNothingUnfinished()
    {
        QTemporaryDir Dir;
        const QString Copy = Dir.filePath(u"vexlune_de.ts"_s);
        QVERIFY(QFile::copy(QStringLiteral(VEXLUNE_TS_FILE), Copy));
        QProcess Lupdate;
        Lupdate.setProcessChannelMode(QProcess::MergedChannels);
        Lupdate.start(QStringLiteral(VEXLUNE_LUPDATE),
                      {u"@"_s + QStringLiteral(VEXLUNE_TRANSLATED_SOURCES), u"-no-obsolete"_s,
                       u"-locations"_s, u"none"_s, u"-ts"_s, Copy});
        QVERIFY(Lupdate.waitForFinished(120000));
        const QString Output = QString::fromLocal8Bit(Lupdate.readAll());
        QVERIFY2(Lupdate.exitCode() == 0, qPrintable(Output));
        QFile Updated(Copy);
        QVERIFY(Updated.open(QIODevice::ReadOnly));
        const QString Text = QString::fromUtf8(Updated.readAll());
        static const QRegularExpression Unfinished(
            u"<source>([^<]*)</source>(?:(?!</message>).)*type=\"unfinished\""_s,
            QRegularExpression::DotMatchesEverythingOption);
        QStringList Open;
        for (const QRegularExpressionMatch &M : Unfinished.globalMatch(Text))
            Open << M.captured(1);
        QVERIFY2(Open.isEmpty(), qPrintable(u"untranslated:\n"_s + Open.join(u'\n')));
    }
};

int main(int argc, char *argv[])
{
    // The user's environment names German before the program starts.
    qputenv("LANGUAGE", "de");
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication App(argc, argv);
    TestTranslation Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_Translation.moc"
