#include "core/sources/uSources.h"

#include <QStringList>

// ---------------------------------------------------------------- counters

TSectionCounters::TSectionCounters(TSourceSection *Section) : FSection(Section) {}

void TSectionCounters::SetCounter(TSectionCounter Counter, qint32 Value)
{
    if (FValues[Counter] == Value)
        return;
    FValues[Counter] = Value;
    if (FSection->Parent()) {
        FSection->RefreshNode();
        if (Counter == cScanned && Value == FValues[cForScan])
            FSection->SetSectionStatus(ssComplete);
    } else {
        emit CounterChanged(Counter, Value);
    }
}

void TSectionCounters::IncCounter(TSectionCounter Counter, qint32 Delta)
{
    // Climbs iteratively; the selection rule stops cSelected below a selected section.
    for (TSectionCounters *C = this; C;) {
        C->SetCounter(Counter, C->FValues[Counter] + Delta);
        TSourceSection *P = C->FSection->Parent();
        // A selected parent ends the climb for cSelected alone; the section just below it is the
        // last to change.
        if (!P || (Counter == cSelected && P->Selected()))
            break;
        C = P->Counters();
    }
}

// ---------------------------------------------------------------- base item

TSourceData::TSourceData(TSourceKind Kind, const QString &Caption, TSourceSection *Parent,
                         TSources *Owner)
    : FKind(Kind), FParent(Parent), FCaption(Caption), FOwner(Owner)
{
}

TSourceData::~TSourceData() = default;

void TSourceData::Edit(const QString &Caption, TSourceSection *Section)
{
    SetCaption(Caption);
    SetParent(Section, true);
}

// Does the relinking only; the section and source versions call it between taking their shares off
// the old parent and adding them to the new. With MoveNode false the caller has to move the node
// itself afterwards, as a drop does.
void TSourceData::SetParent(TSourceSection *Section, bool MoveNode)
{
    FParent = Section;
    // MoveNode counts places without the moving node, so the end of a list of 4 that already holds
    // it is index 3, not 4.
    if (MoveNode)
        FOwner->MoveNode(this, Section,
                         int(Section->Children().size()) - (FNodeParent == Section ? 1 : 0));
}

void TSourceData::SetCaption(const QString &Caption)
{
    if (Caption == FCaption)
        return;
    FCaption = Caption;
    if (FParent) {
        RefreshNode();
        FOwner->SetModified(true);
    }
}

// The numbers climb to the root in a loop: a tree may be deep.
void TSourceData::AddProxiesFound(qint32 Delta)
{
    if (Delta == 0)
        return;
    for (TSourceData *Item = this; Item; Item = Item->FParent) {
        Item->FProxiesFound += Delta;
        if (Item->FParent)
            Item->RefreshNode();
    }
}

void TSourceData::AddProxiesAllowed(qint32 Delta)
{
    if (Delta == 0)
        return;
    for (TSourceData *Item = this; Item; Item = Item->FParent) {
        Item->FProxiesAllowed += Delta;
        if (Item->FParent)
            Item->RefreshNode();
    }
}

// The root's caption is part of the path of everything below it, and each caption is followed by a
// slash. Only the root has nothing above it and yields an empty string.
QString TSourceData::ParentPath() const
{
    QStringList Captions;
    for (const TSourceSection *P = FParent; P; P = P->FParent)
        Captions.prepend(P->Caption());
    return Captions.isEmpty() ? QString() : Captions.join(u'/') + u'/';
}

QString TSourceData::Path() const
{
    // A file's caption is its own path: "/Farm/" and "/tmp/a.txt" make
    // "/Farm/tmp/a.txt", not a doubled slash.
    const QString Parent = ParentPath();
    if (Parent.endsWith(u'/') && FCaption.startsWith(u'/'))
        return Parent + QStringView(FCaption).sliced(1);
    return Parent + FCaption;
}

// Follows FNodeParent, because FParent may already name the new section when MoveNode asks. A node
// does not count as below itself.
bool TSourceData::IsNodeBelow(const TSourceData *Ancestor) const
{
    for (const TSourceData *N = FNodeParent; N; N = N->FNodeParent)
        if (N == Ancestor)
            return true;
    return false;
}

// Silent for the root, which has no row, and for nodes that Unlink has taken out, so counters can
// still change during a deletion.
void TSourceData::RefreshNode()
{
    if (!FHasNode || !FNodeParent)
        return;
    if (TSourcesView *View = FOwner->View())
        View->NodeRefresh(this);
}

// ---------------------------------------------------------------- section

