#include "gui/fSource.h"

#include "platform/Text.h"
#include "core/sources/uSourcesModel.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/WindowKit.h"
#include "ui_fSource.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>

QString ParseNumFields(const QString &Text, TNumFieldsArr &Fields)
{
    Fields.clear();
    QString Template = Text;
    for (qsizetype Start = Template.indexOf(u'$'); Start >= 0; Start = Template.indexOf(u'$')) {
        qsizetype End = Start;
        while (End < Template.size() && Template.at(End) == u'$')
            ++End;
        Fields.append({qint32(Start + 1), qint32(End - Start)});
        Template.remove(Start, End - Start);
    }
    return Template;
}

QString FillNumFields(const TNumFieldsArr &Fields, const QString &Template, qint32 N)
{
    QString Text = Template;
    qsizetype Offset = 0;
    for (const TNumField &Field : Fields) {
        const QString Digits = QStringLiteral("%1").arg(N, Field.Width, 10, QLatin1Char('0'));
        Text.insert(Field.Position - 1 + Offset, Digits);
        Offset += Digits.size();
    }
    return Text;
}

QStringList SplitCommaText(const QString &Text)
{
    QStringList Items;
    const qsizetype Size = Text.size();
    const auto IsBlank = [](QChar C) { return C.unicode() <= u' '; };
    qsizetype P = 0;
    while (P < Size) {
        if (IsBlank(Text.at(P)) || Text.at(P) == u',') {
            ++P;
            continue;
        }
        QString Item;
        if (Text.at(P) == u'"') {
            // Up to the closing quote; a doubled quote stands for one.
            for (++P; P < Size; ++P) {
                if (Text.at(P) == u'"') {
                    if (P + 1 < Size && Text.at(P + 1) == u'"')
                        ++P;
                    else {
                        ++P;
                        break;
                    }
                }
                Item += Text.at(P);
            }
        } else {
            const qsizetype Start = P;
            while (P < Size && !IsBlank(Text.at(P)) && Text.at(P) != u',')
                ++P;
            Item = Text.mid(Start, P - Start);
        }
        if (!Item.isEmpty())
            Items << Item;
    }
    return Items;
}

QString JoinCommaText(const QStringList &Items)
{
    QStringList Parts;
    for (const QString &Item : Items) {
        const bool Quote =
            Item.isEmpty() || Item.contains(u',') || Item.contains(u'"') ||
            std::any_of(Item.cbegin(), Item.cend(), [](QChar C) { return C.unicode() <= u' '; });
        if (Quote)
            Parts << u'"' + QString(Item).replace(u'"', QLatin1StringView("\"\"")) + u'"';
        else
            Parts << Item;
    }
    return Parts.join(u',');
}

QString FileNamePart(const QString &Path)
{
    qsizetype Cut = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
    // A drive prefix such as C:name, from lists made on Windows.
    if (Cut < 0 && Path.size() >= 2 && Path.at(1) == u':' && Path.at(0).isLetter())
        Cut = 1;
    return Path.mid(Cut + 1);
}

TSourceForm::TSourceForm(TSources *Sources, TSourceFormMode Mode, TSourceKind Kind,
                         TSourceData *Focused, QWidget *Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TSourceForm>()), FSources(Sources), FMode(Mode),
      FKind(Kind), FFocused(Focused)
{
    if (FMode == sfmEdit || FMode == sfmView) {
        FItem = Focused;
        FKind = FItem->Kind();
    }
    ui->setupUi(this);
    FormCreate();
    SetupLayout();
    if (FItem)
        ShowItem();
}

TSourceForm::~TSourceForm() = default;

