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
