#pragma once

#include "core/check/uChecker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

class TAsnDatabase;
class TCountryDatabase;
struct TAsnInfo;
class TProxies;
class TProxyData;

// Saved and printed lists of proxies: plain host:port lines, CSV, JSON, and
// one file of host:port lines per protocol. The window and the command line
// write them alike, so what one saves the other can be compared with.

// --output-format: "txt", "csv", "json", and the forms other tools read:
// "url" (scheme://host:port lines), "proxychains" (a [ProxyList] section),
// "pac" (a proxy auto-config file).
enum class TListFormat : quint8 { Text, Csv, Json, Url, Proxychains, Pac };
// Url, Proxychains and Pac: written whole, not record by record.
bool IsToolFormat(TListFormat Format);
// False for any other name (letter case counts).
bool ParseListFormat(QStringView Text, TListFormat &Format);
QString ListFormatName(TListFormat Format);
// The name's usual ending: ".txt", ".csv", ".json", ".txt" (url),
// ".conf" (proxychains), ".pac".
QString ListFormatSuffix(TListFormat Format);

// The fields of check's --format templates: "proxy", "host", "port",
// "status", "reasons", "type", "latency", "anonymity", "exit", "country"
// (the exit's), "exit_country" (the same), "http", "https", "socks4", "socks5",
// "exit_asn", "exit_org" (the exit's network).
QStringList CheckFields();
// The exit's network by Networks into Info: none without a database or an
// exit, Info.Number 0 when the lookup fails.
const TAsnInfo *ExitNetworkOf(const TAsnDatabase *Networks, quint32 Exit, TAsnInfo &Info);
// The per-protocol fields: http_latency, http_anonymity, http_exit, ...
QStringList ProtocolFields();
// The text of one of those fields for Target and its Verdict; ExitCountry is
// the exit's country code ("--" when the lookup failed, empty when none was
// made). "-" stands for nothing (no exit, no latency of a failed proxy, a
// protocol not tried); empty for a field it does not know.
// ExitNetwork is the exit's network, for "exit_asn" and "exit_org": none
// without a network database, a Number of 0 when the lookup failed.
QString VerdictField(QStringView Key, const TCheckTarget &Target, const TCheckVerdict &Verdict,
                     const QString &ExitCountry, const TAsnInfo *ExitNetwork = nullptr);
// The exit's country code by GeoIP: empty without a database or an exit,
// "--" when the lookup fails.
QString ExitCountryOf(TCountryDatabase *GeoIP, quint32 Exit);

// The columns of CSV and the keys of JSON, in order. A stored proxy has all of
// them; a list given to check has no "country" (the proxy's own), "from",
// "user" nor "password" (its "proxy" holds the credentials as given), nor the
// network fields at the end:
//   proxy, host, port, country, from, user, password, status, reasons, type,
//   latency, anonymity, exit, exit_country, http, https, socks4, socks5, each
//   protocol's own latency, anonymity and exit (http_latency, http_anonymity,
//   http_exit, https_latency, ... socks5_exit), asn, org, exit_asn, exit_org
// For a proxy never checked every field from "status" on is empty in CSV and
// null in JSON; so is a field whose text is "-". JSON gives port and latency
// as numbers, the rest as strings.
QStringList ExportFields(bool Stored = true);
// asn, org, exit_asn, exit_org: "AS15169" and the organisation of the proxy's
// network and of its exit's ("--" for a number the lookup did not find),
// empty when none is known (the exit's also when the proxy does not work).
QStringList NetworkFields();
QString NetworkField(QStringView Key, const TProxyData *Proxy, const TProxies &Store);

// Builds CSV or JSON a record at a time, for a list written as it grows (the
// command line prints each verdict as it comes).
class TRecordWriter
{
public:
    TRecordWriter(TListFormat Format, QStringList Fields);
    // CSV: the header row; JSON: the opening bracket.
    QByteArray Begin() const;
    // One record: Values[i] is the text of Fields[i], a null QString for none.
    QByteArray Record(const QStringList &Values);
    // JSON: the closing bracket; CSV: nothing.
    QByteArray End() const;

private:
    TListFormat FFormat;
    QStringList FFields;
    bool FFirst = true;
};

