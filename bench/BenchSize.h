#pragma once

// The test build runs every benchmark once as a smoke run, with
// VEXLUNE_BENCH_SMOKE set: each size is then its smallest, so the run shows
// that the benchmark still works, not how fast anything is.

#include <QtGlobal>

inline bool BenchSmoke()
{
    static const bool Smoke = qEnvironmentVariableIsSet("VEXLUNE_BENCH_SMOKE");
    return Smoke;
}

// Full in a measuring run, Smoke in a smoke run.
template <typename T> T BenchSize(T Full, T Smoke)
{
    return BenchSmoke() ? Smoke : Full;
}
