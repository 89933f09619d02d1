#pragma once

#include <QMessageBox>

#include <functional>

class QDialog;
class QIcon;
class QKeyEvent;

// What the dialogs share: message boxes that tests can answer, the button
// pictures, and key preview.

// A message box with one OK button, or the answer of the test hook when one
// is set.
using TMessageHook = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon Icon, const QString &Title, const QString &Text)>;
void SetMessageHook(TMessageHook Hook);
QMessageBox::StandardButton ShowMessage(QWidget *Parent, QMessageBox::Icon Icon,
                                        const QString &Title, const QString &Text);
// The title of a message box that reports a failure no dialog caption names.
QString ErrorTitle();

// The pictures of the dialogs' buttons and windows.
enum TDialogImage : quint8 {
    diOK,
    diCancel,
    diAdd,
    diDel,
    diDefault,
    diChooseFiles,
    diSection,
    diUrl,
    diFile
};
QIcon DialogImage(TDialogImage Image);

// Lets Dialog see the key presses of every control it holds before the
// control does, through its eventFilter.
void InstallKeyPreview(QDialog *Dialog);
bool IsEnterKey(const QKeyEvent *Event);
// True when the key types a printable character (not a shortcut, not an
// editing or moving key); Char then holds it.
bool TypedChar(const QKeyEvent *Event, QChar *Char);
