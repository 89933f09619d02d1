#pragma once

#include "platform/SecretStore.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

// The value of each setting that a file lacks, and of a fresh file.
namespace SettingDefaults {
constexpr qint32 InetTimeout = 5;
constexpr qint32 InetRetries = 3;
constexpr bool InetCheckConnection = true;
// Where the connection check before a scan sends its HEAD request.
constexpr QLatin1StringView InetCheckUrl("http://www.example.com/");
constexpr bool InetProxyUse = false;
constexpr qint32 ThreadsMaxCount = 3;
constexpr QLatin1StringView ThreadsPriority("normal");
constexpr bool ProxiesCountriesGet = false;
constexpr bool ViewLogShow = true;
// Whether the window opens the most recent sources list at start.
constexpr bool ViewReopenList = false;
constexpr bool OtherSaveUrlToFile = false;
// A public page that echoes the request it got, over plain HTTP.
constexpr QLatin1StringView CheckJudge("http://azenv.net/");
// A country database in the MaxMind DB format under CC0, updated daily.
constexpr QLatin1StringView CountryUrl(
    "https://cdn.jsdelivr.net/npm/@ip-location-db/geo-whois-asn-country-mmdb/"
    "geo-whois-asn-country.mmdb");
// A network (ASN) database in the same format, public domain (PDDL), daily.
constexpr QLatin1StringView AsnUrl(
    "https://cdn.jsdelivr.net/npm/@ip-location-db/iptoasn-asn-mmdb/iptoasn-asn-ipv4.mmdb");
// Days the history keeps a scan, and the scans in a row that make a source weak.
constexpr qint32 HistoryKeptDays = 90;
constexpr qint32 HistoryWeakScans = 3;
// The protocols a check tries, one bit each in the checker's order: http 1,
// https 2, socks4 4, socks5 8. In the file: their names, comma-separated.
constexpr quint8 CheckTypes = 15;
constexpr qint32 CheckConcurrency = 1000;
constexpr qint32 CheckTimeoutMs = 10000;
constexpr qint32 CheckConnectTimeoutMs = 5000;
constexpr bool CheckAfterScan = false;
// The rotating local proxy: its endpoints (empty: none), rotation, failover
// and the background re-check in minutes (0: none).
constexpr QLatin1StringView ServeHttpListen("127.0.0.1:8899");
constexpr QLatin1StringView ServeStrategy("round-robin");
constexpr qint32 ServeRotateEvery = 1;
constexpr qint32 ServeTries = 3;
constexpr qint32 ServeMaxFails = 3;
constexpr qint32 ServeRecheckMinutes = 0;
} // namespace SettingDefaults

// The ranges the settings dialog allows. A hand-edited file may hold other
// values; the scan brings them within these.
namespace SettingLimits {
constexpr qint32 InetTimeoutMin = 1;
constexpr qint32 InetTimeoutMax = 10;
constexpr qint32 ThreadsMaxCountMin = 1;
constexpr qint32 ThreadsMaxCountMax = 10;
// Checks in flight, and the check's time-outs in milliseconds.
constexpr qint32 CheckConcurrencyMin = 1;
constexpr qint32 CheckConcurrencyMax = 100000;
constexpr qint32 CheckTimeoutMsMin = 1;
constexpr qint32 CheckTimeoutMsMax = 3600000;
} // namespace SettingLimits

// "http,https,socks4,socks5" for the bits of CheckTypes, and back; false for
// an unknown name or an empty list.
QString CheckTypesSettingText(quint8 Types);
bool ParseCheckTypesSetting(const QString &Text, quint8 &Types);

// AppDir + "settings.xml", the file the program reads at start.
QString DefaultSettingsFileName();

// The user's settings in memory, kept in settings.xml.
//
// Fields hold whatever the file or the settings dialog gave them: a hand-edited
// file may carry any 32-bit value (a negative count, a time-out of INT_MAX
// seconds), so users of the integers must not multiply or add in 32 bits.
// An integer outside the 32-bit range does not convert and fails Load.
//
// The password is held in plain text in memory only. In the file it is kept
// in a protected form (see platform/SecretStore.h); a plain value found in an
// older file is taken as the password and protected by the next Save.
class TSettings
{
public:
    // Stores FileName, then reads it when it exists, or takes the defaults and,
    // with CreateMissing, writes a fresh file when it does not. On failure the
    // fields hold the defaults, a file that exists is left as it was (Unread),
    // and Error says which file and why. Notice gets what the user should know
    // although reading succeeded (a password that could not be recovered);
    // without Notice it goes to the log.
    explicit TSettings(const QString &FileName, QString *Error = nullptr,
                       QString *Notice = nullptr, bool CreateMissing = true);
    // The password is wiped when the last copy that holds it goes.
    ~TSettings();
    TSettings(const TSettings &) = default;
    TSettings(TSettings &&) = default;
    TSettings &operator=(const TSettings &) = default;
    TSettings &operator=(TSettings &&) = default;

