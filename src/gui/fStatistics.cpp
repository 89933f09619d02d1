#include "gui/fStatistics.h"

#include "core/filters/GeoIP.h"
#include "core/history/uHistory.h"
#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesModel.h"
#include "core/settings/uSettings.h"
#include "gui/Metrics.h"
#include "ui_fStatistics.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QLocale>
#include <QPen>
#include <QShortcut>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>

namespace {

// The chart of View emptied of its series and axes, titled anew.
QChart *FreshChart(QChartView *View, const QString &Title)
{
    QChart *Chart = View->chart();
    Chart->removeAllSeries();
    for (QAbstractAxis *Axis : Chart->axes()) {
        Chart->removeAxis(Axis);
        delete Axis;
    }
    Chart->setTitle(Title);
    return Chart;
}

// A count axis from 0 that ends on a whole number, with a whole number at
// each tick even for small counts.
QValueAxis *CountAxis(qint64 Max, const QString &Title)
{
    auto *Axis = new QValueAxis;
    Axis->setRange(0, double(qMax<qint64>(Max, 5)));
    Axis->setTickCount(6);
    Axis->setLabelFormat(QStringLiteral("%d"));
    Axis->applyNiceNumbers();
    Axis->setTitleText(Title);
    return Axis;
}

void SetHeader(QTableWidget *Table, const QStringList &Titles, int Rows)
{
    Table->clearContents();
    Table->setColumnCount(int(Titles.size()));
    Table->setHorizontalHeaderLabels(Titles);
    Table->setRowCount(Rows);
}

// Counts are numbers to the table (their order, a screen reader's reading)
// and right-aligned.
void SetCell(QTableWidget *Table, int Row, int Column, const QVariant &Value)
{
    auto *Item = new QTableWidgetItem;
    Item->setData(Qt::DisplayRole, Value);
    if (Value.typeId() != QMetaType::QString)
        Item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Table->setItem(Row, Column, Item);
}

// "Ca" and "--" as the store keeps them, to a name for the window.
QString CountryNameOf(quint16 Id)
{
    const QString Code = TProxyData::CountryText(Id);
    if (Code.isEmpty())
        return TStatisticsForm::tr("Not looked up");
    if (Code == QLatin1String("--"))
        return TStatisticsForm::tr("Unknown");
    static const QHash<QString, QString> Names = [] {
        QHash<QString, QString> Map;
        for (int I = 0; I < TGeoIP::CountryCount; ++I)
            Map.insert(
                TGeoIP::CountryCode(I).toUpper(),
                QCoreApplication::translate("TGeoIP", TGeoIP::CountryName(I).toUtf8().constData()));
        return Map;
    }();
    const QString Name = Names.value(Code.toUpper());
    return Name.isEmpty() ? Code : Name;
}

QString DurationText(quint32 Ms)
{
    return Ms < 1000 ? TStatisticsForm::tr("%1 ms").arg(Ms)
                     : TStatisticsForm::tr("%1 s").arg(Ms / 1000);
}

// The class by its lower bound in seconds, short enough for the picture's
// axis.
QString LatencyClassLabel(int Class)
{
    const quint32 Ms = Class == 0 ? 0 : TProxiesStats::LatencyBounds[size_t(Class - 1)];
    return QLocale().toString(Ms / 1000.0, 'g', 3);
}

QString LatencyClassText(int Class)
{
    const auto &Bounds = TProxiesStats::LatencyBounds;
    if (Class == 0)
        return TStatisticsForm::tr("under %1").arg(DurationText(Bounds[0]));
    if (Class >= int(Bounds.size()))
        return TStatisticsForm::tr("%1 and more").arg(DurationText(Bounds.back()));
    return TStatisticsForm::tr("%1 to %2")
        .arg(DurationText(Bounds[size_t(Class - 1)]), DurationText(Bounds[size_t(Class)]));
}

constexpr TAnonymity AnonymityOrder[] = {anElite, anAnonymous, anTransparent, anUnknown};

} // namespace

TStatisticsForm::TStatisticsForm(TProxiesModel *Model, THistory *History, const TSettings *Settings,
                                 QWidget *Parent)
    : QWidget(Parent, Qt::Window), ui(new Ui::TStatisticsForm), FHistory(History),
      FSettings(Settings), FCounter(new TProxiesCounter(Model, this)),
      FTrendsTimer(new QTimer(this))
{
    ui->setupUi(this);
    FormCreate();
}

TStatisticsForm::~TStatisticsForm() = default;

