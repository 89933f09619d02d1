#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

// Every file the program writes goes through here. A regular file, or a name
// where nothing exists yet, is replaced through a temporary file and a rename,
// so a failed write leaves the old content. Anything else (a device such as
// /dev/null, a pipe, a terminal) is written in place: a rename would put a
// regular file where the device was.
using TFileWriter = std::function<bool(QIODevice &Out)>;
// Write returns false when it could not write all; Out's error then says why.
bool WriteFile(const QString &FileName, const TFileWriter &Write, QString *Error);
// Writes every byte of Data to Out, asking again after a short write (the
// second attempt is what reports a full disk); false when Out fails.
bool WriteAll(QIODevice &Out, QByteArrayView Data);
bool SaveFile(const QString &FileName, const QByteArray &Data, QString *Error);
// The older name of SaveFile.
inline bool SaveFileAtomically(const QString &FileName, const QByteArray &Data, QString *Error)
{
    return SaveFile(FileName, Data, Error);
}

// Whether WriteFile can be expected to succeed, for a check before a long run.
// It creates nothing and does not open the file (a pipe would block).
bool CanWriteFile(const QString &FileName, QString *Error);
// True when both names exist and are one file, also through links.
bool IsSameFile(const QString &A, const QString &B);