    // Copies share it; a committed copy is taken whole (Commit).
    QString FileName;
    qint32 InetTimeout;
    qint32 InetRetries;
    bool InetCheckConnection;
    // The connection check's address; in the file only when not the default.
    QString InetCheckUrl;
    bool InetProxyUse;
    QString InetProxyServer;
    QString InetProxyPort;
    QString InetProxyUsername;
    QString InetProxyPassword;
    qint32 ThreadsMaxCount;
    QString ThreadsPriority;
    bool ProxiesCountriesGet;
    bool ViewLogShow;
    // Kept in the element "view" only when on, so a file of defaults keeps its form.
    bool ViewReopenList;
    bool OtherSaveUrlToFile;
    // The addresses that proxy checks ask through each proxy, separated by
    // blanks, and the user's own page that a proxy must bring with the text
    // it must hold. Kept in the element "check" only when they are not the
    // defaults, so a file of defaults keeps its form.
    QString CheckJudge;
    QString CheckTarget;
    QString CheckExpect;
    // The country database the user chose (empty: the search finds one) and
    // the address its update downloads from. Kept in the element "country"
    // only when they are not the defaults.
    QString CountryFile;
    QString CountryUrl;
    // The same for the network database, in the element "asn".
    QString AsnFile;
    QString AsnUrl;
    // The history's kept period in days (0: for ever) and the scans in a row
    // without anything new, or failing, that make a source weak. Kept in the
    // element "history" only when they are not the defaults.
    qint32 HistoryKeptDays;
    qint32 HistoryWeakScans;
    // The rest of the check element, each attribute likewise written only
    // when it differs from its default: the protocols tried, checks in
    // flight, the whole check's and the connection's time-outs in
    // milliseconds, and whether a scan's end checks the shown proxies that
    // have no verdict yet.
    quint8 CheckTypes;
    qint32 CheckConcurrency;
    qint32 CheckTimeoutMs;
    qint32 CheckConnectTimeoutMs;
    bool CheckAfterScan;
    // The element "serve", each attribute written only when it differs from
    // its default: the HTTP and SOCKS5 addresses, the strategy's name and
    // the N of "every", the credentials clients give (the password kept
    // protected in the file, as the upstream proxy's is), the upstreams
    // tried per request, the failures in a row that evict one, and the
    // minutes between background re-checks.
    QString ServeHttpListen;
    QString ServeSocksListen;
    QString ServeStrategy;
    qint32 ServeRotateEvery;
    QString ServeUser;
    QString ServePassword;
    qint32 ServeTries;
    qint32 ServeMaxFails;
    qint32 ServeRecheckMinutes;

    void SetDefaults();
    // Sets every field from FileName, with the default for each value the file
    // lacks. Fails, changing no field, when the file cannot be read, is not
    // well-formed or holds an integer or boolean that does not convert.
    bool Load(QString *Error, QString *Notice = nullptr);
    // Writes every field to FileName, replacing the whole file at once. Fails,
    // leaving the old file as it was, when the file cannot be written or the
    // password cannot be protected.
    bool Save(QString *Error);
    // Saves Edited, a copy of these settings that the user changed, and takes
    // it as the settings in force; a failed save changes nothing here.
    bool Commit(TSettings Edited, QString *Error);

    // True while FileName holds a file that could not be read: the fields
    // hold defaults, and only a save the user asks for may replace the file.
    bool Unread() const { return FUnread; }
    // Saves the log's visibility along with the rest. A file that could not
    // be read is left as it is and the value is kept in memory only: Kept
    // then says so, and the call succeeds.
    bool SaveViewLogShow(bool Show, QString *Error, bool *Kept);
    // True when the file held the password in plain text and no save has
    // protected it yet.
    bool PlainPasswordInFile() const { return FPlainInFile; }

private:
    // The protected form last read or written, and the password it stands for,
    // so that an unchanged password is not stored again on every Save, and a
    // form that could not be recovered is kept until the user enters a new
    // password.
    QString FStoredForm;
    // A keyed hash of the password FStoredForm stands for: the plain text is
    // kept in InetProxyPassword alone.
    QByteArray FStoredDigest;
    // The same for ServePassword.
    QString FServeStoredForm;
    QByteArray FServeStoredDigest;
    bool FUnread = false;
    bool FPlainInFile = false;
    TSecretHold FHold;
};
