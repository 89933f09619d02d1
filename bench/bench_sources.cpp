// Times the sources tree on a section of 50 000 sources: checking it, saving
// and opening it, sorting it by a column, building the scan queue.
#include "BenchSize.h"
#include "core/sources/uSourcesModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

const int SourceCount = BenchSize(50000, 200);

void Time(const char *What, const std::function<void()> &Work)
{
    QElapsedTimer Timer;
    Timer.start();
    Work();
    std::printf("%-44s %9.1f ms\n", What, double(Timer.nsecsElapsed()) / 1e6);
}

TSourceSection *FillSection(TSources &Sources)
{
    QRandomGenerator Random(4);
    TSourceSection *Big = Sources.Root()->AddSection(QStringLiteral("Big section"));
    for (int I = 0; I < SourceCount; ++I) {
        const QString Name = QStringLiteral("proxy-list-%1.example.com/page%2.html")
                                 .arg(Random.bounded(1000000))
                                 .arg(I);
        TSourceContent *S = I % 3 ? Big->AddUrl(Name, Name, false)
                                  : Big->AddFile(Name, QStringLiteral("/srv/lists/") + Name, false);
        S->AddProxiesFound(int(Random.bounded(50)));
    }
    return Big;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    // Captions sort by the rules of a real locale (the C locale has none).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir Dir;
    const QString ListFile = Dir.filePath(QStringLiteral("big.vxs"));
    std::printf("sources tree, one section of %d sources\n", SourceCount);

    TSources Sources;
    TSourcesModel Model(&Sources);
    TSourceSection *Big = nullptr;
    Time("add 50 000 sources", [&] { Big = FillSection(Sources); });
    const QModelIndex BigIndex = Model.IndexOf(Big);
    Time("check the section", [&] { Model.setData(BigIndex, Qt::Checked, Qt::CheckStateRole); });
    std::printf("  checked: %d\n", Sources.Root()->Counters()->Checked());
    Time("uncheck the section", [&] { Model.setData(BigIndex, Qt::Unchecked, Qt::CheckStateRole); });
    Time("check the section again", [&] { Model.setData(BigIndex, Qt::Checked, Qt::CheckStateRole); });
    Time("select the section", [&] {
        Model.SelectionModel()->select(BigIndex, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    });
    std::printf("  selected: %d\n", Sources.Root()->Counters()->Selected());
    Time("save the list (SaveToFile)", [&] { Sources.SaveToFile(ListFile); });
    std::printf("  file: %lld bytes\n", QFileInfo(ListFile).size());
    Time("sort by Source (captions, en_US collation)", [&] { Model.sort(TSourcesModel::colSource); });
    Time("sort by Found", [&] { Model.sort(TSourcesModel::colFound); });
    Time("sort by Found, descending", [&] { Model.sort(TSourcesModel::colFound, Qt::DescendingOrder); });
    Time("sort by Status", [&] { Model.sort(TSourcesModel::colStatus); });
    Time("build the scan queue (checked)", [&] { Sources.PrepareScan(smChecked); });
    std::printf("  queued: %d\n", Sources.QueueCount());
    Time("build the scan queue again (selected)", [&] { Sources.PrepareScan(smSelected); });
    std::printf("  queued: %d\n", Sources.QueueCount());
    Time("export the plain list", [&] { Sources.ExportToFile(Dir.filePath(QStringLiteral("big.txt"))); });

    TSources Opened;
    TSourcesModel OpenedModel(&Opened);
    Time("open the list (LoadFromFile)", [&] { Opened.LoadFromFile(ListFile); });
    std::printf("  opened: %d sources\n", Opened.Root()->Counters()->Total());
    Time("delete the selected section", [&] { Sources.DeleteSelected(); });
    std::printf("  left: %d sources\n", Sources.Root()->Counters()->Total());
    return 0;
}
