#pragma once

#include <QLineEdit>

// A single-line edit whose background turns to the button face colour while
// it is disabled, so a disabled entry reads as one at a glance.
class TqvEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TqvEdit(QWidget *Parent = nullptr);

protected:
    void changeEvent(QEvent *Event) override;

private:
    void UpdateBackground();
};