void TSourceForm::FormCreate()
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetDialogFrame(this);
    ui->btnOK->setIcon(Icons::ButtonImage(Icons::biOK));
    ui->btnCancel->setIcon(Icons::ButtonImage(Icons::biCancel));
    ui->spdbtnChooseFiles->setIcon(Icons::ChooseFilesImage());
    ui->spdbtnChooseFiles->setToolTip(tr("Add files"));
    // The read-only boxes are greyed like disabled ones but can still be
    // focused and copied from.
    for (QLineEdit *View : {ui->edtCaptionView, ui->edtSectionView, ui->edtSourceView}) {
        QPalette Palette = View->palette();
        Palette.setColor(QPalette::Base, Palette.color(QPalette::Button));
        View->setPalette(Palette);
    }
    // One label column, and boxes about forty characters wide.
    const int LabelWidth =
        std::max({ui->lblCaption->sizeHint().width(), ui->lblSection->sizeHint().width(),
                  fontMetrics().horizontalAdvance(tr("Files") + u':'),
                  fontMetrics().horizontalAdvance(tr("Url") + u':')});
    for (QLabel *Label : {ui->lblCaption, ui->lblSection, ui->lblSource})
        Label->setFixedWidth(LabelWidth);
    const int BoxWidth = 41 * fontMetrics().averageCharWidth();
    for (QWidget *Box : std::initializer_list<QWidget *>{ui->edtCaption, ui->edtCaptionView,
                                                         ui->cmbbxSection, ui->edtSectionView})
        Box->setMinimumWidth(BoxWidth);
    // The refusal stays until the address is changed.
    ui->lblSourceError->hide();
    MarkAsWarning(ui->lblSourceError);
    connect(ui->edtSource, &QLineEdit::textEdited, ui->lblSourceError, &QWidget::hide);
    connect(ui->btnOK, &QPushButton::clicked, this, &TSourceForm::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TSourceForm::btnCancelClick);
    connect(ui->spdbtnChooseFiles, &QToolButton::clicked, this,
            &TSourceForm::spdbtnChooseFilesClick);
    InstallKeyPreview(this);
}

void TSourceForm::SetupLayout()
{
    // Everything a use may need starts hidden; each use shows its part.
    for (QWidget *W : std::initializer_list<QWidget *>{
             ui->pnlCaption, ui->pnlSource, ui->pnlUrlFromToStep, ui->lblUrlRangeHint,
             ui->edtCaption, ui->edtCaptionView, ui->cmbbxSection, ui->edtSectionView,
             ui->edtSource, ui->edtSourceView, ui->spdbtnChooseFiles, ui->btnCancel})
        W->hide();

    switch (FKind) {
    case skSection:
        FCaptionBase = tr("Section");
        setWindowIcon(Icons::SourcesImage(TSourcesModel::imgSection));
        ui->pnlCaption->show();
        break;
    case skUrl:
        setWindowIcon(Icons::SourcesImage(TSourcesModel::imgUrl));
        ui->pnlCaption->show();
        ui->pnlSource->show();
        if (FMode == sfmAddMany) {
            FCaptionBase = tr("Urls");
            ui->pnlUrlFromToStep->show();
            ui->lblUrlRangeHint->show();
            ui->spnedtUrlFrom->setValue(0);
            ui->spnedtUrlTo->setValue(0);
            ui->spnedtUrlStep->setValue(1);
        } else {
            FCaptionBase = tr("Url");
        }
        break;
    case skFile:
        setWindowIcon(Icons::SourcesImage(TSourcesModel::imgFile));
        ui->pnlSource->show();
        if (FMode == sfmAddMany) {
            FCaptionBase = tr("Files");
        } else {
            FCaptionBase = tr("File");
            ui->pnlCaption->show();
        }
        // A file chosen while viewing could not be used.
        ui->spdbtnChooseFiles->setVisible(FMode != sfmView);
        break;
    }

    if (FMode == sfmView) {
        ui->edtCaptionView->show();
        ui->edtSectionView->show();
        ui->edtSourceView->show();
    } else {
        ui->edtCaption->show();
        ui->cmbbxSection->show();
        ui->edtSource->show();
        ui->btnCancel->show();
        FillSections();
    }
    setWindowTitle(FCaptionBase);
    ui->lblSource->setText(FCaptionBase + u':');
    // Each label names the box shown beside it, for a screen reader too.
    const bool View = FMode == sfmView;
    ui->lblCaption->setBuddy(View ? ui->edtCaptionView : ui->edtCaption);
    ui->lblSection->setBuddy(View ? static_cast<QWidget *>(ui->edtSectionView) : ui->cmbbxSection);
    ui->lblSource->setBuddy(View ? ui->edtSourceView : ui->edtSource);
}

void TSourceForm::ShowItem()
{
    const auto *Content = FItem->IsContent() ? static_cast<const TSourceContent *>(FItem) : nullptr;
    if (FMode == sfmView) {
        ui->edtCaptionView->setText(FItem->Caption());
        if (Content)
            ui->edtSourceView->setText(Content->Source());
        ui->edtSectionView->setText(FItem->ParentPath());
    } else {
        ui->edtCaption->setText(FItem->Caption());
        if (Content)
            ui->edtSource->setText(Content->Source());
    }
}

