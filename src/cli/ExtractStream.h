#pragma once

#include <QString>

#include <memory>

// Writes lines to a file descriptor through a buffer of fixed size, whole
// lines at a time. Ctrl+C and the like are held off while a buffer is being
// written, so an interrupted run never leaves half a line behind.
class TLineWriter
{
public:
    explicit TLineWriter(int Fd, qsizetype Capacity = 256 * 1024);
    TLineWriter(const TLineWriter &) = delete;
    TLineWriter &operator=(const TLineWriter &) = delete;

    // One found proxy: "host:port", or with Records "ip<TAB><TAB>port" and
    // "<TAB>domain<TAB>port". Host and Port lie in a text that ends at
    // TextEnd (readable up to there).
    void Proxy(const char *Host, qsizetype HostLen, bool IsIP, const char *Port, qsizetype PortLen,
               bool Records, const char *TextEnd);
    // Writes what the buffer holds; false once any write has failed.
    bool Flush();
    bool Failed() const { return FFailed; }

private:
    bool WriteAll(const char *Data, qsizetype Size);

    int FFd;
    qsizetype FCapacity;
    std::unique_ptr<char[]> FBuffer;
    qsizetype FUsed = 0;
    bool FFailed = false;
};

// Writes every host and port found in the file Name ("-": standard input) to
// Out. A regular file is mapped, not read, so memory does not grow with its
// size; standard input and other streams are read whole. False with Error
// when the file cannot be read.
bool ExtractFile(const QString &Name, bool Records, TLineWriter &Out, QString &Error);
