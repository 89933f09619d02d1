#include "core/filters/MasksEx.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The backtracking matcher as first described, with no early stop and an
// unbounded resume stack: the reference the real matcher must agree with.
bool ReferenceDomainMatch(const TDomainMask &Mask, QStringView Text)
{
    const auto &States = Mask.States;
    const qsizetype Last = qsizetype(States.size()) - 1;
    const auto Matches = [&](qsizetype S, qsizetype Pos) {
        if (S == Last)
            return Pos == Text.size();
        if (Pos >= Text.size())
            return false;
        char16_t C = Text[Pos].unicode();
        if (C >= u'a' && C <= u'z')
            C = char16_t(C - 32);
        return States[size_t(S)].Kind == 1 || C == States[size_t(S)].Ch;
    };
    std::vector<std::pair<qsizetype, qsizetype>> Stack;
    qsizetype Pos = 0;
    qsizetype State = 0;
    for (;;) {
        bool Failed = false;
        for (qsizetype S = State; S <= Last && !Failed; ++S) {
            if (States[size_t(S)].Star) {
                while (Pos < Text.size() && !Matches(S, Pos))
                    ++Pos;
                if (Pos < Text.size())
                    Stack.emplace_back(Pos + 1, S);
            }
            Failed = !Matches(S, Pos);
            ++Pos;
        }
        if (!Failed)
            return true;
        if (Stack.empty())
            return false;
        std::tie(Pos, State) = Stack.back();
        Stack.pop_back();
    }
}

// "*" marks Star, "?" any character, "$" the end state.
QString DescribeStates(const TDomainMask &Mask)
{
    QString Out;
    for (const TDomainMaskState &S : Mask.States) {
        if (!Out.isEmpty())
            Out += u' ';
        if (S.Star)
            Out += u'*';
        Out += S.Kind == 1 ? QChar(u'?') : S.Ch == 0 ? QChar(u'$') : QChar(S.Ch);
    }
    return Out;
}

} // namespace

class TestMasksEx : public QObject
{
    Q_OBJECT

private slots:
    void domainPatternCompiles_data()
    {
        QTest::addColumn<QString>("Pattern");
        QTest::addColumn<QString>("States");
        QTest::newRow("empty") << "" << "$";
        QTest::newRow("lone star") << "*" << "*$";
        QTest::newRow("stars in a row count once") << "a***b" << "A *B $";
        QTest::newRow("question after star dropped") << "a*?b" << "A *B $";
        QTest::newRow("questions after stars dropped") << "*?*??x" << "*X $";
        QTest::newRow("question before star kept") << "?*" << "? *$";
        QTest::newRow("trailing star and question") << "ab*?" << "A B *$";
        QTest::newRow("only a to z folded") << "x.é9" << "X . é 9 $";
    }

    void domainPatternCompiles()
    {
        QFETCH(QString, Pattern);
        QFETCH(QString, States);
        const TDomainMask Mask(Pattern);
        QCOMPARE(Mask.Mask, Pattern);
        QCOMPARE(DescribeStates(Mask), States);
        QCOMPARE(Mask.StateCount, qint32(Mask.States.size()));
    }

