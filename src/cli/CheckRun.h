#pragma once

#include "core/check/uChecker.h"
#include "core/filters/AsnDatabase.h"
#include "core/proxies/uProxiesExport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TCountryDatabase;
class THistory;
class TProxies;

// What `check` and `scan --check` share: the options, the run with its
// progress on standard error, and the output lines.
class TCheckRun : public QObject
{
    Q_OBJECT

public:
    TCheckOptions Options;
    // Empty: the default lines.
    QString Format;
    // Also print the proxies that failed, with their reasons.
    bool All = false;
    // For {country}: the country of the exit address; may be none.
    TCountryDatabase *GeoIP = nullptr;
    // For {exit_asn} and {exit_org}: the exit's network; may be none.
    const TAsnDatabase *Networks = nullptr;
    // Receives output lines, line ends included; false with the reason in
    // Error when they could not be written, which stops the checks.
    std::function<bool(const QByteArray &Lines, QString &Error)> Output;
    // Fields of the caller's own for Format, beside the check's: their names
    // and each one's text for the target at an index.
    QStringList OwnFields;
    std::function<QString(qsizetype Index, QStringView Field)> OwnValue;
    // txt: the lines of Format; csv and json: records of RecordFields (none:
    // ExportFields(false)), each from RecordValues (none: the check's own
    // fields, a field of "-" as none), called after ResultsReady.
    TListFormat OutputFormat = TListFormat::Text;
    QStringList RecordFields;
    std::function<QStringList(const TCheckResult &Result)> RecordValues;

signals:
    // Each batch of verdicts, before its lines are made (for a store).
    void ResultsReady(const std::vector<TCheckResult> &Results);
};

// Runs the checks, Ctrl+C stops them (what is done is kept). 0 when the
// checks ran, 3 when the judge could not be used or the checks failed (the
// reason is printed), 1 when the output could not be written, 130 when a
// signal stopped them.
int RunCheckCommand(const std::vector<TCheckTarget> &Targets, TCheckRun &Run);

// The text of one of those fields for a verdict; empty for a field it does not know.
QString CheckVerdictField(QStringView Field, const TCheckTarget &Target,
                          const TCheckVerdict &Verdict, TCountryDatabase *GeoIP);
// check's own line when no --format is given: for a working proxy (with the
// exit's country when there is a country database) or for a failed one.
QString CheckLineFormat(bool Works, bool Countries);

// The country database for {country}: FileName when given (false with a
// message when it cannot be opened), else the search order from the file
// chosen in SettingsFile (empty: the default settings file) on; none when
// there is none.
bool OpenCheckGeoIP(const QString &FileName, const QString &SettingsFile,
                    std::unique_ptr<TCountryDatabase> &GeoIP, QString *Error);
// The same for the network database: FileName (--asn), else the settings'
// choice, else asn.mmdb; none when there is none.
bool OpenCheckNetworks(const QString &FileName, const QString &SettingsFile,
                       std::unique_ptr<TAsnDatabase> &Networks, QString *Error);

// What the checks ask, into Options: the judges given (each a list split at
// blanks and at commas before an address), else the settings' (SettingsFile,
// or the default settings file when it exists); the target and its text
// given, else the settings'. The built-in judge when none is given or set,
// except beside a target. The protocols, checks in flight and time-outs are
// the settings' too, for the flags to change.
void CheckAgainst(const QStringList &Judges, const QString &Target, const QString &Expect,
                  const QString &SettingsFile, TCheckOptions &Options);

// scan --check: checks the shown proxies of the store and keeps each verdict
// beside its proxy, and in History when there is one. Judge, Types,
// Concurrency and TimeoutSeconds as given on the command line (empty or -1:
// the defaults). Lines go to Output; Format also takes {from}, the proxy's
// source.
int CheckShownProxies(TProxies &Proxies, THistory *History, const QString &Judge,
                      const QString &Types, int Concurrency, int TimeoutSeconds,
                      const QString &Format, TListFormat OutputFormat, const QString &SettingsFile,
                      const QString &GeoIPFile, const QString &AsnFile,
                      const std::function<bool(const QByteArray &Lines, QString &Error)> &Output);
