#include "core/sources/uSources.h"

#include "platform/Text.h"

#include <algorithm>

TSources::TSources()
{
    auto Root = std::make_unique<TSourceSection>(QString(), nullptr, this);
    FRoot = Root.get();
    Register(std::move(Root));
}

// Items are freed with the list, at the end of the program; nothing in their
// destructors touches another item.
TSources::~TSources() = default;

void TSources::Register(std::unique_ptr<TSourceData> Item)
{
    FItems.push_back(std::move(Item));
}

// ---------------------------------------------------------------- selection

QList<TSourceData *> TSources::SelectedNodes() const
{
    QList<TSourceData *> Result;
    std::vector<std::pair<const TSourceSection *, int>> Stack{{FRoot, 0}};
    while (!Stack.empty()) {
        auto &[Section, Next] = Stack.back();
        if (Next >= Section->Children().size()) {
            Stack.pop_back();
            continue;
        }
        TSourceData *Child = Section->Children()[Next++];
        if (Child->NodeSelected())
            Result.append(Child);
        else if (Child->IsSection())
            Stack.emplace_back(static_cast<TSourceSection *>(Child), 0);
    }
    return Result;
}

void TSources::NodeSelectionChanged(TSourceData *Item, bool NodeSelected)
{
    if (!Item || Item == FRoot || !Item->HasNode())
        return;
    Item->FNodeSelected = NodeSelected;
    Item->SetSelected(NodeSelected || Item->Parent()->Selected());
}

void TSources::SetModified(bool Value)
{
    if (Value == FModified)
        return;
    FModified = Value;
    emit ListChanged();
}

void TSources::Clear()
{
    if (FLocked)
        return;
    // The last child first: the rows before it keep their numbers.
    while (!FRoot->Children().isEmpty())
        DeleteNode(FRoot->Children().last());
    BelongTo(QString());
}

void TSources::BelongTo(const QString &FileName)
{
    const bool Changed = FListFileName != FileName || FModified;
    FListFileName = FileName;
    FModified = false;
    if (Changed)
        emit ListChanged();
}

void TSources::DeleteSelected()
{
    const QList<TSourceData *> Nodes = SelectedNodes();
    for (TSourceData *Item : Nodes)
        DeleteNode(Item);
}

// ---------------------------------------------------------------- node operations

namespace {

template <typename F> void ForSubtree(TSourceData *Item, const F &Visit)
{
    Visit(Item);
    if (Item->IsSection())
        ForEachBelow(static_cast<TSourceSection *>(Item), [&Visit](TSourceData *N) {
            Visit(N);
            return true;
        });
}

} // namespace

void TSources::DeleteNode(TSourceData *Item)
{
    if (!Item || Item == FRoot || !Item->HasNode() || FLocked)
        return;
    // Leaving the selection first takes the deleted sources out of cSelected.
    if (FView)
        FView->NodeDeselect(Item);
    ForSubtree(Item, [this](TSourceData *N) {
        if (N->NodeSelected())
            NodeSelectionChanged(N, false);
    });
    TSourceSection *P = Item->FNodeParent;
    Unlink(Item);
    FreeNodes(Item);
    P->UpdateNodeCheck();
    SetModified(true);
}

void TSources::Unlink(TSourceData *Item)
{
    TSourceSection *P = Item->FNodeParent;
    const int Row = Item->FNodeRow;
    if (FView)
        FView->NodeRemoving(Item);
    P->FChildren.removeAt(Row);
    P->CountKid(Item->FNodeCheck, -1);
    P->Renumber(Row);
    // The whole subtree is gone from the view before any item is detached, so
    // that no refresh reaches a freed node.
    ForSubtree(Item, [](TSourceData *N) { N->FHasNode = false; });
    if (FView)
        FView->NodeRemoved(Item);
}

void TSources::FreeNodes(TSourceData *Item)
{
    // Children go first, the last child first; a section then finds none left.
    // The reverse of the order from the top gives exactly that.
    std::vector<TSourceData *> Order;
    ForSubtree(Item, [&Order](TSourceData *N) { Order.push_back(N); });
    for (auto It = Order.rbegin(); It != Order.rend(); ++It) {
        TSourceData *N = *It;
        if (N->IsSection()) {
            auto *Section = static_cast<TSourceSection *>(N);
            Section->FChildren.clear();
            Section->FCheckedKids = Section->FMixedKids = 0;
        }
        N->FNodeParent = nullptr;
        N->FNodeRow = -1;
        N->FNodeSelected = false;
        N->Detach();
    }
}

void TSources::MoveNode(TSourceData *Item, TSourceSection *Target, int Index)
{
    if (!Item || Item == FRoot || !Item->HasNode() || !Target || !Target->HasNode() || FLocked)
        return;
    // A node cannot move into itself or below itself.
    if (Target == Item || Target->IsNodeBelow(Item))
        return;
    TSourceSection *Old = Item->FNodeParent;
    const int OldRow = Item->FNodeRow;
    const int Count = int(Target->FChildren.size()) - (Old == Target ? 1 : 0);
    Index = std::clamp(Index, 0, Count);
    if (Old == Target && Index == OldRow)
        return;
    if (FView)
        FView->NodeMoving(Item, Target, Old == Target && Index > OldRow ? Index + 1 : Index);
    Old->FChildren.removeAt(OldRow);
    Old->CountKid(Item->FNodeCheck, -1);
    Target->FChildren.insert(Index, Item);
    Target->CountKid(Item->FNodeCheck, +1);
    Item->FNodeParent = Target;
    if (Old == Target) {
        Old->Renumber(std::min(OldRow, Index));
    } else {
        Old->Renumber(OldRow);
        Target->Renumber(Index);
    }
    if (FView)
        FView->NodeMoved(Item);
    Old->UpdateNodeCheck();
    Target->UpdateNodeCheck();
    SetModified(true);
}

