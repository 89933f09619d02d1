#include "gui/fSettings.h"

#include "core/filters/CountryUpdate.h"
#include "core/scan/uSourceThread.h"
#include "core/check/uCheckVerdict.h"
#include "core/settings/uSettings.h"
#include "platform/AppDir.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/WindowKit.h"
#include "ui_fSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <iterator>

namespace {

// Values that did not come from the spin box itself (a hand-edited file,
// text typed just before Enter) are brought within the box's range.
int Clamped(QSpinBox *Box, int Value)
{
    return qBound(Box->minimum(), Value, Box->maximum());
}

int SpinValue(QSpinBox *Box)
{
    Box->interpretText();
    return Clamped(Box, Box->value());
}

// The range a box offers the user, kept beside the box while a stored value
// outside it widens the box, so that the box shows that value and gives it
// back unchanged.
const char *const DesignMinimum = "designMinimum";
const char *const DesignMaximum = "designMaximum";

template <class TBox> void KeepDesignRange(TBox *Box)
{
    Box->setProperty(DesignMinimum, Box->minimum());
    Box->setProperty(DesignMaximum, Box->maximum());
}

template <class TBox, class TValue> void ShowStored(TBox *Box, TValue Value)
{
    const auto Min = Box->property(DesignMinimum).template value<TValue>();
    const auto Max = Box->property(DesignMaximum).template value<TValue>();
    Box->setRange(qMin(Min, Value), qMax(Max, Value));
    Box->setValue(Value);
}

} // namespace

namespace {

// The rotation box's items in order, by the names the settings keep.
const char *const ServeStrategies[] = {"round-robin", "random", "fastest", "sticky-host", "every"};
constexpr int ServeStrategyCount = int(std::size(ServeStrategies));

// A name the box does not offer shows as the first item.
int ServeStrategyIndexOf(const QString &Name)
{
    for (int I = 0; I < ServeStrategyCount; ++I)
        if (Name == QLatin1StringView(ServeStrategies[I]))
            return I;
    return 0;
}

} // namespace

int PriorityIndexOf(const QString &Priority)
{
    if (Priority == QLatin1StringView("normal"))
        return 1;
    if (Priority == QLatin1StringView("low"))
        return 0;
    return 2;
}

TSettingsForm::TSettingsForm(TSettings *Settings, QWidget *Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TSettingsForm>()), FSettings(Settings)
{
    ui->setupUi(this);
    FormCreate();
}

TSettingsForm::~TSettingsForm()
{
    // A download still running is stopped; it notices within 50 ms.
    StopCountryUpdate();
    if (FUpdate.joinable())
        FUpdate.join();
}

void TSettingsForm::FormCreate()
{
    SetDialogFrame(this);
    ui->btnOK->setIcon(Icons::ButtonImage(Icons::biOK));
    ui->btnCancel->setIcon(Icons::ButtonImage(Icons::biCancel));
    ui->btnDefault->setIcon(Icons::DefaultImage());
    // Room for a host name and a user name without scrolling.
    const int Chars = fontMetrics().averageCharWidth();
    ui->edtInetProxyServer->setMinimumWidth(Chars * 24);
    ui->edtInetProxyPort->setMinimumWidth(Chars * 8);
    connect(ui->btnDefault, &QPushButton::clicked, this, &TSettingsForm::btnDefaultClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TSettingsForm::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TSettingsForm::btnCancelClick);
    connect(ui->btnCountryFileChoose, &QPushButton::clicked, this,
            &TSettingsForm::btnCountryFileChooseClick);
    connect(ui->btnCountryUpdate, &QPushButton::clicked, this, &TSettingsForm::btnCountryUpdateClick);
    connect(ui->btnAsnFileChoose, &QPushButton::clicked, this, &TSettingsForm::btnAsnFileChooseClick);
    connect(ui->btnAsnUpdate, &QPushButton::clicked, this, &TSettingsForm::btnAsnUpdateClick);
    ui->edtCountryFile->setMinimumWidth(Chars * 24);
    ui->edtAsnFile->setMinimumWidth(Chars * 24);
    ui->prgbrCountryUpdate->setAccessibleName(tr("Download progress"));
    ui->prgbrAsnUpdate->setAccessibleName(tr("Download progress"));
    // The N of "every N" matters to that rotation alone.
    const auto EveryShown = [this](int Index) {
        const bool Every = Index == ServeStrategyCount - 1;
        ui->spnedtServeRotateEvery->setEnabled(Every);
        ui->lblServeRotateEvery->setEnabled(Every);
    };
    connect(ui->cmbbxServeStrategy, &QComboBox::currentIndexChanged, this, EveryShown);
    EveryShown(ui->cmbbxServeStrategy->currentIndex());
    // The address matters only while the check is on.
    connect(ui->chkbxInetCheckConnection, &QCheckBox::toggled, ui->edtInetCheckUrl,
            &QWidget::setEnabled);
    for (QSpinBox *Box : findChildren<QSpinBox *>())
        KeepDesignRange(Box);
    for (QDoubleSpinBox *Box : findChildren<QDoubleSpinBox *>())
        KeepDesignRange(Box);
    InstallKeyPreview(this);
}