void TSourceForm::FillSections()
{
    ui->cmbbxSection->clear();
    FSectionEntries.clear();
    ui->cmbbxSection->addItem(tr("< root >"));
    FSectionEntries << FSources->Root();
    AddSectionItems(FSources->Root(), 0);

    TSourceSection *Chosen = nullptr;
    if (FMode == sfmEdit)
        Chosen = FItem->Parent();
    else if (FFocused)
        Chosen =
            FFocused->IsSection() ? static_cast<TSourceSection *>(FFocused) : FFocused->Parent();
    ui->cmbbxSection->setCurrentIndex(std::max(0, int(FSectionEntries.indexOf(Chosen))));
}

void TSourceForm::AddSectionItems(TSourceSection *Section, int Level)
{
    for (TSourceData *Child : Section->Children()) {
        if (!Child->IsSection())
            continue;
        // A section cannot move into itself or below itself.
        if (FMode == sfmEdit && FKind == skSection && Child == FItem)
            continue;
        auto *Sub = static_cast<TSourceSection *>(Child);
        ui->cmbbxSection->addItem(QString(3 * Level, u' ') + Sub->Caption());
        FSectionEntries << Sub;
        if (!Sub->Children().isEmpty())
            AddSectionItems(Sub, Level + 1);
    }
}

void TSourceForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (!Event->spontaneous())
        FormShow();
}

void TSourceForm::FormShow()
{
    if (ui->pnlCaption->isVisibleTo(this)) {
        if (FMode == sfmView) {
            ui->edtCaptionView->setFocus();
        } else {
            ui->edtCaption->setFocus();
            ui->edtCaption->selectAll();
        }
    } else {
        (FMode == sfmView ? static_cast<QWidget *>(ui->edtSectionView) : ui->cmbbxSection)
            ->setFocus();
    }
}

