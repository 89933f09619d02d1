/*
 * Checks the route on which a protected secret goes into the desktop keyring and the settings file
 * keeps just a reference to it. The cases call ProtectSecret, RecoverSecret and ForgetSecret
 * directly, then go through TSettings, whose Save and constructor use the same forms. They share
 * one temporary folder and FFile, and entries are counted from outside with secret-tool, so a
 * leftover or duplicate shows up. Order matters: the last case locks the keyring, after which the
 * earlier ones could no longer pass.
 */
#include "fixtures/helper_Settings.h"

#include "platform/SecretStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The keyring path. Runs under its own session bus with an unlocked keyring
// (see tests.cmake); anywhere else it skips.
class TestSecretKeyring : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QString FFile;

    // How many of our entries the keyring holds, or -1 when that cannot be told.
    static int EntryCount()
    {
        // Asks a separate program, so the count does not depend on the code under test. Without
        // the tool, or after ten seconds with no end, the result is -1, and callers then leave
        // their count checks out.
        const QString Tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
        if (Tool.isEmpty())
            return -1;
        QProcess P;
        P.start(Tool, {QStringLiteral("search"), QStringLiteral("--all"),
                       QStringLiteral("xdg:schema"), QStringLiteral("org.vexlune.Password")});
        if (!P.waitForFinished(10000))
            return -1;
        // Both streams are joined because the item headers are looked for wherever the tool prints
        // them.
        const QString Out = QString::fromUtf8(P.readAllStandardOutput() + P.readAllStandardError());
        // Each item starts with a line holding its object path in brackets. The multiline option
        // lets ^ match at every line start, so two such lines give 2 and the attribute lines below
        // them add nothing.
        return int(Out.count(
            QRegularExpression(QStringLiteral("^\\[/"), QRegularExpression::MultilineOption)));
    }

    static QString StoredForm(const QString &FileName)
    {
        // Cuts out the raw attribute value, before any recovery. The 10 is the length of
        // password=" with its quote, so password="keyring:ab" gives keyring:ab and password=""
        // gives an empty string. The attribute must be in the file.
        const QByteArray Bytes = ReadWholeFile(FileName);
        const qsizetype Start = Bytes.indexOf("password=\"") + 10;
        return QString::fromLatin1(Bytes.mid(Start, Bytes.indexOf('"', Start) - Start));
    }