void TSettingsForm::showEvent(QShowEvent *Event)
{
    // Only a real show, not the window coming back from being minimized.
    if (!Event->spontaneous()) {
        FormShow();
        FitDialogToScreen(this);
    }
    QDialog::showEvent(Event);
}

void TSettingsForm::hideEvent(QHideEvent *Event)
{
    // The settings keep the password; a hidden dialog needs no copy of it.
    if (!Event->spontaneous()) {
        ui->edtInetProxyPassword->clear();
        ui->edtServePassword->clear();
        StopCountryUpdate();
    }
    QDialog::hideEvent(Event);
}

void TSettingsForm::FormShow()
{
    SettingsToControls();
}

bool TSettingsForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto *Key = static_cast<QKeyEvent *>(Event);
        if (Watched == ui->edtInetProxyPort && edtInetProxyPortKeyPress(Key))
            return true;
        if (FormKeyDown(Watched, Key))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

bool TSettingsForm::FormKeyDown(QObject *Watched, QKeyEvent *Key)
{
    if (Key->key() == Qt::Key_Escape) {
        btnCancelClick();
        return true;
    }
    // Enter on a push button presses that button, as everywhere.
    if (IsEnterKey(Key) && !qobject_cast<QPushButton *>(Watched)) {
        btnOKClick();
        return true;
    }
    return false;
}

bool TSettingsForm::edtInetProxyPortKeyPress(QKeyEvent *Key)
{
    QChar Char;
    return TypedChar(Key, &Char) && !(Char >= u'0' && Char <= u'9');
}

void TSettingsForm::SettingsToControls()
{
    // A hand-edited file may hold any number: each box shows it as it is.
    ShowStored(ui->spnedtThreadsMaxCount, FSettings->ThreadsMaxCount);
    ui->cmbbxThreadsPriority->setCurrentIndex(PriorityIndexOf(FSettings->ThreadsPriority));
    ShowStored(ui->spnedtInetTimeout, FSettings->InetTimeout);
    ShowStored(ui->spnedtInetRetries, FSettings->InetRetries);
    ui->chkbxInetCheckConnection->setChecked(FSettings->InetCheckConnection);
    ui->edtInetCheckUrl->setText(FSettings->InetCheckUrl);
    ui->edtInetCheckUrl->setEnabled(FSettings->InetCheckConnection);
    ui->chkbxInetProxyUse->setChecked(FSettings->InetProxyUse);
    ui->edtInetProxyServer->setText(FSettings->InetProxyServer);
    ui->edtInetProxyPort->setText(FSettings->InetProxyPort);
    ui->edtInetProxyUsername->setText(FSettings->InetProxyUsername);
    ui->edtInetProxyPassword->setText(FSettings->InetProxyPassword);
    ui->chkbxProxiesCountriesGet->setChecked(FSettings->ProxiesCountriesGet);
    ui->chkbxOtherSaveUrlToFile->setChecked(FSettings->OtherSaveUrlToFile);
    ui->chkbxViewReopenList->setChecked(FSettings->ViewReopenList);
    ui->edtCountryFile->setText(FSettings->CountryFile);
    ui->edtAsnFile->setText(FSettings->AsnFile);
    CheckToControls(FSettings->CheckJudge, FSettings->CheckTypes, FSettings->CheckConcurrency,
                    FSettings->CheckTimeoutMs, FSettings->CheckConnectTimeoutMs,
                    FSettings->CheckAfterScan);
    ShowStored(ui->spnedtHistoryKeptDays, FSettings->HistoryKeptDays);
    ShowStored(ui->spnedtHistoryWeakScans, FSettings->HistoryWeakScans);
    ui->edtServeHttp->setText(FSettings->ServeHttpListen);
    ui->edtServeSocks->setText(FSettings->ServeSocksListen);
    ui->cmbbxServeStrategy->setCurrentIndex(ServeStrategyIndexOf(FSettings->ServeStrategy));
    ShowStored(ui->spnedtServeRotateEvery, FSettings->ServeRotateEvery);
    ui->edtServeUser->setText(FSettings->ServeUser);
    ui->edtServePassword->setText(FSettings->ServePassword);
    ShowStored(ui->spnedtServeTries, FSettings->ServeTries);
    ShowStored(ui->spnedtServeMaxFails, FSettings->ServeMaxFails);
    ShowStored(ui->spnedtServeRecheck, FSettings->ServeRecheckMinutes);
}

