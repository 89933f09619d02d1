#include "core/AppCore.h"
#include "fixtures/helper_Settings.h"

#include "platform/AppDir.h"
#include "platform/SecretStore.h"
#include "gui/Prompts.h"
#include "gui/fMain.h"
#include "helper_MainForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The main window builds Settings from AppDir at start-up.
class TestMainFormSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QString FTitle;
    // Outlives the window, as in the program.
    std::unique_ptr<TAppCore> Core;

    // Creates the main window, answering every message box it shows; returns their texts.
    QStringList CreateMainForm()
    {
        QStringList Texts;
        QTimer Closer;
        Closer.setInterval(10);
        connect(&Closer, &QTimer::timeout, this, [&Texts] {
            if (auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Texts << Box->text();
                Box->accept();
            }
        });
        Closer.start();
        Core = std::make_unique<TAppCore>();
        TMainForm Form(*Core);
        FTitle = Form.windowTitle();
        return Texts;
    }

private slots:
    void initTestCase()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SetSecretKeyDir(FDir.filePath(QStringLiteral("keys")));
        SetAppDir(FDir.filePath(QStringLiteral("app")));
    }

    void cleanup()
    {
        Core.reset();
        QFile::remove(AppDir() + QStringLiteral("settings.xml"));
    }

    void firstStartWritesTheDefaultFile()
    {
        QCOMPARE(CreateMainForm(), QStringList());
        QCOMPARE(FTitle, QStringLiteral("Vexlune v0.6"));
        QVERIFY(Core);
        QCOMPARE(Core->Settings.FileName, AppDir() + QStringLiteral("settings.xml"));
        QCOMPARE(ReadWholeFile(Core->Settings.FileName), DefaultSettingsFile);
    }

    void existingFileIsRead()
    {
        const QByteArray Content = SettingsFileWith("maxCount=\"8\"", "", "", QByteArray());
        WriteWholeFile(AppDir() + QStringLiteral("settings.xml"), Content);
        QCOMPARE(CreateMainForm(), QStringList());
        QCOMPARE(Core->Settings.ThreadsMaxCount, 8);
        QCOMPARE(ReadWholeFile(Core->Settings.FileName), Content);
    }

    void unreadableFileIsNamedAndLeftAlone()
    {
        const QString FileName = AppDir() + QStringLiteral("settings.xml");
        const QByteArray Content = SettingsFileWith("", "timeout=\"2147483648\"", "", QByteArray());
        WriteWholeFile(FileName, Content);
        const QStringList Texts = CreateMainForm();
        QCOMPARE(Texts.size(), 1);
        QVERIFY2(Texts[0].contains(QDir::toNativeSeparators(FileName)), qPrintable(Texts[0]));
        QVERIFY2(Texts[0].contains(QStringLiteral("does not convert")), qPrintable(Texts[0]));
        QVERIFY(Core);
        QCOMPARE(DescribeSettings(Core->Settings), DefaultDescription);
        QCOMPARE(ReadWholeFile(FileName), Content);
    }

    void logToggleLeavesAFileThatCouldNotBeReadAsItIs()
    {
        const QString FileName = AppDir() + QStringLiteral("settings.xml");
        // The threads and the probe switched off are the user's values.
        const QByteArray Content = SettingsFileWith(
            "maxCount=\"8\"", "timeout=\"x\" checkConnection=\"0\"", "", QByteArray());
        WriteWholeFile(FileName, Content);
        QStringList Texts;
        Prompts::SetMessageHook([&Texts](QMessageBox::Icon, const QString &, const QString &Text) {
            Texts << Text;
            return QMessageBox::Ok;
        });
        Core = std::make_unique<TAppCore>();
        {
            TMainForm Form(*Core);
            Form.show();
            QCOMPARE(Texts.size(), 1);
            const bool Shown = Find<QAction>(&Form, "actnSettingsLog")->isChecked();
            for (int I = 0; I < 3; ++I)
                Find<QAction>(&Form, "actnSettingsLog")->trigger();
            QCOMPARE(Find<QAction>(&Form, "actnSettingsLog")->isChecked(), !Shown);
            QCOMPARE(Core->Settings.ViewLogShow, !Shown);
            QCOMPARE(ReadWholeFile(FileName), Content);
            // Said once, not at every toggle.
            QCOMPARE(Texts.size(), 2);
            QVERIFY2(Texts[1].contains(QDir::toNativeSeparators(FileName)) &&
                         Texts[1].contains(QStringLiteral("not saved")),
                     qPrintable(Texts[1]));
        }
        Prompts::SetMessageHook(nullptr);
    }

    void lostPasswordIsToldWithoutShowingIt()
    {
        const QString FileName = AppDir() + QStringLiteral("settings.xml");
        WriteWholeFile(FileName, SettingsFileWith("", "", "password=\"sodium:@@\"", QByteArray()));
        const QStringList Texts = CreateMainForm();
        QCOMPARE(Texts.size(), 1);
        QVERIFY2(Texts[0].contains(QStringLiteral("could not be recovered")), qPrintable(Texts[0]));
        QCOMPARE(Core->Settings.InetProxyPassword, QString());
    }
};

QTEST_MAIN(TestMainFormSettings)
#include "tst_fMainSettings.moc"
