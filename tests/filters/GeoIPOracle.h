#pragma once

// libgeoip answers for the real database, for tests only: the program itself
// never links it. Built with VEXLUNE_GEOIP_ORACLE when pkg-config finds it.

#include <QString>

#include <cstdint>

#ifdef VEXLUNE_GEOIP_ORACLE
#include <GeoIP.h>
#endif

// Debian's geoip-database.
inline QString RealDatabasePath()
{
    return QStringLiteral("/usr/share/GeoIP/GeoIP.dat");
}

class TGeoIPOracle
{
public:
    TGeoIPOracle(const QString &FileName)
    {
#ifdef VEXLUNE_GEOIP_ORACLE
        // The memory cache keeps the comparison quick under the sanitizers.
        Handle = GeoIP_open(FileName.toLocal8Bit().constData(), GEOIP_MEMORY_CACHE);
#else
        Q_UNUSED(FileName);
#endif
    }
    ~TGeoIPOracle()
    {
#ifdef VEXLUNE_GEOIP_ORACLE
        if (Handle)
            GeoIP_delete(Handle);
#endif
    }
    TGeoIPOracle(const TGeoIPOracle &) = delete;
    TGeoIPOracle &operator=(const TGeoIPOracle &) = delete;

    bool IsOpen() const { return Handle != nullptr; }
    // The country index libgeoip finds for an address in host order.
    int IdByNumber(quint32 Number) const
    {
#ifdef VEXLUNE_GEOIP_ORACLE
        return GeoIP_id_by_ipnum(Handle, Number);
#else
        Q_UNUSED(Number);
        return -1;
#endif
    }
    // libgeoip's own code table, revised since at a few indexes.
    static QString CodeById(int Id)
    {
#ifdef VEXLUNE_GEOIP_ORACLE
        return QString::fromLatin1(GeoIP_code_by_id(Id));
#else
        Q_UNUSED(Id);
        return QString();
#endif
    }

private:
#ifdef VEXLUNE_GEOIP_ORACLE
    GeoIP *Handle = nullptr;
#else
    void *Handle = nullptr;
#endif
};
