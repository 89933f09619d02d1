/*
 * Walks the accessibility tree of the main window and of the dialogs its actions open, and fails
 * with a list of the controls whose accessible name is blank. Every data row runs on a newly
 * created program whose window is shown and exposed first, since the walk skips invisible items. A
 * dialog is inspected from a timer armed before its action is triggered, because a modal dialog
 * can keep trigger() from returning until it is closed.
 */
#include "gui/Prompts.h"
#include "gui/fAbout.h"
#include "gui/fFilters.h"
#include "gui/fMain.h"
#include "gui/fSettings.h"
#include "helper_Program.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// What a screen reader finds in the windows: every control it can act on or
// read has a name.
class TestMainFormAccessible : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }

    // The controls below Root that have no name, as "role (object name)".
    static QStringList Nameless(QAccessibleInterface *Root)
    {
        static const QSet<QAccessible::Role> Named = {
            QAccessible::PushButton, QAccessible::Button,    QAccessible::CheckBox,
            QAccessible::RadioButton, QAccessible::ComboBox, QAccessible::EditableText,
            QAccessible::SpinBox,    QAccessible::MenuItem,  QAccessible::ColumnHeader,
            QAccessible::PageTab,    QAccessible::Slider,    QAccessible::ProgressBar};
        QStringList Missing;
        // Breadth-first walk: children join the end of the queue, so controls are reported from
        // the outer levels inwards.
        QList<QAccessibleInterface *> Queue{Root};
        while (!Queue.isEmpty()) {
            QAccessibleInterface *Item = Queue.takeFirst();
            // An invisible item is dropped together with its whole subtree, so pages that are not
            // showing are not examined.
            if (!Item || !Item->isValid() || Item->state().invisible)
                continue;
            const QAccessible::Role Role = Item->role();
            // A menu separator also reports the MenuItem role; it is told apart by being disabled,
            // nameless and without a QObject behind it.
            const bool Separator = Role == QAccessible::MenuItem && Item->state().disabled &&
                                   Item->text(QAccessible::Name).isEmpty() &&
                                   !Item->object();
            if (Named.contains(Role) && !Separator &&
                Item->text(QAccessible::Name).trimmed().isEmpty()) {
                const QObject *Object = Item->object();
                Missing << u"%1 (%2)"_s.arg(int(Role)).arg(
                    Object ? Object->objectName() + u' ' + QString::fromLatin1(Object->metaObject()->className())
                           : u"?"_s);
            }
            // Rows of data are the user's, not the window's.
            if (Role == QAccessible::Table || Role == QAccessible::Tree) {
                // Only the first columnCount() children are queued, which is where Qt puts the
                // header row when there is one; the continue below keeps the data cells out.
                if (QAccessibleTableInterface *Table = Item->tableInterface())
                    for (int Column = 0; Column < Table->columnCount(); ++Column)
                        Queue << Item->child(Column);
                continue;
            }
            for (int Index = 0; Index < Item->childCount(); ++Index)
                Queue << Item->child(Index);
        }
        return Missing;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        UseTestFolder(FDir.path());
        QAccessible::setActive(true);
    }

    void init()
    {
        Prompts::ResetSeam();
        Program.Create();
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup() { Program.Destroy(); }

    void everyControlHasAName_data()
    {
        QTest::addColumn<QString>("Action");
        QTest::newRow("main window") << QString();
        QTest::newRow("settings") << u"actnSettingsPreferences"_s;
        QTest::newRow("filters") << u"actnProxiesFilters"_s;
        QTest::newRow("about") << u"actnHelpAbout"_s;
        QTest::newRow("add url") << u"actnSourcesAddUrl"_s;
        QTest::newRow("add section") << u"actnSourcesAddSection"_s;
    }

    void everyControlHasAName()
    {
        QFETCH(QString, Action);
        QStringList Missing;
        if (Action.isEmpty()) {
            Missing = Nameless(QAccessible::queryAccessibleInterface(Form()));
        } else {
            auto *Command = Form()->findChild<QAction *>(Action);
            QVERIFY(Command);
            bool Seen = false;
            // Looked at from inside the dialog's own run, then closed.
            QTimer::singleShot(100, this, [&] {
                QWidget *Dialog = QApplication::activeModalWidget();
                // A dialog shown without being modal is found as the active window instead.
                if (!Dialog)
                    Dialog = QApplication::activeWindow();
                if (Dialog && Dialog != Form()) {
                    Seen = true;
                    Missing = Nameless(QAccessible::queryAccessibleInterface(Dialog));
                    // The names are collected before this, as closing ends the dialog's own event
                    // loop and lets trigger() return.
                    Dialog->close();
                }
            });
            Command->trigger();
            // If trigger() returned at once, the timer has not fired yet; this keeps events
            // running until it has.
            QTRY_VERIFY(Seen);
        }
        QVERIFY2(Missing.isEmpty(), qPrintable(Missing.join(u", "_s)));
    }
};

QTEST_MAIN(TestMainFormAccessible)
#include "tst_fMainAccessible.moc"
