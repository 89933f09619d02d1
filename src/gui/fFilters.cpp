#include "gui/fFilters.h"

#include "platform/Log.h"
#include "platform/Text.h"
#include "core/proxies/uProxies.h"
#include "core/filters/GeoIP.h"
#include "core/filters/uFilters.h"
#include "core/settings/uSettings.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/WindowKit.h"
#include "ui_fFilters.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>

TFiltersForm::TFiltersForm(TFilters *Filters, TProxies *Proxies, QWidget *Parent,
                           const TSettings *Settings)
    : QDialog(Parent), ui(std::make_unique<Ui::TFiltersForm>()), FFilters(Filters),
      FProxies(Proxies), FSettings(Settings)
{
    // The filters file is read when the dialog is made; a file that cannot be
    // read leaves the lists empty and the program goes on.
    QString Error;
    QStringList Warnings;
    if (!FFilters->LoadFromFile(&Error, &Warnings))
        Prompts::ShowError(Parent, Error);
    for (const QString &Warning : std::as_const(Warnings))
        Log(Warning);
    ui->setupUi(this);
    FormCreate();
}

TFiltersForm::~TFiltersForm() = default;

QStringList TFiltersForm::CountryCodes()
{
    QStringList Codes;
    for (int Index = 0; Index < TGeoIP::CountryCount - 3; ++Index)
        Codes << TGeoIP::CountryCode(Index);
    return Codes;
}

QString TFiltersForm::CountryText(int Index)
{
    // The table's "N/A" would not say what "--" stands for in a filter.
    const QString Name =
        Index == 0 ? tr("no country found")
                   : QCoreApplication::translate("TGeoIP",
                                                 TGeoIP::CountryName(Index).toUtf8().constData());
    return TGeoIP::CountryCode(Index) + u' ' + Name;
}

void TFiltersForm::FormCreate()
{
    // No minimize box: a modal dialog minimized alone leaves the main window
    // blocked with nothing to show why.
    SetDialogFrame(this);
    FGroups = {{
        {&TFilters::Ports, ui->chkbxPortDeny, ui->chkbxPortAllow, ui->lstbxPort, ui->spnedtPort,
         ui->btnPortAdd, ui->btnPortDel},
        {&TFilters::Countries, ui->chkbxCountryDeny, ui->chkbxCountryAllow, ui->lstbxCountry,
         ui->cmbbxCountry, ui->btnCountryAdd, ui->btnCountryDel},
        {&TFilters::Domains, ui->chkbxDomainDeny, ui->chkbxDomainAllow, ui->lstbxDomain,
         ui->edtDomain, ui->btnDomainAdd, ui->btnDomainDel},
        {&TFilters::IPs, ui->chkbxIPDeny, ui->chkbxIPAllow, ui->lstbxIP, ui->edtIP, ui->btnIPAdd,
         ui->btnIPDel},
    }};
    // Code first, so that typing a code still picks it; the code is what is stored.
    const QStringList Codes = CountryCodes();
    for (int Index = 0; Index < Codes.size(); ++Index)
        ui->cmbbxCountry->addItem(CountryText(Index), Codes.at(Index));
    // The names make the list wide; the box keeps the group's width.
    ui->cmbbxCountry->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui->cmbbxCountry->setMinimumContentsLength(12);
    for (QLabel *Note : {ui->lblFilterRefusal, ui->lblCountryNote}) {
        MarkAsWarning(Note);
        Note->hide();
    }
    connect(ui->edtDomain, &QLineEdit::textEdited, ui->lblFilterRefusal, &QWidget::hide);
    connect(ui->edtIP, &QLineEdit::textEdited, ui->lblFilterRefusal, &QWidget::hide);
    connect(ui->chkbxCountryDeny, &QCheckBox::toggled, this, &TFiltersForm::UpdateCountryNote);
    connect(ui->chkbxCountryAllow, &QCheckBox::toggled, this, &TFiltersForm::UpdateCountryNote);
    ui->btnOK->setIcon(Icons::ButtonImage(Icons::biOK));
    ui->btnCancel->setIcon(Icons::ButtonImage(Icons::biCancel));

    // Three columns of "65535" side by side, and a dozen lines.
    const QFontMetrics Metrics = fontMetrics();
    const int ListWidth =
        3 * (Metrics.horizontalAdvance(QStringLiteral("65535")) + 2 * Metrics.averageCharWidth()) +
        2 * ui->lstbxPort->frameWidth();
    const int ListHeight = 14 * Metrics.height();
    for (const TGroup &Group : FGroups) {
        // Sized by the room asked for here, not by the list view's own large hint.
        Group.ListBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        Group.ListBox->setMinimumSize(ListWidth, ListHeight);
        Group.Add->setIcon(Icons::ButtonImage(Icons::biAdd));
        Group.Del->setIcon(Icons::ButtonImage(Icons::biDel));
        // One of the pair checked unchecks the other; unchecking leaves it.
        connect(Group.Deny, &QCheckBox::toggled, this, [Group](bool Checked) {
            if (Checked)
                Group.Allow->setChecked(false);
        });
        connect(Group.Allow, &QCheckBox::toggled, this, [Group](bool Checked) {
            if (Checked)
                Group.Deny->setChecked(false);
        });
        connect(Group.Del, &QPushButton::clicked, this,
                [this, ListBox = Group.ListBox] { DeleteListItems(ListBox); });
    }
    for (QListWidget *ListBox : {ui->lstbxPort, ui->lstbxCountry}) {
        ListBox->setFlow(QListView::TopToBottom);
        ListBox->setWrapping(true);
        ListBox->setUniformItemSizes(true);
    }
    connect(ui->btnPortAdd, &QPushButton::clicked, this, &TFiltersForm::btnPortAddClick);
    connect(ui->btnCountryAdd, &QPushButton::clicked, this, &TFiltersForm::btnCountryAddClick);
    connect(ui->btnDomainAdd, &QPushButton::clicked, this, &TFiltersForm::btnDomainAddClick);
    connect(ui->btnIPAdd, &QPushButton::clicked, this, &TFiltersForm::btnIPAddClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TFiltersForm::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFiltersForm::btnCancelClick);
    InstallKeyPreview(this);
    QAbstractItemView *CountryView = ui->cmbbxCountry->view();
    CountryView->setMinimumWidth(CountryView->sizeHintForColumn(0) + 2 * CountryView->frameWidth() +
                                 3 * fontMetrics().averageCharWidth());
}

