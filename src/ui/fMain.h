#pragma once

#include <QMainWindow>

// The main window. For now a bare window; it builds the program-wide objects.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *Parent = nullptr);
    ~TMainForm() override;

private:
    void FormCreate();
};
