// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <sodium.h>

#include "platform/SecretStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a password into a text form that can be stored, and back again. ProtectSecret tries the
// session keyring first and falls back to encryption with a local key file, and the prefix at the
// start of the form tells RecoverSecret and ForgetSecret which way was taken. A keyring form
// carries just a random id, while a sodium form carries the whole encrypted password and depends
// on the key file staying the same. Both prefixes are part of stored values, so changing one makes
// existing forms read as plain text. Further down are a digest for comparing secrets, wiping
// helpers and a counted hold that switches core dumps off.
const QLatin1String KeyringPrefix("keyring:");
const QLatin1String SodiumPrefix("sodium:");
// Long enough for a local bus; a bus that does not answer in time counts as absent.
constexpr int BusTimeoutMs = 1500;

using TKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes a key or a plain text when it goes out of scope.
template <typename T> struct TWipe
{
    // A reference, so the guard must be declared after the buffer it wipes: locals are destroyed
    // in reverse order, and the buffer is then still alive.
    T &Data;
    // For a QByteArray, data() detaches first, so if a copy shares the bytes, just the guard's own
    // copy is wiped. Guarded buffers must therefore stay unshared.
    ~TWipe() { sodium_memzero(Data.data(), size_t(Data.size())); }
};

// Held inside a function so that it exists before its first use, whatever the order in which
// static objects are built. Empty means no override.
QString &KeyDirOverride()
{
    static QString Dir;
    return Dir;
}

bool SodiumReady()
{
    // sodium_init returns 0 on first success, 1 when the library is already set up and -1 on
    // failure, so 0 and 1 both count as ready. The static keeps the outcome, and a failure is not
    // retried.
    static const bool Ready = sodium_init() >= 0;
    return Ready;
}

// Takes over the error and frees it: the caller's pointer is dangling afterwards and must not be
// used or cleared again. Null gives "unknown error".
QString GErrorText(GError *Err)
{
    const QString Text = Err ? QString::fromUtf8(Err->message) : QStringLiteral("unknown error");
    if (Err)
        g_error_free(Err);
    return Text;
}

const SecretSchema *PasswordSchema()
{
    static const SecretSchema Schema = [] {
        // The zeroed struct leaves an empty attribute after "id", which is how libsecret finds the
        // end of the list.
        SecretSchema S{};
        S.name = "org.vexlune.Password";
        // With this flag libsecret matches the schema name as well as the attributes, so renaming
        // the schema would make passwords already stored unfindable.
        S.flags = SECRET_SCHEMA_NONE;
        S.attributes[0].name = "id";
        S.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return S;
    }();
    return &Schema;
}

// One call on the session bus that never starts a service and never waits long.
GVariant *BusCall(GDBusConnection *Bus, const char *Path, const char *Interface, const char *Method,
                  GVariant *Params, const char *ReplyType, QString *Why)
{
    // A reply of another type than ReplyType also comes back as an error, so callers may unpack a
    // non-null reply without checking it. The caller owns the reply and must unref it. Why may be
    // null; the error is freed either way.
    GError *Err = nullptr;
    GVariant *Reply = g_dbus_connection_call_sync(
        Bus, "org.freedesktop.secrets", Path, Interface, Method, Params, G_VARIANT_TYPE(ReplyType),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, BusTimeoutMs, nullptr, &Err);
    if (!Reply && Why)
        *Why = QStringLiteral("the Secret Service does not answer (%1)").arg(GErrorText(Err));
    else if (!Reply)
        g_clear_error(&Err);
    return Reply;
}

// 16 random bytes written as 32 lowercase hex digits. The id says nothing about the password and
// is different for each store, so a new password does not overwrite an earlier item.
QString NewKeyringId()
{
    std::array<unsigned char, 16> Bytes;
    randombytes_buf(Bytes.data(), Bytes.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(Bytes.data()), qsizetype(Bytes.size())).toHex());
}