bool TSources::ClickNodeCheck(TSourceData *Item, TCheckState NewState, const TCheckVeto &Allow)
{
    if (!Item || Item == FRoot || !Item->HasNode() || NewState == csMixed)
        return false;
    if (Item->FNodeCheck == NewState)
        return true;
    if (Allow && !Allow(Item, NewState))
        return false;
    if (Item->IsContent()) {
        TSourceSection::ChangeNodeCheck(Item, NewState);
        static_cast<TSourceContent *>(Item)->SetChecked(NewState == csChecked);
        return true;
    }
    // The section's own box then follows what the boxes below took on.
    ApplyCheckBelow(static_cast<TSourceSection *>(Item), NewState, Allow);
    return true;
}

namespace {

TCheckState DerivedState(const QList<TSourceData *> &Kids, int CheckedKids, int MixedKids,
                         TCheckState WhenEmpty)
{
    if (Kids.isEmpty())
        return WhenEmpty;
    if (CheckedKids == Kids.size())
        return csChecked;
    if (CheckedKids == 0 && MixedKids == 0)
        return csUnchecked;
    return csMixed;
}

} // namespace

void TSources::ApplyCheckBelow(TSourceSection *Section, TCheckState State, const TCheckVeto &Allow)
{
    // Each section's own box follows what the boxes below it took on.
    const auto Settle = [State](TSourceSection *S) {
        int CheckedKids = 0;
        int MixedKids = 0;
        for (const TSourceData *Child : S->FChildren) {
            CheckedKids += Child->FNodeCheck == csChecked;
            MixedKids += Child->FNodeCheck == csMixed;
        }
        S->FCheckedKids = CheckedKids;
        S->FMixedKids = MixedKids;
        TSourceSection::ChangeNodeCheck(S, DerivedState(S->FChildren, CheckedKids, MixedKids, State));
    };
    ForEachBelow(
        Section,
        [&](TSourceData *Child) {
            if (Child->IsContent() && Child->FNodeCheck != State && (!Allow || Allow(Child, State))) {
                Child->FNodeCheck = State;
                Child->RefreshNode();
                static_cast<TSourceContent *>(Child)->SetChecked(State == csChecked);
            }
            return true;
        },
        Settle);
    Settle(Section);
}

// ---------------------------------------------------------------- scan queue

void TSources::PrepareScan(TScanMode Mode)
{
    FQueue.clear();
    FQueueIndex = 0;
    QList<TSourceContent *> Picked;
    if (Mode == smChecked) {
        EnqueueChecked(FRoot, Picked);
    } else {
        const QList<TSourceData *> Nodes = SelectedNodes();
        for (TSourceData *Item : Nodes) {
            if (Item->IsSection())
                EnqueueAll(static_cast<TSourceSection *>(Item), Picked);
            else
                Picked.append(static_cast<TSourceContent *>(Item));
        }
    }
    // A stopped scan leaves sources and their sections "In queue". Queued again
    // as they are, their sections would not be reset and would count them twice
    // in cForScan; from ssNone they are queued like any other source.
    for (TSourceContent *Source : std::as_const(Picked)) {
        if (Source->Status() == ssQueued)
            Source->SetStatus(ssNone);
        for (TSourceSection *S = Source->Parent(); S; S = S->Parent())
            if (S->Status() == ssQueued)
                S->SetSectionStatus(ssNone);
    }
    FQueue.reserve(Picked.size());
    for (TSourceContent *Source : std::as_const(Picked))
        Enqueue(Source);
}

void TSources::EnqueueChecked(TSourceSection *Section, QList<TSourceContent *> &Out) const
{
    ForEachBelow(Section, [&](TSourceData *Child) {
        if (Child->IsContent()) {
            if (static_cast<TSourceContent *>(Child)->Checked())
                Out.append(static_cast<TSourceContent *>(Child));
            return true;
        }
        auto *Sub = static_cast<TSourceSection *>(Child);
        if (Sub->NodeCheckState() == csChecked)
            EnqueueAll(Sub, Out);
        return Sub->NodeCheckState() == csMixed;
    });
}

void TSources::EnqueueAll(TSourceSection *Section, QList<TSourceContent *> &Out) const
{
    ForEachBelow(Section, [&Out](TSourceData *Child) {
        if (Child->IsContent())
            Out.append(static_cast<TSourceContent *>(Child));
        return true;
    });
}

void TSources::Enqueue(TSourceContent *Source)
{
    FQueue.append(Source);
    Source->MarkQueued();
}

TSourceContent *TSources::NextForScan()
{
    if (FQueueIndex > FQueue.size() - 1)
        return nullptr;
    return FQueue[FQueueIndex++];
}

int TSources::CompareFound(qint32 Found1, qint32 Found2)
{
    if (Found1 == 0 && Found2 == 0)
        return 0;
    if (Found1 == 0)
        return 1;
    if (Found2 == 0)
        return -1;
    return CompareInt(Found1, Found2);
}