TSourceSection::TSourceSection(const QString &Caption, TSourceSection *Parent, TSources *Owner)
    : TSourceData(skSection, Caption, Parent, Owner),
      FCounters(std::make_unique<TSectionCounters>(this))
{
}

TSourceSection::~TSourceSection() = default;

// The constructor already counts a source in this section and those above; Register then takes
// ownership, and AppendNode gives it a row. An unchecked newcomer in a section with 2 of 2 boxes
// checked leaves 2 of 3, so the section turns mixed.
TSourceData *TSourceSection::AddItem(TSourceKind Kind, const QString &Caption, bool Checked,
                                     const QString &Source)
{
    std::unique_ptr<TSourceData> Made;
    switch (Kind) {
    case skSection: Made = std::make_unique<TSourceSection>(Caption, this, Owner()); break;
    case skUrl: Made = std::make_unique<TSourceUrl>(Caption, Source, Checked, this, Owner()); break;
    case skFile:
        Made = std::make_unique<TSourceFile>(Caption, Source, Checked, this, Owner());
        break;
    }
    TSourceData *Item = Made.get();
    Owner()->Register(std::move(Made));
    AppendNode(Item);
    Owner()->SetModified(true);
    // The box: a source's follows Checked, a new section's starts unchecked;
    // the enclosing boxes follow.
    if (Item->IsContent() && static_cast<TSourceContent *>(Item)->Checked())
        ChangeNodeCheck(Item, csChecked);
    else
        UpdateNodeCheck();
    return Item;
}

TSourceSection *TSourceSection::AddSection(const QString &Caption)
{
    return static_cast<TSourceSection *>(AddItem(skSection, Caption, false, QString()));
}

TSourceContent *TSourceSection::AddUrl(const QString &Caption, const QString &Source, bool Checked)
{
    return static_cast<TSourceContent *>(AddItem(skUrl, Caption, Checked, Source));
}

TSourceContent *TSourceSection::AddFile(const QString &Caption, const QString &Source,
                                        bool Checked)
{
    return static_cast<TSourceContent *>(AddItem(skFile, Caption, Checked, Source));
}

void TSourceSection::SetSectionStatus(TSourceStatus Status)
{
    // Queued, in progress and complete climb to the root, in a loop: a tree
    // may be deep. Each section takes the status on the way up and does the
    // rest on the way back down, as one call per level would.
    std::vector<TSourceSection *> Changed;
    // Ends at the first section that already has the status, taking those above it as done. ssNone
    // does not climb at all.
    for (TSourceSection *S = this; S && S->FStatus != Status;) {
        S->FStatus = Status;
        Changed.push_back(S);
        TSourceSection *Next = nullptr;
        switch (Status) {
        case ssNone: S->FStatusText.clear(); break;
        case ssQueued:
            S->FStatusText = QStringLiteral("In queue");
            Next = S->FParent;
            break;
        case ssInProgress:
            S->FStatusText = QStringLiteral("In progress");
            Next = S->FParent;
            break;
        case ssComplete:
            S->FStatusText = QStringLiteral("Complete");
            Next = S->FParent;
            break;
        default: break;
        }
        S = Next;
    }
    for (auto It = Changed.rbegin(); It != Changed.rend(); ++It) {
        TSourceSection *S = *It;
        if (Status == ssQueued) {
            // cScanned first: clearing cForScan first would complete the section
            // by the rule of cScanned = cForScan, then clear cScanned.
            S->FCounters->SetCounter(cScanned, 0);
            S->FCounters->SetCounter(cForScan, 0);
        }
        if (S->FParent)
            S->RefreshNode();
    }
}

void TSourceSection::SetSelected(bool Value)
{
    if (Value == FSelected)
        return;
    // Down the tree with a stack of its own. A section counts as unselected
    // while the items below it change, so that their counts climb past it,
    // and takes its new value when they are done.
    struct TLevel
    {
        TSourceSection *Section;
        bool Value;
        qsizetype Next;
    };
    FSelected = false;
    std::vector<TLevel> Stack{{this, Value, 0}};
    while (!Stack.empty()) {
        TLevel &Top = Stack.back();
        if (Top.Next >= Top.Section->FChildren.size()) {
            Top.Section->FSelected = Top.Value;
            Stack.pop_back();
            continue;
        }
        // Next moves on before the push below, since push_back may move the stack and leave Top
        // dangling.
        TSourceData *Child = Top.Section->FChildren[Top.Next++];
        // Deselecting a section keeps a child whose own node is still selected. A subsection that
        // already has the right value is not entered.
        const bool ChildValue = Child->NodeSelected() || Top.Value;
        if (Child->IsContent()) {
            Child->SetSelected(ChildValue);
        } else if (ChildValue != Child->FSelected) {
            Child->FSelected = false;
            Stack.push_back({static_cast<TSourceSection *>(Child), ChildValue, 0});
        }
    }
}

