// The main window's commands on the sources tree: adding and editing items
// through the source dialog, deleting them, and the tree's clicks.

#include "core/scan/uWork.h"
#include "core/sources/uSourcesModel.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fMain.h"
#include "gui/fSource.h"
#include "ui_fMain.h"

#include <QAction>
#include <QMessageBox>

void TMainForm::ShowSourceForm(TSourceKind Kind, bool Many, bool Edit)
{
    // Edit works on the focused item; adding offers the focused item's section.
    const QModelIndex Node = ui->vstSources->currentIndex();
    if (Edit && !Node.isValid())
        return;
    TSourceFormMode Mode = Many ? sfmAddMany : sfmAdd;
    if (Edit)
        Mode = Work->IsIdle() ? sfmEdit : sfmView;
    // The dialog frees itself when it closes.
    auto *Form = new TSourceForm(&Work->Sources, Mode, Kind, ItemOfNode(Node), this);
    connect(Form, &TSourceForm::NodeExpand, this, [this](TSourceSection *Section) {
        ui->vstSources->expand(FSourcesModel->IndexOf(Section));
    });
    // The new item takes the focus: the next one added goes beside it, or,
    // for a section, into it.
    TSourceData *Added = nullptr;
    connect(Form, &TSourceForm::ItemAdded, this, [&Added](TSourceData *Item) { Added = Item; });
    Form->exec();
    activateWindow();
    if (Added && Added->HasNode()) {
        const QModelIndex Index = FSourcesModel->IndexOf(Added);
        ui->vstSources->setCurrentIndex(Index);
        ui->vstSources->scrollTo(Index);
        ui->vstSources->setFocus();
    }
    UpdateActions();
}

void TMainForm::actnSourcesAddSectionExecute()
{
    ShowSourceForm(skSection, false, false);
}

void TMainForm::actnSourcesAddUrlExecute()
{
    ShowSourceForm(skUrl, false, false);
}

void TMainForm::actnSourcesAddUrlsExecute()
{
    ShowSourceForm(skUrl, true, false);
}

void TMainForm::actnSourcesAddFileExecute()
{
    ShowSourceForm(skFile, false, false);
}

void TMainForm::actnSourcesAddFilesExecute()
{
    ShowSourceForm(skFile, true, false);
}

void TMainForm::actnSourcesEditExecute()
{
    // The dialog takes the kind from the node's item.
    ShowSourceForm(skSection, false, true);
}

void TMainForm::actnSourcesDelExecute()
{
    const auto Answer = Prompts::Ask(this, QMessageBox::Question, tr("Delete confirmation"),
                                     tr("Do you really delete this source(s)?"),
                                     QMessageBox::Yes | QMessageBox::No);
    if (Answer == QMessageBox::Yes)
        Work->Sources.DeleteSelected();
    UpdateActions();
}

void TMainForm::vstSourcesMouseDown(const QPoint &Pos)
{
    // A press on empty space leaves no focused row: new items go to the root.
    if (!ui->vstSources->indexAt(Pos).isValid())
        FSourcesModel->SelectionModel()->setCurrentIndex(QModelIndex(),
                                                         QItemSelectionModel::NoUpdate);
}

void TMainForm::vstSourcesDblClick()
{
    ui->actnSourcesEdit->trigger();
}
