#include "core/settings/uSettings.h"

#include "platform/AppDir.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/Xml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString DefaultSettingsFileName()
{
    // The name is appended without a separator, so this relies on AppDir() ending in one.
    return AppDir() + QLatin1String("settings.xml");
}

namespace {

// The index is the bit number in CheckTypes, so the order must stay that of the bits: socks4 at
// index 2 is bit value 4. Both conversions below walk the table by that index.
const char *const CheckTypeNames[] = {"http", "https", "socks4", "socks5"};

} // namespace

QString CheckTypesSettingText(quint8 Types)
{
    // Names come out in table order, whatever order the user typed: 5 (1 + 4) gives "http,socks4".
    // Bits above the fourth are ignored, and 0 gives an empty text, which ParseCheckTypesSetting
    // refuses.
    QStringList Names;
    for (int I = 0; I < 4; ++I)
        if (Types & (1 << I))
            Names.append(QLatin1String(CheckTypeNames[I]));
    return Names.join(u',');
}

bool ParseCheckTypesSetting(const QString &Text, quint8 &Types)
{
    // Bits are gathered apart from Types, so the caller's value stays untouched when a later name
    // turns out to be unknown. "socks5, HTTP" gives 8 | 1 = 9, and a name listed twice sets the
    // same bit again.
    quint8 Result = 0;
    for (const QString &Part : Text.split(u',', Qt::SkipEmptyParts)) {
        const QString Name = Part.trimmed().toLower();
        int I = 0;
        while (I < 4 && Name != QLatin1String(CheckTypeNames[I]))
            ++I;
        if (I == 4)
            return false;
        Result |= quint8(1 << I);
    }
    // Reached with no bit set when the text is empty or holds nothing but commas, since empty
    // parts are skipped. A part of blanks alone is not empty to the split; it fails above as an
    // unknown name.
    if (Result == 0)
        return false;
    Types = Result;
    return true;
}

namespace {

// Decimal, with an optional sign and blanks around it; nothing outside the
// 32-bit range converts.
bool ParseInt32(const QString &Text, qint32 *Value)
{
    bool Ok = false;
    // Base 10 is fixed, so "010" is ten and "0x10" fails. Value is written on success only, which
    // lets a caller put its default there beforehand.
    const int Result = Text.trimmed().toInt(&Ok, 10);
    if (Ok)
        *Value = Result;
    return Ok;
}

// "0" is false and any other number true, of any length, with or without a
// fraction; "true" and "false" in any letter case.
bool ParseBool(const QString &Text, bool *Value)
{
    const QString T = Text.trimmed();
    if (T.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        *Value = true;
        return true;
    }
    if (T.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        *Value = false;
        return true;
    }
    // The digits are only scanned, not turned into a number, so no length can overflow. "-0.00" is
    // false, "00.50" is true, and "1.2.3" fails at its second point.
    qsizetype I = 0;
    if (I < T.size() && (T[I] == u'+' || T[I] == u'-'))
        ++I;
    bool Digits = false;
    bool NonZero = false;
    bool Point = false;
    for (; I < T.size(); ++I) {
        const QChar C = T[I];
        if (C == u'.' && !Point) {
            Point = true;
        } else if (C >= u'0' && C <= u'9') {
            Digits = true;
            NonZero = NonZero || C != u'0';
        } else {
            return false;
        }
    }
    // A lone sign, a lone point or an empty text gets here without a digit and does not convert.
    if (!Digits)
        return false;
    *Value = NonZero;
    return true;
}

// Reads the attributes of one group, keeping the first conversion failure.
class TGroupReader
{
public:
    // Group may be null when the file lacks the element; every read then yields its default.
    // FileName is held by reference and Error by pointer, so both must outlive the reader. Error
    // must not be null.
    TGroupReader(const QString &FileName, const TXmlElement *Group, const QString &Path,
                 QString *Error)
        : FFileName(FileName), FGroup(Group), FPath(Path), FError(Error)
    {
    }

    QString Text(const char *Name, const QString &Default) const
    {
        return FGroup ? FGroup->Attribute(QLatin1String(Name), Default) : Default;
    }

    qint32 Int(const char *Name, qint32 Default)
    {
        qint32 Value = Default;
        if (Present(Name) && !ParseInt32(Text(Name, QString()), &Value))
            Fail(Name, QCoreApplication::translate("TSettings", "an integer"));
        return Value;
    }

