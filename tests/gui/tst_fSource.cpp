#include "fixtures/DialogTest.h"
#include "gui/fSource.h"
#include "ui_fSource.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// "caption|source" of each URL or file of Section, "[caption]" of each section.
QStringList Describe(const TSourceSection *Section)
{
    QStringList Lines;
    for (const TSourceData *Child : Section->Children()) {
        if (Child->IsSection()) {
            Lines << u'[' + Child->Caption() + u']';
            continue;
        }
        const auto *Content = static_cast<const TSourceContent *>(Child);
        Lines << Content->Caption() + u'|' + Content->Source() +
                     (Content->Checked() ? QString() : QStringLiteral(" unchecked"));
    }
    return Lines;
}

} // namespace

class TestSourceForm : public QObject
{
    Q_OBJECT

    QStringList FMessages;
    std::unique_ptr<TSources> FSources;
    TSourceSection *FFree = nullptr;
    TSourceSection *FSub = nullptr;
    TSourceSection *FOther = nullptr;
    TSourceContent *FUrl = nullptr;
    QPointer<TSourceForm> FForm;

    // Opens the dialog as the main window does: it deletes itself when closed.
    Ui::TSourceForm *Open(TSourceFormMode Mode, TSourceKind Kind, TSourceData *Focused)
    {
        FForm = new TSourceForm(FSources.get(), Mode, Kind, Focused);
        FForm->show();
        return FForm->Controls();
    }

    // True once the dialog closed and deleted itself.
    bool Closed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FForm.isNull();
    }

    QStringList SectionTexts(Ui::TSourceForm *C)
    {
        QStringList Texts;
        for (int Index = 0; Index < C->cmbbxSection->count(); ++Index)
            Texts << C->cmbbxSection->itemText(Index);
        return Texts;
    }

