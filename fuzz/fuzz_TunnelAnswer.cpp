// libFuzzer target for the reader of a proxy's answer to CONNECT: the input
// is what the proxy sent. The reader must stay inside the bytes, and its
// verdicts must fit together. Build and run with fuzz/run.sh.

#include "core/check/uTunnelAnswer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArrayView Bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const TTunnelAnswer Open = ReadTunnelAnswer(Bytes, false);
    const TTunnelAnswer Closed = ReadTunnelAnswer(Bytes, true);
    // An answer that ended is decided; one still open waits only while it is short.
    if (!Closed.Done || (!Open.Done && Bytes.size() > MaxTunnelHead))
        std::abort();
    // A tunnel stands only after an HTTP answer, and never once the proxy hung up.
    if ((Open.Done && Open.Failure == cfNone && !Open.Spoke) || Closed.Failure == cfNone)
        std::abort();
    // What the bytes decided, the end of the stream does not change, except
    // that a tunnel left open by its end is no tunnel.
    if (Open.Done && Open.Failure != cfNone && Bytes.size() <= MaxTunnelHead &&
        (Closed.Failure != Open.Failure || Closed.Spoke != Open.Spoke))
        std::abort();
    // The answer is read as it comes: a failure decided on its start stays
    // the failure of the whole (a tunnel decided on the start is not: bytes
    // behind its head make it a page of the proxy's own).
    if (Size > 0) {
        const qsizetype Length = qsizetype(Data[0]) % (Bytes.size() + 1);
        const TTunnelAnswer Cut = ReadTunnelAnswer(Bytes.first(Length), false);
        if (Cut.Done && Cut.Failure != cfNone && (Cut.Failure != Open.Failure || !Open.Done))
            std::abort();
    }
    return 0;
}
