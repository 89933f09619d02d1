#pragma once

#include <QByteArray>
#include <QString>

// Keeps a secret out of the files the program writes. The protected form is a
// short text for a file attribute:
//   "keyring:" + id   the secret lives in the Secret Service, under that id;
//   "sodium:" + base64(nonce + cipher)   encrypted under the per-user key file.
// An empty secret has the empty form. Any other text is a plain value from an
// older or hand-edited file and stands for itself.
//
// Messages never carry the secret itself.

// True when a session bus answers and its Secret Service has an unlocked
// default collection. Asks with short time-outs and never starts a keyring
// daemon, so it cannot hang on a prompt or a missing bus.
bool SecretKeyringAvailable(QString *Why = nullptr);

// The directory of the per-user key file: GenericDataLocation + "/vexlune"
// unless SetSecretKeyDir chose another one (tests).
QString SecretKeyDir();
void SetSecretKeyDir(const QString &Dir);
QString SecretKeyFile();

// Protects Secret: in the keyring when it is available, else with the key file
// (created with mode 0600 when missing). Fails only when neither place works.
bool ProtectSecret(const QString &Secret, QString *Form, QString *Error);

// Recovers the secret a form stands for. A plain form is returned as it is. On
// failure (keyring entry or key file gone, damaged form) Secret is empty and
// Error says why.
bool RecoverSecret(const QString &Form, QString *Secret, QString *Error);

// True for a "keyring:" or "sodium:" form.
bool IsProtectedSecret(const QString &Form);

// Removes the keyring entry a "keyring:" form refers to; other forms own
// nothing outside the file. Best effort: a keyring that cannot be reached keeps it.
void ForgetSecret(const QString &Form);

// A keyed hash of a secret, to tell later whether a text is the same secret
// without keeping a second copy of it. The key is new in every process.
QByteArray SecretDigest(const QString &Secret);
// Overwrites the characters of Text when no other string shares them, then
// empties it. A shared buffer is left to its last holder.
void WipeSecretText(QString &Text);
void WipeSecretBytes(QByteArray &Bytes);

// Set while its owner holds a secret in plain text. While any is set, a
// release build keeps the process from being dumped or traced by another
// process of the user (PR_SET_DUMPABLE 0); test and sanitizer builds leave
// dumps on, as they need them. Copies hold as their original does.
class TSecretHold
{
public:
    TSecretHold() = default;
    TSecretHold(const TSecretHold &Other) { Set(Other.FHeld); }
    TSecretHold &operator=(const TSecretHold &Other)
    {
        Set(Other.FHeld);
        return *this;
    }
    ~TSecretHold() { Set(false); }

    void Set(bool Held);
    bool Held() const { return FHeld; }
    // How many holds are set in the process.
    static int Count();

private:
    bool FHeld = false;
};