    bool Bool(const char *Name, bool Default)
    {
        bool Value = Default;
        if (Present(Name) && !ParseBool(Text(Name, QString()), &Value))
            Fail(Name, QCoreApplication::translate("TSettings", "a boolean"));
        return Value;
    }

    quint8 Types(const char *Name, quint8 Default)
    {
        quint8 Value = Default;
        if (Present(Name) && !ParseCheckTypesSetting(Text(Name, QString()), Value))
            Fail(Name, QCoreApplication::translate("TSettings", "a list of http, https, socks4 and socks5"));
        return Value;
    }

private:
    bool Present(const char *Name) const
    {
        return FGroup && FGroup->HasAttribute(QLatin1String(Name));
    }

    void Fail(const char *Name, const QString &Kind)
    {
        if (!FError->isEmpty())
            return;
        QString Value = Text(Name, QString());
        if (Value.size() > 40)
            Value = Value.left(40) + QStringLiteral("...");
        *FError =
            QCoreApplication::translate("TSettings", "%1: the value \"%2\" of %3 in <%4> does not convert to %5")
                .arg(QDir::toNativeSeparators(FFileName), Value, QLatin1String(Name), FPath, Kind);
    }

    const QString &FFileName;
    const TXmlElement *FGroup;
    QString FPath;
    QString *FError;
};

} // namespace

namespace {

// Whether anything is at Name: a file, a directory, a pipe, or a link even
// when it leads nowhere. Only a name where nothing is may take a fresh file.
bool SomethingAt(const QString &Name)
{
    // QFileInfo::exists follows a link and answers for its target, so a link that leads nowhere
    // needs the second test.
    return QFileInfo::exists(Name) || QFileInfo(Name).isSymLink();
}

} // namespace

TSettings::TSettings(const QString &FileName, QString *Error, QString *Notice, bool CreateMissing)
    : FileName(FileName)
{
    // Load changes no setting when it fails, so the defaults must be in place before it for the
    // object to be usable afterwards.
    SetDefaults();
    QString Problem;
    if (SomethingAt(FileName))
        Load(&Problem, Notice);
    else if (CreateMissing)
        Save(&Problem);
    if (Error)
        *Error = Problem;
}

TSettings::~TSettings()
{
    WipeSecretText(InetProxyPassword);
    WipeSecretText(ServePassword);
}

void TSettings::SetDefaults()
{
    namespace D = SettingDefaults;
    InetTimeout = D::InetTimeout;
    InetRetries = D::InetRetries;
    InetCheckConnection = D::InetCheckConnection;
    InetCheckUrl = D::InetCheckUrl;
    InetProxyUse = D::InetProxyUse;
    InetProxyServer.clear();
    InetProxyPort.clear();
    InetProxyUsername.clear();
    WipeSecretText(InetProxyPassword);
    FHold.Set(false);
    ThreadsMaxCount = D::ThreadsMaxCount;
    ThreadsPriority = D::ThreadsPriority;
    ProxiesCountriesGet = D::ProxiesCountriesGet;
    ViewLogShow = D::ViewLogShow;
    ViewReopenList = D::ViewReopenList;
    ViewRestoreProxies = D::ViewRestoreProxies;
    OtherSaveUrlToFile = D::OtherSaveUrlToFile;
    CheckJudge = D::CheckJudge;
    CheckTarget.clear();
    CheckExpect.clear();
    CountryFile.clear();
    CountryUrl = D::CountryUrl;
    AsnFile.clear();
    AsnUrl = D::AsnUrl;
    HistoryKeptDays = D::HistoryKeptDays;
    HistoryWeakScans = D::HistoryWeakScans;
    CheckTypes = D::CheckTypes;
    CheckConcurrency = D::CheckConcurrency;
    CheckTimeoutMs = D::CheckTimeoutMs;
    CheckConnectTimeoutMs = D::CheckConnectTimeoutMs;
    CheckAfterScan = D::CheckAfterScan;
    ServeHttpListen = D::ServeHttpListen;
    ServeSocksListen.clear();
    ServeStrategy = D::ServeStrategy;
    ServeRotateEvery = D::ServeRotateEvery;
    ServeUser.clear();
    WipeSecretText(ServePassword);
    ServeTries = D::ServeTries;
    ServeMaxFails = D::ServeMaxFails;
    ServeRecheckMinutes = D::ServeRecheckMinutes;
}

