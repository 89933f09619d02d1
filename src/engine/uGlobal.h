#pragma once

// The program-wide helpers live in the bottom layer; this header offers them
// under the unit's name.
#include "platform/AppDir.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <QString>

inline QString ProgramVersion()
{
    return QStringLiteral("v0.6");
}
