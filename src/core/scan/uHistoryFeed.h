#pragma once

#include <vector>

class THistory;
class TProxies;
class TProxyData;

// Records the verdicts the store keeps for Checked (those never checked are
// passed over), stamped now: a batch of checks, or a whole run.
void RecordVerdicts(THistory &History, const TProxies &Store,
                    const std::vector<TProxyData *> &Checked);