// Form is written on success alone, so a failed attempt leaves it free for the fallback in
// ProtectSecret. Error may be null.
bool KeyringStore(const QString &Secret, QString *Form, QString *Error)
{
    const QString Id = NewKeyringId();
    QByteArray Plain = Secret.toUtf8();
    TWipe<QByteArray> WipePlain{Plain};
    GError *Err = nullptr;
    // The name and value pairs after the error argument must end with a null. The temporary from
    // toLatin1() lives until the call returns.
    const gboolean Ok = secret_password_store_sync(
        PasswordSchema(), SECRET_COLLECTION_DEFAULT, "Vexlune upstream proxy password",
        Plain.constData(), nullptr, &Err, "id", Id.toLatin1().constData(), nullptr);
    if (!Ok) {
        if (Error)
            *Error =
                QStringLiteral("The keyring did not take the password: %1").arg(GErrorText(Err));
        else
            g_clear_error(&Err);
        return false;
    }
    *Form = KeyringPrefix + Id;
    return true;
}

bool IsKeyringId(const QString &Id)
{
    // Ids made here have 32 digits; the limit of 64 leaves room while keeping a damaged form from
    // sending a long text to the keyring.
    if (Id.isEmpty() || Id.size() > 64)
        return false;
    // Uppercase hex is refused, since toHex() in NewKeyringId writes lowercase.
    for (const QChar C : Id)
        if (!C.isDigit() && !(C >= u'a' && C <= u'f'))
            return false;
    return true;
}

bool KeyringLookup(const QString &Id, QString *Secret, QString *Error)
{
    QString Why;
    // Checked first because the lookup below has neither a time-out nor a cancellable, whereas the
    // calls made by this check wait at most BusTimeoutMs each. It also gives a more exact reason,
    // such as a locked keyring.
    if (!SecretKeyringAvailable(&Why)) {
        *Error = QStringLiteral("The password is kept in the keyring, which cannot be reached: %1")
                     .arg(Why);
        return false;
    }
    GError *Err = nullptr;
    gchar *Plain = secret_password_lookup_sync(PasswordSchema(), nullptr, &Err, "id",
                                               Id.toLatin1().constData(), nullptr);
    // Null without an error means that the keyring answered but holds no item with this id, so the
    // two cases get different messages.
    if (!Plain) {
        *Error =
            Err ? QStringLiteral("The keyring did not give the password: %1").arg(GErrorText(Err))
                : QStringLiteral("The password is no longer in the keyring");
        return false;
    }
    *Secret = QString::fromUtf8(Plain);
    // Memory from libsecret must go back through its own function, which also clears the text
    // before freeing it.
    secret_password_free(Plain);
    return true;
}

// Takes errno as a value because building the strings may change it. The message names the key
// file even when the step that failed concerned its folder or the temporary file.
QString KeyFileError(const QString &What, int Errno)
{
    return QStringLiteral("%1 %2: %3")
        .arg(What, QDir::toNativeSeparators(SecretKeyFile()),
             QString::fromLocal8Bit(strerror(Errno)));
}

// A write may take fewer bytes than asked: if 20 of 32 are taken, Data moves on by 20 and the loop
// writes the other 12. A result of 0 counts as failure, which keeps the loop from running for
// ever.
bool WriteAll(int Fd, const unsigned char *Data, size_t Size)
{
    while (Size > 0) {
        const ssize_t Done = ::write(Fd, Data, Size);
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done <= 0)
            return false;
        Data += Done;
        Size -= size_t(Done);
    }
    return true;
}

