#include "core/scan/uHistoryFeed.h"

#include "core/history/uHistory.h"
#include "core/proxies/uProxies.h"

#include <QDateTime>

void RecordVerdicts(THistory &History, const TProxies &Store,
                    const std::vector<TProxyData *> &Checked)
{
    const qint64 Now = QDateTime::currentMSecsSinceEpoch();
    std::vector<THistoryVerdict> Verdicts;
    Verdicts.reserve(Checked.size());
    for (const TProxyData *P : Checked)
        if (const TCheckVerdict *V = Store.Verdict(P))
            Verdicts.push_back({HistoryKey(P->HostView(), P->Port()), *V, Now});
    History.RecordVerdicts(std::move(Verdicts));
}
