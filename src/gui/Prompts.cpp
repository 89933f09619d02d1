#include "gui/Prompts.h"

#include "gui/WindowKit.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>

namespace Prompts {

namespace {

QQueue<QMessageBox::StandardButton> &Answers()
{
    static QQueue<QMessageBox::StandardButton> Queue;
    return Queue;
}

QQueue<QString> &Files()
{
    static QQueue<QString> Queue;
    return Queue;
}

TMessageHook &MessageHook()
{
    static TMessageHook Hook;
    return Hook;
}

QMessageBox::StandardButton &LastDefaultButton()
{
    static QMessageBox::StandardButton Button = QMessageBox::NoButton;
    return Button;
}

QMessageBox::StandardButton Show(QWidget *Parent, QMessageBox::Icon Icon, const QString &Title,
                                 const QString &Text, QMessageBox::StandardButtons Buttons,
                                 QMessageBox::StandardButton Default = QMessageBox::NoButton,
                                 const QString &OpenText = QString())
{
    Shown().append(Text);
    LastDefaultButton() = Default;
    if (!Answers().isEmpty())
        return Answers().dequeue();
    if (MessageHook())
        return MessageHook()(Icon, Title, Text);
    QMessageBox Box(Icon, Title, Text, Buttons, Parent);
    SetDialogFrame(&Box);
    // Texts carry file names and errors, which must not be read as markup.
    Box.setTextFormat(Qt::PlainText);
    if (Default != QMessageBox::NoButton)
        Box.setDefaultButton(Default);
    if (!OpenText.isEmpty())
        if (QAbstractButton *Open = Box.button(QMessageBox::Open)) {
            Open->setText(OpenText);
            Open->setAccessibleName(QString(OpenText).remove(u'&'));
        }
    const int Result = Box.exec();
    GiveBackFocus(&Box);
    const auto Chosen = QMessageBox::StandardButton(Result);
    if (Buttons.testFlag(Chosen))
        return Chosen;
    return Buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
}

} // namespace

void GiveBackFocus(QWidget *Dialog)
{
    // Without a window manager nobody hands the keyboard back to the window
    // the dialog came from.
    if (QWidget *Owner = Dialog->parentWidget())
        Owner->window()->activateWindow();
}

QMessageBox::StandardButton Ask(QWidget *Parent, QMessageBox::Icon Icon, const QString &Title,
                                const QString &Text, QMessageBox::StandardButtons Buttons,
                                QMessageBox::StandardButton Default)
{
    return Show(Parent, Icon, Title, Text, Buttons, Default);
}

bool Offer(QWidget *Parent, QMessageBox::Icon Icon, const QString &Title, const QString &Text,
           const QString &ActionText)
{
    return Show(Parent, Icon, Title, Text, QMessageBox::Open | QMessageBox::Close,
                QMessageBox::Open, ActionText) == QMessageBox::Open;
}

void ShowError(QWidget *Parent, const QString &Text)
{
    Show(Parent, QMessageBox::Critical, QMessageBox::tr("Error"), Text, QMessageBox::Ok);
}

void ShowWarning(QWidget *Parent, const QString &Title, const QString &Text)
{
    Show(Parent, QMessageBox::Warning, Title, Text, QMessageBox::Ok);
}

QString ChooseFile(QFileDialog *Dialog)
{
    if (!Files().isEmpty())
        return Files().dequeue();
    // The dialog's own overwrite question defaults to No; ours defaults to
    // what the user asked for, replacing the file.
    const bool Saving = Dialog->acceptMode() == QFileDialog::AcceptSave;
    if (Saving)
        Dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    for (;;) {
        const bool Chosen =
            Dialog->exec() == QDialog::Accepted && !Dialog->selectedFiles().isEmpty();
        GiveBackFocus(Dialog);
        if (!Chosen)
            return QString();
        const QString FileName = Dialog->selectedFiles().constFirst();
        if (!Saving || Dialog->fileMode() == QFileDialog::Directory ||
            !QFileInfo(FileName).isFile())
            return FileName;
        if (Show(Dialog->parentWidget(), QMessageBox::Question, Dialog->windowTitle(),
                 QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                     .arg(QFileInfo(FileName).fileName()),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
            return FileName;
    }
}

QMessageBox::StandardButton LastDefault()
{
    return LastDefaultButton();
}

void SetMessageHook(TMessageHook Hook)
{
    // An empty function removes the hook, and real boxes are shown again.
    MessageHook() = std::move(Hook);
}

void SetNextAnswer(QMessageBox::StandardButton Answer)
{
    Answers().enqueue(Answer);
}

void SetNextFile(const QString &FileName)
{
    Files().enqueue(FileName);
}

QStringList &Shown()
{
    // Callers get the list itself, not a copy, so they can clear it.
    static QStringList Texts;
    return Texts;
}

void ResetSeam()
{
    // The message hook is not touched and stays in force.
    Answers().clear();
    Files().clear();
    Shown().clear();
}

} // namespace Prompts
