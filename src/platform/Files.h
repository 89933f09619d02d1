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
// Write returns false when it could not write all; Out's error then says why.
bool WriteFile(const QString &FileName, const std::function<bool(QIODevice &Out)> &Write,
               QString *Error);
// Writes every byte of Data to Out, asking again after a short write (the
// second attempt is what reports a full disk); false when Out fails.
bool WriteAll(QIODevice &Out, QByteArrayView Data);
bool SaveFile(const QString &FileName, const QByteArray &Data, QString *Error);

// Whether WriteFile can be expected to succeed, for a check before a long run.
// It creates nothing and does not open the file (a pipe would block).
bool CanWriteFile(const QString &FileName, QString *Error);
// True when both names exist and are one file, also through links.
bool IsSameFile(const QString &A, const QString &B);

// Every file the program reads goes through one of these two. Opening a pipe
// for reading waits for a writer, and a device may never end, so a name that
// is not a regular file (through links) is refused before it is read.
// Why gets the reason alone ("it is a named pipe, not a regular file").
bool CheckRegularFile(const QString &FileName, QString *Why);
// How ReadRegularFile ended, for a caller that words its own message.
struct TFileRead
{
    enum TOutcome { frOk, frNotRegular, frTooLarge, frStopped, frFailed };
    TOutcome Outcome = frOk;
    // The reason alone for frNotRegular and frFailed ("it is a named pipe,
    // not a regular file", the system's words).
    QString Why;
};
// Reads a whole regular file of at most MaxSize bytes. Neither opening nor
// reading waits on a pipe; Error names the file and says why it was refused.
// Stopped, when given, is asked before each piece of 64 KiB, so that a worker
// told to stop does not read on to the end.
bool ReadRegularFile(const QString &FileName, qint64 MaxSize, QByteArray *Data, QString *Error,
                     const std::function<bool()> &Stopped = {}, TFileRead *Read = nullptr);
// "64 MiB", "1 MiB", "512 bytes": a size limit for a message.
QString SizeText(qint64 Bytes);

// The program's own files (settings, filters, sources lists) are saved only
// through a link that stays in the folder the link is in: a link planted in
// place of one of them must not make a save write a file anywhere else.
// A name that is no link, or nothing yet, passes.
bool CheckOwnFileLink(const QString &FileName, QString *Error);
// SaveFile after CheckOwnFileLink.
bool SaveOwnFile(const QString &FileName, const QByteArray &Data, QString *Error);