void TStatisticsForm::FormCreate()
{
    resize(Px(900), Px(600));
    for (QChartView *View : {ui->chrtProtocols, ui->chrtLatency, ui->chrtCountries,
                             ui->chrtNetworks, ui->chrtSources}) {
        View->setRenderHint(QPainter::Antialiasing);
        // Pictures that follow a list in a stream of changes: no animation.
        View->chart()->setAnimationOptions(QChart::NoAnimation);
        View->setMinimumWidth(Px(300));
    }
    for (QTableWidget *Table :
         {ui->tblProtocols, ui->tblLatency, ui->tblCountries, ui->tblNetworks, ui->tblSources}) {
        Table->verticalHeader()->setVisible(false);
        Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    for (QSplitter *Splitter :
         {ui->splProtocols, ui->splLatency, ui->splCountries, ui->splNetworks, ui->splSources})
        Splitter->setSizes({Px(470), Px(430)});
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    auto *Escape = new QShortcut(QKeySequence::Cancel, this);
    connect(Escape, &QShortcut::activated, this, &QWidget::close);

    connect(FCounter, &TProxiesCounter::Counted, this, &TStatisticsForm::ShowStats);
    // Scans and checks change what the history knows of the sources; a
    // check commits its verdicts batch by batch, asked about once a while.
    FTrendsTimer->setSingleShot(true);
    FTrendsTimer->setInterval(TrendsDelayMs);
    connect(FTrendsTimer, &QTimer::timeout, this, &TStatisticsForm::AskTrends);
    const auto Later = [this] {
        if (isVisible() && !FTrendsTimer->isActive())
            FTrendsTimer->start();
    };
    connect(FHistory, &THistory::ScanRecorded, this, Later);
    connect(FHistory, &THistory::VerdictsRecorded, this, Later);
    connect(FHistory, &THistory::SourceTrendsAnswered, this, &TStatisticsForm::HistoryAnswered);
    connect(ui->cmbbxSourcesMeasure, &QComboBox::currentIndexChanged, this,
            &TStatisticsForm::ShowTrends);

    ShowStats();
    ShowTrends();
}

void TStatisticsForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    FCounter->SetActive(true);
    AskTrends();
}

void TStatisticsForm::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    FCounter->SetActive(false);
    FTrendsTimer->stop();
}

void TStatisticsForm::AskTrends()
{
    FTrendsTicket = FHistory->AskSourceTrends(TrendScans);
}

void TStatisticsForm::HistoryAnswered(quint64 Ticket, const TSourceTrends &Trends,
                                      const QString &Error)
{
    // An answer to a question asked before the last one of this window.
    if (Ticket < FTrendsTicket)
        return;
    FTrends = Trends;
    FTrendsError = Error;
    ShowTrends();
    emit TrendsShown();
}

// ------------------------------------------------------------ the list

void TStatisticsForm::ShowStats()
{
    const TProxiesStats &S = FCounter->Stats();
    const QLocale Locale;
    ui->lblSummary->setText(
        tr("%1 proxies in the list, %2 checked, %3 working")
            .arg(Locale.toString(S.Rows), Locale.toString(S.Checked), Locale.toString(S.Working)));
    ShowProtocols(S);
    ShowLatency(S);
    ShowCountries(S);
    ShowNetworks(S);
}

void TStatisticsForm::ShowProtocols(const TProxiesStats &S)
{
    QChart *Chart = FreshChart(ui->chrtProtocols, ui->chrtProtocols->accessibleName());
    QStringList Protocols;
    for (const TCheckType Type : CheckTypeOrder)
        Protocols << CheckTypeName(Type);
    auto *Series = new QStackedBarSeries;
    qint64 Max = 0;
    for (const TAnonymity A : AnonymityOrder) {
        auto *Set = new QBarSet(AnonymityDisplayText(A));
        for (const TCheckType Type : CheckTypeOrder)
            *Set << double(S.Protocols[size_t(CheckTypeIndex(Type))][A]);
        Series->append(Set);
    }
    for (const TCheckType Type : CheckTypeOrder)
        Max = qMax(Max, S.ProtocolTotal(Type));
    Chart->addSeries(Series);
    auto *Categories = new QBarCategoryAxis;
    Categories->append(Protocols);
    Chart->addAxis(Categories, Qt::AlignBottom);
    Series->attachAxis(Categories);
    QValueAxis *Counts = CountAxis(Max, tr("Working proxies"));
    Chart->addAxis(Counts, Qt::AlignLeft);
    Series->attachAxis(Counts);
    Chart->legend()->setAlignment(Qt::AlignBottom);

    QStringList Titles{tr("Protocol")};
    for (const TAnonymity A : AnonymityOrder)
        Titles << AnonymityDisplayText(A);
    Titles << tr("Total");
    QTableWidget *Table = ui->tblProtocols;
    SetHeader(Table, Titles, CheckTypeCount);
    for (int Row = 0; Row < CheckTypeCount; ++Row) {
        const TCheckType Type = CheckTypeOrder[Row];
        SetCell(Table, Row, 0, CheckTypeName(Type));
        int Column = 1;
        for (const TAnonymity A : AnonymityOrder)
            SetCell(Table, Row, Column++, qlonglong(S.Protocols[size_t(Row)][A]));
        SetCell(Table, Row, Column, qlonglong(S.ProtocolTotal(Type)));
    }
}

