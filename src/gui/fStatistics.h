#pragma once

#include "core/history/uHistoryDb.h"
#include "core/proxies/uProxiesStats.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TStatisticsForm;
}
class QChart;
class QChartView;
class QTableWidget;
class QTimer;
class THistory;
class TProxiesModel;
class TSettings;

// Pictures of the proxies list as it is shown: its working proxies by
// protocol and anonymity, their latencies, countries and networks, and what
// each source gave over the last scans. Each picture has a table beside it
// with the same figures, for the keyboard and screen readers. The figures
// follow the list while the window is shown; the sources' come from the
// history's reading thread.
class TStatisticsForm : public QWidget
{
    Q_OBJECT

public:
    TStatisticsForm(TProxiesModel *Model, THistory *History, const TSettings *Settings,
                    QWidget *Parent = nullptr);
    ~TStatisticsForm() override;

    TProxiesCounter *Counter() const { return FCounter; }
    // The history's last answer.
    const TSourceTrends &Trends() const { return FTrends; }

    // The pictures with the most working proxies.
    static constexpr int TopCountries = 20;
    static constexpr int TopNetworks = 20;
    // The scans the sources' picture goes back.
    static constexpr int TrendScans = 10;
    // The history is asked again at most this often while verdicts come in.
    static constexpr int TrendsDelayMs = 1000;

    // The measure the sources' picture shows, as the drop-down offers it.
    enum TMeasure { meFound = 0, meNew = 1, meWorking = 2 };

signals:
    // The window has shown a new answer of the history.
    void TrendsShown();

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void FormCreate();
    void AskTrends();
    void HistoryAnswered(quint64 Ticket, const TSourceTrends &Trends, const QString &Error);
    void ShowStats();
    void ShowProtocols(const TProxiesStats &S);
    void ShowLatency(const TProxiesStats &S);
    void ShowCountries(const TProxiesStats &S);
    void ShowNetworks(const TProxiesStats &S);
    void ShowTrends();
    // A bar picture of one series of counts, a bar per category, and its
    // table: a row of texts per bar, then its count; Titles name the
    // columns, the last one the counts. Ranked bars lie across, the first
    // at the top. AxisTitle names the categories' axis, if anything.
    void ShowBars(QChartView *View, QTableWidget *Table, const QStringList &Titles,
                  const QStringList &Categories, const QList<QStringList> &Rows,
                  const QList<qint64> &Counts, bool Ranked, const QString &AxisTitle = QString());

    std::unique_ptr<Ui::TStatisticsForm> ui;
    THistory *FHistory;
    const TSettings *FSettings;
    TProxiesCounter *FCounter;
    QTimer *FTrendsTimer;
    quint64 FTrendsTicket = 0;
    TSourceTrends FTrends;
    QString FTrendsError;
};
