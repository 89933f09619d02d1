#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

// The same for several files of one folder, written as a set: every file is
// written to its temporary file before any replaces its old one, so on a
// failure Error names the file and the old files all stay as they were.
// Files are name and content; Written, when given, gets the paths written.
struct TFolderFile
{
    QString Name;
    QByteArray Data;
};
bool SaveFilesInFolder(const QString &Folder, const QList<TFolderFile> &Files, QString *Error,
                       QStringList *Written = nullptr);