void TStatisticsForm::ShowBars(QChartView *View, QTableWidget *Table, const QStringList &Titles,
                               const QStringList &Categories, const QList<QStringList> &Rows,
                               const QList<qint64> &Counts, bool Ranked, const QString &AxisTitle)
{
    QChart *Chart = FreshChart(View, View->accessibleName());
    const QString CountTitle = Titles.back();
    auto *Set = new QBarSet(CountTitle);
    QStringList Labels = Categories;
    qint64 Max = 0;
    for (qint64 N : Counts) {
        *Set << double(N);
        Max = qMax(Max, N);
    }
    // A ranking reads down from the most, and its labels have room across.
    QAbstractBarSeries *Series = nullptr;
    if (Ranked) {
        std::reverse(Labels.begin(), Labels.end());
        for (qsizetype I = 0; I < Counts.size(); ++I)
            Set->replace(I, double(Counts[Counts.size() - 1 - I]));
        Series = new QHorizontalBarSeries;
    } else
        Series = new QBarSeries;
    Series->append(Set);
    Chart->addSeries(Series);
    auto *Axis = new QBarCategoryAxis;
    Axis->append(Labels);
    if (Ranked) {
        // Twenty labels down the side: a smaller font keeps them whole.
        QFont Font = Axis->labelsFont();
        Font.setPointSizeF(Font.pointSizeF() * 0.8);
        Axis->setLabelsFont(Font);
    }
    Axis->setTitleText(AxisTitle);
    Chart->addAxis(Axis, Ranked ? Qt::AlignLeft : Qt::AlignBottom);
    Series->attachAxis(Axis);
    QValueAxis *CountsAxis = CountAxis(Max, CountTitle);
    Chart->addAxis(CountsAxis, Ranked ? Qt::AlignBottom : Qt::AlignLeft);
    Series->attachAxis(CountsAxis);
    Chart->legend()->setVisible(false);

    SetHeader(Table, Titles, int(Counts.size()));
    for (int Row = 0; Row < Counts.size(); ++Row) {
        const QStringList &Texts = Rows[Row];
        for (int Column = 0; Column < Texts.size(); ++Column)
            SetCell(Table, Row, Column, Texts[Column]);
        SetCell(Table, Row, int(Texts.size()), qlonglong(Counts[Row]));
    }
}

void TStatisticsForm::ShowLatency(const TProxiesStats &S)
{
    QStringList Labels;
    QList<QStringList> Rows;
    QList<qint64> Counts;
    for (int Class = 0; Class < TProxiesStats::LatencyClassCount; ++Class) {
        Labels << LatencyClassLabel(Class);
        Rows << QStringList{LatencyClassText(Class)};
        Counts << S.Latency[size_t(Class)];
    }
    ShowBars(ui->chrtLatency, ui->tblLatency, {tr("Latency"), tr("Working proxies")}, Labels, Rows,
             Counts, false, tr("Latency from, in seconds"));
}

void TStatisticsForm::ShowCountries(const TProxiesStats &S)
{
    QStringList Labels;
    QList<QStringList> Rows;
    QList<qint64> Counts;
    for (const auto &[Id, Count] : TProxiesStats::Top(S.Countries, TopCountries)) {
        const QString Code = TProxyData::CountryText(Id);
        Labels << (Code.isEmpty() ? QStringLiteral("-") : Code);
        Rows << QStringList{Labels.back(), CountryNameOf(Id)};
        Counts << Count;
    }
    ShowBars(ui->chrtCountries, ui->tblCountries,
             {tr("Code"), tr("Country"), tr("Working proxies")}, Labels, Rows, Counts, true);
}

void TStatisticsForm::ShowNetworks(const TProxiesStats &S)
{
    const int Page = ui->pgcStatistics->indexOf(ui->tabNetworks);
    ui->pgcStatistics->setTabVisible(Page, !S.Networks.isEmpty());
    QStringList Labels;
    QList<QStringList> Rows;
    QList<qint64> Counts;
    for (const auto &[Network, Count] : TProxiesStats::Top(S.Networks, TopNetworks)) {
        Labels << tr("AS%1").arg(Network);
        Rows << QStringList{Labels.back()};
        Counts << Count;
    }
    ShowBars(ui->chrtNetworks, ui->tblNetworks, {tr("Network"), tr("Working proxies")}, Labels,
             Rows, Counts, true);
}

