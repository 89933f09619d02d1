#pragma once

#include "core/sources/uSources.h"

#include <QHash>
#include <QList>

// Records the statuses items pass through, as a view would show them: in all
// (Seen) and per item (Of). Made over a tree, it is that tree's view while it
// lives.
class TStatusLog : public TSourcesView
{
public:
    TStatusLog() = default;
    explicit TStatusLog(TSources &Sources) : FSources(&Sources) { Sources.SetView(this); }
    ~TStatusLog() override
    {
        if (FSources)
            FSources->SetView(nullptr);
    }
    QList<TSourceStatus> Of(const TSourceData *Item) const { return FSeen.value(Item); }

    QList<TSourceStatus> Seen;

    void NodeInserting(TSourceSection *, int) override {}
    void NodeInserted(TSourceData *) override {}
    void NodeRefresh(TSourceData *Item) override
    {
        if (!Item->IsContent())
            return;
        if (Seen.isEmpty() || Seen.back() != Item->Status())
            Seen << Item->Status();
        QList<TSourceStatus> &Own = FSeen[Item];
        if (Own.isEmpty() || Own.back() != Item->Status())
            Own << Item->Status();
    }
    void NodeMoving(TSourceData *, TSourceSection *, int) override {}
    void NodeMoved(TSourceData *) override {}
    void NodeDeselect(TSourceData *) override {}
    void NodeRemoving(TSourceData *) override {}
    void NodeRemoved(TSourceData *) override {}
    void BeginUpdate() override {}
    void EndUpdate() override {}

private:
    TSources *FSources = nullptr;
    QHash<const TSourceData *, QList<TSourceStatus>> FSeen;
};