    void domainMaskMatches_data()
    {
        QTest::addColumn<QString>("Pattern");
        QTest::addColumn<QString>("Text");
        QTest::addColumn<bool>("Expected");
        QTest::newRow("star matches empty") << "*" << "" << true;
        QTest::newRow("star matches anything") << "*" << "any.host.example" << true;
        QTest::newRow("empty matches empty") << "" << "" << true;
        QTest::newRow("empty rejects text") << "" << "a" << false;
        QTest::newRow("subdomain in other case") << "*.lan.test" << "a.LAN.test" << true;
        QTest::newRow("deeper subdomain") << "*.lan.test" << "a.b.lan.test" << true;
        QTest::newRow("bare domain not a subdomain") << "*.lan.test" << "lan.test" << false;
        QTest::newRow("question is one char") << "proxy?.lan" << "proxy1.lan" << true;
        QTest::newRow("question needs a char") << "proxy?.lan" << "proxy.lan" << false;
        QTest::newRow("question is only one char") << "proxy?.lan" << "proxy12.lan" << false;
        QTest::newRow("star question like star") << "a*?b" << "ab" << true;
        QTest::newRow("star alone") << "a*b" << "ab" << true;
        QTest::newRow("star question needs no char") << "*?" << "" << true;
        QTest::newRow("question star needs a char") << "?*" << "" << false;
        QTest::newRow("resume at second a") << "*ab" << "aab" << true;
        QTest::newRow("resume twice") << "*aab" << "aaaab" << true;
        QTest::newRow("later star resumes") << "*a*bc" << "xabxbbc" << true;
        QTest::newRow("whole text only") << "abc" << "xabc" << false;
        QTest::newRow("prefix with star") << "abc*" << "abcdef" << true;
        QTest::newRow("prefix too short") << "abc*" << "ab" << false;
        QTest::newRow("upper pattern lower text") << "PROXY.LAN" << "proxy.lan" << true;
        QTest::newRow("no fold beyond ascii") << "é.lan" << "É.lan" << false;
        QTest::newRow("three stars in order") << "*a*b*c" << "xaybzc" << true;
        QTest::newRow("three stars missing last") << "*a*b*c" << "xaybz" << false;
        QTest::newRow("dot needed") << "*.*" << "nodots" << false;
        QTest::newRow("dot at end") << "*.*" << "a." << true;
        QTest::newRow("nul in text is no end") << "a" << QString(QStringLiteral("a") + QChar(0)) << false;
        QTest::newRow("nul in text under star") << "a*" << QString(QStringLiteral("a") + QChar(0) + u'b') << true;
        QTest::newRow("nul in pattern is no end") << QString(QStringLiteral("a") + QChar(0)) << "a" << false;
    }

    void domainMaskMatches()
    {
        QFETCH(QString, Pattern);
        QFETCH(QString, Text);
        QFETCH(bool, Expected);
        const TDomainMask Mask(Pattern);
        QCOMPARE(Mask.Matches(Text), Expected);
        QCOMPARE(ReferenceDomainMatch(Mask, Text), Expected);
    }

    void domainMaskAgreesWithFullBacktracking()
    {
        // Small alphabets make stars, repeats and backtracking frequent.
        QRandomGenerator Random(20261215);
        const QString PatternChars = QStringLiteral("ab*?*A.");
        const QString TextChars = QStringLiteral("abAB.");
        for (int I = 0; I < 30000; ++I) {
            QString Pattern;
            for (int N = int(Random.bounded(9)); N > 0; --N)
                Pattern += PatternChars.at(Random.bounded(PatternChars.size()));
            QString Text;
            for (int N = int(Random.bounded(11)); N > 0; --N)
                Text += TextChars.at(Random.bounded(TextChars.size()));
            const TDomainMask Mask(Pattern);
            if (Mask.Matches(Text) != ReferenceDomainMatch(Mask, Text))
                QFAIL(qPrintable(QStringLiteral("%1 against %2").arg(Pattern, Text)));
        }
    }

    void domainMaskWithManyStarGroups()
    {
        // 120 separate star groups: more resume points than the fixed stack holds.
        QString Pattern;
        for (int I = 0; I < 120; ++I)
            Pattern += QStringLiteral("*a");
        Pattern += u'*';
        const TDomainMask Mask(Pattern);
        QVERIFY(Mask.Matches(QString(120, u'a')));
        QVERIFY(Mask.Matches(QString(QStringLiteral("xxxxx") + QString(120, u'A') + u'y')));
        QVERIFY(!Mask.Matches(QString(119, u'a')));
        QString Spread;
        for (int I = 0; I < 120; ++I)
            Spread += QStringLiteral("ba");
        QVERIFY(Mask.Matches(Spread));
    }