// ------------------------------------------------------------ the sources

void TStatisticsForm::ShowTrends()
{
    const int Measure = qMax(0, ui->cmbbxSourcesMeasure->currentIndex());
    const QString Title = ui->cmbbxSourcesMeasure->currentText();
    const auto ValueOf = [Measure](const TSourceTrends::TPoint &P) {
        return Measure == meFound ? P.Found : Measure == meNew ? P.New : P.Worked;
    };
    const qint32 WeakScans = FSettings->HistoryWeakScans;
    const qsizetype ScanCount = qsizetype(FTrends.Scans.size());

    if (!FTrendsError.isEmpty())
        ui->lblSourcesState->setText(tr("The history cannot be read: %1").arg(FTrendsError));
    else if (FTrends.Scans.empty())
        ui->lblSourcesState->setText(tr("No scan is in the history yet."));
    else
        ui->lblSourcesState->setText(QString());

    QChart *Chart = FreshChart(ui->chrtSources, ui->chrtSources->accessibleName());
    auto *Scans = new QValueAxis;
    Scans->setRange(1, double(qMax<qsizetype>(ScanCount, 2)));
    Scans->setTickCount(int(qBound(qsizetype(2), ScanCount, qsizetype(TrendScans))));
    Scans->setLabelFormat(QStringLiteral("%d"));
    Scans->setTitleText(tr("Scan, oldest first"));
    qint64 Max = 0;
    for (const TSourceTrends::TSource &Source : FTrends.Sources)
        for (const TSourceTrends::TPoint &P : Source.Points)
            Max = qMax<qint64>(Max, ValueOf(P));
    QValueAxis *Counts = CountAxis(Max, Title);
    Chart->addAxis(Scans, Qt::AlignBottom);
    Chart->addAxis(Counts, Qt::AlignLeft);
    for (const TSourceTrends::TSource &Source : FTrends.Sources) {
        auto *Line = new QLineSeries;
        const bool Weak = Source.Weak(WeakScans);
        Line->setName(Weak ? tr("%1 (weak)").arg(Source.Source) : Source.Source);
        for (qsizetype I = 0; I < ScanCount; ++I)
            if (const TSourceTrends::TPoint &P = Source.Points[size_t(I)]; P.Scanned)
                Line->append(double(I + 1), ValueOf(P));
        Line->setPointsVisible(true);
        Chart->addSeries(Line);
        Line->attachAxis(Scans);
        Line->attachAxis(Counts);
        // The weak ones stand out: thick, dashed, in red.
        QPen Pen = Line->pen();
        if (Weak) {
            Pen.setColor(QColor(0xd0, 0x20, 0x20));
            Pen.setStyle(Qt::DashLine);
            Pen.setWidthF(3.0);
        } else
            Pen.setWidthF(1.5);
        Line->setPen(Pen);
    }
    // A legend of many sources would crowd out the picture; the table names them.
    Chart->legend()->setVisible(FTrends.Sources.size() <= 12);
    Chart->legend()->setAlignment(Qt::AlignBottom);

    // Scans numbered as on the picture's axis; the header's tip has the time.
    QStringList Titles{tr("Source"), tr("Weak")};
    for (qsizetype I = 0; I < ScanCount; ++I)
        Titles << tr("Scan %1").arg(I + 1);
    QTableWidget *Table = ui->tblSources;
    SetHeader(Table, Titles, int(FTrends.Sources.size()));
    const QLocale Locale;
    for (qsizetype I = 0; I < ScanCount; ++I)
        Table->horizontalHeaderItem(int(I) + 2)
            ->setToolTip(Locale.toString(QDateTime::fromMSecsSinceEpoch(FTrends.Scans[size_t(I)]),
                                         QLocale::LongFormat));
    for (int Row = 0; Row < int(FTrends.Sources.size()); ++Row) {
        const TSourceTrends::TSource &Source = FTrends.Sources[size_t(Row)];
        SetCell(Table, Row, 0, Source.Source);
        SetCell(Table, Row, 1, Source.Weak(WeakScans) ? tr("weak") : QString());
        for (qsizetype I = 0; I < ScanCount; ++I) {
            const TSourceTrends::TPoint &P = Source.Points[size_t(I)];
            // A scan that did not take the source: nothing to read.
            SetCell(Table, Row, int(I) + 2,
                    P.Scanned ? QVariant(qlonglong(ValueOf(P))) : QVariant(QString()));
        }
    }
}
