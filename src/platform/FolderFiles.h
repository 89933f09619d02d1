#pragma once

#include <QByteArray>
#include <QString>

// The most bytes one file name may take on disk (NAME_MAX).
constexpr qsizetype MaxFileNameBytes = 255;

// Writes Data to the file Name inside Folder, for files whose name and
// content come from outside (the copies of downloaded pages). Name is one
// name, no path. The file is reached through the folder's descriptor and
// never through a link: a link, a directory or a device in its place is
// refused, and whatever else the folder holds is not touched. The file is
// replaced through a temporary file and a rename, so a failed write leaves
// the old content. False with a message on failure.
bool SaveFileInFolder(const QString &Folder, const QString &Name, const QByteArray &Data,
                      QString *Error);
