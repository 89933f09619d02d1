#include "fixtures/helper_Settings.h"

#include "core/check/uCheckVerdict.h"
#include "core/filters/MaxMindDB.h"
#include "fixtures/DialogTest.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/MmdbWriter.h"
#include "core/filters/AsnDatabase.h"
#include "core/filters/MaxMindDB.h"
#include "gui/Prompts.h"
#include "platform/SecretStore.h"
#include "core/check/uCheckVerdict.h"
#include "gui/fSettings.h"
#include "gui/qvCheckBox.h"
#include "gui/qvEdit.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"
#include "ui_fSettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

class TestSettingsForm : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QStringList FMessages;
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TSettingsForm> FForm;

    QString FileName() const { return FDir.filePath(QStringLiteral("settings.xml")); }

    // Settings read from Content, and the dialog shown over them.
    Ui::TSettingsForm *Open(const QByteArray &Content)
    {
        if (!WriteWholeFile(FileName(), Content))
            qFatal("cannot write the settings file");
        FSettings = std::make_unique<TSettings>(FileName());
        FForm = std::make_unique<TSettingsForm>(FSettings.get());
        FForm->show();
        return FForm->Controls();
    }

    QList<QWidget *> ProxyControls(Ui::TSettingsForm *C)
    {
        return {C->edtInetProxyServer,   C->edtInetProxyPort,    C->edtInetProxyUsername,
                C->edtInetProxyPassword, C->lblInetProxyServer,  C->lblInetProxyPort,
                C->lblInetProxyUsername, C->lblInetProxyPassword};
    }

    // All proxy controls enabled (1), all disabled (0), or mixed (-1).
    int ProxyControlsEnabled(Ui::TSettingsForm *C)
    {
        int Enabled = 0;
        for (QWidget *W : ProxyControls(C))
            Enabled += W->isEnabled();
        return Enabled == 8 ? 1 : (Enabled == 0 ? 0 : -1);
    }

    static QColor Background(QLineEdit *Edit) { return Edit->palette().color(QPalette::Base); }

