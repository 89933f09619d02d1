// libFuzzer target for the country readers: the input is a database file.
// Every lookup must end with a result code, and mapped and positioned reads
// of the legacy reader must agree. The same file then goes to the MaxMind DB
// reader, which must refuse it or answer every lookup, IPv4 and IPv6, with a
// code or none. Build and run with fuzz/run.sh.

#include "core/filters/CountryDatabase.h"
#include "core/filters/GeoIP.h"
#include "core/filters/MaxMindDB.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

int DatabaseFd()
{
    static const int Fd = memfd_create("geoip.dat", 0);
    return Fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const int Fd = DatabaseFd();
    if (Fd < 0 || ftruncate(Fd, 0) != 0 || pwrite(Fd, Data, Size, 0) != ssize_t(Size))
        std::abort();
    const QString FileName = QStringLiteral("/proc/self/fd/%1").arg(Fd);
    TGeoIP Mapped;
    TGeoIP Positioned;
    if (!Mapped.Open(FileName, nullptr, grmMapped) || !Positioned.Open(FileName, nullptr, grmPositioned))
        std::abort();
    if (Mapped.DatabaseType() != Positioned.DatabaseType() ||
        Mapped.SegmentStart() != Positioned.SegmentStart())
        std::abort();
    // Fixed addresses, then addresses taken from the input itself so that the
    // fuzzer can steer the walk.
    quint32 Numbers[16] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x55555555, 0xAAAAAAAA, 0x0A000001};
    for (size_t I = 0; I < 8; ++I)
        for (size_t B = 0; B < 4; ++B)
            Numbers[8 + I] = Numbers[8 + I] << 8 | (Size ? Data[(I * 4 + B) % Size] : 0);
    for (quint32 Number : Numbers) {
        TGeoIPCountry A;
        TGeoIPCountry B;
        const int Result = Mapped.GetCountryByNumber(Number, A);
        if (Result < 0 || Result > 3 || (Result == 0) == A.Code.isEmpty())
            std::abort();
        if (Positioned.GetCountryByNumber(Number, B) != Result || A.Code != B.Code ||
            Mapped.SeekRecord(Number) != Positioned.SeekRecord(Number))
            std::abort();
    }

    TMaxMindDB Current;
    QString Error;
    if (Current.Open(FileName, &Error)) {
        for (quint32 Number : Numbers) {
            TGeoIPCountry Country;
            const int Result = Current.GetCountryByNumber(Number, Country);
            if ((Result != grFound && Result != grNoCountry) ||
                (Result == grFound) != (Country.Code.size() == 2))
                std::abort();
        }
        // IPv6 addresses from the input's bytes too.
        for (size_t I = 0; I < 4; ++I) {
            quint8 Bytes[16];
            for (size_t B = 0; B < 16; ++B)
                Bytes[B] = Size ? Data[(I * 16 + B * 7) % Size] : 0;
            TGeoIPCountry Country;
            const int Result = Current.GetCountryByIPv6(Bytes, Country);
            if (Result != grFound && Result != grNoCountry)
                std::abort();
        }
    } else if (!Error.contains(FileName)) {
        std::abort();
    }
    // Whichever reader the format calls for opens or says why not.
    Error.clear();
    if (!OpenCountryDatabase(FileName, &Error) && Error.isEmpty())
        std::abort();
    return 0;
}