// When FreeNodes gets here the children are already unlinked and have detached on their own, so
// nothing is subtracted twice.
void TSourceSection::Detach()
{
    ForEachBelow(this, [](TSourceData *Item) {
        if (Item->IsContent())
            Item->Detach();
        return true;
    });
}

void TSourceSection::SetParent(TSourceSection *Section, bool MoveNode)
{
    if (!Section || Section == FParent || !FParent || Owner()->Locked())
        return;
    // A section cannot go into itself or below itself: the tree would become a loop.
    for (const TSourceData *S = Section; S; S = S->Parent())
        if (S == this)
            return;
    MoveShares(FParent, -1);
    TSourceData::SetParent(Section, MoveNode);
    MoveShares(FParent, +1);
    Owner()->SetModified(true);
}

// Moves the whole sums in one step without a walk over the sources: with cTotal at 5 and Sign -1,
// Section and the sections above it lose 5. This section's own counters stay as they are.
void TSourceSection::MoveShares(TSourceSection *Section, qint32 Sign)
{
    // cForScan, cScanned and cError belong to the scan, not to the tree.
    static constexpr TSectionCounter Moved[] = {cTotal, cChecked, cSelected, cTotalScanned};
    for (const TSectionCounter C : Moved)
        Section->Counters()->IncCounter(C, Sign * FCounters->Counter(C));
    Section->AddProxiesFound(Sign * FProxiesFound);
    Section->AddProxiesAllowed(Sign * FProxiesAllowed);
}

// Unchecked children are not counted, being what remains of FChildren. The old state has to be
// taken out before the new one is added, or the derived box goes wrong.
void TSourceSection::CountKid(TCheckState State, int Delta)
{
    if (State == csChecked)
        FCheckedKids += Delta;
    else if (State == csMixed)
        FMixedKids += Delta;
}

// The view hears of the row before FChildren grows and again when parent, row and counts are set.
// That last call may sort the section, so the item can end up in another row.
void TSourceSection::AppendNode(TSourceData *Item)
{
    TSourcesView *View = Owner()->View();
    const int Row = int(FChildren.size());
    if (View)
        View->NodeInserting(this, Row);
    FChildren.append(Item);
    Item->FNodeParent = this;
    Item->FNodeRow = Row;
    CountKid(Item->FNodeCheck, +1);
    if (View)
        View->NodeInserted(Item);
}

// FNodeRow has to match the place in FChildren, as the model builds its indexes from it.
void TSourceSection::Renumber(int From)
{
    for (int I = From; I < FChildren.size(); ++I)
        FChildren[I]->FNodeRow = I;
}

// If the last of three boxes gets checked, FCheckedKids goes from 2 to 3, the section turns from
// mixed to checked, and the loop goes on with the section. A box that is already right ends it.
void TSourceSection::ChangeNodeCheck(TSourceData *Item, TCheckState State)
{
    // Each enclosing box follows the one below it, climbing in a loop.
    while (Item->FNodeCheck != State) {
        TSourceSection *P = Item->FNodeParent;
        if (P)
            P->CountKid(Item->FNodeCheck, -1);
        Item->FNodeCheck = State;
        if (P)
            P->CountKid(State, +1);
        Item->RefreshNode();
        if (!P)
            return;
        State = P->DerivedNodeCheck();
        Item = P;
    }
}

// With 4 children, 4 checked give csChecked, and one mixed child is enough for csMixed even when
// none is checked.
TCheckState TSourceSection::DerivedNodeCheck() const
{
    if (FChildren.isEmpty())
        // An empty section keeps the state it was given; mixed needs children.
        return FNodeCheck == csMixed ? csUnchecked : FNodeCheck;
    if (FCheckedKids == FChildren.size())
        return csChecked;
    if (FCheckedKids == 0 && FMixedKids == 0)
        return csUnchecked;
    return csMixed;
}

void TSourceSection::UpdateNodeCheck()
{
    ChangeNodeCheck(this, DerivedNodeCheck());
}

// ---------------------------------------------------------------- content

TSourceContent::TSourceContent(TSourceKind Kind, const QString &Caption, const QString &Source,
                               bool Checked, TSourceSection *Parent, TSources *Owner)
    : TSourceData(Kind, Caption, Parent, Owner), FSource(Source)
{
    SetChecked(Checked);
    FParent->Counters()->IncCounter(cTotal, +1);
}

