#pragma once

#include "core/sources/uSources.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QStatusBar;
class QWidget;
struct TScanSummary;

// The main window's status bar: the panels of the root section's counters,
// of the proxy store's counts and of the check's figures, and beside them
// the scan's message in the longest wording the room left holds.
class TMainStatusBar : public QObject
{
    Q_OBJECT

public:
    // The panels of the counters and counts, named pnlStatus0 to 21.
    static constexpr int PanelCount = 22;

    // Fills Bar with the panels; the room lives as long as the bar.
    explicit TMainStatusBar(QStatusBar *Bar);

    // The root section's Counter in its panel; cError has none.
    void ShowCounter(TSectionCounter Counter, qint32 Value);
    // The store's counts of found and of allowed proxies.
    void ShowFound(qint32 Value);
    void ShowAllowed(qint32 Value);
    // The check's figures: checked, working, in flight.
    void ShowCheck(qint64 Checked, qint64 Working, qint64 InFlight);
    // The rows the proxies list shows.
    void ShowShown(int Rows);
    // The local proxy's addresses, its pool's size and the requests it
    // served; no addresses hide the panel.
    void ShowServe(const QString &HttpAddress, const QString &SocksAddress, int PoolSize,
                   qint64 Requests);

    // The message about the scan ("Paused", the summary); empty clears it.
    // It comes back after a command's hint replaced it. Reserve: the panels
    // make room for it when they fill the bar. Shorter: other wordings,
    // shortest last, for a message area too narrow for Text.
    void ShowScanMessage(const QString &Text, bool Reserve = false,
                         const QStringList &Shorter = {});
    // The summary of the scan that ended as the message; Queued is the
    // number of sources its queue held, Shown the rows the list shows.
    // Gives the whole wording.
    QString ShowScanSummary(const TScanSummary &Summary, qint32 Queued, qsizetype Shown);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // A panel's least width; Design is its width in design pixels.
    static int PanelWidth(const QLabel *Label, int Design, bool Bevel);
    QLabel *AddPanel(const QString &Text, int Design, bool Bevel, bool AlignRight);
    static void SetWords(QLabel *Label, const QString &Words, bool Value);
    void SetNumber(QLabel *Panel, qint64 Value);
    // A value panel of the drop order, and the label before it.
    QLabel *DropPanel(int Code) const;
    QLabel *DropLabel(int Code) const;
    // Drops the least important panels the bar has no room for.
    void FitPanels();
    void PanelsChanged();
    // The longest wording of the scan's message that the message area holds.
    QString FittingScanMessage() const;
    void FitScanMessage();

    QStatusBar *FBar;
    // The panels side by side, permanent at the bar's right.
    QWidget *FStrip;
    QList<QLabel *> FPanels;
    QList<QLabel *> FCheckPanels;
    QList<QLabel *> FCheckLabels;
    QLabel *FCheckHeader = nullptr;
    QLabel *FMorePanel;
    bool FFitPending = false;
    QLabel *FServePanel;
    QString FScanMessage;
    QStringList FScanShorter;
    bool FReserveScanMessage = false;
};
