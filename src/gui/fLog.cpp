#include "gui/fLog.h"

#include "platform/Log.h"
#include "core/settings/uSettings.h"
#include "gui/WindowKit.h"
#include "ui_fLog.h"

#include <QCloseEvent>
#include <QScrollBar>

namespace {

QStringList &EarlyLines()
{
    static QStringList Lines;
    return Lines;
}

} // namespace

void TLogForm::KeepEarlyLines()
{
    SetLogSink([](const QString &Line) {
        EarlyLines().append(Line);
        if (EarlyLines().size() > MaxLines)
            EarlyLines().removeFirst();
    });
}

TLogForm::TLogForm(const TSettings *Settings, QWidget *Parent)
    : QWidget(Parent, Qt::Tool), ui(new Ui::TLogForm)
{
    ui->setupUi(this);
    new TFrameWatch(this, [this] { emit FrameChanged(); });
    FormCreate(Settings);
}

TLogForm::~TLogForm()
{
    SetLogSink({});
}

QPlainTextEdit *TLogForm::memLog() const
{
    return ui->memLog;
}

void TLogForm::FormCreate(const TSettings *Settings)
{
    // The text box takes the window's face colour, like a label.
    QPalette Palette = ui->memLog->palette();
    Palette.setColor(QPalette::Base, Palette.color(QPalette::Window));
    ui->memLog->setPalette(Palette);
    ui->memLog->setMaximumBlockCount(MaxLines);

    for (const QString &Line : std::as_const(EarlyLines()))
        AddLine(Line);
    EarlyLines().clear();
    SetLogSink([this](const QString &Line) { AddLine(Line); });

    if (Settings && Settings->ViewLogShow)
        show();
}

void TLogForm::closeEvent(QCloseEvent *Event)
{
    QWidget::closeEvent(Event);
    if (Event->isAccepted())
        emit Closed();
}

QString TLogForm::Text() const
{
    return ui->memLog->toPlainText();
}

void TLogForm::AddLine(const QString &Line)
{
    // Appending a block never leaves an empty last line, and the text is not
    // read back whole: a scan of many thousands of sources stays cheap.
    ui->memLog->appendPlainText(Line);
    QScrollBar *Bar = ui->memLog->verticalScrollBar();
    Bar->setValue(Bar->maximum());
}