void TSettingsForm::CheckToControls(const QString &Judge, quint8 Types, int Concurrency,
                                    int TimeoutMs, int ConnectTimeoutMs, bool AfterScan)
{
    ui->edtCheckJudge->setText(Judge);
    ui->chkbxCheckHttp->setChecked(Types & ctHttp);
    ui->chkbxCheckHttps->setChecked(Types & ctHttps);
    ui->chkbxCheckSocks4->setChecked(Types & ctSocks4);
    ui->chkbxCheckSocks5->setChecked(Types & ctSocks5);
    ShowStored(ui->spnedtCheckConcurrency, Concurrency);
    ShowStored(ui->spnedtCheckTimeout, TimeoutMs / 1000.0);
    ShowStored(ui->spnedtCheckConnectTimeout, ConnectTimeoutMs / 1000.0);
    ui->chkbxCheckAfterScan->setChecked(AfterScan);
}

bool TSettingsForm::ControlsToSettings(TSettings &Edited)
{
    bool Changed = false;
    const auto Set = [&Changed](auto &Field, const auto &Value) {
        if (Field != Value) {
            Field = Value;
            Changed = true;
        }
    };
    // A text differing only in blanks around it is the stored one.
    const auto Trimmed = [](const QLineEdit *Edit, const QString &Old) {
        return Edit->text().trimmed() == Old.trimmed() ? Old : Edit->text().trimmed();
    };
    // The items in order: "Low", "Normal", "High". A word the box cannot
    // show stays until another item is chosen.
    static const char *const Priorities[] = {"low", "normal", "high"};
    Set(Edited.ThreadsMaxCount, SpinValue(ui->spnedtThreadsMaxCount));
    const int Priority = ui->cmbbxThreadsPriority->currentIndex();
    if (Priority != PriorityIndexOf(Edited.ThreadsPriority))
        Set(Edited.ThreadsPriority, QString::fromLatin1(Priorities[qBound(0, Priority, 2)]));
    Set(Edited.InetTimeout, SpinValue(ui->spnedtInetTimeout));
    Set(Edited.InetRetries, SpinValue(ui->spnedtInetRetries));
    Set(Edited.InetCheckConnection, ui->chkbxInetCheckConnection->isChecked());
    // An empty field is the built-in address.
    const QString CheckUrl = ui->edtInetCheckUrl->text().trimmed();
    Set(Edited.InetCheckUrl, CheckUrl.isEmpty()
                                 ? QString(SettingDefaults::InetCheckUrl)
                                 : Trimmed(ui->edtInetCheckUrl, Edited.InetCheckUrl));
    Set(Edited.InetProxyUse, ui->chkbxInetProxyUse->isChecked());
    Set(Edited.InetProxyServer, ui->edtInetProxyServer->text());
    Set(Edited.InetProxyPort, ui->edtInetProxyPort->text());
    Set(Edited.InetProxyUsername, ui->edtInetProxyUsername->text());
    Set(Edited.InetProxyPassword, ui->edtInetProxyPassword->text());
    Set(Edited.ProxiesCountriesGet, ui->chkbxProxiesCountriesGet->isChecked());
    Set(Edited.OtherSaveUrlToFile, ui->chkbxOtherSaveUrlToFile->isChecked());
    Set(Edited.ViewReopenList, ui->chkbxViewReopenList->isChecked());
    Set(Edited.CountryFile, Trimmed(ui->edtCountryFile, Edited.CountryFile));
    Set(Edited.AsnFile, Trimmed(ui->edtAsnFile, Edited.AsnFile));
    Set(Edited.CheckJudge, Trimmed(ui->edtCheckJudge, Edited.CheckJudge));
    TCheckTypes Types = 0;
    const std::pair<QCheckBox *, TCheckType> Boxes[] = {{ui->chkbxCheckHttp, ctHttp},
                                                        {ui->chkbxCheckHttps, ctHttps},
                                                        {ui->chkbxCheckSocks4, ctSocks4},
                                                        {ui->chkbxCheckSocks5, ctSocks5}};
    for (const auto &[Box, Type] : Boxes)
        if (Box->isChecked())
            Types |= Type;
    // No protocol at all would check nothing: the setting stays as it was.
    if (Types != 0)
        Set(Edited.CheckTypes, quint8(Types));
    Set(Edited.CheckConcurrency, SpinValue(ui->spnedtCheckConcurrency));
    ui->spnedtCheckTimeout->interpretText();
    ui->spnedtCheckConnectTimeout->interpretText();
    // Unchanged boxes give back the very value they were filled with.
    const auto Ms = [](QDoubleSpinBox *Box, qint32 Old) {
        const qint32 New = qint32(qRound(Box->value() * 1000));
        return qRound(Old / 100.0) * 100 == New ? Old : New;
    };
    Set(Edited.CheckTimeoutMs, Ms(ui->spnedtCheckTimeout, Edited.CheckTimeoutMs));
    Set(Edited.CheckConnectTimeoutMs,
        Ms(ui->spnedtCheckConnectTimeout, Edited.CheckConnectTimeoutMs));
    Set(Edited.CheckAfterScan, ui->chkbxCheckAfterScan->isChecked());
    Set(Edited.HistoryKeptDays, SpinValue(ui->spnedtHistoryKeptDays));
    Set(Edited.HistoryWeakScans, SpinValue(ui->spnedtHistoryWeakScans));
    Set(Edited.ServeHttpListen, Trimmed(ui->edtServeHttp, Edited.ServeHttpListen));
    Set(Edited.ServeSocksListen, Trimmed(ui->edtServeSocks, Edited.ServeSocksListen));
    const int Strategy = ui->cmbbxServeStrategy->currentIndex();
    if (Strategy != ServeStrategyIndexOf(Edited.ServeStrategy))
        Set(Edited.ServeStrategy,
            QString::fromLatin1(ServeStrategies[qBound(0, Strategy, ServeStrategyCount - 1)]));
    Set(Edited.ServeRotateEvery, SpinValue(ui->spnedtServeRotateEvery));
    Set(Edited.ServeUser, ui->edtServeUser->text());
    Set(Edited.ServePassword, ui->edtServePassword->text());
    Set(Edited.ServeTries, SpinValue(ui->spnedtServeTries));
    Set(Edited.ServeMaxFails, SpinValue(ui->spnedtServeMaxFails));
    Set(Edited.ServeRecheckMinutes, SpinValue(ui->spnedtServeRecheck));
    return Changed;
}

