#include "gui/fMainFilterBar.h"

#include "core/check/uCheckVerdict.h"
#include "ui_fMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>

QKeySequence TFilterBar::SearchShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
}

TFilterBar::TFilterBar(const Ui::TMainForm &Form, QWidget *Window)
    : QObject(Form.pnlFilter), FState(Form.cmbFilterState), FProtocol(Form.cmbFilterProtocol),
      FAnonymity(Form.cmbFilterAnonymity), FNew(Form.chkbxFilterNew), FSearch(Form.edtFilterSearch),
      FNetwork(Form.edtFilterNetwork)
{
    FState->addItem(tr("All"), int(TProxiesModel::sfAll));
    FState->addItem(tr("Working"), int(TProxiesModel::sfWorking));
    FState->addItem(tr("Not working"), int(TProxiesModel::sfNotWorking));
    FState->addItem(tr("Not checked"), int(TProxiesModel::sfNotChecked));
    FProtocol->addItem(tr("Any"), 0);
    for (const TCheckType Type : CheckTypeOrder)
        FProtocol->addItem(CheckTypeName(Type), int(Type));
    FAnonymity->addItem(tr("Any"), -1);
    for (const TAnonymity A : {anElite, anAnonymous, anTransparent, anUnknown})
        FAnonymity->addItem(AnonymityDisplayText(A), int(A));
    for (QComboBox *Box : {FState, FProtocol, FAnonymity})
        connect(Box, &QComboBox::currentIndexChanged, this, &TFilterBar::Apply);
    connect(FNew, &QCheckBox::toggled, this, &TFilterBar::Apply);

    // The list follows the search text once typing pauses.
    FSearchTimer = new QTimer(this);
    FSearchTimer->setSingleShot(true);
    FSearchTimer->setInterval(SearchPauseMs);
    connect(FSearchTimer, &QTimer::timeout, this, &TFilterBar::Apply);
    connect(FSearch, &QLineEdit::textChanged, FSearchTimer, qOverload<>(&QTimer::start));
    connect(FSearch, &QLineEdit::returnPressed, this, &TFilterBar::Apply);
    connect(FNetwork, &QLineEdit::textChanged, FSearchTimer, qOverload<>(&QTimer::start));
    connect(FNetwork, &QLineEdit::returnPressed, this, &TFilterBar::Apply);
    FSearch->installEventFilter(this);
    FNetwork->installEventFilter(this);
    FSearch->setToolTip(
        tr("Search the list (%1)").arg(SearchShortcut().toString(QKeySequence::NativeText)));
    auto *Search = new QShortcut(SearchShortcut(), Window);
    connect(Search, &QShortcut::activated, this, [this] {
        FSearch->setFocus(Qt::ShortcutFocusReason);
        FSearch->selectAll();
    });
}

TProxiesModel::TViewFilter TFilterBar::Filter() const
{
    TProxiesModel::TViewFilter Filter;
    Filter.State = TProxiesModel::TStateFilter(FState->currentData().toInt());
    Filter.Protocol = TCheckTypes(FProtocol->currentData().toInt());
    Filter.Anonymity = FAnonymity->currentData().toInt();
    Filter.Search = FSearch->text();
    Filter.NewOnly = FNew->isChecked();
    Filter.Network = FNetwork->text();
    return Filter;
}

void TFilterBar::Apply()
{
    FSearchTimer->stop();
    emit FilterChanged(Filter());
}

void TFilterBar::Clear()
{
    {
        // One filter for the whole change, not one per control.
        const QSignalBlocker B1(FState), B2(FProtocol), B3(FAnonymity), B4(FNew), B5(FSearch);
        FState->setCurrentIndex(0);
        FProtocol->setCurrentIndex(0);
        FAnonymity->setCurrentIndex(0);
        FNew->setChecked(false);
        FSearch->clear();
    }
    Apply();
}

QString TFilterBar::Words() const
{
    QStringList Said;
    if (FState->currentIndex() > 0)
        Said << tr("show %1").arg(FState->currentText());
    if (FProtocol->currentIndex() > 0)
        Said << tr("protocol %1").arg(FProtocol->currentText());
    if (FAnonymity->currentIndex() > 0)
        Said << tr("anonymity %1").arg(FAnonymity->currentText());
    if (FNew->isChecked())
        Said << tr("new in this scan");
    if (!FSearch->text().isEmpty())
        Said << tr("search \"%1\"").arg(FSearch->text());
    return Said.join(QStringLiteral(", "));
}

bool TFilterBar::eventFilter(QObject *Watched, QEvent *Event)
{
    const QEvent::Type Type = Event->type();
    auto *Field = Watched == FSearch ? FSearch : Watched == FNetwork ? FNetwork : nullptr;
    if (!Field || (Type != QEvent::ShortcutOverride && Type != QEvent::KeyPress))
        return false;
    const auto *Key = static_cast<QKeyEvent *>(Event);
    // Enter in the search or network field applies the filter; it does not start the
    // scan that Enter starts elsewhere in the window.
    if (Type == QEvent::ShortcutOverride &&
        (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter)) {
        Event->accept();
        return true;
    }
    // Esc clears the field; in an empty field it stops the scan as it does
    // everywhere else in the window.
    if (Key->key() != Qt::Key_Escape || Key->modifiers() != Qt::NoModifier ||
        Field->text().isEmpty())
        return false;
    if (Type == QEvent::KeyPress)
        Field->clear();
    Event->accept();
    return true;
}