private slots:
    void initTestCase()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SetSecretKeyDir(FDir.filePath(QStringLiteral("keys")));
        SetAppDir(FDir.path());
        RecordMessages(&FMessages);
    }

    void cleanup()
    {
        FForm.reset();
        FSettings.reset();
        FMessages.clear();
        Prompts::ResetSeam();
    }

    void proxyControlsFollowUseProxy()
    {
        Ui::TSettingsForm *C = Open(DefaultSettingsFile);
        QVERIFY(C->edtInetProxyPassword->echoMode() == QLineEdit::Password);
        // Shown with the proxy off: disabled from the start.
        QCOMPARE(ProxyControlsEnabled(C), 0);
        const QColor Face = QApplication::palette().color(QPalette::Active, QPalette::Button);
        const QColor Window = QApplication::palette().color(QPalette::Active, QPalette::Base);
        QCOMPARE(Background(C->edtInetProxyServer), Face);

        QTest::keyClick(C->chkbxInetProxyUse, Qt::Key_Space);
        QVERIFY(C->chkbxInetProxyUse->isChecked());
        QCOMPARE(ProxyControlsEnabled(C), 1);
        QCOMPARE(Background(C->edtInetProxyServer), Window);

        // Disabling the check box itself disables them too.
        C->chkbxInetProxyUse->setEnabled(false);
        QCOMPARE(ProxyControlsEnabled(C), 0);
        C->chkbxInetProxyUse->setEnabled(true);
        QCOMPARE(ProxyControlsEnabled(C), 1);

        C->btnDefault->click();
        QCOMPARE(ProxyControlsEnabled(C), 0);
        QCOMPARE(ReadWholeFile(FileName()), DefaultSettingsFile);
    }

    void checkBoxSkipsNamesOfNothing()
    {
        QWidget Window;
        auto *Box = new TqvCheckBox(&Window);
        auto *Edit = new TqvEdit(&Window);
        Edit->setObjectName(QStringLiteral("edtReal"));
        Box->SetCheckList({QStringLiteral("edtMissing"), QStringLiteral("edtReal")});
        QList<bool> Changes;
        QObject Listening;
        QObject::connect(Box, &TqvCheckBox::Change, &Listening,
                         [&Changes](bool IsChecked) { Changes << IsChecked; });
        Box->setChecked(true);
        QVERIFY(Edit->isEnabled());
        Box->setChecked(false);
        QVERIFY(!Edit->isEnabled());
        QCOMPARE(Changes, (QList<bool>{true, false}));
    }

    // A hand-edited file may hold any number: each box shows it, and OK keeps
    // what nobody touched, byte for byte.
    void storedValuesAreShownAndKeptByOk_data()
    {
        QTest::addColumn<QByteArray>("Threads");
        QTest::addColumn<QByteArray>("Inet");
        QTest::addColumn<int>("Shown");
        QTest::addColumn<QString>("PriorityShown");
        QTest::addColumn<int>("RetriesShown");
        QTest::newRow("25, normal, no retries")
            << QByteArray("maxCount=\"25\" priority=\"normal\"")
            << QByteArray("timeout=\"99\" retries=\"0\"") << 25 << "Normal" << 0;
        QTest::newRow("0, low") << QByteArray("maxCount=\"0\" priority=\"low\"")
                                << QByteArray("timeout=\"99\"") << 0 << "Low" << 3;
        QTest::newRow("capital Normal is high")
            << QByteArray("maxCount=\"4\" priority=\"Normal\"")
            << QByteArray("timeout=\"99\" retries=\"40\"") << 4 << "High" << 40;
        QTest::newRow("idle is high")
            << QByteArray("maxCount=\"-7\" priority=\"idle\"")
            << QByteArray("timeout=\"99\" retries=\"-1\"") << -7 << "High" << -1;
    }

    void storedValuesAreShownAndKeptByOk()
    {
        QFETCH(QByteArray, Threads);
        QFETCH(QByteArray, Inet);
        QFETCH(int, Shown);
        QFETCH(QString, PriorityShown);
        QFETCH(int, RetriesShown);
        const QByteArray File = SettingsFileWith(Threads, Inet, "", QByteArray());
        Ui::TSettingsForm *C = Open(File);
        const QString Stored = DescribeSettings(*FSettings);
        QCOMPARE(C->spnedtThreadsMaxCount->value(), Shown);
        QCOMPARE(C->cmbbxThreadsPriority->currentText(), PriorityShown);
        QCOMPARE(C->spnedtInetTimeout->value(), 99);
        QCOMPARE(C->spnedtInetRetries->value(), RetriesShown);
        C->btnOK->click();
        QVERIFY(FForm->isHidden());
        QCOMPARE(FForm->result(), int(QDialog::Accepted));
        QCOMPARE(ReadWholeFile(FileName()), File);
        QCOMPARE(DescribeSettings(*FSettings), Stored);

        // A change elsewhere writes the file; the untouched values go in as read.
        FForm->show();
        C->chkbxOtherSaveUrlToFile->setChecked(true);
        C->btnOK->click();
        QVERIFY(FForm->isHidden());
        TSettings Reread(FileName());
        QCOMPARE(DescribeSettings(Reread), DescribeSettings(*FSettings));
        QVERIFY(Reread.OtherSaveUrlToFile);
        Reread.OtherSaveUrlToFile = false;
        QCOMPARE(DescribeSettings(Reread), Stored);
    }

    // The user still meets the box's own range: the stored value widens it
    // only to hold itself.
    void aValueTypedIsBroughtIntoTheBoxRange()
    {
        Ui::TSettingsForm *C = Open(SettingsFileWith("maxCount=\"25\"", "retries=\"0\"", "",
                                                    QByteArray()));
        QCOMPARE(C->spnedtThreadsMaxCount->maximum(), 25);
        QCOMPARE(C->spnedtInetRetries->minimum(), 0);
        C->spnedtThreadsMaxCount->setValue(5);
        C->btnOK->click();
        QCOMPARE(TSettings(FileName()).ThreadsMaxCount, 5);
        QCOMPARE(TSettings(FileName()).InetRetries, 0);
        FForm->show();
        QCOMPARE(C->spnedtThreadsMaxCount->maximum(), 10);
    }

    void defaultThenOkWritesTheDefaultFile()
    {
        const QByteArray Custom = SettingsFileWith(
            "maxCount=\"7\" priority=\"high\"", "timeout=\"9\" retries=\"1\" checkConnection=\"0\"",
            "use=\"1\" server=\"proxy.lan\" port=\"3128\" username=\"me\" password=\"\"",
            "\t<proxies getCountries=\"1\"/>\r\n\t<view logShow=\"1\"/>\r\n\t<other "
            "saveUrlToFile=\"1\"/>");
        Ui::TSettingsForm *C = Open(Custom);
        QCOMPARE(C->edtInetProxyServer->text(), QStringLiteral("proxy.lan"));
        QCOMPARE(ProxyControlsEnabled(C), 1);

        // Default alone saves nothing, and Cancel drops it.
        C->btnDefault->click();
        C->btnCancel->click();
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QCOMPARE(ReadWholeFile(FileName()), Custom);
        QCOMPARE(FSettings->ThreadsMaxCount, 7);

        // Shown again, the controls come from the settings once more.
        FForm->show();
        QCOMPARE(C->spnedtThreadsMaxCount->value(), 7);
        QCOMPARE(ProxyControlsEnabled(C), 1);
        C->btnDefault->click();
        C->btnOK->click();
        QCOMPARE(ReadWholeFile(FileName()), DefaultSettingsFile);
    }

    // The connection check's address sits beside its box: followed by OK,
    // written off its default only, and of use only while the check is on.
    void connectionCheckAddressIsASetting()
    {
        Ui::TSettingsForm *C = Open(DefaultSettingsFile);
        QCOMPARE(C->edtInetCheckUrl->text(), QString(SettingDefaults::InetCheckUrl));
        QVERIFY(C->edtInetCheckUrl->isEnabled());
        QCOMPARE(C->edtInetCheckUrl->accessibleName(), QStringLiteral("Connection check address"));
        QWidget *Next = C->chkbxInetCheckConnection->nextInFocusChain();
        while (!(Next->focusPolicy() & Qt::TabFocus))
            Next = Next->nextInFocusChain();
        QCOMPARE(Next, C->edtInetCheckUrl);
        C->edtInetCheckUrl->setText(QStringLiteral(" http://10.0.0.1/ping "));
        C->btnOK->click();
        QCOMPARE(FSettings->InetCheckUrl, QStringLiteral("http://10.0.0.1/ping"));
        QVERIFY(ReadWholeFile(FileName()).contains("checkUrl=\"http://10.0.0.1/ping\""));

        FForm->show();
        QCOMPARE(C->edtInetCheckUrl->text(), QStringLiteral("http://10.0.0.1/ping"));
        C->chkbxInetCheckConnection->setChecked(false);
        QVERIFY(!C->edtInetCheckUrl->isEnabled());
        C->chkbxInetCheckConnection->setChecked(true);
        // Empty is the built-in address: the file is the default one again.
        C->edtInetCheckUrl->clear();
        C->btnOK->click();
        QCOMPARE(ReadWholeFile(FileName()), DefaultSettingsFile);
    }

    // Default asks first and says that it puts back the public judge and
    // the connection check; No leaves every control as it was.
    void defaultAsksFirst()
    {
        QByteArray Custom = DefaultSettingsFile;
        Custom.replace("checkConnection=\"1\"",
                       "checkConnection=\"0\" checkUrl=\"http://10.0.0.1/\"");
        Custom.replace("</vexlune-settings>",
                       "\t<check judge=\"http://10.0.0.2/judge\"/>\r\n</vexlune-settings>");
        Ui::TSettingsForm *C = Open(Custom);
        QCOMPARE(C->edtInetCheckUrl->text(), QStringLiteral("http://10.0.0.1/"));
        Prompts::ResetSeam();
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        C->btnDefault->click();
        QCOMPARE(Prompts::Shown().size(), 1);
        const QString Asked = Prompts::Shown().constFirst();
        QVERIFY2(Asked.contains(QString(SettingDefaults::CheckJudge)) &&
                     Asked.contains(QString(SettingDefaults::InetCheckUrl)),
                 qPrintable(Asked));
        QCOMPARE(C->edtCheckJudge->text(), QStringLiteral("http://10.0.0.2/judge"));
        QCOMPARE(C->edtInetCheckUrl->text(), QStringLiteral("http://10.0.0.1/"));
        QVERIFY(!C->chkbxInetCheckConnection->isChecked());
        Prompts::SetNextAnswer(QMessageBox::Ok);
        C->btnDefault->click();
        QCOMPARE(C->edtCheckJudge->text(), QString(SettingDefaults::CheckJudge));
        QCOMPARE(C->edtInetCheckUrl->text(), QString(SettingDefaults::InetCheckUrl));
        QVERIFY(C->chkbxInetCheckConnection->isChecked());
        Prompts::ResetSeam();
    }

    void countryDatabaseIsChosenAndUpdatedFromTheDialog()
    {
        const auto Database = [](const QByteArray &Code) {
            TMmdbWriter W;
            W.Insert(QStringLiteral("0.0.0.0/1"), TMmdbWriter::CountryRecord(Code));
            W.Insert(QStringLiteral("128.0.0.0/1"), TMmdbWriter::CountryRecord(Code));
            return W.Build();
        };
        const QByteArray Good = Database("NZ");
        THttpTestServer Server;
        QVERIFY(Server.Start());
        Server.AddStatic("/good.mmdb", 200, "OK", Good);
        Server.AddStatic("/asn.mmdb", 200, "OK", "not a database");
        Server.AddRoute("/slow.mmdb", [&Good](const TTestRequest &, TTestReply &Reply) {
            Reply.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Good.size()) +
                       "\r\n\r\n" + Good.left(10));
            for (qsizetype I = 10; I < Good.size() && Reply.Sleep(200); ++I)
                Reply.Send(Good.mid(I, 1));
        });
        const QString InUse = AppDir() + QStringLiteral("country.mmdb");
        QFile::remove(InUse);
        const auto CodeInUse = [&InUse] {
            TMaxMindDB Db;
            TGeoIPCountry Country;
            return Db.Open(InUse, nullptr) && Db.GetCountryCode(QStringLiteral("8.8.8.8"), Country) == grFound
                       ? Country.Code
                       : QStringLiteral("none");
        };

        Ui::TSettingsForm *C = Open(DefaultSettingsFile);
        // The chosen file goes into the settings with OK.
        const QString Chosen = FDir.filePath(QStringLiteral("mine.mmdb"));
        Prompts::SetNextFile(Chosen);
        C->btnCountryFileChoose->click();
        QCOMPARE(C->edtCountryFile->text(), Chosen);
        C->btnOK->click();
        QCOMPARE(FSettings->CountryFile, Chosen);
        QVERIFY(ReadWholeFile(FileName()).contains(QByteArray("<country file=\"" + Chosen.toUtf8() + "\"/>")));

        FForm->show();
        FSettings->CountryUrl = Server.Url(QStringLiteral("/good.mmdb"));
        C->btnCountryUpdate->click();
        QCOMPARE(C->btnCountryUpdate->text(), QStringLiteral("Stop"));
        QVERIFY(C->prgbrCountryUpdate->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(C->btnCountryUpdate->text(), QStringLiteral("Update country database"), 20000);
        QVERIFY(!C->prgbrCountryUpdate->isVisible());
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages.at(0).startsWith(QStringLiteral("Country database updated: ")), qPrintable(FMessages.at(0)));
        QCOMPARE(CodeInUse(), QStringLiteral("NZ"));

        // A file that is no country database is refused, with the reason.
        FMessages.clear();
        FSettings->CountryUrl = Server.Url(QStringLiteral("/asn.mmdb"));
        C->btnCountryUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(FMessages.size(), 1, 20000);
        QVERIFY2(FMessages.at(0).contains(QStringLiteral("is not usable")), qPrintable(FMessages.at(0)));
        QCOMPARE(CodeInUse(), QStringLiteral("NZ"));

        // Stop in the middle: no message, the file in use stays.
        FMessages.clear();
        FSettings->CountryUrl = Server.Url(QStringLiteral("/slow.mmdb"));
        QTRY_VERIFY(C->btnCountryUpdate->isEnabled());
        C->btnCountryUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(Server.RequestCount("/slow.mmdb"), 1, 20000);
        C->btnCountryUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(C->btnCountryUpdate->text(), QStringLiteral("Update country database"), 20000);
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(CodeInUse(), QStringLiteral("NZ"));

        // The network database: its own file and button, the same checks;
        // while one download runs the other button waits.
        Server.AddStatic("/net.mmdb", 200, "OK", [] {
            TMmdbWriter W;
            W.DatabaseType = "asn ipv4";
            W.IPVersion = 4;
            for (const QString &Half : {QStringLiteral("0.0.0.0/1"), QStringLiteral("128.0.0.0/1")})
                W.Insert(Half, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)}}));
            return W.Build();
        }());
        const auto NumberInUse = [] {
            TAsnDatabase Db;
            TAsnInfo Info;
            return Db.Open(AppDir() + QStringLiteral("asn.mmdb"), nullptr) &&
                           Db.Lookup(QStringLiteral("8.8.8.8"), Info) == grFound
                       ? Info.Number
                       : 0u;
        };
        FSettings->AsnUrl = Server.Url(QStringLiteral("/good.mmdb"));
        C->btnAsnUpdate->click();
        QVERIFY(!C->btnCountryUpdate->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(FMessages.size(), 1, 20000);
        QVERIFY2(FMessages.at(0).contains(QStringLiteral("it holds country data")), qPrintable(FMessages.at(0)));
        QVERIFY(C->btnCountryUpdate->isEnabled());
        FMessages.clear();
        FSettings->AsnUrl = Server.Url(QStringLiteral("/net.mmdb"));
        C->btnAsnUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(FMessages.size(), 1, 20000);
        QVERIFY2(FMessages.at(0).startsWith(QStringLiteral("Network database updated: ")), qPrintable(FMessages.at(0)));
        QCOMPARE(NumberInUse(), 15169u);
        QCOMPARE(C->btnAsnUpdate->text(), QStringLiteral("Update network database"));
        const QString ChosenNetwork = FDir.filePath(QStringLiteral("mine-asn.mmdb"));
        Prompts::SetNextFile(ChosenNetwork);
        C->btnAsnFileChoose->click();
        QCOMPARE(C->edtAsnFile->text(), ChosenNetwork);
        FMessages.clear();

        // Closing the dialog during a download stops it as well.
        C->btnCountryUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(Server.RequestCount("/slow.mmdb"), 2, 20000);
        C->btnCancel->click();
        FForm.reset();
        QCOMPARE(CodeInUse(), QStringLiteral("NZ"));
        QCOMPARE(QDir(AppDir()).entryList({QStringLiteral("country.mmdb*")}), QStringList{QStringLiteral("country.mmdb")});
        Server.Stop();
        Prompts::ResetSeam();
    }

    // The serve group goes into the serve element and comes back; Default
    // gives back the fresh file.
    void serveGroupRoundTrips()
    {
        Ui::TSettingsForm *C = Open(DefaultSettingsFile);
        QCOMPARE(C->edtServeHttp->text(), QStringLiteral("127.0.0.1:8899"));
        QCOMPARE(C->cmbbxServeStrategy->currentText(), QStringLiteral("Round-robin"));
        QVERIFY(!C->spnedtServeRotateEvery->isEnabled());
        QCOMPARE(C->spnedtServeRecheck->text(), QStringLiteral("Off"));
        QVERIFY(C->edtServePassword->echoMode() == QLineEdit::Password);

        C->edtServeHttp->setText(QStringLiteral(" 127.0.0.1:3128 "));
        C->edtServeSocks->setText(QStringLiteral("127.0.0.1:1080"));
        C->cmbbxServeStrategy->setCurrentIndex(4);
        QVERIFY(C->spnedtServeRotateEvery->isEnabled());
        C->spnedtServeRotateEvery->setValue(10);
        C->edtServeUser->setText(QStringLiteral("me"));
        C->edtServePassword->setText(QStringLiteral("serve-pw"));
        C->spnedtServeTries->setValue(5);
        C->spnedtServeMaxFails->setValue(2);
        C->spnedtServeRecheck->setValue(30);
        C->btnOK->click();
        const QByteArray Bytes = ReadWholeFile(FileName());
        QVERIFY2(Bytes.contains("<serve http=\"127.0.0.1:3128\" socks=\"127.0.0.1:1080\" "
                                "strategy=\"every\" rotateEvery=\"10\" user=\"me\" "
                                "password=\"sodium:"),
                 Bytes.constData());
        QVERIFY(Bytes.contains("tries=\"5\" maxFails=\"2\" recheckMinutes=\"30\"/>"));
        QVERIFY(!Bytes.contains("serve-pw"));

        TSettings Back(FileName());
        QCOMPARE(Back.ServePassword, QStringLiteral("serve-pw"));
        FForm->show();
        QCOMPARE(C->edtServeHttp->text(), QStringLiteral("127.0.0.1:3128"));
        QCOMPARE(C->cmbbxServeStrategy->currentText(), QStringLiteral("Every N requests"));
        QCOMPARE(C->spnedtServeRotateEvery->value(), 10);
        QCOMPARE(C->edtServePassword->text(), QStringLiteral("serve-pw"));
        QCOMPARE(C->spnedtServeRecheck->value(), 30);
        C->btnDefault->click();
        QCOMPARE(C->edtServeHttp->text(), QStringLiteral("127.0.0.1:8899"));
        C->btnOK->click();
        QCOMPARE(ReadWholeFile(FileName()), DefaultSettingsFile);
    }

    void okWritesOnlyAChangeAndKeepsTheHiddenOne()
    {
        // Written by hand: no line breaks, so any save shows.
        const QByteArray Hand =
            "<?xml version=\"1.0\" encoding=\"windows-1250\"?><vexlune-settings>"
            "<other saveUrlToFile=\"1\"/></vexlune-settings>";
        Ui::TSettingsForm *C = Open(Hand);
        QVERIFY(!C->chkbxOtherSaveUrlToFile->isVisible());
        // Unchanged, OK leaves the file alone.
        for (int Round = 0; Round < 2; ++Round) {
            FForm->show();
            C->btnOK->click();
        }
        QCOMPARE(ReadWholeFile(FileName()), Hand);
        FForm->show();
        C->spnedtInetRetries->setValue(2);
        C->btnOK->click();
        QByteArray Expected = DefaultSettingsFile;
        Expected.replace("saveUrlToFile=\"0\"", "saveUrlToFile=\"1\"");
        Expected.replace("retries=\"3\"", "retries=\"2\"");
        QCOMPARE(ReadWholeFile(FileName()), Expected);

        // A password still in the clear is the one thing an unchanged OK writes:
        // it goes into the file protected.
        QByteArray Clear = DefaultSettingsFile;
        Clear.replace("password=\"\"", "password=\"plain-secret\"");
        C = Open(Clear);
        C->btnOK->click();
        const QByteArray Saved = ReadWholeFile(FileName());
        QVERIFY(Saved != Clear);
        QVERIFY(!Saved.contains("plain-secret"));
        QCOMPARE(FSettings->InetProxyPassword, QStringLiteral("plain-secret"));
    }

    void checkGroupEditsTheCheckElement()
    {
        // A hand-made check element: shown, and kept to the millisecond by OK.
        QByteArray Custom = DefaultSettingsFile;
        Custom.replace("</vexlune-settings>",
                       "\t<check judge=\"http://127.0.0.1:9/\" types=\"http,socks5\" "
                       "timeoutMs=\"2560\" afterScan=\"1\"/>\r\n</vexlune-settings>");
        Ui::TSettingsForm *C = Open(Custom);
        QCOMPARE(C->edtCheckJudge->text(), QStringLiteral("http://127.0.0.1:9/"));
        QVERIFY(C->chkbxCheckHttp->isChecked() && C->chkbxCheckSocks5->isChecked());
        QVERIFY(!C->chkbxCheckHttps->isChecked() && !C->chkbxCheckSocks4->isChecked());
        QCOMPARE(C->spnedtCheckTimeout->value(), 2.6);
        QCOMPARE(C->spnedtCheckConnectTimeout->value(), 5.0);
        QCOMPARE(C->spnedtCheckConcurrency->value(), 1000);
        QVERIFY(C->chkbxCheckAfterScan->isChecked());
        C->btnOK->click();
        QCOMPARE(FSettings->CheckTimeoutMs, 2560);
        const QByteArray Kept = ReadWholeFile(FileName());
        QVERIFY2(Kept.contains("timeoutMs=\"2560\""), Kept.constData());

        // Edited: each value lands in the settings; no protocol at all keeps
        // the ones there were.
        FForm->show();
        C->spnedtCheckConcurrency->setValue(20000);
        C->spnedtCheckConnectTimeout->setValue(1.5);
        C->chkbxCheckHttp->setChecked(false);
        C->chkbxCheckSocks5->setChecked(false);
        C->chkbxCheckAfterScan->setChecked(false);
        C->btnOK->click();
        QCOMPARE(FSettings->CheckConcurrency, 20000);
        QCOMPARE(FSettings->CheckConnectTimeoutMs, 1500);
        QCOMPARE(FSettings->CheckTypes, quint8(ctHttp | ctSocks5));
        QVERIFY(!FSettings->CheckAfterScan);

        // Default brings back the defaults, and the file its first form.
        FForm->show();
        C->btnDefault->click();
        QCOMPARE(C->edtCheckJudge->text(), QString(SettingDefaults::CheckJudge));
        C->btnOK->click();
        QCOMPARE(ReadWholeFile(FileName()), DefaultSettingsFile);
    }

    void historyGroupEditsTheHistoryElement()
    {
        QByteArray Custom = DefaultSettingsFile;
        Custom.replace("</vexlune-settings>",
                       "\t<history keptDays=\"30\"/>\r\n</vexlune-settings>");
        Ui::TSettingsForm *C = Open(Custom);
        QCOMPARE(C->spnedtHistoryKeptDays->value(), 30);
        QCOMPARE(C->spnedtHistoryWeakScans->value(), SettingDefaults::HistoryWeakScans);

        // Each value lands in the settings and the file; 0 days keeps all.
        C->spnedtHistoryKeptDays->setValue(0);
        QCOMPARE(C->spnedtHistoryKeptDays->text(), QStringLiteral("Always"));
        C->spnedtHistoryWeakScans->setValue(5);
        C->btnOK->click();
        QCOMPARE(FSettings->HistoryKeptDays, 0);
        QCOMPARE(FSettings->HistoryWeakScans, 5);
        const QByteArray Saved = ReadWholeFile(FileName());
        QVERIFY2(Saved.contains("<history keptDays=\"0\" weakScans=\"5\"/>"), Saved.constData());

        // Default: no history element at all.
        FForm->show();
        C->btnDefault->click();
        QCOMPARE(C->spnedtHistoryKeptDays->value(), SettingDefaults::HistoryKeptDays);
        C->btnOK->click();
        QCOMPARE(ReadWholeFile(FileName()), DefaultSettingsFile);
    }

    void keys()
    {
        Ui::TSettingsForm *C = Open(DefaultSettingsFile);
        QTest::keyClick(C->chkbxInetProxyUse, Qt::Key_Space);
        // The port takes digits only; the password is never shown in clear.
        QTest::keyClicks(C->edtInetProxyPort, QStringLiteral("8a0.8-0"));
        QCOMPARE(C->edtInetProxyPort->text(), QStringLiteral("8080"));
        QTest::keyClicks(C->edtInetProxyPassword, QStringLiteral("s3cret"));
        QVERIFY(C->edtInetProxyPassword->displayText() != QStringLiteral("s3cret"));

        // Escape anywhere cancels.
        QTest::keyClick(C->edtInetProxyServer, Qt::Key_Escape);
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QVERIFY(FForm->isHidden());
        QCOMPARE(FSettings->InetProxyPort, QString());

        // Enter on a button presses that button.
        FForm->show();
        C->btnCancel->setFocus();
        C->spnedtThreadsMaxCount->setValue(5);
        QTest::keyClick(C->btnCancel, Qt::Key_Return);
        QVERIFY(FForm->isHidden());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QCOMPARE(FSettings->ThreadsMaxCount, 3);

        // Enter elsewhere confirms, with a value just typed into a spin box.
        FForm->show();
        C->spnedtInetRetries->selectAll();
        auto *RetriesEdit = C->spnedtInetRetries->findChild<QLineEdit *>();
        QTest::keyClicks(RetriesEdit, QStringLiteral("7"));
        QTest::keyClick(RetriesEdit, Qt::Key_Return);
        QVERIFY(FForm->isHidden());
        QCOMPARE(FForm->result(), int(QDialog::Accepted));
        QCOMPARE(FSettings->InetRetries, 7);
    }

    void fileThatCouldNotBeReadIsReplacedOnlyAfterAQuestion()
    {
        const QByteArray Broken = SettingsFileWith("maxCount=\"8\"", "timeout=\"x\"", "", QByteArray());
        Ui::TSettingsForm *C = Open(Broken);
        QVERIFY(FSettings->Unread());
        C->spnedtInetTimeout->setValue(8);
        C->edtInetProxyPassword->setText(QStringLiteral("typed-pw"));
        Prompts::SetNextAnswer(QMessageBox::No);
        C->btnOK->click();
        QCOMPARE(Prompts::Shown().size(), 1);
        QVERIFY2(Prompts::Shown()[0].contains(QDir::toNativeSeparators(FileName())) &&
                     Prompts::Shown()[0].contains(QStringLiteral("Replace it")),
                 qPrintable(Prompts::Shown()[0]));
        QVERIFY(FForm->isVisible());
        QCOMPARE(ReadWholeFile(FileName()), Broken);
        QCOMPARE(FSettings->InetTimeout, SettingDefaults::InetTimeout);

        Prompts::SetNextAnswer(QMessageBox::Yes);
        C->btnOK->click();
        QVERIFY(!FForm->isVisible());
        QVERIFY(!FSettings->Unread());
        QCOMPARE(TSettings(FileName()).InetTimeout, 8);
        // The settings hold the password; the hidden dialog keeps no copy.
        QCOMPARE(FSettings->InetProxyPassword, QStringLiteral("typed-pw"));
        QCOMPARE(C->edtInetProxyPassword->text(), QString());
        Prompts::ResetSeam();
    }

    void unwritableFileKeepsTheDialogOpen()
    {
        QTemporaryDir Gone;
        const QString Name = Gone.filePath(QStringLiteral("settings.xml"));
        QVERIFY(WriteWholeFile(Name, DefaultSettingsFile));
        FSettings = std::make_unique<TSettings>(Name);
        FForm = std::make_unique<TSettingsForm>(FSettings.get());
        FForm->show();
        QVERIFY(Gone.remove());
        FForm->Controls()->spnedtInetTimeout->setValue(8);
        FForm->Controls()->btnOK->click();
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages[0].contains(QDir::toNativeSeparators(Name)), qPrintable(FMessages[0]));
        QVERIFY(FForm->isVisible());
        // The settings in force are those of the file; the edit waits in the
        // dialog and goes in once it can be saved.
        QCOMPARE(FSettings->InetTimeout, SettingDefaults::InetTimeout);
        QVERIFY(QDir().mkpath(QFileInfo(Name).path()));
        FForm->Controls()->btnOK->click();
        QCOMPARE(FMessages.size(), 1);
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FSettings->InetTimeout, 8);
        QCOMPARE(TSettings(Name).InetTimeout, 8);
    }
};

QTEST_MAIN(TestSettingsForm)
#include "tst_fSettings.moc"
