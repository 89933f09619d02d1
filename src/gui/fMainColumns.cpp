#include "gui/fMainColumns.h"

#include "gui/Metrics.h"
#include "gui/WindowKit.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>

namespace {

// "column=0|1" pairs: the choices made in a header's menu; -1 where none.
QList<int> LoadChoices(const QString &Key, int Count)
{
    QList<int> Choices(Count, -1);
    const QStringList Pairs = WindowState()->value(Key).toStringList();
    for (const QString &Pair : Pairs) {
        const QStringList Fields = Pair.split(u'=');
        bool OkColumn = false, OkShown = false;
        const int Column = Fields.value(0).toInt(&OkColumn);
        const int Shown = Fields.value(1).toInt(&OkShown);
        if (Fields.size() == 2 && OkColumn && OkShown && Column >= 0 && Column < Count &&
            (Shown == 0 || Shown == 1))
            Choices[Column] = Shown;
    }
    return Choices;
}

void SaveChoices(const QString &Key, const QList<int> &Choices)
{
    QStringList Pairs;
    for (int Column = 0; Column < Choices.size(); ++Column)
        if (Choices[Column] >= 0)
            Pairs << QStringLiteral("%1=%2").arg(Column).arg(Choices[Column]);
    auto State = WindowState();
    State->setValue(Key, Pairs);
    State->sync();
}

} // namespace

TColumnChooser::TColumnChooser(QHeaderView *Header, const QString &Key, TShownRule ShownByDefault,
                               TWidthRule Width, const QString &MenuName, QWidget *Window)
    : QObject(Header), FHeader(Header), FKey(Key), FShownByDefault(std::move(ShownByDefault)),
      FWidth(std::move(Width))
{
    Header->setContextMenuPolicy(Qt::CustomContextMenu);
    FMenu = new QMenu(tr("Columns"), Window);
    FMenu->setObjectName(MenuName);
    const int Count = Header->count();
    for (int Column = 0; Column < Count; ++Column) {
        QAction *Action =
            FMenu->addAction(Header->model()->headerData(Column, Qt::Horizontal).toString());
        Action->setCheckable(true);
        Action->setData(Column);
        connect(Action, &QAction::triggered, this,
                [this, Column](bool Checked) { Choose(Column, Checked); });
    }
    connect(Header, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &Pos) { FMenu->popup(FHeader->viewport()->mapToGlobal(Pos)); });
    FChoices = LoadChoices(Key, Count);
}

void TColumnChooser::Update()
{
    for (int Column = 0; Column < FChoices.size(); ++Column) {
        bool Shown = FShownByDefault(Column);
        if (FChoices[Column] >= 0)
            Shown = FChoices[Column] == 1;
        if (FHeader->isSectionHidden(Column) == Shown) {
            FHeader->setSectionHidden(Column, !Shown);
            if (Shown && FHeader->sectionSize(Column) < Px(20))
                FHeader->resizeSection(Column, FWidth(Column));
        }
    }
    for (QAction *Action : FMenu->actions())
        Action->setChecked(!FHeader->isSectionHidden(Action->data().toInt()));
}

void TColumnChooser::Choose(int Column, bool Shown)
{
    if (!Shown && FHeader->count() - FHeader->hiddenSectionCount() <= 1) {
        Update();
        return;
    }
    FChoices[Column] = Shown ? 1 : 0;
    SaveChoices(FKey, FChoices);
    Update();
    emit Chosen(Column, Shown);
}