// Reads the key file; with Create, makes a new key when there is none. The
// file is written beside its final name and linked into place, so two
// programs starting at once agree on one key and a crash leaves no half key.
bool ReadKey(bool Create, TKey *Key, QString *Error)
{
    const QString FileName = SecretKeyFile();
    const QByteArray Path = QFile::encodeName(FileName);
    // The second round serves the case where another program created the file between open and
    // link: link then fails with EEXIST, and the next open reads that program's key.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        // O_NONBLOCK keeps a FIFO under this name from blocking the open until a writer appears;
        // the regular-file test below then refuses it. O_NOFOLLOW makes a symbolic link fail with
        // ELOOP.
        const int Fd = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (Fd >= 0) {
            // A key others may read gives the password away; one others may
            // write could be swapped for a key they know.
            struct stat Info;
            // The checks use the open descriptor, not the path, so they apply to the very file
            // that is read. The mask 077 covers all group and other bits: 0600 gives 0 and passes,
            // 0640 gives 040 and is refused.
            if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_uid != ::geteuid() ||
                (Info.st_mode & 077) != 0) {
                const bool Regular = S_ISREG(Info.st_mode);
                ::close(Fd);
                *Error = !Regular ? QStringLiteral("The key file %1 is not a regular file; it is "
                                                   "not used")
                                        .arg(QDir::toNativeSeparators(FileName))
                                  : QStringLiteral("The key file %1 can be read or changed by "
                                                   "other users (mode %2, owner %3); it is not "
                                                   "used. Remove it")
                                        .arg(QDir::toNativeSeparators(FileName))
                                        .arg(Info.st_mode & 07777, 4, 8, QLatin1Char('0'))
                                        .arg(Info.st_uid);
                return false;
            }
            // One byte more than a key, so that a file that is too long shows: with a 32-byte key,
            // a longer file fills all 33 bytes and fails the size test, as does a shorter one.
            unsigned char Buffer[crypto_secretbox_KEYBYTES + 1];
            size_t Got = 0;
            while (Got < sizeof Buffer) {
                const ssize_t Done = ::read(Fd, Buffer + Got, sizeof Buffer - Got);
                if (Done < 0 && errno == EINTR)
                    continue;
                if (Done <= 0)
                    break;
                Got += size_t(Done);
            }
            ::close(Fd);
            const bool Whole = Got == Key->size();
            if (Whole)
                std::copy(Buffer, Buffer + Key->size(), Key->begin());
            sodium_memzero(Buffer, sizeof Buffer);
            if (!Whole) {
                *Error = QStringLiteral("The key file %1 is damaged")
                             .arg(QDir::toNativeSeparators(FileName));
                return false;
            }
            return true;
        }
        if (errno == ELOOP) {
            *Error = QStringLiteral("The key file %1 is a link; it is not used")
                         .arg(QDir::toNativeSeparators(FileName));
            return false;
        }
        // From here on just ENOENT goes further. Any other failure must not lead to a new key,
        // which could not open passwords encrypted with the present one.
        if (errno != ENOENT) {
            *Error = KeyFileError(QStringLiteral("Cannot read the key file"), errno);
            return false;
        }
        if (!Create) {
            *Error = QStringLiteral("The key file %1 is missing")
                         .arg(QDir::toNativeSeparators(FileName));
            return false;
        }

        const QString Dir = SecretKeyDir();
        // Parent folders are made with the usual permissions; the last folder is made separately
        // by mkdir so that it starts with mode 0700. A failure of mkpath is not tested here, as
        // mkdir then fails too.
        QDir().mkpath(QFileInfo(Dir).absolutePath());
        if (::mkdir(QFile::encodeName(Dir).constData(), 0700) != 0 && errno != EEXIST) {
            *Error =
                KeyFileError(QStringLiteral("Cannot create the folder of the key file"), errno);
            return false;
        }
        // The temporary file lies in the key's own folder because link and rename work only within
        // one file system. mkstemp replaces the X characters in place, so Temp afterwards holds
        // the real name.
        QByteArray Temp = QFile::encodeName(Dir + QStringLiteral("/.password.key.XXXXXX"));
        const int TempFd = ::mkstemp(Temp.data()); // mode 0600
        if (TempFd < 0) {
            *Error = KeyFileError(QStringLiteral("Cannot create the key file"), errno);
            return false;
        }
        TKey NewKey;
        TWipe<TKey> WipeNew{NewKey};
        crypto_secretbox_keygen(NewKey.data());
        // The bytes are forced to disk before the file gets its final name, so the final name does
        // not appear ahead of its content.
        const bool Written = WriteAll(TempFd, NewKey.data(), NewKey.size()) && ::fsync(TempFd) == 0;
        // Saved at once, since close and unlink may change errno before the message is built.
        const int WriteErrno = errno;
        ::close(TempFd);
        if (!Written) {
            ::unlink(Temp.constData());
            *Error = KeyFileError(QStringLiteral("Cannot write the key file"), WriteErrno);
            return false;
        }
        // Unlike rename, link never replaces an existing file, so of several programs starting
        // together one wins and the others get EEXIST.
        const int Linked = ::link(Temp.constData(), Path.constData());
        const int LinkErrno = errno;
        // Where hard links are not supported, a rename is the next best thing.
        if (Linked != 0 && LinkErrno != EEXIST &&
            ::rename(Temp.constData(), Path.constData()) == 0) {
            *Key = NewKey;
            return true;
        }
        ::unlink(Temp.constData());
        if (Linked == 0) {
            *Key = NewKey;
            return true;
        }
        if (LinkErrno != EEXIST) {
            *Error = KeyFileError(QStringLiteral("Cannot create the key file"), LinkErrno);
            return false;
        }
        // Another program created it meanwhile: read that one.
    }
    *Error =
        QStringLiteral("Cannot create the key file %1").arg(QDir::toNativeSeparators(FileName));
    return false;
}

