#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TLogForm;
}
class QPlainTextEdit;
class TSettings;

// The log window: the program's log lines, in a small tool window that the
// main window keeps docked under itself. Hiding it keeps its text.
class TLogForm : public QWidget
{
    Q_OBJECT

public:
    // Takes over the log from the lines kept since start-up and shows itself
    // when the settings say so.
    explicit TLogForm(const TSettings *Settings, QWidget *Parent = nullptr);
    ~TLogForm() override;

    QPlainTextEdit *memLog() const;
    // The whole text, lines separated by line feeds.
    QString Text() const;
    void AddLine(const QString &Line);

    // The oldest lines go beyond this many, so long runs keep the window fast
    // and its memory bounded.
    static constexpr int MaxLines = 5000;

    // Keeps log lines written before the window exists; the window shows them
    // when it is created.
    static void KeepEarlyLines();

signals:
    // The window manager has framed the window, or framed it anew: the
    // frame's size is known only then.
    void FrameChanged();
    // The user closed the window by its close box.
    void Closed();

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    void FormCreate(const TSettings *Settings);

    std::unique_ptr<Ui::TLogForm> ui;
};