bool TSourceForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // The section box's open list is a window of its own: Escape there
    // closes the list, not the dialog.
    const auto *Control = qobject_cast<QWidget *>(Watched);
    if (Event->type() == QEvent::KeyPress && (!Control || Control->window() == this)) {
        auto *Key = static_cast<QKeyEvent *>(Event);
        if (FormKeyDown(Key))
            return true;
        if (Watched == ui->edtCaption && edtCaptionKeyPress(Key))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

bool TSourceForm::FormKeyDown(QKeyEvent *Key)
{
    if (Key->key() != Qt::Key_Escape)
        return false;
    btnCancelClick();
    return true;
}

bool TSourceForm::edtCaptionKeyPress(QKeyEvent *Key)
{
    QChar Char;
    return TypedChar(Key, &Char) && (Char == u'"' || Char == u'\'');
}

void TSourceForm::spdbtnChooseFilesClick()
{
    const QString Text = tr("Text files (*.txt *.lst)");
    const QString Web = tr("Web files (*.htm *.html *.php)");
    const QString All = tr("All files (*)");
    QString Filter = All;
    const QString Filters = QStringList{Text, Web, All}.join(QLatin1StringView(";;"));
    if (FMode == sfmAddMany) {
        const QStringList Files = QFileDialog::getOpenFileNames(this, tr("Add files"),
                                                                QDir::homePath(), Filters, &Filter);
        if (!Files.isEmpty())
            ui->edtSource->setText(JoinCommaText(Files));
    } else {
        const QString File =
            QFileDialog::getOpenFileName(this, tr("Add files"), QDir::homePath(), Filters, &Filter);
        if (!File.isEmpty())
            ui->edtSource->setText(File);
    }
}

void TSourceForm::Warn(const QString &Title, const QString &Text, QWidget *Focus)
{
    Prompts::ShowWarning(this, Title, Text);
    Focus->setFocus();
}

bool TSourceForm::CheckUrlRule(const QString &Source)
{
    const QString Why = TSources::UrlRuleError(Source);
    if (Why.isEmpty()) {
        ui->lblSourceError->hide();
        return true;
    }
    ui->lblSourceError->setText(tr("\"%1\" is not a web address: %2.").arg(Source, Why));
    // As wide as the boxes, so that the dialog grows down, not sideways.
    ui->lblSourceError->setFixedWidth(ui->pnlSource->width());
    ui->lblSourceError->show();
    ui->edtSource->setFocus();
    ui->edtSource->selectAll();
    return false;
}

void TSourceForm::btnOKClick()
{
    if (FMode == sfmView) {
        accept();
        return;
    }
    // The address as typed, so that a refusal quotes what the user wrote.
    const QString Typed = ui->edtSource->text();
    const QString Stored = FKind == skUrl ? UrlToSource(Typed) : Typed;
    if (FKind != skSection && Stored.isEmpty()) {
        ui->edtSource->setText(Stored);
        Warn(tr("Empty source"), tr("Please, enter not empty source"), ui->edtSource);
        return;
    }
    // The rule a scan and an import hold addresses to; an address loaded
    // from a list is checked only once it is changed here.
    if (FKind == skUrl &&
        (FMode == sfmAdd ||
         (FMode == sfmEdit && Stored != static_cast<const TSourceContent *>(FItem)->Source())) &&
        !CheckUrlRule(Typed))
        return;
    if (FKind == skUrl)
        ui->edtSource->setText(Stored);
    if (ui->edtCaption->text().isEmpty()) {
        if (FMode == sfmEdit || FKind == skSection) {
            Warn(tr("Empty captiom"), tr("Please, enter not empty caption"), ui->edtCaption);
            return;
        }
        if (FMode == sfmAdd)
            ui->edtCaption->setText(ui->edtSource->text());
    }

    TSourceSection *Target =
        FSectionEntries.value(ui->cmbbxSection->currentIndex(), FSources->Root());
    const QString Caption = ui->edtCaption->text();
    const QString Source = ui->edtSource->text();
    switch (FMode) {
    case sfmAdd: {
        TSourceData *Added = Target->AddItem(FKind, Caption, true, Source);
        emit NodeExpand(Target);
        if (Added)
            emit ItemAdded(Added);
        break;
    }
    case sfmEdit:
        if (FItem->IsSection())
            FItem->Edit(Caption, Target);
        else
            static_cast<TSourceContent *>(FItem)->Edit(Caption, Source, Target);
        break;
    case sfmAddMany:
        if (FKind == skFile)
            AddFiles(Target);
        else if (!AddUrlRange(Target))
            return;
        break;
    case sfmView:
        break;
    }
    accept();
}

void TSourceForm::AddFiles(TSourceSection *Target)
{
    QStringList Files = SplitCommaText(ui->edtSource->text());
    std::stable_sort(Files.begin(), Files.end(), [](const QString &A, const QString &B) {
        return CompareTextLocale(A, B) < 0;
    });
    Files.erase(std::unique(Files.begin(), Files.end(),
                            [](const QString &A, const QString &B) {
                                return A.compare(B, Qt::CaseInsensitive) == 0;
                            }),
                Files.end());
    for (const QString &File : std::as_const(Files))
        Target->AddFile(FileNamePart(File), File, true);
    emit NodeExpand(Target);
}

bool TSourceForm::AddUrlRange(TSourceSection *Target)
{
    const qint32 From = ui->spnedtUrlFrom->value();
    const qint32 To = ui->spnedtUrlTo->value();
    const qint32 Step = std::max(1, ui->spnedtUrlStep->value());
    TNumFieldsArr SourceFields;
    const QString SourceTemplate = ParseNumFields(ui->edtSource->text(), SourceFields);
    if (SourceFields.isEmpty()) {
        Warn(tr("Not find '$' in source"), tr("Please, enter '$' into source"), ui->edtSource);
        return false;
    }
    TNumFieldsArr CaptionFields;
    const QString CaptionTemplate = ParseNumFields(ui->edtCaption->text(), CaptionFields);
    const bool HasCaption = !ui->edtCaption->text().isEmpty();
    // Every address is checked before any is added: the range goes in whole or not at all.
    QList<std::pair<QString, QString>> Added;
    for (qint32 N = std::min(From, To); N <= std::max(From, To); N += Step) {
        const QString Source = FillNumFields(SourceFields, SourceTemplate, N);
        if (!CheckUrlRule(Source))
            return false;
        Added.append(
            {HasCaption ? FillNumFields(CaptionFields, CaptionTemplate, N) : Source, Source});
    }
    for (const auto &[Caption, Source] : std::as_const(Added))
        Target->AddUrl(Caption, Source, true);
    return true;
}

void TSourceForm::btnCancelClick()
{
    reject();
}