bool SodiumProtect(const QString &Secret, QString *Form, QString *Error)
{
    if (!SodiumReady()) {
        *Error = QStringLiteral("The encryption library cannot be initialised");
        return false;
    }
    // Guarded before ReadKey fills it, so each return below wipes the key.
    TKey Key;
    TWipe<TKey> WipeKey{Key};
    if (!ReadKey(true, &Key, Error))
        return false;
    QByteArray Plain = Secret.toUtf8();
    TWipe<QByteArray> WipePlain{Plain};
    // Layout: nonce, authentication code, encrypted text. With 24 and 16 bytes for the first two,
    // an 8-byte password gives 48 bytes, or 64 Base64 characters after the prefix.
    QByteArray Box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) +
                       Plain.size(),
                   Qt::Uninitialized);
    auto *Nonce = reinterpret_cast<unsigned char *>(Box.data());
    // The key is reused for every password, so each encryption needs a fresh nonce. It is not
    // secret and travels at the front of the box.
    randombytes_buf(Nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(Nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(Plain.constData()),
                          size_t(Plain.size()), Nonce, Key.data());
    *Form = SodiumPrefix + QString::fromLatin1(Box.toBase64());
    return true;
}

bool SodiumRecover(const QString &Encoded, QString *Secret, QString *Error)
{
    if (!SodiumReady()) {
        *Error = QStringLiteral("The encryption library cannot be initialised");
        return false;
    }
    // The abort option makes a stray character an error; by default Qt would skip it and decode
    // the rest.
    const auto Decoded =
        QByteArray::fromBase64Encoding(Encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype Overhead = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // This test also keeps the subtraction below from going negative.
    if (!Decoded || Decoded.decoded.size() < Overhead) {
        *Error = QStringLiteral("The stored password is damaged");
        return false;
    }
    TKey Key;
    TWipe<TKey> WipeKey{Key};
    // Never creates a key here: a new one could not open an existing box, and a missing file is
    // the more useful message.
    if (!ReadKey(false, &Key, Error))
        return false;
    const QByteArray &Box = Decoded.decoded;
    const auto *Nonce = reinterpret_cast<const unsigned char *>(Box.constData());
    QByteArray Plain(Box.size() - Overhead, Qt::Uninitialized);
    TWipe<QByteArray> WipePlain{Plain};
    // The authentication code is verified before anything is decrypted. A wrong key and a changed
    // box fail alike, hence the message that names both.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(Plain.data()), Nonce + crypto_secretbox_NONCEBYTES,
            size_t(Box.size()) - crypto_secretbox_NONCEBYTES, Nonce, Key.data()) != 0) {
        *Error = QStringLiteral("The stored password does not open with the key file %1; "
                                "the key file was replaced or the value was changed")
                     .arg(QDir::toNativeSeparators(SecretKeyFile()));
        return false;
    }
    *Secret = QString::fromUtf8(Plain);
    return true;
}

} // namespace

