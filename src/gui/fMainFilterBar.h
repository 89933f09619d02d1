#pragma once

#include "core/proxies/uProxiesModel.h"

#include <QKeySequence>
#include <QObject>

namespace Ui {
class TMainForm;
}
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;
class QWidget;

// The bar over the proxies list that narrows what the list shows: by the
// check's state, protocol and anonymity, to the proxies new in this scan,
// to a network, and by a search; both texts follow typing. Each change gives one filter value.
class TFilterBar : public QObject
{
    Q_OBJECT

public:
    // The search follows typing once it pauses this long.
    static constexpr int SearchPauseMs = 150;
    // The search field's shortcut (Ctrl+F opens the filters dialog).
    static QKeySequence SearchShortcut();

    // Works on the bar's controls in Form's layout; Window answers the
    // search shortcut.
    TFilterBar(const Ui::TMainForm &Form, QWidget *Window);

    // What the controls let through.
    TProxiesModel::TViewFilter Filter() const;
    // Gives the filter now rather than after the pause in typing.
    void Apply();
    // Every control back to letting all through, and the filter given.
    void Clear();
    // The filter in words, for the line that says what is on; empty when
    // it lets everything through.
    QString Words() const;

signals:
    void FilterChanged(const TProxiesModel::TViewFilter &Filter);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QComboBox *FState;
    QComboBox *FProtocol;
    QComboBox *FAnonymity;
    QCheckBox *FNew;
    QLineEdit *FSearch;
    QLineEdit *FNetwork;
    QTimer *FSearchTimer;
};
