// The main window's way into the statistics window: a View menu command that
// makes the window once and brings it up.

#include "core/AppCore.h"
#include "gui/fMain.h"
#include "gui/fStatistics.h"
#include "ui_fMain.h"

#include <QAction>

void TMainForm::SetupStatistics()
{
    ui->actnViewStatistics->setShortcutContext(Qt::WindowShortcut);
    addAction(ui->actnViewStatistics);
    connect(ui->actnViewStatistics, &QAction::triggered, this,
            &TMainForm::actnViewStatisticsExecute);
}

void TMainForm::actnViewStatisticsExecute()
{
    if (!FStatisticsForm)
        FStatisticsForm =
            std::make_unique<TStatisticsForm>(FProxiesModel.get(), &Core.History, Settings, this);
    FStatisticsForm->show();
    FStatisticsForm->raise();
    FStatisticsForm->activateWindow();
}