void TSettingsForm::DefaultsToControls()
{
    using namespace SettingDefaults;
    ui->spnedtThreadsMaxCount->setValue(ThreadsMaxCount);
    ui->cmbbxThreadsPriority->setCurrentIndex(1);
    ui->spnedtInetTimeout->setValue(InetTimeout);
    ui->spnedtInetRetries->setValue(InetRetries);
    ui->chkbxInetCheckConnection->setChecked(InetCheckConnection);
    ui->edtInetCheckUrl->setText(QString(InetCheckUrl));
    ui->chkbxInetProxyUse->setChecked(InetProxyUse);
    ui->edtInetProxyServer->clear();
    ui->edtInetProxyPort->clear();
    ui->edtInetProxyUsername->clear();
    ui->edtInetProxyPassword->clear();
    ui->chkbxProxiesCountriesGet->setChecked(ProxiesCountriesGet);
    ui->chkbxOtherSaveUrlToFile->setChecked(OtherSaveUrlToFile);
    ui->chkbxViewReopenList->setChecked(ViewReopenList);
    ui->edtCountryFile->clear();
    ui->edtAsnFile->clear();
    CheckToControls(QString(SettingDefaults::CheckJudge), SettingDefaults::CheckTypes,
                    SettingDefaults::CheckConcurrency, SettingDefaults::CheckTimeoutMs,
                    SettingDefaults::CheckConnectTimeoutMs, SettingDefaults::CheckAfterScan);
    ui->spnedtHistoryKeptDays->setValue(HistoryKeptDays);
    ui->spnedtHistoryWeakScans->setValue(HistoryWeakScans);
    ui->edtServeHttp->setText(QString(ServeHttpListen));
    ui->edtServeSocks->clear();
    ui->cmbbxServeStrategy->setCurrentIndex(ServeStrategyIndexOf(QString(ServeStrategy)));
    ui->spnedtServeRotateEvery->setValue(ServeRotateEvery);
    ui->edtServeUser->clear();
    ui->edtServePassword->clear();
    ui->spnedtServeTries->setValue(ServeTries);
    ui->spnedtServeMaxFails->setValue(ServeMaxFails);
    ui->spnedtServeRecheck->setValue(ServeRecheckMinutes);
}

