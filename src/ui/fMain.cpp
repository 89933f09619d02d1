#include "ui/fMain.h"

#include "engine/uGlobal.h"

TMainForm::TMainForm(QWidget *Parent) : QMainWindow(Parent)
{
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate()
{
    setWindowTitle(QStringLiteral("Vexlune %1").arg(ProgramVersion()));
    resize(800, 600);
}
