#pragma once

#include <QCheckBox>
#include <QStringList>

// A check box that enables the controls it names while it is itself enabled
// and checked, and disables them otherwise. The names are looked up among the
// controls of the check box's window; a name that names none is skipped.
class TqvCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList CheckList READ CheckList WRITE SetCheckList)

public:
    explicit TqvCheckBox(QWidget *Parent = nullptr);

    const QStringList &CheckList() const { return FCheckList; }
    void SetCheckList(const QStringList &Names) { FCheckList = Names; }

    // Enables or disables every named control.
    void UpdateCheckList(bool Flag);

signals:
    // After every change of the check state or of the own enabled state:
    // whether the check box is enabled and checked.
    void Change(bool IsChecked);

protected:
    void changeEvent(QEvent *Event) override;
    bool event(QEvent *Event) override;

private:
    void StateChanged();
    bool IsOn() const;

    QStringList FCheckList;
};