private slots:
    void initTestCase() { RecordMessages(&FMessages, true); }

    // Free (Sub (Deep), url), Other
    void init()
    {
        FSources = std::make_unique<TSources>();
        FFree = FSources->Root()->AddSection(QStringLiteral("Free"));
        FSub = FFree->AddSection(QStringLiteral("Sub"));
        FSub->AddSection(QStringLiteral("Deep"));
        FUrl = FFree->AddUrl(QStringLiteral("One"), QStringLiteral("one.lan/list.txt"), false);
        FOther = FSources->Root()->AddSection(QStringLiteral("Other"));
    }

    void cleanup()
    {
        delete FForm;
        FSources.reset();
        FMessages.clear();
    }

    void layoutOfEachUse_data()
    {
        QTest::addColumn<int>("Mode");
        QTest::addColumn<int>("Kind");
        QTest::addColumn<QString>("Title");
        QTest::addColumn<QString>("Shown");
        QTest::newRow("section") << int(sfmAdd) << int(skSection) << QStringLiteral("Section")
                                 << QStringLiteral("caption section cancel");
        QTest::newRow("url") << int(sfmAdd) << int(skUrl) << QStringLiteral("Url")
                             << QStringLiteral("caption section source cancel");
        QTest::newRow("urls") << int(sfmAddMany) << int(skUrl) << QStringLiteral("Urls")
                              << QStringLiteral("caption section source range cancel");
        QTest::newRow("file") << int(sfmAdd) << int(skFile) << QStringLiteral("File")
                              << QStringLiteral("caption section source choose cancel");
        QTest::newRow("files") << int(sfmAddMany) << int(skFile) << QStringLiteral("Files")
                               << QStringLiteral("section source choose cancel");
    }

    void layoutOfEachUse()
    {
        QFETCH(int, Mode);
        QFETCH(int, Kind);
        QFETCH(QString, Title);
        QFETCH(QString, Shown);
        Ui::TSourceForm *C = Open(TSourceFormMode(Mode), TSourceKind(Kind), nullptr);
        QCOMPARE(FForm->windowTitle(), Title);
        QCOMPARE(C->lblSource->text(), Title + u':');
        QStringList Visible;
        const std::pair<const char *, QWidget *> Parts[] = {
            {"caption", C->pnlCaption},       {"section", C->pnlSection},
            {"source", C->pnlSource},         {"range", C->pnlUrlFromToStep},
            {"choose", C->spdbtnChooseFiles}, {"cancel", C->btnCancel}};
        for (const auto &[Name, Part] : Parts)
            if (Part->isVisible())
                Visible << QLatin1StringView(Name);
        QCOMPARE(Visible.join(u' '), Shown);
        QVERIFY(!C->edtCaptionView->isVisible() && !C->edtSourceView->isVisible());
        // The first box takes the focus: the caption, or the section for several files.
        QCOMPARE(FForm->focusWidget(), C->pnlCaption->isVisible()
                                           ? static_cast<QWidget *>(C->edtCaption)
                                           : C->cmbbxSection);
    }

    void addUrlStripsTheSourceAndCaptionsByIt()
    {
        Ui::TSourceForm *C = Open(sfmAdd, skUrl, FUrl);
        QCOMPARE(C->cmbbxSection->currentText(), QStringLiteral("Free"));
        QSignalSpy Expanded(FForm.data(), &TSourceForm::NodeExpand);

        // Nothing left after the prefix: the box shows it stripped, the dialog stays.
        C->edtSource->setText(QStringLiteral("HTTP://"));
        C->btnOK->click();
        QCOMPARE(FMessages,
                 QStringList{QStringLiteral("Empty source|Please, enter not empty source")});
        QCOMPARE(C->edtSource->text(), QString());
        QCOMPARE(FForm->focusWidget(), C->edtSource);
        QVERIFY(!Closed());

        C->edtSource->setText(QStringLiteral("http://www.proxy.lan/free.htm"));
        QTest::keyClick(C->edtSource, Qt::Key_Return);
        QVERIFY(Closed());
        QCOMPARE(Describe(FFree).last(), QStringLiteral("proxy.lan/free.htm|proxy.lan/free.htm"));
        QCOMPARE(Expanded.size(), 1);
        QCOMPARE(Expanded[0][0].value<TSourceSection *>(), FFree);
    }

    // An address the rule refuses keeps the dialog open and says why beside
    // the box; changing the box takes the reason away.
    void addUrlRefusesWhatTheRuleRefuses()
    {
        Ui::TSourceForm *C = Open(sfmAdd, skUrl, FOther);
        QVERIFY(C->lblSourceError->isHidden());
        // Quoted as typed, scheme and all.
        C->edtSource->setText(QStringLiteral("http://intranet:8080/list"));
        C->btnOK->click();
        QVERIFY(!Closed());
        QVERIFY(C->lblSourceError->isVisible());
        QCOMPARE(C->lblSourceError->text(),
                 QStringLiteral("\"http://intranet:8080/list\" is not a web address: ") +
                     TSources::UrlRuleError(QStringLiteral("http://intranet:8080/list")) + u'.');
        QVERIFY2(C->lblSourceError->text().contains(QStringLiteral("no domain")),
                 qPrintable(C->lblSourceError->text()));
        QCOMPARE(C->edtSource->text(), QStringLiteral("http://intranet:8080/list"));
        QCOMPARE(FForm->focusWidget(), C->edtSource);
        QCOMPARE(C->edtCaption->text(), QString());
        QVERIFY(FMessages.isEmpty());

        QTest::keyClicks(C->edtSource, QStringLiteral("x"));
        QVERIFY(C->lblSourceError->isHidden());
        C->edtSource->setText(QStringLiteral("127.0.0.1:3128"));
        QTest::keyClick(C->edtSource, Qt::Key_Return);
        QVERIFY(!Closed());
        QVERIFY2(C->lblSourceError->text().contains(QStringLiteral("reads as a proxy's address")),
                 qPrintable(C->lblSourceError->text()));
        QVERIFY(FOther->Children().isEmpty());

        C->edtSource->setText(QStringLiteral("lists.example.org/free.txt"));
        C->btnOK->click();
        QVERIFY(Closed());
        QCOMPARE(Describe(FOther), QStringList{QStringLiteral(
                                       "lists.example.org/free.txt|lists.example.org/free.txt")});

        // Lists on plain addresses and on this machine are taken.
        const struct
        {
            QString Typed;
            QString Stored;
        } Plain[] = {
            {QStringLiteral("http://127.0.0.1:8080/list.txt"),
             QStringLiteral("127.0.0.1:8080/list.txt")},
            {QStringLiteral("http://[::1]:8080"), QStringLiteral("[::1]:8080/")},
            {QStringLiteral("http://localhost/list"), QStringLiteral("localhost/list")},
        };
        for (const auto &P : Plain) {
            C = Open(sfmAdd, skUrl, FOther);
            C->edtSource->setText(P.Typed);
            C->btnOK->click();
            QVERIFY2(Closed(), qPrintable(P.Typed));
            QCOMPARE(Describe(FOther).last(), P.Stored + u'|' + P.Stored);
        }
    }

    // The dialog that adds a range says how $ and $$$ number the addresses;
    // the one that adds one address does not.
    void addUrlsSaysTheNumberSyntax()
    {
        Ui::TSourceForm *C = Open(sfmAddMany, skUrl, FOther);
        QVERIFY(C->lblUrlRangeHint->isVisible());
        QVERIFY2(C->lblUrlRangeHint->text().contains(QStringLiteral("$$$")) &&
                     C->lblUrlRangeHint->text().contains(QStringLiteral("page001.html")),
                 qPrintable(C->lblUrlRangeHint->text()));
        FForm->close();
        QVERIFY(Closed());
        C = Open(sfmAdd, skUrl, FOther);
        QVERIFY(!C->lblUrlRangeHint->isVisible());
        FForm->close();
    }

    // A range goes in whole or not at all; an edit is held to the rule only
    // when it changes the address, so an old list's entry can be renamed.
    void rangesAndEditsFollowTheRule()
    {
        Ui::TSourceForm *C = Open(sfmAddMany, skUrl, FOther);
        C->edtSource->setText(QStringLiteral("host$/list.txt"));
        C->spnedtUrlTo->setValue(3);
        C->btnOK->click();
        QVERIFY(!Closed());
        QVERIFY2(C->lblSourceError->text().startsWith(QStringLiteral("\"host0/list.txt\"")),
                 qPrintable(C->lblSourceError->text()));
        QVERIFY(FOther->Children().isEmpty());
        FForm->close();

        TSourceContent *Old =
            FOther->AddUrl(QStringLiteral("Old"), QStringLiteral("intranet/list"), true);
        C = Open(sfmEdit, skUrl, Old);
        C->edtCaption->setText(QStringLiteral("Renamed"));
        C->btnOK->click();
        QVERIFY(Closed());
        QCOMPARE(Old->Caption(), QStringLiteral("Renamed"));
        C = Open(sfmEdit, skUrl, Old);
        C->edtSource->setText(QStringLiteral("intranet/other"));
        C->btnOK->click();
        QVERIFY(!Closed());
        QVERIFY(C->lblSourceError->isVisible());
        QCOMPARE(Old->Source(), QStringLiteral("intranet/list"));
    }

    void addSectionNeedsACaption()
    {
        Ui::TSourceForm *C = Open(sfmAdd, skSection, FOther);
        QCOMPARE(C->cmbbxSection->currentText(), QStringLiteral("Other"));
        C->btnOK->click();
        QCOMPARE(FMessages,
                 QStringList{QStringLiteral("Empty captiom|Please, enter not empty caption")});
        QVERIFY(!Closed());
        // Quotes cannot be typed into the caption.
        QTest::keyClicks(C->edtCaption, QStringLiteral("Ne\"w'"));
        QCOMPARE(C->edtCaption->text(), QStringLiteral("New"));
        C->cmbbxSection->setCurrentIndex(0);
        C->btnOK->click();
        QVERIFY(Closed());
        QCOMPARE(Describe(FSources->Root()), Texts({"[Free]", "[Other]", "[New]"}));
    }

    void addUrlRange_data()
    {
        QTest::addColumn<QString>("Source");
        QTest::addColumn<QString>("Caption");
        QTest::addColumn<int>("From");
        QTest::addColumn<int>("To");
        QTest::addColumn<int>("Step");
        QTest::addColumn<QStringList>("Added");
        const QStringList List8to10 =
            Texts({"list08-8.txt|list08-8.txt", "list09-9.txt|list09-9.txt",
                   "list10-10.txt|list10-10.txt"});
        QTest::newRow("8 to 10") << QStringLiteral("list$$-$.txt") << QStringLiteral("") << 8 << 10
                                 << 1 << List8to10;
        QTest::newRow("10 to 8") << QStringLiteral("list$$-$.txt") << QStringLiteral("") << 10 << 8
                                 << 1 << List8to10;
        QTest::newRow("step 4") << QStringLiteral("p$.htm") << QStringLiteral("") << 1 << 10 << 4
                                << Texts({"p1.htm|p1.htm", "p5.htm|p5.htm", "p9.htm|p9.htm"});
        QTest::newRow("3 to 1, stripped")
            << QStringLiteral("http://www.page$.htm") << QStringLiteral("") << 3 << 1 << 1
            << Texts({"page1.htm|page1.htm", "page2.htm|page2.htm", "page3.htm|page3.htm"});
        QTest::newRow("numbered caption")
            << QStringLiteral("a$.lan/x") << QStringLiteral("Page $$$") << 99 << 100 << 1
            << Texts({"Page 099|a99.lan/x", "Page 100|a100.lan/x"});
        QTest::newRow("one caption for all")
            << QStringLiteral("a$.lan") << QStringLiteral("Same") << 0 << 1 << 1
            << Texts({"Same|a0.lan", "Same|a1.lan"});
    }

    void addUrlRange()
    {
        QFETCH(QString, Source);
        QFETCH(QString, Caption);
        QFETCH(int, From);
        QFETCH(int, To);
        QFETCH(int, Step);
        QFETCH(QStringList, Added);
        Ui::TSourceForm *C = Open(sfmAddMany, skUrl, FOther);
        C->edtSource->setText(Source);
        C->edtCaption->setText(Caption);
        C->spnedtUrlFrom->setValue(From);
        C->spnedtUrlTo->setValue(To);
        C->spnedtUrlStep->setValue(Step);
        C->btnOK->click();
        QVERIFY(FMessages.isEmpty());
        QVERIFY(Closed());
        QCOMPARE(Describe(FOther), Added);
    }

    void addUrlRangeWithoutDollarAddsNothing()
    {
        Ui::TSourceForm *C = Open(sfmAddMany, skUrl, FOther);
        C->edtSource->setText(QStringLiteral("page.htm"));
        C->spnedtUrlTo->setValue(5);
        C->btnOK->click();
        QCOMPARE(FMessages, QStringList{QStringLiteral(
                                "Not find '$' in source|Please, enter '$' into source")});
        QVERIFY(!Closed());
        QCOMPARE(FForm->focusWidget(), C->edtSource);
        QVERIFY(FOther->Children().isEmpty());
    }

    void numFields()
    {
        TNumFieldsArr Fields;
        QCOMPARE(ParseNumFields(QStringLiteral("list$$-$.txt"), Fields),
                 QStringLiteral("list-.txt"));
        QCOMPARE(Fields, (TNumFieldsArr{{5, 2}, {6, 1}}));
        QCOMPARE(FillNumFields(Fields, QStringLiteral("list-.txt"), 123),
                 QStringLiteral("list123-123.txt"));
        QCOMPARE(ParseNumFields(QStringLiteral("$"), Fields), QString());
        QCOMPARE(FillNumFields(Fields, QString(), 7), QStringLiteral("7"));
    }

    void addFilesSortsAndDropsCaseDuplicates()
    {
        Ui::TSourceForm *C = Open(sfmAddMany, skFile, nullptr);
        QCOMPARE(C->cmbbxSection->currentText(), QStringLiteral("< root >"));
        C->cmbbxSection->setCurrentIndex(C->cmbbxSection->findText(QStringLiteral("Other")));
        C->edtSource->setText(
            QStringLiteral("\"/data/My List.txt\",/data/b.lst \"/DATA/my list.TXT\","
                           "C:a.txt,, \"/x/q,\"\"u\"\".htm\""));
        C->btnOK->click();
        QVERIFY(Closed());
        QCOMPARE(Describe(FOther), Texts({"b.lst|/data/b.lst", "My List.txt|/data/My List.txt",
                                          "q,\"u\".htm|/x/q,\"u\".htm", "a.txt|C:a.txt"}));
    }

    void commaTextRoundTrip()
    {
        const QStringList Files = {QStringLiteral("/a b/c.txt"), QStringLiteral("/d,e.htm"),
                                   QStringLiteral("/\"q\".lst"), QStringLiteral("/plain.txt")};
        const QString Text = JoinCommaText(Files);
        QCOMPARE(Text, QStringLiteral("\"/a b/c.txt\",\"/d,e.htm\",\"/\"\"q\"\".lst\",/plain.txt"));
        QCOMPARE(SplitCommaText(Text), Files);
    }

    void editSectionLeavesItsSubtreeOut()
    {
        Ui::TSourceForm *C = Open(sfmEdit, skUrl, FSub);
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Section"));
        QCOMPARE(SectionTexts(C), Texts({"< root >", "Free", "Other"}));
        QCOMPARE(C->cmbbxSection->currentText(), QStringLiteral("Free"));
        QCOMPARE(C->edtCaption->text(), QStringLiteral("Sub"));
        C->edtCaption->setText(QStringLiteral("Moved"));
        C->cmbbxSection->setCurrentIndex(2);
        C->btnOK->click();
        QVERIFY(Closed());
        QCOMPARE(Describe(FOther), QStringList{QStringLiteral("[Moved]")});
        QCOMPARE(Describe(FFree), QStringList{QStringLiteral("One|one.lan/list.txt unchecked")});

        // A top-level section offers the root first; a URL sees every section, indented.
        C = Open(sfmEdit, skSection, FFree);
        QCOMPARE(SectionTexts(C), Texts({"< root >", "Other", "   Moved", "      Deep"}));
        QCOMPARE(C->cmbbxSection->currentIndex(), 0);
        FForm->close();
        C = Open(sfmEdit, skSection, FUrl);
        QCOMPARE(SectionTexts(C), Texts({"< root >", "Free", "Other", "   Moved", "      Deep"}));
        QCOMPARE(C->cmbbxSection->currentText(), QStringLiteral("Free"));
    }

    void editUrlNeedsACaption()
    {
        Ui::TSourceForm *C = Open(sfmEdit, skUrl, FUrl);
        C->edtCaption->clear();
        C->edtSource->setText(QStringLiteral("http://two.lan"));
        C->btnOK->click();
        QCOMPARE(FMessages,
                 QStringList{QStringLiteral("Empty captiom|Please, enter not empty caption")});
        QCOMPARE(C->edtSource->text(), QStringLiteral("two.lan"));
        C->edtCaption->setText(QStringLiteral("Two"));
        C->btnOK->click();
        QVERIFY(Closed());
        QCOMPARE(Describe(FFree).last(), QStringLiteral("Two|two.lan unchecked"));
    }

    void viewDuringAScanChangesNothing()
    {
        Ui::TSourceForm *C = Open(sfmView, skSection, FUrl);
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Url"));
        QVERIFY(C->edtCaptionView->isVisible() && C->edtSectionView->isVisible() &&
                C->edtSourceView->isVisible());
        QVERIFY(!C->edtCaption->isVisible() && !C->cmbbxSection->isVisible() &&
                !C->edtSource->isVisible());
        QVERIFY(C->edtCaptionView->isReadOnly() && C->edtSectionView->isReadOnly() &&
                C->edtSourceView->isReadOnly());
        QVERIFY(!C->btnCancel->isVisible());
        QCOMPARE(C->edtCaptionView->text(), QStringLiteral("One"));
        QCOMPARE(C->edtSectionView->text(), QStringLiteral("/Free/"));
        QCOMPARE(C->edtSourceView->text(), QStringLiteral("one.lan/list.txt"));
        QCOMPARE(FForm->focusWidget(), C->edtCaptionView);
        QTest::keyClick(C->edtCaptionView, Qt::Key_Return);
        QVERIFY(Closed());
        QCOMPARE(Describe(FFree).last(), QStringLiteral("One|one.lan/list.txt unchecked"));
    }

    void escapeClosesWithoutChange()
    {
        Ui::TSourceForm *C = Open(sfmAdd, skFile, nullptr);
        C->edtSource->setText(QStringLiteral("/data/list.txt"));
        // In the section box's open list, Escape closes the list alone.
        C->cmbbxSection->showPopup();
        QTest::keyClick(C->cmbbxSection->view(), Qt::Key_Escape);
        QVERIFY(!Closed());
        QTest::keyClick(C->cmbbxSection, Qt::Key_Escape);
        QVERIFY(Closed());
        QCOMPARE(Describe(FSources->Root()), Texts({"[Free]", "[Other]"}));
    }
};

QTEST_MAIN(TestSourceForm)
#include "tst_fSource.moc"
