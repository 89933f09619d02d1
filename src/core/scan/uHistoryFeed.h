#pragma once

#include <QByteArray>

#include <vector>

class THistory;
class TProxies;
class TProxyData;

// The history's name of a stored proxy: "host:port".
QByteArray HistoryKey(const TProxyData *Proxy);

// Records the verdicts the store keeps for Checked (those never checked are
// passed over), stamped now. The window calls it with each batch its checks
// give (TCheckWork::OnVerdicts); scan --check with the whole run.
void RecordVerdicts(THistory &History, const TProxies &Store,
                    const std::vector<TProxyData *> &Checked);