// True only when a default collection exists and is unlocked. Why may be null and is set on
// failure. The answer holds for this moment; the keyring may be locked before the next call.
bool SecretKeyringAvailable(QString *Why)
{
    // Without an address GIO would try to launch a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (Why)
            *Why = QStringLiteral("there is no session bus");
        return false;
    }
    GError *Err = nullptr;
    GDBusConnection *Bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &Err);
    if (!Bus) {
        const QString Text = GErrorText(Err);
        if (Why)
            *Why = QStringLiteral("the session bus cannot be reached (%1)").arg(Text);
        return false;
    }
    // libsecret uses this same shared connection, which by default ends the
    // program when the bus goes away. Holding it keeps our setting in force.
    g_dbus_connection_set_exit_on_close(Bus, FALSE);
    static GDBusConnection *Held = nullptr;
    if (Bus != Held) {
        if (Held)
            g_object_unref(Held);
        Held = G_DBUS_CONNECTION(g_object_ref(Bus));
    }

    bool Available = false;
    GVariant *Alias = BusCall(Bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                              "ReadAlias", g_variant_new("(s)", "default"), "(o)", Why);
    if (Alias) {
        const gchar *Path = nullptr;
        g_variant_get(Alias, "(&o)", &Path);
        // The Secret Service answers "/" when no collection bears the alias.
        if (qstrcmp(Path, "/") == 0) {
            if (Why)
                *Why = QStringLiteral("the keyring has no default collection");
        } else if (GVariant *Locked =
                       BusCall(Bus, Path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                               "(v)", Why)) {
            GVariant *Value = nullptr;
            g_variant_get(Locked, "(v)", &Value);
            if (g_variant_is_of_type(Value, G_VARIANT_TYPE_BOOLEAN) &&
                !g_variant_get_boolean(Value))
                Available = true;
            else if (Why)
                *Why = QStringLiteral("the keyring is locked");
            // Value is a reference of its own and is released here, but Path merely points into
            // Alias, so Alias must outlive the second bus call.
            g_variant_unref(Value);
            g_variant_unref(Locked);
        }
        g_variant_unref(Alias);
    }
    g_object_unref(Bus);
    return Available;
}

QString SecretKeyDir()
{
    if (!KeyDirOverride().isEmpty())
        return KeyDirOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vexlune");
}

void SetSecretKeyDir(const QString &Dir)
{
    KeyDirOverride() = Dir;
}

QString SecretKeyFile()
{
    return SecretKeyDir() + QStringLiteral("/password.key");
}

bool ProtectSecret(const QString &Secret, QString *Form, QString *Error)
{
    if (Secret.isEmpty()) {
        Form->clear();
        return true;
    }
    // Stays empty when the keyring is unavailable, because KeyringStore is then not called. The
    // final message thus mentions the keyring only if it was reached and refused the password.
    QString KeyringError;
    if (SecretKeyringAvailable() && KeyringStore(Secret, Form, &KeyringError))
        return true;
    QString SodiumError;
    if (SodiumProtect(Secret, Form, &SodiumError))
        return true;
    if (Error) {
        *Error = KeyringError.isEmpty() ? SodiumError
                                        : QStringLiteral("%1; %2").arg(KeyringError, SodiumError);
    }
    return false;
}

// A form without a known prefix is taken as the plain password and returned as it stands,
// including an empty one. On failure Secret is left empty and Error, which may be null, gets the
// reason.
bool RecoverSecret(const QString &Form, QString *Secret, QString *Error)
{
    Secret->clear();
    QString Why;
    bool Ok = true;
    if (Form.startsWith(KeyringPrefix)) {
        const QString Id = Form.mid(KeyringPrefix.size());
        if (!IsKeyringId(Id)) {
            Why = QStringLiteral("The stored password is damaged");
            Ok = false;
        } else {
            Ok = KeyringLookup(Id, Secret, &Why);
        }
    } else if (Form.startsWith(SodiumPrefix)) {
        Ok = SodiumRecover(Form.mid(SodiumPrefix.size()), Secret, &Why);
    } else {
        *Secret = Form;
    }
    if (!Ok) {
        Secret->clear();
        if (Error)
            *Error = Why;
    }
    return Ok;
}

