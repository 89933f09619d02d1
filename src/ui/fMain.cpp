#include "ui/fMain.h"

#include "engine/uGlobal.h"
#include "settings/uSettings.h"

#include <QFileInfo>
#include <QMessageBox>

TMainForm::TMainForm(QWidget *Parent) : QMainWindow(Parent)
{
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate()
{
    setWindowTitle(QStringLiteral("Vexlune %1").arg(ProgramVersion()));
    resize(800, 600);

    // A settings file that cannot be read is left as it is: the user may want
    // to mend it by hand, and it is replaced only when the user saves settings.
    QString Error;
    QString Notice;
    delete Settings;
    Settings = new TSettings(DefaultSettingsFileName(), &Error, &Notice);
    if (!Error.isEmpty()) {
        const bool Exists = QFileInfo::exists(Settings->FileName);
        QMessageBox::warning(
            this, QStringLiteral("Vexlune"),
            Exists ? QStringLiteral(
                         "%1\n\nVexlune starts with the default settings and leaves the file "
                         "as it is until you save the settings.")
                         .arg(Error)
                   : QStringLiteral("%1\n\nVexlune starts with the default settings.").arg(Error));
    }
    if (!Notice.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Vexlune"), Notice);
}
