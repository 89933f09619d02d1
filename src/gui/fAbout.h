#pragma once

#include <QDialog>
#include <QUrl>

#include <memory>

namespace Ui {
class TAboutForm;
}
class QLabel;

// The about box: the program's name and version, the credit line and three
// link rows. Created once at start and shown modally.
class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *Parent = nullptr);
    ~TAboutForm() override;

    QLabel *lblVexlune() const;
    QLabel *lblHome() const;
    QLabel *lblForum() const;
    QLabel *lblMail() const;

    // What the three link rows open.
    static QUrl HomeUrl();
    // The credit line of the country data: the database in use, its file
    // and build date; an empty Name: none is found.
    void ShowCountryData(const QString &Name, const QString &FileName, const QString &Built);
    static QUrl ForumUrl();
    static QUrl MailUrl();

    // Opens an address with the user's browser, file manager or mail program;
    // tests replace it.
    static void (*OpenUrl)(const QUrl &Url);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void FormCreate();
    void btnOKClick();
    void lblHomeClick();
    void lblForumClick();
    void lblMailClick();

    std::unique_ptr<Ui::TAboutForm> ui;
};