bool TSettings::Load(QString *Error, QString *Notice)
{
    TXmlElement Root;
    QString Problem;
    // Until a read succeeds, the file is the user's and not the defaults'.
    FUnread = SomethingAt(FileName);
    if (!LoadXmlFile(FileName, &Root, &Problem, MaxXmlSettingsSize)) {
        if (Error)
            *Error = Problem;
        return false;
    }

    const TXmlElement *Inet = Root.FirstChild(QStringLiteral("inet"));
    const TXmlElement *Proxy = Inet ? Inet->FirstChild(QStringLiteral("proxy")) : nullptr;
    TGroupReader Threads(FileName, Root.FirstChild(QStringLiteral("threads")),
                         QStringLiteral("threads"), &Problem);
    TGroupReader InetGroup(FileName, Inet, QStringLiteral("inet"), &Problem);
    TGroupReader ProxyGroup(FileName, Proxy, QStringLiteral("inet/proxy"), &Problem);
    TGroupReader Proxies(FileName, Root.FirstChild(QStringLiteral("proxies")),
                         QStringLiteral("proxies"), &Problem);
    TGroupReader View(FileName, Root.FirstChild(QStringLiteral("view")), QStringLiteral("view"),
                      &Problem);
    TGroupReader Other(FileName, Root.FirstChild(QStringLiteral("other")), QStringLiteral("other"),
                       &Problem);
    TGroupReader Check(FileName, Root.FirstChild(QStringLiteral("check")), QStringLiteral("check"),
                       &Problem);
    TGroupReader Country(FileName, Root.FirstChild(QStringLiteral("country")),
                         QStringLiteral("country"), &Problem);
    TGroupReader Asn(FileName, Root.FirstChild(QStringLiteral("asn")), QStringLiteral("asn"), &Problem);
    TGroupReader History(FileName, Root.FirstChild(QStringLiteral("history")),
                         QStringLiteral("history"), &Problem);
    TGroupReader Serve(FileName, Root.FirstChild(QStringLiteral("serve")), QStringLiteral("serve"),
                       &Problem);

    namespace D = SettingDefaults;
    const qint32 NewThreadsMaxCount = Threads.Int("maxCount", D::ThreadsMaxCount);
    const QString NewThreadsPriority = Threads.Text("priority", D::ThreadsPriority);
    const qint32 NewInetTimeout = InetGroup.Int("timeout", D::InetTimeout);
    const qint32 NewInetRetries = InetGroup.Int("retries", D::InetRetries);
    const bool NewInetCheckConnection = InetGroup.Bool("checkConnection", D::InetCheckConnection);
    const bool NewInetProxyUse = ProxyGroup.Bool("use", D::InetProxyUse);
    const bool NewProxiesCountriesGet = Proxies.Bool("getCountries", D::ProxiesCountriesGet);
    const bool NewViewLogShow = View.Bool("logShow", D::ViewLogShow);
    const bool NewViewReopenList = View.Bool("reopenList", D::ViewReopenList);
    const bool NewViewRestoreProxies = View.Bool("restoreProxies", D::ViewRestoreProxies);
    const bool NewOtherSaveUrlToFile = Other.Bool("saveUrlToFile", D::OtherSaveUrlToFile);
    const qint32 NewHistoryKeptDays = History.Int("keptDays", D::HistoryKeptDays);
    const qint32 NewHistoryWeakScans = History.Int("weakScans", D::HistoryWeakScans);
    const quint8 NewCheckTypes = Check.Types("types", D::CheckTypes);
    const qint32 NewCheckConcurrency = Check.Int("concurrency", D::CheckConcurrency);
    const qint32 NewCheckTimeoutMs = Check.Int("timeoutMs", D::CheckTimeoutMs);
    const qint32 NewCheckConnectTimeoutMs = Check.Int("connectTimeoutMs", D::CheckConnectTimeoutMs);
    const bool NewCheckAfterScan = Check.Bool("afterScan", D::CheckAfterScan);
    const qint32 NewServeRotateEvery = Serve.Int("rotateEvery", D::ServeRotateEvery);
    const qint32 NewServeTries = Serve.Int("tries", D::ServeTries);
    const qint32 NewServeMaxFails = Serve.Int("maxFails", D::ServeMaxFails);
    const qint32 NewServeRecheckMinutes = Serve.Int("recheckMinutes", D::ServeRecheckMinutes);
    if (!Problem.isEmpty()) {
        if (Error)
            *Error = Problem;
        return false;
    }

    const QString Form = ProxyGroup.Text("password", QString());
    QString Password;
    QString Why;
    if (!RecoverSecret(Form, &Password, &Why)) {
        const QString Text =
            QCoreApplication::translate("TSettings", "The upstream proxy password in %1 could not be recovered. "
                                                   "%2. Enter it again in the settings.")
                .arg(QDir::toNativeSeparators(FileName), Why);
        if (Notice)
            *Notice = Text;
        else
            Log(Text);
    }
    const QString ServeForm = Serve.Text("password", QString());
    QString NewServePassword;
    if (!RecoverSecret(ServeForm, &NewServePassword, &Why)) {
        const QString Text =
            QCoreApplication::translate("TSettings", "The password of the local proxy in %1 could not be "
                                                   "recovered. %2. Enter it again in the settings.")
                .arg(QDir::toNativeSeparators(FileName), Why);
        if (Notice && Notice->isEmpty())
            *Notice = Text;
        else
            Log(Text);
    }

    ThreadsMaxCount = NewThreadsMaxCount;
    ThreadsPriority = NewThreadsPriority;
    InetTimeout = NewInetTimeout;
    InetRetries = NewInetRetries;
    InetCheckConnection = NewInetCheckConnection;
    InetCheckUrl = InetGroup.Text("checkUrl", D::InetCheckUrl);
    InetProxyUse = NewInetProxyUse;
    InetProxyServer = ProxyGroup.Text("server", QString());
    InetProxyPort = ProxyGroup.Text("port", QString());
    InetProxyUsername = ProxyGroup.Text("username", QString());
    WipeSecretText(InetProxyPassword);
    InetProxyPassword = Password;
    ProxiesCountriesGet = NewProxiesCountriesGet;
    ViewLogShow = NewViewLogShow;
    ViewReopenList = NewViewReopenList;
    ViewRestoreProxies = NewViewRestoreProxies;
    OtherSaveUrlToFile = NewOtherSaveUrlToFile;
    CheckJudge = Check.Text("judge", D::CheckJudge);
    CheckTarget = Check.Text("target", QString());
    CheckExpect = Check.Text("expect", QString());
    CountryFile = Country.Text("file", QString());
    CountryUrl = Country.Text("url", D::CountryUrl);
    AsnFile = Asn.Text("file", QString());
    AsnUrl = Asn.Text("url", D::AsnUrl);
    HistoryKeptDays = NewHistoryKeptDays;
    HistoryWeakScans = NewHistoryWeakScans;
    CheckTypes = NewCheckTypes;
    CheckConcurrency = NewCheckConcurrency;
    CheckTimeoutMs = NewCheckTimeoutMs;
    CheckConnectTimeoutMs = NewCheckConnectTimeoutMs;
    CheckAfterScan = NewCheckAfterScan;
    ServeHttpListen = Serve.Text("http", D::ServeHttpListen);
    ServeSocksListen = Serve.Text("socks", QString());
    ServeStrategy = Serve.Text("strategy", D::ServeStrategy);
    ServeRotateEvery = NewServeRotateEvery;
    ServeUser = Serve.Text("user", QString());
    WipeSecretText(ServePassword);
    ServePassword = NewServePassword;
    ServeTries = NewServeTries;
    ServeMaxFails = NewServeMaxFails;
    ServeRecheckMinutes = NewServeRecheckMinutes;
    FServeStoredForm = IsProtectedSecret(ServeForm) ? ServeForm : QString();
    FServeStoredDigest = SecretDigest(ServePassword);
    // A plain value is not remembered as a form, so the next Save protects it.
    FStoredForm = IsProtectedSecret(Form) ? Form : QString();
    FStoredDigest = SecretDigest(Password);
    FPlainInFile = (!Form.isEmpty() && !IsProtectedSecret(Form)) ||
                   (!ServeForm.isEmpty() && !IsProtectedSecret(ServeForm));
    FHold.Set(!InetProxyPassword.isEmpty() || !ServePassword.isEmpty());
    FUnread = false;
    return true;
}

