#pragma once

#include "platform/AppDir.h"
#include "fixtures/HttpTestServer.h"
#include "core/settings/uSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// What the end-to-end benchmarks stand on: a throw-away AppDir holding a
// default settings.xml and an empty filters.xml, and the tests' loopback
// server. Keeps the session bus away, so no keyring is asked.
class TLoopbackBench
{
public:
    QTemporaryDir Dir;
    THttpTestServer Server;

    // False with a message on standard error.
    bool Start()
    {
        if (!Dir.isValid())
            return false;
        SetAppDir(Dir.path());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QString Error;
        if (!Server.Start(&Error)) {
            std::fprintf(stderr, "server: %s\n", qPrintable(Error));
            return false;
        }
        const TSettings Defaults(SettingsFile(), &Error);
        if (!Error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(Error));
            return false;
        }
        QFile Filters(FiltersFile());
        return Filters.open(QIODevice::WriteOnly) &&
               Filters.write("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<filters/>") > 0;
    }

    QString SettingsFile() const { return Dir.filePath(QStringLiteral("settings.xml")); }
    QString FiltersFile() const { return Dir.filePath(QStringLiteral("filters.xml")); }
};
