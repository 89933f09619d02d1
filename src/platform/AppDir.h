#pragma once

#include <QString>

// The program directory with a trailing separator. Every file the program
// keeps is found under it.
const QString &AppDir();
// Fixes AppDir: the executable's directory, or the per-user data directory when
// that one is not writable. Needs a QCoreApplication. Returns a line for the log.
QString InitAppDir();
// For tests and the command line: use Dir (created when missing) as AppDir.
void SetAppDir(const QString &Dir);