// A stored proxy as the checker takes it, with its credentials.
TCheckTarget StoredTarget(const TProxyData *Proxy, const TProxies &Store);

// The export values of a stored proxy, in ExportFields() order. "proxy" holds
// the credentials as the list wrote them, as check's output does.
QStringList ExportValues(const TProxyData *Proxy, const TProxies &Store);

// The rows given, in that order (the window gives the rows shown). Text is
// "host:port" with CR LF per proxy, exactly as TProxies::ExportData writes it,
// with the credentials Store keeps for a proxy as its list wrote them.
QByteArray ExportText(const std::vector<TProxyData *> &Rows, const TProxies *Store = nullptr);
// The same lines, with LineEnd after each, handed to Put a block at a time so
// that a long list never sits whole in memory; with ShownOnly, the shown rows
// alone. False as soon as Put is.
bool StreamText(const std::vector<TProxyData *> &Rows, bool ShownOnly, QByteArrayView LineEnd,
                const std::function<bool(QByteArrayView)> &Put, const TProxies *Store = nullptr);
QByteArray ExportCsv(const std::vector<TProxyData *> &Rows, const TProxies &Store);
QByteArray ExportJson(const std::vector<TProxyData *> &Rows, const TProxies &Store);
// The forms other tools read. A proxy gives an entry per protocol it works
// over; one never checked is taken for http; one checked that works over none
// gives none. https proxies are http ones (CONNECT goes over an http proxy).
// Url: "socks5://user:pass@host:port" lines (LF), credentials percent-encoded.
QByteArray ExportUrls(const std::vector<TProxyData *> &Rows, const TProxies &Store);
// Proxychains: "[ProxyList]" then "socks5 host port user pass" lines, after
// settings that take one proxy of the list per connection. It tunnels every
// connection: a proxy that worked over http alone (no CONNECT) is left out.
QByteArray ExportProxychains(const std::vector<TProxyData *> &Rows, const TProxies &Store);
// Pac: FindProxyForURL returning the working proxies fastest first
// ("PROXY h:p; SOCKS5 h:p; SOCKS h:p"), with "DIRECT" last when DirectLast.
// A PAC file cannot hold credentials: those proxies go without them.
QByteArray ExportPac(const std::vector<TProxyData *> &Rows, const TProxies &Store,
                     bool DirectLast = false);
QByteArray ExportRows(TListFormat Format, const std::vector<TProxyData *> &Rows,
                      const TProxies &Store, bool DirectLast = false);
// CSV or JSON records of Rows handed to Put a block of RecordsPerBlock
// rows at a time, so a long list never sits whole in memory; false as soon
// as Put fails.
constexpr size_t RecordsPerBlock = 8192;
// The tool forms go out whole, in one block; DirectLast is Pac's.
bool PutRecords(TListFormat Format, const std::vector<TProxyData *> &Rows, const TProxies &Store,
                const std::function<bool(const QByteArray &)> &Put, bool DirectLast = false);
// Writes FileName atomically; false with Error when it cannot, the old file
// then stays as it was.
bool SaveRows(const QString &FileName, TListFormat Format, const std::vector<TProxyData *> &Rows,
              const TProxies &Store, QString *Error, bool DirectLast = false);

// The files SaveByProtocol writes, in the protocols' order.
QStringList ProtocolFileNames(); // http.txt, https.txt, socks4.txt, socks5.txt
// host:port lines (CR LF) of the rows that work over Type, in the rows' order,
// with their credentials as ExportText writes them.
QByteArray ProtocolText(TCheckType Type, const std::vector<TProxyData *> &Rows,
                        const TProxies &Store);
// Writes all four files in Folder (one with no proxy is written empty, so no
// older list stays beside the new ones). Every file is written before any
// replaces its old one: on a failure Error names the file and the old files
// stay as they were. Written, when given, gets the paths written.
bool SaveByProtocol(const QString &Folder, const std::vector<TProxyData *> &Rows,
                    const TProxies &Store, QString *Error, QStringList *Written = nullptr);
