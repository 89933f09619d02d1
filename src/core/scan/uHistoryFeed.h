#pragma once

#include <QByteArray>

#include <vector>

class THistory;
class TProxies;
class TProxyData;

// The history's name of a stored proxy: "host:port".
QByteArray HistoryKey(const TProxyData *Proxy);

// Records the verdicts the store keeps for Checked (those never checked are
// passed over), stamped now. KeepVerdicts calls it with each batch a check
// gives, from the window and from the command line.
void RecordVerdicts(THistory &History, const TProxies &Store,
                    const std::vector<TProxyData *> &Checked);
