#pragma once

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
