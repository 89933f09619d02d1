#pragma once

#include <QString>

// The program directory with a trailing separator. Every file the program
// keeps is found under it.
const QString &AppDir();
// Fixes AppDir: the executable's directory, or the per-user data directory when
// that one is not writable or is a system directory. Needs a QCoreApplication.
// Returns a line for the log.
QString InitAppDir();
// Whether Dir is one the system and its packages keep (/usr and below, /bin,
// /sbin): the program's files never go there, even when root may write it.
bool IsSystemDir(const QString &Dir);
// For tests and the command line: use Dir (created when missing) as AppDir.
void SetAppDir(const QString &Dir);