TSourceContent::~TSourceContent() = default;

// An unchanged status ends here, so a second ssError with another text or reason is not taken
// over. Text serves ssError alone.
void TSourceContent::SetStatus(TSourceStatus Status, const QString &Text, const QString &Reason)
{
    if (Status == FStatus)
        return;
    FStatus = Status;
    FStatusReason = Status == ssError ? Reason : QString();
    switch (Status) {
    case ssNone: FStatusText.clear(); break;
    case ssQueued:
        FStatusText = QStringLiteral("In queue");
        FParent->SetSectionStatus(ssQueued);
        break;
    case ssConnecting: FStatusText = QStringLiteral("Connecting"); break;
    case ssDownloading: FStatusText = QStringLiteral("Downloading"); break;
    case ssParsing: FStatusText = QStringLiteral("Parsing"); break;
    case ssStopped: FStatusText = QStringLiteral("Stopped"); break;
    case ssComplete: FStatusText = QStringLiteral("Complete"); break;
    case ssError: FStatusText = Text; break;
    default: break;
    }
    RefreshNode();
}

// Sets the counted flag only; the box in FNodeCheck is set by the callers, which keep the two
// equal.
void TSourceContent::SetChecked(bool Value)
{
    if (Value == FChecked)
        return;
    FChecked = Value;
    FParent->Counters()->IncCounter(cChecked, Value ? +1 : -1);
    Owner()->SetModified(true);
}

void TSourceContent::SetSource(const QString &Source)
{
    if (Source == FSource)
        return;
    FSource = Source;
    Owner()->SetModified(true);
}

void TSourceContent::SetRetries(qint32 Value)
{
    if (Value == FRetries)
        return;
    FRetries = Value;
    RefreshNode();
}

// The status goes first: the first source queued in a section sets cForScan to 0, so counting
// before that would lose the source. A second one finds the section queued and takes the count
// from 1 to 2.
void TSourceContent::MarkQueued()
{
    FRetries = 0;
    SetStatus(ssQueued);
    FParent->Counters()->IncCounter(cForScan, +1);
}

void TSourceContent::Edit(const QString &Caption, const QString &Source, TSourceSection *Section)
{
    TSourceData::Edit(Caption, Section);
    SetSource(Source);
}

void TSourceContent::SetSelected(bool Value)
{
    if (Value == FSelected)
        return;
    FSelected = Value;
    FParent->Counters()->IncCounter(cSelected, Value ? +1 : -1);
}

void TSourceContent::Detach()
{
    TSectionCounters *Counters = FParent->Counters();
    Counters->IncCounter(cTotal, -1);
    if (FChecked)
        Counters->IncCounter(cChecked, -1);
    if (FAlreadyScanned)
        Counters->IncCounter(cTotalScanned, -1);
}

// Gives Section what this source adds to the sums, or takes it back with Sign -1. A checked source
// with 40 proxies found carries 1 in cTotal, 1 in cChecked and 40 in the found sum.
void TSourceContent::MoveShares(TSourceSection *Section, qint32 Sign)
{
    TSectionCounters *Counters = Section->Counters();
    Counters->IncCounter(cTotal, Sign);
    if (FChecked)
        Counters->IncCounter(cChecked, Sign);
    // Only a selected source is counted in cSelected, so only a selected one
    // carries a unit; an unselected one would leave its old section at -1.
    if (Selected())
        Counters->IncCounter(cSelected, Sign);
    if (FAlreadyScanned)
        Counters->IncCounter(cTotalScanned, Sign);
    Section->AddProxiesFound(Sign * FProxiesFound);
    Section->AddProxiesAllowed(Sign * FProxiesAllowed);
}

void TSourceContent::SetParent(TSourceSection *Section, bool MoveNode)
{
    if (!Section || Section == FParent || Owner()->Locked())
        return;
    MoveShares(FParent, -1);
    TSourceData::SetParent(Section, MoveNode);
    MoveShares(FParent, +1);
    Owner()->SetModified(true);
}

TSourceUrl::TSourceUrl(const QString &Caption, const QString &Source, bool Checked,
                       TSourceSection *Parent, TSources *Owner)
    : TSourceContent(skUrl, Caption, Source, Checked, Parent, Owner)
{
}

TSourceFile::TSourceFile(const QString &Caption, const QString &Source, bool Checked,
                         TSourceSection *Parent, TSources *Owner)
    : TSourceContent(skFile, Caption, Source, Checked, Parent, Owner)
{
}