bool IsProtectedSecret(const QString &Form)
{
    return Form.startsWith(KeyringPrefix) || Form.startsWith(SodiumPrefix);
}

// Only keyring forms leave something behind outside the form itself; for the others there is
// nothing to remove. Failure is silent, so the item may remain when the keyring is locked or
// absent.
void ForgetSecret(const QString &Form)
{
    if (!Form.startsWith(KeyringPrefix))
        return;
    const QString Id = Form.mid(KeyringPrefix.size());
    if (!IsKeyringId(Id) || !SecretKeyringAvailable())
        return;
    GError *Err = nullptr;
    secret_password_clear_sync(PasswordSchema(), nullptr, &Err, "id", Id.toLatin1().constData(),
                               nullptr);
    g_clear_error(&Err);
}

QByteArray SecretDigest(const QString &Secret)
{
    if (Secret.isEmpty())
        return QByteArray();
    // Without the library no two digests match, so nothing is taken as unchanged.
    if (!SodiumReady()) {
        static std::atomic<quint64> Unmatched{0};
        return "unmatched:" + QByteArray::number(++Unmatched);
    }
    // The key is drawn at random once per process, so digests can be compared within one run but
    // not with those of another; storing them would be useless.
    static const auto Key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> K;
        randombytes_buf(K.data(), K.size());
        return K;
    }();
    QByteArray Plain = Secret.toUtf8();
    TWipe<QByteArray> WipePlain{Plain};
    QByteArray Digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(Digest.data()), size_t(Digest.size()),
                       reinterpret_cast<const unsigned char *>(Plain.constData()),
                       size_t(Plain.size()), Key.data(), Key.size());
    return Digest;
}

// When the buffer is shared, only this reference is dropped and the characters stay in memory, so
// callers should wipe the last holder. The length is in bytes: 8 characters of two bytes each make
// 16.
void WipeSecretText(QString &Text)
{
    // Writing through constData() is safe only while no other string shares
    // the buffer, and never for static data (which counts as shared).
    if (Text.isDetached() && !Text.isEmpty())
        sodium_memzero(const_cast<QChar *>(Text.constData()), size_t(Text.size()) * sizeof(QChar));
    Text = QString();
}

void WipeSecretBytes(QByteArray &Bytes)
{
    if (Bytes.isDetached() && !Bytes.isEmpty())
        sodium_memzero(const_cast<char *>(Bytes.constData()), size_t(Bytes.size()));
    Bytes = QByteArray();
}

namespace {

std::atomic<int> &HoldCount()
{
    static std::atomic<int> Count{0};
    return Count;
}

} // namespace

void TSecretHold::Set(bool Held)
{
    // Setting the same state twice must not count twice, or the count would never return to zero.
    if (Held == FHeld)
        return;
    FHeld = Held;
    const int Before = HoldCount().fetch_add(Held ? 1 : -1);
    // Only the first hold and the last release matter. With two holders the earlier values are 0
    // and 1 on taking, then 2 and 1 on releasing, so the first and the fourth step switch the
    // process flag.
    [[maybe_unused]] const bool Changed = Held ? Before == 0 : Before == 1;
#if defined(NDEBUG) && !defined(VEXLUNE_KEEP_DUMPS)
    // While the flag is 0, Linux writes no core dump of the process and refuses ptrace from
    // ordinary processes of the same user. Builds without NDEBUG, or with VEXLUNE_KEEP_DUMPS, keep
    // both but still count.
    if (Changed)
        ::prctl(PR_SET_DUMPABLE, Held ? 0 : 1, 0, 0, 0);
#endif
}

int TSecretHold::Count()
{
    return HoldCount().load();
}
