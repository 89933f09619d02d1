#pragma once

#include <QApplication>

// The application object: a failure on the user-interface thread that nothing
// else handled is shown in a message box, and the program goes on.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &Argc, char **Argv);

    bool notify(QObject *Receiver, QEvent *Event) override;
};

// The program's long-lived windows, in the order of their creation: the main
// window (which builds the program-wide objects), then the settings dialog,
// the about box, the log window and the filters dialog, which reads the
// filters file.
void CreateForms();
// Frees the windows, then the program-wide objects.
void DestroyForms();
