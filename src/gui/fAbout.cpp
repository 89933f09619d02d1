#include "gui/fAbout.h"

#include "platform/AppDir.h"
#include "platform/Version.h"
#include "gui/Icons.h"
#include "gui/Metrics.h"
#include "gui/WindowKit.h"
#include "ui_fAbout.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

void OpenWithDesktop(const QUrl &Url)
{
    // Nothing is reported when no program takes the address.
    QDesktopServices::openUrl(Url);
}

// Px turns the design height into the desktop's scale, so the text grows in step with the box that
// FormCreate enlarges by UiScale.
QFont LabelFont(int PixelHeight, bool Bold)
{
    QFont Font = QApplication::font();
    Font.setPixelSize(Px(PixelHeight));
    Font.setBold(Bold);
    return Font;
}

} // namespace

// One pointer serves every instance, and the click handlers call it without a test, so a
// replacement must not be null.
void (*TAboutForm::OpenUrl)(const QUrl &Url) = OpenWithDesktop;

TAboutForm::TAboutForm(QWidget *Parent) : QDialog(Parent), ui(new Ui::TAboutForm)
{
    ui->setupUi(this);
    // A title bar, so the box can be moved and closed like any other window.
    SetDialogFrame(this);
    setWindowTitle(tr("About"));
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

QLabel *TAboutForm::lblVexlune() const
{
    return ui->lblVexlune;
}
QLabel *TAboutForm::lblHome() const
{
    return ui->lblHome;
}
QLabel *TAboutForm::lblForum() const
{
    return ui->lblForum;
}
QLabel *TAboutForm::lblMail() const
{
    return ui->lblMail;
}

QUrl TAboutForm::HomeUrl()
{
    // The README beside the program, or the one installed with it; a link
    // to a file that is not there would open nothing, so the project's
    // page stands in for both.
    const QString Dir = QCoreApplication::applicationDirPath();
    const QStringList Candidates = {Dir + QStringLiteral("/README.md"),
                                    Dir + QStringLiteral("/../share/doc/vexlune/README.md"),
                                    InstalledDocDir() + QStringLiteral("/README.md")};
    for (const QString &Candidate : Candidates)
        if (QFileInfo::exists(Candidate))
            return QUrl::fromLocalFile(QDir::cleanPath(Candidate));
    return QUrl(ProjectPage());
}

QUrl TAboutForm::ForumUrl()
{
    // Where the program keeps its files, and where geoip.dat goes.
    return QUrl::fromLocalFile(AppDir().isEmpty() ? QCoreApplication::applicationDirPath()
                                                  : AppDir());
}

QUrl TAboutForm::MailUrl()
{
    // A new mail about the program; the user chooses whom to write to.
    return QUrl(QStringLiteral("mailto:?subject=Vexlune%20") + ProgramVersion());
}

void TAboutForm::FormCreate()
{
    // The box is laid out in design pixels; it grows with the desktop's font.
    const double Scale = UiScale();
    const auto Scaled = [Scale](const QRect &R) {
        return QRect(qRound(R.x() * Scale), qRound(R.y() * Scale), qRound(R.width() * Scale),
                     qRound(R.height() * Scale));
    };
    for (QWidget *W : findChildren<QWidget *>())
        W->setGeometry(Scaled(W->geometry()));
    // The last line credits the country data.
    setFixedSize(Px(261), Px(135));

    ui->lblVexlune->setText(tr("Vexlune %1").arg(ProgramVersion()));
    ui->lblVexlune->setFont(LabelFont(21, true));
    QPalette Title = ui->lblVexlune->palette();
    Title.setColor(QPalette::WindowText, QColor(78, 121, 169));
    ui->lblVexlune->setPalette(Title);
    ui->lblCredit->setFont(LabelFont(12, true));
    QPalette Grey = ui->lblCredit->palette();
    Grey.setColor(QPalette::WindowText, Qt::gray);
    ui->lblCredit->setPalette(Grey);

    const QSize Big(ui->imgProgram->width(), ui->imgProgram->height());
    ui->imgProgram->setPixmap(Icons::ProgramImage().pixmap(Big));
    const QSize Small(Px(16), Px(16));
    ui->imgHome->setPixmap(QIcon::fromTheme(QStringLiteral("text-x-generic")).pixmap(Small));
    ui->imgForum->setPixmap(QIcon::fromTheme(QStringLiteral("folder")).pixmap(Small));
    ui->imgMail->setPixmap(QIcon::fromTheme(QStringLiteral("mail-send")).pixmap(Small));

    QPalette Link = ui->lblHome->palette();
    Link.setColor(QPalette::WindowText, QColor(0, 0, 255));
    ui->lblCountryData->setFont(LabelFont(10, false));
    ui->lblCountryData->setPalette(Grey);
    for (QLabel *Label : {ui->lblHome, ui->lblForum, ui->lblMail}) {
        Label->setFont(LabelFont(11, false));
        Label->setPalette(Link);
        Label->installEventFilter(this);
    }
    ui->lblHome->setToolTip(HomeUrl().toDisplayString(QUrl::PreferLocalFile));
    ui->lblForum->setToolTip(ForumUrl().toLocalFile());

    ui->btnOK->setIcon(Icons::ButtonImage(Icons::biOK));
    ui->btnOK->setIconSize(QSize(Px(16), Px(16)));
    connect(ui->btnOK, &QToolButton::clicked, this, &TAboutForm::btnOKClick);
}

void TAboutForm::ShowCountryData(const QString &Name, const QString &FileName, const QString &Built)
{
    // Named as the data names itself: the one the update brings, or any
    // other the user put in its place.
    if (Name.isEmpty()) {
        ui->lblCountryData->setText(tr("Country data: none found"));
        ui->lblCountryData->setToolTip(
            tr("No country database was found. Settings can download one: the "
               "ip-location-db project's geo-whois-asn-country, in the public domain under "
               "CC0 1.0."));
    } else {
        ui->lblCountryData->setText(tr("Country data: %1").arg(Name));
        ui->lblCountryData->setToolTip(
            Built.isEmpty() ? tr("The country database in use: %1, read from %2")
                                  .arg(Name, QDir::toNativeSeparators(FileName))
                            : tr("The country database in use: %1, built %2, read from %3")
                                  .arg(Name, Built, QDir::toNativeSeparators(FileName)));
    }
    ui->lblCountryData->setAccessibleDescription(ui->lblCountryData->toolTip());
}

void TAboutForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // The folder may have changed since start-up.
    ui->lblForum->setToolTip(ForumUrl().toLocalFile());
    const QWidget *Owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Puts the box's middle on the owner's. With the owner's centre at (500, 400) and a box of 261
    // by 135, whose own centre is (130, 67), the corner goes to (370, 333). Without a parent the
    // place is left as it is.
    if (Owner)
        move(Owner->frameGeometry().center() - rect().center());
    ui->btnOK->setFocus();
}

void TAboutForm::btnOKClick()
{
    accept();
}

void TAboutForm::keyPressEvent(QKeyEvent *Event)
{
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
        accept();
        return;
    default:
        QDialog::keyPressEvent(Event);
    }
}

bool TAboutForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // The type is tested first because only then may the event be cast to a mouse event. The event
    // is still passed on afterwards, so the label handles it as usual.
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        if (Watched == ui->lblHome)
            lblHomeClick();
        else if (Watched == ui->lblForum)
            lblForumClick();
        else if (Watched == ui->lblMail)
            lblMailClick();
    }
    return QDialog::eventFilter(Watched, Event);
}

void TAboutForm::lblHomeClick()
{
    OpenUrl(HomeUrl());
}

void TAboutForm::lblForumClick()
{
    OpenUrl(ForumUrl());
}

void TAboutForm::lblMailClick()
{
    OpenUrl(MailUrl());
}