void TFiltersForm::showEvent(QShowEvent *Event)
{
    // Only a real show, not the window coming back from being minimized.
    if (!Event->spontaneous())
        FormShow();
    QDialog::showEvent(Event);
}

void TFiltersForm::FormShow()
{
    FiltersToControls();
    ui->spnedtPort->setValue(1);
    ui->cmbbxCountry->setCurrentIndex(0);
    ui->edtDomain->clear();
    ui->edtIP->clear();
    ui->lblFilterRefusal->hide();
    UpdateCountryNote();
    SetColumns(ui->lstbxPort, 3);
    SetColumns(ui->lstbxCountry, 3);
}

void TFiltersForm::SetColumns(QListWidget *ListBox, int Columns)
{
    const int Width = ListBox->viewport()->width() / Columns;
    ListBox->setGridSize(QSize(Width, ListBox->fontMetrics().height() + 2));
}

void TFiltersForm::FiltersToControls()
{
    for (const TGroup &Group : FGroups) {
        Group.Deny->setChecked(false);
        Group.Allow->setChecked(false);
        const TFiltersList &List = FFilters->*Group.List;
        if (List.Action == faAllow)
            Group.Allow->setChecked(true);
        else if (List.Action == faDeny)
            Group.Deny->setChecked(true);
        Group.ListBox->clear();
        Group.ListBox->addItems(List.Values.Strings());
    }
    DescribeListItems();
}

void TFiltersForm::DescribeListItems()
{
    const QStringList Codes = CountryCodes();
    const QColor Warning = ui->lblFilterRefusal->palette().color(QPalette::WindowText);
    for (const TGroup &Group : FGroups) {
        const TFilterKind Kind = (FFilters->*Group.List).Kind;
        for (int Row = 0; Row < Group.ListBox->count(); ++Row) {
            QListWidgetItem *Item = Group.ListBox->item(Row);
            // A value from the file that can never match stands out, and says why.
            if (const QString Why = FilterValueError(Kind, Item->text()); !Why.isEmpty()) {
                Item->setToolTip(Why);
                Item->setForeground(Warning);
            } else if (Kind == fkCountry) {
                const qsizetype Index = Codes.indexOf(Item->text(), Qt::CaseInsensitive);
                if (Index >= 0)
                    Item->setToolTip(CountryText(int(Index)));
            }
        }
    }
}

void TFiltersForm::UpdateCountryNote()
{
    const TFilterAction Action = ui->chkbxCountryDeny->isChecked()    ? faDeny
                                 : ui->chkbxCountryAllow->isChecked() ? faAllow
                                                                      : faNone;
    const QString Note = CountryFilterNote(Action, FSettings && FSettings->ProxiesCountriesGet);
    ui->lblCountryNote->setText(Note);
    ui->lblCountryNote->setVisible(!Note.isEmpty());
}

void TFiltersForm::AddCheckedEntry(TFilterKind Kind, QListWidget *ListBox, QLineEdit *Entry)
{
    const QString Why = FilterValueError(Kind, Entry->text());
    if (!Why.isEmpty()) {
        ui->lblFilterRefusal->setText(SentenceStart(Why + u'.'));
        ui->lblFilterRefusal->show();
        Entry->setFocus();
        Entry->selectAll();
        return;
    }
    ui->lblFilterRefusal->hide();
    AddListItem(ListBox, Entry->text());
    Entry->clear();
    Entry->setFocus();
}

