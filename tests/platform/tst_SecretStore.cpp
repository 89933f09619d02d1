/*
 * Checks the route on which secrets are encrypted under a key kept in a private file, used when no
 * keyring answers. Each case points the store at a key folder with SetSecretKeyDir, protects a
 * text, then changes the key file or the form and looks at what recovery returns and reports. The
 * key folder is state of the whole process, so a case that uses the key sets its own folder first.
 * Failures must name the key file, clear the output and not repeat the secret. The counting of
 * held secrets and the wiping of strings are checked here too.
 */
#include "fixtures/helper_Settings.h"

#include "platform/SecretStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The key-file path, as taken when there is no session bus.
class TestSecretStore : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    // Gives a case its own folder below the temporary one, so a key damaged in one case cannot
    // disturb another.
    void UseKeyDir(const QString &Name) { SetSecretKeyDir(FDir.filePath(Name)); }

private slots:
    void initTestCase()
    {
        QString Why;
        if (qEnvironmentVariableIsSet("VEXLUNE_TEST_BUS")) {
            // A bus whose keyring is only activatable: asking must not start it.
            QVERIFY(!SecretKeyringAvailable(&Why));
            QVERIFY2(Why.contains(QStringLiteral("does not answer")), qPrintable(Why));
        } else {
            // Takes the bus address away for the whole run, so the developer's own keyring is not
            // touched and the key file is used.
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            QVERIFY(!SecretKeyringAvailable(&Why));
            QCOMPARE(Why, QStringLiteral("there is no session bus"));
        }
    }

    void busThatCannotBeReachedMeansNoKeyring()
    {
        if (qEnvironmentVariableIsSet("VEXLUNE_TEST_BUS"))
            QSKIP("this run has a bus");
        // The address is well formed but nothing listens at that path, which tells an unreachable
        // bus from a missing one.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                QFile::encodeName(QStringLiteral("unix:path=") +
                                  FDir.filePath(QStringLiteral("no-bus"))));
        QString Why;
        const bool Available = SecretKeyringAvailable(&Why);
        UseKeyDir(QStringLiteral("no-bus"));
        QString Form;
        const bool Protected = ProtectSecret(QStringLiteral("pw"), &Form, nullptr);
        // The address is removed before the first check, because a failing QVERIFY returns at once
        // and would leave the bad address to the cases that follow. That is why the results are
        // kept in variables.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(!Available);
        QVERIFY2(Why.contains(QStringLiteral("cannot be reached")), qPrintable(Why));
        QVERIFY(Protected);
        QVERIFY(Form.startsWith(QStringLiteral("sodium:")));
    }

    void defaultKeyDirIsPerUser()
    {
        // An empty name selects the default folder. Only the paths are looked at, so nothing is
        // written there.
        SetSecretKeyDir(QString());
        QVERIFY(SecretKeyDir().endsWith(QStringLiteral("/vexlune")));
        QVERIFY(SecretKeyFile().startsWith(SecretKeyDir()));
    }

    void secretRoundTripsThroughKeyFile_data()
    {
        QTest::addColumn<QString>("Secret");
        QTest::newRow("ascii") << QStringLiteral("hunter2");
        QTest::newRow("one character") << QStringLiteral("x");
        QTest::newRow("markup and blanks") << QStringLiteral(" \"&<>'\t ");
        // The last character lies outside the basic plane and takes two UTF-16 units, so a
        // conversion that handles units one by one would show.
        QTest::newRow("beyond windows-1250") << QStringLiteral("Šč€ 中文 🙂");
        QTest::newRow("long") << QString(5000, u'p');
        // A password may itself begin with the prefix. It must be encrypted like any other text
        // and not be taken for something already protected.
        QTest::newRow("looks like a form") << QStringLiteral("sodium:abc");
    }

    void secretRoundTripsThroughKeyFile()
    {
        QFETCH(QString, Secret);
        UseKeyDir(QStringLiteral("roundtrip"));
        QString Form;
        QString Error;
        QVERIFY2(ProtectSecret(Secret, &Form, &Error), qPrintable(Error));
        QVERIFY(Form.startsWith(QStringLiteral("sodium:")));
        QVERIFY(IsProtectedSecret(Form));
        // A very short text such as "x" could turn up in the encoded form by chance, so the check
        // is left to longer ones.
        if (Secret.size() > 3)
            QVERIFY(!Form.contains(Secret));
        QString Back;
        QVERIFY2(RecoverSecret(Form, &Back, &Error), qPrintable(Error));
        QCOMPARE(Back, Secret);
    }

    void keyFileIsPrivateAndSharedByLaterProtections()
    {
        UseKeyDir(QStringLiteral("private"));
        QString First;
        QString Second;
        // The first protection creates the folder and the key; the second must reuse that key, or
        // forms made earlier could no longer be opened.
        QVERIFY(ProtectSecret(QStringLiteral("same"), &First, nullptr));
        QCOMPARE(FileMode(SecretKeyDir()), 0700);
        QCOMPARE(FileMode(SecretKeyFile()), 0600);
        QCOMPARE(QFileInfo(SecretKeyFile()).size(), 32);
        const QByteArray Key = ReadWholeFile(SecretKeyFile());
        QVERIFY(ProtectSecret(QStringLiteral("same"), &Second, nullptr));
        QCOMPARE(ReadWholeFile(SecretKeyFile()), Key);
        // A fresh nonce each time: equal passwords do not give equal forms.
        QVERIFY(First != Second);
        // Hidden files are counted as well, so a temporary file left over from writing the key
        // would make this 2.
        QCOMPARE(QDir(SecretKeyDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void emptyAndPlainFormsStandForThemselves_data()
    {
        QTest::addColumn<QString>("Form");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("plain password");
        // A prefix counts only at the very start and in its exact case; otherwise the text is an
        // ordinary password.
        QTest::newRow("prefix not at start") << QStringLiteral(" sodium:x");
        QTest::newRow("prefix in other case") << QStringLiteral("Keyring:abc");
    }

    void emptyAndPlainFormsStandForThemselves()
    {
        QFETCH(QString, Form);
        QVERIFY(!IsProtectedSecret(Form));
        // The old value shows that recovery really writes its output: for the empty form "stale"
        // must become empty.
        QString Secret = QStringLiteral("stale");
        QVERIFY(RecoverSecret(Form, &Secret, nullptr));
        QCOMPARE(Secret, Form);
        if (Form.isEmpty()) {
            // An empty password stays empty and gets no prefix, so "no password" remains
            // recognizable in its stored form.
            QString Protected = QStringLiteral("stale");
            QVERIFY(ProtectSecret(Form, &Protected, nullptr));
            QCOMPARE(Protected, QString());
        }
    }

    void keyFileProblemsAreReported_data()
    {
        QTest::addColumn<QByteArray>("KeyContent");
        QTest::addColumn<QString>("Expected");
        // Empty content stands for "leave the file absent" in the test body; it does not mean a
        // file of zero bytes.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("is missing");
        // 31 and 33 bytes lie just either side of the 32 that a key has. Exactly 32 wrong bytes
        // pass the size check and fail later, when the form is opened.
        QTest::newRow("short") << QByteArray(31, 'k') << QStringLiteral("is damaged");
        QTest::newRow("long") << QByteArray(33, 'k') << QStringLiteral("is damaged");
        QTest::newRow("another key") << QByteArray(32, 'k') << QStringLiteral("does not open");
    }

    void keyFileProblemsAreReported()
    {
        QFETCH(QByteArray, KeyContent);
        QFETCH(QString, Expected);
        // The row name becomes part of the folder name, for example problem-short, so each row
        // starts with a new key.
        UseKeyDir(QStringLiteral("problem-") + QString::fromLatin1(QTest::currentDataTag()));
        QString Form;
        QVERIFY(ProtectSecret(QStringLiteral("topsecret"), &Form, nullptr));
        QVERIFY(QFile::remove(SecretKeyFile()));
        if (!KeyContent.isEmpty()) {
            QVERIFY(WriteWholeFile(SecretKeyFile(), KeyContent));
            // The mode is made private again, so the refusal comes from the content and not from
            // the permissions.
            QVERIFY(QFile::setPermissions(SecretKeyFile(), QFile::ReadOwner | QFile::WriteOwner));
        }

        QString Secret = QStringLiteral("stale");
        QString Error;
        QVERIFY(!RecoverSecret(Form, &Secret, &Error));
        QCOMPARE(Secret, QString());
        QVERIFY2(Error.contains(Expected), qPrintable(Error));
        QVERIFY2(Error.contains(QDir::toNativeSeparators(SecretKeyFile())), qPrintable(Error));
        QVERIFY(!Error.contains(QStringLiteral("topsecret")));

        // A damaged key is not replaced behind the user's back.
        if (!KeyContent.isEmpty() && KeyContent.size() != 32) {
            // Replacing the key would make every form encrypted under the old one unreadable, so
            // protection has to fail and leave the bytes alone.
            QVERIFY(!ProtectSecret(QStringLiteral("topsecret"), &Form, &Error));
            QCOMPARE(ReadWholeFile(SecretKeyFile()), KeyContent);
        }
    }

    void keyFileOthersMayReadOrWriteIsRefused_data()
    {
        QTest::addColumn<int>("Mode");
        QTest::addColumn<QString>("Expected");
        // Modes are octal. An empty Expected means that the key is accepted; the negative modes
        // are markers for the link and the pipe, not permissions.
        QTest::newRow("private") << 0600 << QString();
        QTest::newRow("read-only, private") << 0400 << QString();
        QTest::newRow("group may read") << 0640 << u"(mode 0640, owner"_s;
        QTest::newRow("others may read") << 0604 << u"(mode 0604, owner"_s;
        QTest::newRow("group may write") << 0620 << u"(mode 0620, owner"_s;
        QTest::newRow("a link to the key") << -1 << u"is a link"_s;
        QTest::newRow("a named pipe") << -2 << u"is not a regular file"_s;
    }

    void keyFileOthersMayReadOrWriteIsRefused()
    {
        QFETCH(int, Mode);
        QFETCH(QString, Expected);
        UseKeyDir(u"mode-"_s + QString::fromLatin1(QTest::currentDataTag()));
        QString Form;
        QVERIFY(ProtectSecret(u"topsecret"_s, &Form, nullptr));
        const QByteArray Key = QFile::encodeName(SecretKeyFile());
        if (Mode == -1) {
            // The link leads to the genuine key with its private mode, so the link itself is the
            // only ground for refusal.
            const QByteArray Moved = Key + ".real";
            QCOMPARE(::rename(Key.constData(), Moved.constData()), 0);
            QCOMPARE(::symlink(Moved.constData(), Key.constData()), 0);
        } else if (Mode == -2) {
            QCOMPARE(::unlink(Key.constData()), 0);
            // The pipe has the private mode 0600, so its type alone must be refused. A plain
            // blocking open for reading would wait for a writer and hang here.
            QCOMPARE(::mkfifo(Key.constData(), 0600), 0);
        } else {
            QCOMPARE(::chmod(Key.constData(), mode_t(Mode)), 0);
        }

        QString Secret;
        QString Error;
        // One line serves both kinds of row: recovery must succeed exactly when no message is
        // expected.
        QCOMPARE(RecoverSecret(Form, &Secret, &Error), Expected.isEmpty());
        QCOMPARE(Secret, Expected.isEmpty() ? u"topsecret"_s : QString());
        // For accepted rows Expected is empty, and any text contains the empty string, so this
        // holds without a condition.
        QVERIFY2(Error.contains(Expected), qPrintable(Error));
        if (Expected.isEmpty())
            return;
        QVERIFY2(Error.contains(QDir::toNativeSeparators(SecretKeyFile())), qPrintable(Error));
        // Nor is a new secret put under a key others may know.
        QVERIFY(!ProtectSecret(u"other"_s, &Form, &Error));
        QVERIFY2(Error.contains(Expected), qPrintable(Error));
    }

    void heldSecretsAreCountedAndWipedWhereNothingElseSharesThem()
    {
        QCOMPARE(TSecretHold::Count(), 0);
        {
            // Setting A twice counts once, and copying it to B makes 2. Assigning B to C makes 3,
            // clearing C makes 2 again, and leaving the block brings the count to 0, so copies and
            // destructors must both keep it.
            TSecretHold A;
            A.Set(true);
            A.Set(true);
            const TSecretHold B = A;
            TSecretHold C;
            QCOMPARE(TSecretHold::Count(), 2);
            C = B;
            QCOMPARE(TSecretHold::Count(), 3);
            C.Set(false);
            QCOMPARE(TSecretHold::Count(), 2);
        }
        QCOMPARE(TSecretHold::Count(), 0);
        // Test builds keep dumps on, whatever is held.
        QCOMPARE(::prctl(PR_GET_DUMPABLE), 1);

        // A buffer another string shares is not written: that copy is intact.
        const QString Kept = QString::fromLatin1("secret-%1").arg(42);
        QString Shared = Kept;
        WipeSecretText(Shared);
        QCOMPARE(Shared, QString());
        QCOMPARE(Kept, u"secret-42"_s);
        // This string refers to the literal's own storage, which must not be written to; wiping
        // may just let go of it.
        QString Static = u"literal"_s;
        WipeSecretText(Static);
        QCOMPARE(Static, QString());
        QCOMPARE(SecretDigest(u"a"_s), SecretDigest(u"a"_s));
        QVERIFY(SecretDigest(u"a"_s) != SecretDigest(u"b"_s));
    }

    void keyDirThatCannotBeMadeFailsProtection()
    {
        const QString Blocker = FDir.filePath(QStringLiteral("blocker"));
        QVERIFY(WriteWholeFile(Blocker, "a file, not a folder"));
        // A folder cannot be created below a regular file, whatever rights the user has, so this
        // fails even for root.
        SetSecretKeyDir(Blocker + QStringLiteral("/vexlune"));
        QString Form = QStringLiteral("stale");
        QString Error;
        QVERIFY(!ProtectSecret(QStringLiteral("topsecret"), &Form, &Error));
        QVERIFY2(Error.contains(QStringLiteral("key file")), qPrintable(Error));
        QVERIFY(!Error.contains(QStringLiteral("topsecret")));
    }

    void forgettingAKeyFileFormLeavesTheKey()
    {
        UseKeyDir(QStringLiteral("forget"));
        QString Form;
        QVERIFY(ProtectSecret(QStringLiteral("pw"), &Form, nullptr));
        // The key file serves all forms made under it, so forgetting one form must not delete it.
        ForgetSecret(Form);
        // A reference to an entry that does not exist must be a harmless call, even with no
        // keyring to ask.
        ForgetSecret(QStringLiteral("keyring:00"));
        QString Back;
        QVERIFY(RecoverSecret(Form, &Back, nullptr));
        QCOMPARE(Back, QStringLiteral("pw"));
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_SecretStore.moc"