    void domainMaskGivesUpOnHopelessTextsQuickly()
    {
        // Full backtracking would try every placement of the twelve stars.
        const TDomainMask Mask(QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*b"));
        QVERIFY(!Mask.Matches(QString(400, u'a')));
        QVERIFY(Mask.Matches(QString(QString(400, u'a') + u'b')));
    }

    void ipMaskMatches_data()
    {
        QTest::addColumn<QString>("Pattern");
        QTest::addColumn<QString>("Address");
        QTest::addColumn<bool>("Expected");
        QTest::newRow("range inside") << "10.1-20.*.5" << "10.7.200.5" << true;
        QTest::newRow("range outside") << "10.1-20.*.5" << "10.21.0.5" << false;
        QTest::newRow("reversed range low end") << "10.20-1.*.5" << "10.1.0.5" << true;
        QTest::newRow("reversed range high end") << "10.20-1.*.5" << "10.20.9.5" << true;
        QTest::newRow("reversed range beyond") << "10.20-1.*.5" << "10.21.9.5" << false;
        QTest::newRow("stars take zeros") << "*.*.*.*" << "0.0.0.0" << true;
        QTest::newRow("stars take 255") << "*.*.*.*" << "255.255.255.255" << true;
        QTest::newRow("zero field") << "192.168.0.*" << "192.168.0.7" << true;
        QTest::newRow("zero field other") << "192.168.0.*" << "192.168.1.7" << false;
        QTest::newRow("range to 255") << "10.0.0.0-255" << "10.0.0.255" << true;
        QTest::newRow("range from 0") << "10.0.0.0-255" << "10.0.0.0" << true;
        QTest::newRow("padded numbers in pattern") << "010.001.0.255" << "10.1.0.255" << true;
        QTest::newRow("leading zeros are decimal") << "10.1.2.3" << "010.001.002.003" << true;
        QTest::newRow("leading zeros not octal") << "8.1.2.3" << "010.001.002.003" << false;
        QTest::newRow("long zeros") << "10.*.*.*" << "0000000000000000000010.1.1.1" << true;
        QTest::newRow("above 255") << "*.*.*.*" << "999.1.1.1" << false;
        QTest::newRow("256") << "*.*.*.*" << "1.1.1.256" << false;
        QTest::newRow("huge part") << "*.*.*.*" << "99999999999999999999999.1.1.1" << false;
        QTest::newRow("empty text") << "*.*.*.*" << "" << false;
        QTest::newRow("three parts") << "*.*.*.*" << "1.2.3" << false;
        QTest::newRow("five parts") << "*.*.*.*" << "1.2.3.4.5" << false;
        QTest::newRow("empty part") << "*.*.*.*" << "1..3.4" << false;
        QTest::newRow("trailing dot") << "*.*.*.*" << "1.2.3.4." << false;
        QTest::newRow("blank") << "*.*.*.*" << "1.2.3.4 " << false;
        QTest::newRow("sign") << "*.*.*.*" << "+1.2.3.4" << false;
        QTest::newRow("hex") << "*.*.*.*" << "0x1.2.3.4" << false;
        QTest::newRow("host name") << "*.*.*.*" << "proxy.lan" << false;
        QTest::newRow("other digits") << "*.*.*.*" << QStringLiteral("\u0661.2.3.4") << false;
        QTest::newRow("/16 inside") << "127.200.0.0/16" << "127.200.254.1" << true;
        QTest::newRow("/16 next network") << "127.200.0.0/16" << "127.201.0.0" << false;
        QTest::newRow("/20 first") << "10.1.16.0/20" << "10.1.16.0" << true;
        QTest::newRow("/20 last") << "10.1.16.0/20" << "10.1.31.255" << true;
        QTest::newRow("/20 below") << "10.1.16.0/20" << "10.1.15.255" << false;
        QTest::newRow("/20 above") << "10.1.16.0/20" << "10.1.32.0" << false;
        QTest::newRow("host bits are dropped") << "10.1.17.9/20" << "10.1.16.0" << true;
        QTest::newRow("/32 is the address") << "1.2.3.4/32" << "1.2.3.4" << true;
        QTest::newRow("/32 only the address") << "1.2.3.4/32" << "1.2.3.5" << false;
        QTest::newRow("/0 is every address") << "9.9.9.9/0" << "255.0.1.2" << true;
        QTest::newRow("/25 upper half") << "1.2.3.200/25" << "1.2.3.127" << false;
    }

    void ipMaskMatches()
    {
        QFETCH(QString, Pattern);
        QFETCH(QString, Address);
        QFETCH(bool, Expected);
        const TIPMask Mask(Pattern);
        QVERIFY(Mask.IsValid());
        QVERIFY(Mask.ErrorText().isEmpty());
        QCOMPARE(Mask.Matches(Address), Expected);
    }

    void ipMaskBounds()
    {
        const TIPMask Mask(QStringLiteral("10.20-1.*.0-255"));
        QCOMPARE(Mask.Mask, QStringLiteral("10.20-1.*.0-255"));
        const std::array<std::pair<int, int>, 4> Expected{{{10, 10}, {1, 20}, {0, 255}, {0, 255}}};
        for (size_t F = 0; F < 4; ++F) {
            QCOMPARE(int(Mask.Bounds[F].Low), Expected[F].first);
            QCOMPARE(int(Mask.Bounds[F].High), Expected[F].second);
        }
    }

    void ipMaskBoundsOfAPrefix()
    {
        const TIPMask Mask(QStringLiteral("10.1.17.9/20"));
        QCOMPARE(Mask.Mask, QStringLiteral("10.1.17.9/20"));
        const std::array<std::pair<int, int>, 4> Expected{{{10, 10}, {1, 1}, {16, 31}, {0, 255}}};
        for (size_t F = 0; F < 4; ++F) {
            QCOMPARE(int(Mask.Bounds[F].Low), Expected[F].first);
            QCOMPARE(int(Mask.Bounds[F].High), Expected[F].second);
        }
    }

    void ipMaskMalformed_data()
    {
        QTest::addColumn<QString>("Pattern");
        QTest::addColumn<QString>("Reason");
        const QString Shape = QStringLiteral("not four fields");
        QTest::newRow("empty") << "" << "empty";
        QTest::newRow("number above 255") << "10.0.0.300" << "300 is above 255";
        QTest::newRow("256 first") << "256.*.*.*" << "256 is above 255";
        QTest::newRow("range end above 255") << "1.2.3.4-999" << "999 is above 255";
        QTest::newRow("long number above 255") << "1.2.3.12345678901234" << "12345678901234 is above 255";
        QTest::newRow("four digits") << "0010.1.1.1" << Shape;
        QTest::newRow("three fields") << "1.2.3" << Shape;
        QTest::newRow("five fields") << "1.2.3.4.5" << Shape;
        QTest::newRow("empty field") << "1..2.3" << Shape;
        QTest::newRow("open range") << "1.2.3.4-" << Shape;
        QTest::newRow("leading minus") << "-1.2.3.4" << Shape;
        QTest::newRow("two dashes") << "1-2-3.1.1.1" << Shape;
        QTest::newRow("double star") << "**.1.1.1" << Shape;
        QTest::newRow("star and number") << "1.2.3.*4" << Shape;
        QTest::newRow("star range") << "1.2.3.*-4" << Shape;
        QTest::newRow("letters") << "a.b.c.d" << Shape;
        QTest::newRow("leading blank") << " 1.2.3.4" << Shape;
        QTest::newRow("trailing blank") << "1.2.3.4 " << Shape;
        QTest::newRow("other digits") << QStringLiteral("\u0661.2.3.4") << Shape;
        QTest::newRow("prefix above 32") << "10.0.0.0/33" << "prefix length 33 is above 32";
        QTest::newRow("empty prefix") << "10.0.0.0/" << Shape;
        QTest::newRow("long prefix") << "10.0.0.0/0016" << Shape;
        QTest::newRow("prefix after a star") << "10.0.0.*/8" << Shape;
        QTest::newRow("prefix after a range") << "10.0.0.0-9/8" << Shape;
        QTest::newRow("prefix on three fields") << "10.0.0/8" << Shape;
        QTest::newRow("two prefixes") << "10.0.0.0/8/8" << Shape;
    }

    void ipMaskMalformed()
    {
        QFETCH(QString, Pattern);
        QFETCH(QString, Reason);
        const TIPMask Mask(Pattern);
        QVERIFY(!Mask.IsValid());
        QVERIFY2(Mask.ErrorText().contains(Reason), qPrintable(Mask.ErrorText()));
        // Matches nothing, the all-zero address included.
        for (const char *Address : {"0.0.0.0", "1.2.3.4", "10.0.0.44", "255.255.255.255"})
            QVERIFY(!Mask.Matches(QString::fromLatin1(Address)));
    }
};

QTEST_GUILESS_MAIN(TestMasksEx)
#include "tst_MasksEx.moc"