void TFiltersForm::ControlsToFilters(TFilters &Edited)
{
    for (const TGroup &Group : FGroups) {
        const TFilterAction Action = Group.Deny->isChecked()    ? faDeny
                                     : Group.Allow->isChecked() ? faAllow
                                                                : faNone;
        QStringList Values;
        for (int Row = 0; Row < Group.ListBox->count(); ++Row)
            Values << Group.ListBox->item(Row)->text();
        (Edited.*Group.List).Assign(Action, Values);
    }
}

void TFiltersForm::AddListItem(QListWidget *ListBox, const QString &Text)
{
    const int Count = ListBox->count();
    for (int Row = 0; Row < Count; ++Row) {
        if (ListBox->item(Row)->text().compare(Text, Qt::CaseInsensitive) == 0)
            return;
    }
    int Row = 0;
    while (Row < Count && CompareTextLocale(ListBox->item(Row)->text(), Text) <= 0)
        ++Row;
    ListBox->insertItem(Row, Text);
}

void TFiltersForm::DeleteListItems(QListWidget *ListBox)
{
    for (int Row = ListBox->count() - 1; Row >= 0; --Row) {
        if (ListBox->item(Row)->isSelected())
            delete ListBox->takeItem(Row);
    }
}

void TFiltersForm::btnPortAddClick()
{
    bool Ok = false;
    int Port = ui->spnedtPort->cleanText().toInt(&Ok);
    if (!Ok)
        Port = 1;
    AddListItem(ui->lstbxPort, QString::number(qBound(1, Port, 65535)));
    ui->spnedtPort->setValue(1);
    ui->spnedtPort->setFocus();
}

void TFiltersForm::btnCountryAddClick()
{
    AddListItem(ui->lstbxCountry, ui->cmbbxCountry->currentData().toString());
    DescribeListItems();
    ui->cmbbxCountry->setCurrentIndex(0);
    ui->cmbbxCountry->setFocus();
}

void TFiltersForm::btnDomainAddClick()
{
    AddCheckedEntry(fkDomain, ui->lstbxDomain, ui->edtDomain);
}

void TFiltersForm::btnIPAddClick()
{
    AddCheckedEntry(fkIP, ui->lstbxIP, ui->edtIP);
}

bool TFiltersForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // The country box's open list is a window of its own: its Enter and
    // Escape pick or keep an entry, not confirm or cancel the dialog.
    const auto *Control = qobject_cast<QWidget *>(Watched);
    if (Event->type() == QEvent::KeyPress && (!Control || Control->window() == this)) {
        auto *Key = static_cast<QKeyEvent *>(Event);
        if (FormKeyDown(Watched, Key))
            return true;
        if (auto *ListBox = qobject_cast<QListWidget *>(Watched);
            ListBox && lstbxKeyDown(ListBox, Key))
            return true;
        if (Watched == ui->edtDomain && edtDomainKeyPress(Key))
            return true;
        if (Watched == ui->edtIP && edtIPKeyPress(Key))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

bool TFiltersForm::FormKeyDown(QObject *Watched, QKeyEvent *Key)
{
    if (Key->key() == Qt::Key_Escape) {
        btnCancelClick();
        return true;
    }
    if (!IsEnterKey(Key))
        return false;
    // Enter on a push button presses that button, as everywhere.
    if (qobject_cast<QPushButton *>(Watched))
        return false;
    // Enter in an entry adds its value (spnedtPortKeyDown, cmbbxCountryKeyDown,
    // edtDomainKeyDown, edtIPKeyDown).
    // A spin box's keys reach its inner line edit first.
    auto *Control = qobject_cast<QWidget *>(Watched);
    for (const TGroup &Group : FGroups) {
        if (Control && (Control == Group.Entry || Group.Entry->isAncestorOf(Control))) {
            Group.Add->click();
            return true;
        }
    }
    btnOKClick();
    return true;
}

bool TFiltersForm::lstbxKeyDown(QListWidget *ListBox, QKeyEvent *Key)
{
    if (Key->key() != Qt::Key_Delete)
        return false;
    DeleteListItems(ListBox);
    return true;
}

bool TFiltersForm::edtDomainKeyPress(QKeyEvent *Key)
{
    QChar Char;
    return TypedChar(Key, &Char) && (Char == u'"' || Char == u'\'');
}

bool TFiltersForm::edtIPKeyPress(QKeyEvent *Key)
{
    QChar Char;
    return TypedChar(Key, &Char) &&
           !((Char >= u'0' && Char <= u'9') || Char == u'*' || Char == u'-' || Char == u'.' ||
             Char == u'/');
}

void TFiltersForm::btnOKClick()
{
    // The controls go into lists of their own: the filters in force change
    // only once the file holds them.
    TFilters Edited(FFilters->FileName);
    ControlsToFilters(Edited);
    QString Error;
    if (!FFilters->Commit(Edited, &Error)) {
        Prompts::ShowError(this, Error);
        return;
    }
    if (FProxies)
        FProxies->ReapplyFilters();
    accept();
}

void TFiltersForm::btnCancelClick()
{
    reject();
}