private slots:
    void initTestCase()
    {
        // Never lock or fill the keyring of the user who runs the tests.
        if (!qEnvironmentVariableIsSet("VEXLUNE_TEST_KEYRING"))
            QSKIP("runs only under run-with-keyring.sh");
        // A skip inside initTestCase skips the whole class, so no case runs without a usable
        // keyring.
        QString Why;
        if (!SecretKeyringAvailable(&Why))
            QSKIP(qPrintable(QStringLiteral("no unlocked keyring: ") + Why));
        // The key file must stay unused while the keyring works.
        SetSecretKeyDir(FDir.filePath(QStringLiteral("keys")));
        FFile = FDir.filePath(QStringLiteral("settings.xml"));
    }

    void secretRoundTripsThroughKeyring()
    {
        // Quotes, markup characters and letters outside Latin-1 show that the text survives the
        // trip unchanged.
        const QString Secret = QStringLiteral("kr \"&<>\" Šč 中");
        QString Form;
        QString Error;
        QVERIFY2(ProtectSecret(Secret, &Form, &Error), qPrintable(Error));
        QVERIFY2(Form.startsWith(QStringLiteral("keyring:")), qPrintable(Form));
        QString Back;
        QVERIFY2(RecoverSecret(Form, &Back, &Error), qPrintable(Error));
        QCOMPARE(Back, Secret);
        QVERIFY(!QFileInfo::exists(SecretKeyFile()));

        ForgetSecret(Form);
        // Back still holds the secret from the first recovery, so the empty value checked next
        // proves that a failed recovery clears its output.
        QVERIFY(!RecoverSecret(Form, &Back, &Error));
        QCOMPARE(Back, QString());
        QVERIFY2(Error.contains(QStringLiteral("no longer in the keyring")), qPrintable(Error));
    }

    void settingsKeepOnlyAReferenceAndOneEntry()
    {
        // Counts are compared with this starting value, not with zero, since other cases may leave
        // entries. Starting from 0, the expected counts are 1 after the first save, 1 after the
        // change and 0 after clearing.
        const int Before = EntryCount();
        // A password written in plain form must load as it stands; the first Save is what moves it
        // into the keyring.
        WriteWholeFile(FFile, SettingsFileWith("", "", "password=\"plain-one\"", QByteArray()));
        QString Error;
        TSettings S(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(S.InetProxyPassword, QStringLiteral("plain-one"));

        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const QString First = StoredForm(FFile);
        QVERIFY2(First.startsWith(QStringLiteral("keyring:")), qPrintable(First));
        QVERIFY(!ReadWholeFile(FFile).contains("plain-one"));
        if (Before >= 0)
            QCOMPARE(EntryCount(), Before + 1);

        // An unchanged password is not stored again.
        S.ViewLogShow = false;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QCOMPARE(StoredForm(FFile), First);

        // A new password replaces the entry; the old one goes.
        S.InetProxyPassword = QStringLiteral("second");
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        const QString Second = StoredForm(FFile);
        QVERIFY(Second.startsWith(QStringLiteral("keyring:")) && Second != First);
        QString Back;
        // The old reference must be dead, not merely absent from the file.
        QVERIFY(!RecoverSecret(First, &Back, nullptr));
        if (Before >= 0)
            QCOMPARE(EntryCount(), Before + 1);

        // A fresh load resolves the new reference, so the file and the keyring agree after the
        // replacement.
        const TSettings Loaded(FFile, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Loaded.InetProxyPassword, QStringLiteral("second"));

        // Clearing the password clears the attribute and the entry.
        S.InetProxyPassword.clear();
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        QCOMPARE(StoredForm(FFile), QString());
        QVERIFY(!RecoverSecret(Second, &Back, nullptr));
        if (Before >= 0)
            QCOMPARE(EntryCount(), Before);
    }

    void failedSaveLeavesNoEntryBehind()
    {
        const int Before = EntryCount();
        if (Before < 0)
            QSKIP("secret-tool is not installed");
        // The folder "missing" is not created, so writing the file has to fail. The count
        // afterwards shows that an entry made on the way to a failed save does not stay.
        TSettings S(FDir.filePath(QStringLiteral("missing/settings.xml")));
        S.InetProxyPassword = QStringLiteral("never-stored");
        QString Error;
        QVERIFY(!S.Save(&Error));
        QVERIFY(!Error.contains(QStringLiteral("never-stored")));
        QCOMPARE(EntryCount(), Before);
    }

    void entryGoneLoadsEmptyPasswordWithNotice()
    {
        TSettings S(FFile);
        S.InetProxyPassword = QStringLiteral("vanishing");
        QString Error;
        QVERIFY2(S.Save(&Error), qPrintable(Error));
        // Removes the entry while the file still refers to it, as happens when the user deletes it
        // with another program.
        ForgetSecret(StoredForm(FFile));

        QString Notice;
        const TSettings Loaded(FFile, &Error, &Notice);
        // A lost entry is no load error: the settings still load, the password is empty and the
        // reason arrives in Notice.
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Loaded.InetProxyPassword, QString());
        QVERIFY2(Notice.contains(QStringLiteral("no longer in the keyring")), qPrintable(Notice));
        QVERIFY(!Notice.contains(QStringLiteral("vanishing")));
    }

    // Runs last: it locks the keyring for the rest of the session.
    void lockedKeyringFallsBackToKeyFile()
    {
        QProcess Lock;
        // With --print-reply the command waits for the answer, so its exit code tells whether the
        // call succeeded.
        Lock.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.secrets"),
                    QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                    QStringLiteral("array:objpath:/org/freedesktop/secrets/aliases/default")});
        if (!Lock.waitForFinished(10000) || Lock.exitCode() != 0)
            QSKIP("the keyring cannot be locked here");
        QString Why;
        QVERIFY(!SecretKeyringAvailable(&Why));
        QVERIFY2(Why.contains(QStringLiteral("locked")), qPrintable(Why));

        QString Form;
        QString Error;
        // Protection still succeeds with a locked keyring; the sodium: prefix shows that the key
        // file was used instead.
        QVERIFY2(ProtectSecret(QStringLiteral("fallback"), &Form, &Error), qPrintable(Error));
        QVERIFY2(Form.startsWith(QStringLiteral("sodium:")), qPrintable(Form));
        QCOMPARE(FileMode(SecretKeyFile()), 0600);
    }
};

QTEST_GUILESS_MAIN(TestSecretKeyring)
#include "tst_SecretKeyring.moc"