void TSettingsForm::btnDefaultClick()
{
    // The defaults send requests to public servers: say so before a user
    // behind a firewall, or with a judge of their own, loses theirs.
    const QString Text =
        tr("Put back the default of every setting in this dialog?\n\n"
           "Checks then ask the public judge %1, and each scan first checks the "
           "connection with a request to %2.\n\n"
           "Nothing is saved until you press OK.")
            .arg(QString(SettingDefaults::CheckJudge), QString(SettingDefaults::InetCheckUrl));
    if (Prompts::Ask(this, QMessageBox::Question, tr("Default settings"), Text,
                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    DefaultsToControls();
}

bool TSettingsForm::ProxyFieldsComplete()
{
    if (!ui->chkbxInetProxyUse->isChecked())
        return true;
    // The upstream proxy would fail every download and the connection probe:
    // the user is told now, at the field to mend.
    QWidget *Field = nullptr;
    QString Text;
    if (ui->edtInetProxyServer->text().trimmed().isEmpty()) {
        Field = ui->edtInetProxyServer;
        Text = tr("\"Use proxy\" is on, but the proxy's Host is empty. Enter the host name or "
                  "address of the proxy, or turn \"Use proxy\" off.");
    } else if (ui->edtInetProxyPort->text().isEmpty()) {
        Field = ui->edtInetProxyPort;
        Text = tr("\"Use proxy\" is on, but the proxy's Port is empty. Enter the proxy's port, "
                  "a number from 1 to 65535, or turn \"Use proxy\" off.");
    } else if (PortFromText(ui->edtInetProxyPort->text()) == 0) {
        Field = ui->edtInetProxyPort;
        Text = tr("The proxy's Port must be a number from 1 to 65535.");
    }
    if (!Field)
        return true;
    Prompts::ShowWarning(this, tr("Settings"), Text);
    Field->setFocus(Qt::OtherFocusReason);
    if (auto *Edit = qobject_cast<QLineEdit *>(Field))
        Edit->selectAll();
    return false;
}

void TSettingsForm::btnOKClick()
{
    if (!ProxyFieldsComplete())
        return;
    TSettings Edited = *FSettings;
    // Nothing changed: the file stays as it is, byte for byte, unless it
    // still holds the upstream password in the clear.
    if (!ControlsToSettings(Edited) && !FSettings->PlainPasswordInFile()) {
        accept();
        return;
    }
    // The controls go into a copy: the settings in force change only once
    // the file holds them.
    // A file that could not be read may still hold the user's values; it is
    // replaced only when the user says so.
    if (FSettings->Unread() &&
        Prompts::Ask(this, QMessageBox::Question, tr("Vexlune"),
                     tr("%1 could not be read when Vexlune started. Replace it with these "
                        "settings?")
                         .arg(QDir::toNativeSeparators(FSettings->FileName)),
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    QString Error;
    if (!FSettings->Commit(std::move(Edited), &Error)) {
        Prompts::ShowError(this, Error);
        return;
    }
    accept();
}

void TSettingsForm::btnCancelClick()
{
    reject();
}

void TSettingsForm::btnCountryFileChooseClick()
{
    QFileDialog Dialog(this, tr("Country database"));
    SetDialogFrame(&Dialog);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setNameFilters({tr("Country databases (*.mmdb *.dat)"), tr("All files (*)")});
    const QString Current = ui->edtCountryFile->text().trimmed();
    Dialog.setDirectory(Current.isEmpty() ? AppDir() : QFileInfo(Current).absolutePath());
    const QString FileName = Prompts::ChooseFile(&Dialog);
    if (!FileName.isEmpty())
        ui->edtCountryFile->setText(QDir::toNativeSeparators(FileName));
}

void TSettingsForm::btnAsnFileChooseClick()
{
    QFileDialog Dialog(this, tr("Network database"));
    SetDialogFrame(&Dialog);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setNameFilters({tr("Network databases (*.mmdb)"), tr("All files (*)")});
    const QString Current = ui->edtAsnFile->text().trimmed();
    Dialog.setDirectory(Current.isEmpty() ? AppDir() : QFileInfo(Current).absolutePath());
    const QString FileName = Prompts::ChooseFile(&Dialog);
    if (!FileName.isEmpty())
        ui->edtAsnFile->setText(QDir::toNativeSeparators(FileName));
}

void TSettingsForm::btnCountryUpdateClick()
{
    DatabaseUpdateClick(false);
}

void TSettingsForm::btnAsnUpdateClick()
{
    DatabaseUpdateClick(true);
}

void TSettingsForm::DatabaseUpdateClick(bool Network)
{
    QPushButton *Button = Network ? ui->btnAsnUpdate : ui->btnCountryUpdate;
    if (FUpdate.joinable()) {
        StopCountryUpdate();
        Button->setEnabled(false);
        return;
    }
    TCountryUpdate Update;
    Update.Url = Network ? FSettings->AsnUrl : FSettings->CountryUrl;
    Update.Target = AppDir() + QLatin1String(Network ? "asn.mmdb" : "country.mmdb");
    // Through the upstream proxy as the dialog shows it now.
    TSettings Shown = *FSettings;
    ControlsToSettings(Shown);
    if (!TWorkerSettings::FromSettings(&Shown).UpstreamProxy(Update.Proxy)) {
        Prompts::ShowError(this, tr("The upstream proxy port must be a number from 1 to 65535."));
        return;
    }
    FUpdateStop = false;
    FUpdateNetwork = Network;
    QProgressBar *Bar = Network ? ui->prgbrAsnUpdate : ui->prgbrCountryUpdate;
    Button->setText(tr("Stop"));
    Button->setAccessibleName(tr("Stop"));
    (Network ? ui->btnCountryUpdate : ui->btnAsnUpdate)->setEnabled(false);
    Bar->setRange(0, 0);
    Bar->setVisible(true);
    Log(Network ? tr("Downloading the network database from %1").arg(Update.Url)
                : tr("Downloading the country database from %1").arg(Update.Url));
    FUpdate = std::thread([this, Update, Network] {
        // Progress goes to the window at most every 50 ms (the client's pace).
        const auto Progress = [this](qint64 Received, qint64 Total) {
            QMetaObject::invokeMethod(
                this, [this, Received, Total] { CountryUpdateProgress(Received, Total); },
                Qt::QueuedConnection);
            return !FUpdateStop.load();
        };
        QString Message;
        const TCountryUpdateResult Result = Network ? UpdateNetworkDatabase(Update, Progress, &Message)
                                                    : UpdateCountryDatabase(Update, Progress, &Message);
        QMetaObject::invokeMethod(
            this, [this, Result, Message] { CountryUpdateEnd(int(Result), Message); },
            Qt::QueuedConnection);
    });
}

void TSettingsForm::StopCountryUpdate()
{
    FUpdateStop = true;
}

void TSettingsForm::CountryUpdateProgress(qint64 Received, qint64 Total)
{
    if (!FUpdate.joinable())
        return;
    QProgressBar *Bar = FUpdateNetwork ? ui->prgbrAsnUpdate : ui->prgbrCountryUpdate;
    // Kilobytes, so that a large file stays within the bar's int range.
    if (Total > 0) {
        Bar->setRange(0, int(Total / 1024));
        Bar->setValue(int(qMin(Received, Total) / 1024));
    } else {
        Bar->setRange(0, 0);
    }
}

void TSettingsForm::CountryUpdateEnd(int Result, const QString &Message)
{
    if (FUpdate.joinable())
        FUpdate.join();
    ui->prgbrCountryUpdate->setVisible(false);
    ui->prgbrAsnUpdate->setVisible(false);
    ui->btnCountryUpdate->setText(tr("Update country database"));
    ui->btnCountryUpdate->setAccessibleName(tr("Update country database"));
    ui->btnCountryUpdate->setEnabled(true);
    ui->btnAsnUpdate->setText(tr("Update network database"));
    ui->btnAsnUpdate->setAccessibleName(tr("Update network database"));
    ui->btnAsnUpdate->setEnabled(true);
    Log(Message);
    if (Result == curFailed)
        Prompts::ShowError(this, Message);
    else if (Result == curDone && isVisible())
        Prompts::Ask(this, QMessageBox::Information, tr("Vexlune"), Message, QMessageBox::Ok);
}
