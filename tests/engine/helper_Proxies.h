#pragma once

#include "engine/uParser.h"

#include <QStringList>

// Records as a worker hands them over, from "host:port" entries; a host ending
// in a digit is an address.
inline TProxyRecList Records(const QStringList &Entries)
{
    TProxyRecList List;
    for (const QString &E : Entries) {
        const qsizetype Colon = E.lastIndexOf(u':');
        const QByteArray Host = E.left(Colon).toLatin1();
        const bool IsIP = !Host.isEmpty() && Host.back() >= '0' && Host.back() <= '9';
        List.Append(Host, IsIP, E.mid(Colon + 1).toLatin1());
    }
    return List;
}
