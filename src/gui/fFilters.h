#pragma once

#include "core/filters/uFilters.h"

#include <QDialog>

#include <array>
#include <memory>

namespace Ui {
class TFiltersForm;
}
class QAbstractButton;
class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class TProxies;
class TSettings;

// Edits the four filter lists. Created once at start-up, which is when the
// filters file is read; shown modally with exec() any number of times. The
// controls are reloaded from the lists on every showing; only OK writes them
// back, saves the file and has the proxy store apply them again.
class TFiltersForm : public QDialog
{
    Q_OBJECT

public:
    // Proxies may be none (nothing to re-evaluate); Settings may be none
    // (countries are then taken as not looked up).
    TFiltersForm(TFilters *Filters, TProxies *Proxies, QWidget *Parent = nullptr,
                 const TSettings *Settings = nullptr);
    ~TFiltersForm() override;

    Ui::TFiltersForm *Controls() const { return ui.get(); }

    // The country codes offered: every code of the country table but the
    // three that name no country.
    static QStringList CountryCodes();
    // What the country picker shows for a code: the code and its name.
    static QString CountryText(int Index);

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    struct TGroup
    {
        // The group's list in a filter set: the one in force or an edited copy.
        TFiltersList TFilters::*List;
        QCheckBox *Deny;
        QCheckBox *Allow;
        QListWidget *ListBox;
        QWidget *Entry;
        QPushButton *Add;
        QPushButton *Del;
    };

    void FormCreate();
    void FormShow();
    bool FormKeyDown(QObject *Watched, QKeyEvent *Key);
    void btnOKClick();
    void btnCancelClick();
    void btnPortAddClick();
    void btnCountryAddClick();
    void btnDomainAddClick();
    void btnIPAddClick();
    bool edtDomainKeyPress(QKeyEvent *Key);
    bool edtIPKeyPress(QKeyEvent *Key);
    bool lstbxKeyDown(QListWidget *ListBox, QKeyEvent *Key);

    void FiltersToControls();
    void ControlsToFilters(TFilters &Edited);
    void AddListItem(QListWidget *ListBox, const QString &Text);
    void DeleteListItems(QListWidget *ListBox);
    // Adds an entry the dialog can check (Domains, IPs); refused with the
    // reason shown below the lists, the entry kept and focused.
    void AddCheckedEntry(TFilterKind Kind, QListWidget *ListBox, QLineEdit *Entry);
    // The note on country filters that cannot work, by the boxes as they stand.
    void UpdateCountryNote();
    // Listed country codes carry their names as tooltips, and values that
    // can never match their reasons.
    void DescribeListItems();
    // Lays the port and country lists out in three columns.
    void SetColumns(QListWidget *ListBox, int Columns);

    std::unique_ptr<Ui::TFiltersForm> ui;
    TFilters *FFilters;
    TProxies *FProxies;
    const TSettings *FSettings;
    std::array<TGroup, 4> FGroups;
};
