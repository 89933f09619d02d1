#pragma once

class QChar;
class QDialog;
class QKeyEvent;

// Key handling the dialogs share.

// Lets Dialog see the key presses of every control it holds before the
// control does, through its eventFilter.
void InstallKeyPreview(QDialog *Dialog);
bool IsEnterKey(const QKeyEvent *Event);
// True when the key types a printable character (not a shortcut, not an
// editing or moving key); Char then holds it.
bool TypedChar(const QKeyEvent *Event, QChar *Char);

class QLabel;
// A label that says why an entry was refused, or what will not work: drawn
// in a warning colour that reads on light and dark backgrounds alike.
void MarkAsWarning(QLabel *Label);