bool TSettings::SaveViewLogShow(bool Show, QString *Error, bool *Kept)
{
    // The value changes in memory first and stays changed even if the save fails. With an unread
    // file, Save is not called at all and Error is not touched.
    ViewLogShow = Show;
    *Kept = FUnread;
    return FUnread || Save(Error);
}

bool TSettings::Commit(TSettings Edited, QString *Error)
{
    // The copy is saved under this object's file name, whatever name it carries. Its Save also
    // renews its stored form and digest and may forget the old form, so the whole object must be
    // taken over afterwards: copying the visible fields alone would leave this one holding a form
    // that is gone.
    Edited.FileName = FileName;
    if (!Edited.Save(Error))
        return false;
    *this = std::move(Edited);
    return true;
}

bool TSettings::Save(QString *Error)
{
    auto Flag = [](bool Value) { return Value ? QStringLiteral("1") : QStringLiteral("0"); };

    QString Form;
    if (IsProtectedSecret(FStoredForm) && SecretDigest(InetProxyPassword) == FStoredDigest) {
        Form = FStoredForm;
    } else if (!ProtectSecret(InetProxyPassword, &Form, Error)) {
        if (Error)
            *Error = QCoreApplication::translate("TSettings", "Cannot save %1: the password cannot be protected: %2")
                         .arg(QDir::toNativeSeparators(FileName), *Error);
        return false;
    }
    // No password, no form: a file of defaults keeps its form.
    QString ServeForm;
    if (!ServePassword.isEmpty() && IsProtectedSecret(FServeStoredForm) &&
        SecretDigest(ServePassword) == FServeStoredDigest) {
        ServeForm = FServeStoredForm;
    } else if (!ServePassword.isEmpty() && !ProtectSecret(ServePassword, &ServeForm, Error)) {
        if (Error)
            *Error = QCoreApplication::translate("TSettings", "Cannot save %1: the password cannot be protected: %2")
                         .arg(QDir::toNativeSeparators(FileName), *Error);
        if (Form != FStoredForm)
            ForgetSecret(Form);
        return false;
    }

    TXmlElement Root(QStringLiteral("vexlune-settings"));
    TXmlElement &Threads = Root.AddChild(QStringLiteral("threads"));
    Threads.SetAttribute(QStringLiteral("maxCount"), QString::number(ThreadsMaxCount));
    Threads.SetAttribute(QStringLiteral("priority"), ThreadsPriority);
    TXmlElement &Inet = Root.AddChild(QStringLiteral("inet"));
    Inet.SetAttribute(QStringLiteral("timeout"), QString::number(InetTimeout));
    Inet.SetAttribute(QStringLiteral("retries"), QString::number(InetRetries));
    Inet.SetAttribute(QStringLiteral("checkConnection"), Flag(InetCheckConnection));
    if (InetCheckUrl != SettingDefaults::InetCheckUrl)
        Inet.SetAttribute(QStringLiteral("checkUrl"), InetCheckUrl);
    TXmlElement &Proxy = Inet.AddChild(QStringLiteral("proxy"));
    Proxy.SetAttribute(QStringLiteral("use"), Flag(InetProxyUse));
    Proxy.SetAttribute(QStringLiteral("server"), InetProxyServer);
    Proxy.SetAttribute(QStringLiteral("port"), InetProxyPort);
    Proxy.SetAttribute(QStringLiteral("username"), InetProxyUsername);
    Proxy.SetAttribute(QStringLiteral("password"), Form);
    Root.AddChild(QStringLiteral("proxies"))
        .SetAttribute(QStringLiteral("getCountries"), Flag(ProxiesCountriesGet));
    TXmlElement &View = Root.AddChild(QStringLiteral("view"));
    View.SetAttribute(QStringLiteral("logShow"), Flag(ViewLogShow));
    if (ViewReopenList != SettingDefaults::ViewReopenList)
        View.SetAttribute(QStringLiteral("reopenList"), Flag(ViewReopenList));
    if (ViewRestoreProxies != SettingDefaults::ViewRestoreProxies)
        View.SetAttribute(QStringLiteral("restoreProxies"), Flag(ViewRestoreProxies));
    Root.AddChild(QStringLiteral("other"))
        .SetAttribute(QStringLiteral("saveUrlToFile"), Flag(OtherSaveUrlToFile));
    {
        // Only what differs from the defaults, so a file of defaults keeps its form.
        namespace D = SettingDefaults;
        TXmlElement Check(QStringLiteral("check"));
        const auto Put = [&Check](const char *Name, bool Differs, const QString &Value) {
            if (Differs)
                Check.SetAttribute(QLatin1String(Name), Value);
        };
        Put("judge", CheckJudge != D::CheckJudge, CheckJudge);
        Put("target", !CheckTarget.isEmpty(), CheckTarget);
        Put("expect", !CheckExpect.isEmpty(), CheckExpect);
        Put("types", CheckTypes != D::CheckTypes, CheckTypesSettingText(CheckTypes));
        Put("concurrency", CheckConcurrency != D::CheckConcurrency,
            QString::number(CheckConcurrency));
        Put("timeoutMs", CheckTimeoutMs != D::CheckTimeoutMs, QString::number(CheckTimeoutMs));
        Put("connectTimeoutMs", CheckConnectTimeoutMs != D::CheckConnectTimeoutMs,
            QString::number(CheckConnectTimeoutMs));
        Put("afterScan", CheckAfterScan != D::CheckAfterScan, Flag(CheckAfterScan));
        if (!Check.Attributes.isEmpty())
            Root.AddChild(QStringLiteral("check")) = std::move(Check);
    }
    if (!CountryFile.isEmpty() || CountryUrl != SettingDefaults::CountryUrl) {
        TXmlElement &Country = Root.AddChild(QStringLiteral("country"));
        if (!CountryFile.isEmpty())
            Country.SetAttribute(QStringLiteral("file"), CountryFile);
        if (CountryUrl != SettingDefaults::CountryUrl)
            Country.SetAttribute(QStringLiteral("url"), CountryUrl);
    }
    if (!AsnFile.isEmpty() || AsnUrl != SettingDefaults::AsnUrl) {
        TXmlElement &Asn = Root.AddChild(QStringLiteral("asn"));
        if (!AsnFile.isEmpty())
            Asn.SetAttribute(QStringLiteral("file"), AsnFile);
        if (AsnUrl != SettingDefaults::AsnUrl)
            Asn.SetAttribute(QStringLiteral("url"), AsnUrl);
    }
    if (HistoryKeptDays != SettingDefaults::HistoryKeptDays ||
        HistoryWeakScans != SettingDefaults::HistoryWeakScans) {
        TXmlElement &History = Root.AddChild(QStringLiteral("history"));
        if (HistoryKeptDays != SettingDefaults::HistoryKeptDays)
            History.SetAttribute(QStringLiteral("keptDays"), QString::number(HistoryKeptDays));
        if (HistoryWeakScans != SettingDefaults::HistoryWeakScans)
            History.SetAttribute(QStringLiteral("weakScans"), QString::number(HistoryWeakScans));
    }

    {
        namespace D = SettingDefaults;
        TXmlElement Serve(QStringLiteral("serve"));
        const auto Put = [&Serve](const char *Name, bool Differs, const QString &Value) {
            if (Differs)
                Serve.SetAttribute(QLatin1String(Name), Value);
        };
        Put("http", ServeHttpListen != D::ServeHttpListen, ServeHttpListen);
        Put("socks", !ServeSocksListen.isEmpty(), ServeSocksListen);
        Put("strategy", ServeStrategy != D::ServeStrategy, ServeStrategy);
        Put("rotateEvery", ServeRotateEvery != D::ServeRotateEvery,
            QString::number(ServeRotateEvery));
        Put("user", !ServeUser.isEmpty(), ServeUser);
        Put("password", !ServeForm.isEmpty(), ServeForm);
        Put("tries", ServeTries != D::ServeTries, QString::number(ServeTries));
        Put("maxFails", ServeMaxFails != D::ServeMaxFails, QString::number(ServeMaxFails));
        Put("recheckMinutes", ServeRecheckMinutes != D::ServeRecheckMinutes,
            QString::number(ServeRecheckMinutes));
        if (!Serve.Attributes.isEmpty())
            Root.AddChild(QStringLiteral("serve")) = std::move(Serve);
    }

    if (!SaveOwnXmlFile(FileName, Root, Error)) {
        // The file still refers to the old forms; drop the ones just made.
        if (Form != FStoredForm)
            ForgetSecret(Form);
        if (ServeForm != FServeStoredForm)
            ForgetSecret(ServeForm);
        return false;
    }
    if (Form != FStoredForm)
        ForgetSecret(FStoredForm);
    FStoredForm = Form;
    FStoredDigest = SecretDigest(InetProxyPassword);
    if (ServeForm != FServeStoredForm)
        ForgetSecret(FServeStoredForm);
    FServeStoredForm = ServeForm;
    FServeStoredDigest = SecretDigest(ServePassword);
    FPlainInFile = false;
    FUnread = false;
    FHold.Set(!InetProxyPassword.isEmpty() || !ServePassword.isEmpty());
    return true;
}
