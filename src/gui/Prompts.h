#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

// Questions, messages and file dialogs of the windows go through here, so
// that tests can answer them without a person at the screen.
namespace Prompts {

// A message box with Icon and Buttons; gives the button chosen, or Cancel /
// No (whichever is offered) when the box was closed. Default is the button
// Return presses (Qt's choice when none is given).
QMessageBox::StandardButton Ask(QWidget *Parent, QMessageBox::Icon Icon, const QString &Title,
                                const QString &Text, QMessageBox::StandardButtons Buttons,
                                QMessageBox::StandardButton Default = QMessageBox::NoButton);
// A message whose Open button does more than close it, with ActionText on
// it (e.g. "Open Settings..."), beside Close. True when Open was chosen; a
// test answers it with Open or Close.
bool Offer(QWidget *Parent, QMessageBox::Icon Icon, const QString &Title, const QString &Text,
           const QString &ActionText);
// A failure the user has to know about.
void ShowError(QWidget *Parent, const QString &Text);
void ShowWarning(QWidget *Parent, const QString &Title, const QString &Text);
// Runs a file dialog modally: the chosen file, or empty when cancelled. A
// save dialog asks before a file is replaced, with Replace as the default;
// No goes back to the dialog.
QString ChooseFile(QFileDialog *Dialog);

// Gives the keyboard back to the window a dialog belonged to.
void GiveBackFocus(QWidget *Dialog);

// Test seam. Answers queued here are taken, first in first out, instead of
// showing the box or dialog; an empty file name cancels the dialog. The hook,
// when set, answers the message boxes no queued answer takes.
using TMessageHook = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon Icon, const QString &Title, const QString &Text)>;
void SetMessageHook(TMessageHook Hook);
void SetNextAnswer(QMessageBox::StandardButton Answer);
void SetNextFile(const QString &FileName);
// The default button of the last box asked or shown.
QMessageBox::StandardButton LastDefault();
// Texts of the boxes asked or shown while an answer was queued or not.
QStringList &Shown();
// Drops queued answers and the texts seen; the hook stays.
void ResetSeam();

} // namespace Prompts
