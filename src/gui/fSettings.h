#pragma once

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>

namespace Ui {
class TSettingsForm;
}
class TSettings;

// Edits the user's settings. Fills its controls from the settings each time
// it is shown; OK copies them back and saves the file, Cancel drops them.
// Created once at start-up and shown modally with exec() any number of times.
class TSettingsForm : public QDialog
{
    Q_OBJECT

public:
    TSettingsForm(TSettings *Settings, QWidget *Parent = nullptr);
    ~TSettingsForm() override;

    Ui::TSettingsForm *Controls() const { return ui.get(); }

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormKeyDown(QObject *Watched, QKeyEvent *Key);
    void btnDefaultClick();
    void btnOKClick();
    // With "Use proxy" on, the proxy's host and port must be given; a field
    // missing is named in a message and takes the focus.
    bool ProxyFieldsComplete();
    void btnCancelClick();
    bool edtInetProxyPortKeyPress(QKeyEvent *Key);
    void btnCountryFileChooseClick();
    // Starts the download of a current country database into country.mmdb,
    // or, while one runs, stops it. The file in use changes only when a
    // checked download replaces it.
    void btnCountryUpdateClick();
    void btnAsnFileChooseClick();
    // The same for the network database, into asn.mmdb. One download runs
    // at a time: the other button waits for it.
    void btnAsnUpdateClick();
    void DatabaseUpdateClick(bool Network);
    void CountryUpdateProgress(qint64 Received, qint64 Total);
    void CountryUpdateEnd(int Result, const QString &Message);
    void StopCountryUpdate();

    void SettingsToControls();
    // Puts the controls into Edited; false when none of them differs from it.
    bool ControlsToSettings(TSettings &Edited);
    void DefaultsToControls();
    void CheckToControls(const QString &Judge, quint8 Types, int Concurrency, int TimeoutMs,
                         int ConnectTimeoutMs, bool AfterScan);

    std::unique_ptr<Ui::TSettingsForm> ui;
    TSettings *FSettings;
    std::thread FUpdate;
    std::atomic<bool> FUpdateStop = false;
    bool FUpdateNetwork = false; // which database the running download is for
};


// The priority box's item (0 "Low", 1 "Normal", 2 "High") of a stored
// priority: compared exactly, letter case included; anything else is "High".
int PriorityIndexOf(const QString &Priority);
