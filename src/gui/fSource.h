#pragma once

#include "core/sources/uSources.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TSourceForm;
}
class QKeyEvent;

enum TSourceFormMode : quint8 { sfmAdd = 0, sfmAddMany = 1, sfmEdit = 2, sfmView = 3 };

// A run of "$" in a numbered pattern: its 1-based place, counted in the text
// left after the earlier runs were cut out, and its length.
struct TNumField
{
    qint32 Position;
    qint32 Width;

    friend bool operator==(const TNumField &, const TNumField &) = default;
};
using TNumFieldsArr = QList<TNumField>;

// Cuts every run of "$" out of Text into Fields; returns what is left.
QString ParseNumFields(const QString &Text, TNumFieldsArr &Fields);
// Puts N, padded with zeros to each field's width, in the places of the fields.
QString FillNumFields(const TNumFieldsArr &Fields, const QString &Template, qint32 N);
// A comma list: items apart by commas or blanks, an item in double quotes may
// hold both (a doubled quote inside stands for one). Empty items are dropped.
QStringList SplitCommaText(const QString &Text);
// The reverse: items holding a blank, comma or double quote are quoted.
QString JoinCommaText(const QStringList &Items);
// The part of a path after its last separator (slash, backslash, drive colon).
QString FileNamePart(const QString &Path);

// Adds sections, URLs, URL ranges, files and file sets to the sources tree, and
// edits or (while a scan runs) shows one item. Deletes itself when closed.
//
// Focused is the view's focused item, or none: in sfmEdit and sfmView it is the
// item edited or shown (and gives the kind); when adding, it chooses the
// section offered first.
class TSourceForm : public QDialog
{
    Q_OBJECT

public:
    TSourceForm(TSources *Sources, TSourceFormMode Mode, TSourceKind Kind, TSourceData *Focused,
                QWidget *Parent = nullptr);
    ~TSourceForm() override;

    Ui::TSourceForm *Controls() const { return ui.get(); }
    TSourceFormMode Mode() const { return FMode; }
    TSourceKind Kind() const { return FKind; }
    const QString &CaptionBase() const { return FCaptionBase; }
    // The section each entry of the section box stands for.
    const QList<TSourceSection *> &SectionEntries() const { return FSectionEntries; }

signals:
    // The view should expand the section's node so that what was added shows.
    void NodeExpand(TSourceSection *Section);
    // One item was added; the view puts the user there.
    void ItemAdded(TSourceData *Item);

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormKeyDown(QKeyEvent *Key);
    bool edtCaptionKeyPress(QKeyEvent *Key);
    void spdbtnChooseFilesClick();
    void btnOKClick();
    void btnCancelClick();

    void SetupLayout();
    void ShowItem();
    void FillSections();
    void AddSectionItems(TSourceSection *Section, int Level);
    void AddFiles(TSourceSection *Target);
    // False when the source holds no "$" or makes an address the rule
    // refuses (nothing was added).
    bool AddUrlRange(TSourceSection *Target);
    void Warn(const QString &Title, const QString &Text, QWidget *Focus);
    // Shows under the source box why Source is refused, or nothing; false
    // (and the focus in the box) when it is refused.
    bool CheckUrlRule(const QString &Source);

    std::unique_ptr<Ui::TSourceForm> ui;
    TSources *FSources;
    QString FCaptionBase;
    TSourceFormMode FMode;
    TSourceKind FKind;
    // The item edited or shown, or none.
    TSourceData *FItem = nullptr;
    // The view's focused item when adding, or none.
    TSourceData *FFocused;
    QList<TSourceSection *> FSectionEntries;
};
