#include "core/proxies/uParser.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QTest>

#include <random>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// "ip 1.2.3.4 80" or "dn example.com 80" per record.
QStringList Describe(const TProxyRecList &List)
{
    QStringList Lines;
    for (const TProxyRec &Rec : List) {
        if (!Rec.IP.isEmpty() && Rec.Domain.isEmpty())
            Lines << QStringLiteral("ip ") + Rec.IP + u' ' + Rec.Port;
        else if (Rec.IP.isEmpty() && !Rec.Domain.isEmpty())
            Lines << QStringLiteral("dn ") + Rec.Domain + u' ' + Rec.Port;
        else
            Lines << QStringLiteral("bad record ") + Rec.IP + u'|' + Rec.Domain + u'|' + Rec.Port;
    }
    return Lines;
}

QStringList Extract(const QByteArray &Text)
{
    TProxyRecList List;
    TProxyParser Parser(List);
    Parser.Parse(Text);
    return Describe(List);
}

// An address as the parser gives it: each octet without its leading zeros.
QString PlainDotted(const QString &IP)
{
    QStringList Octets = IP.split(u'.');
    for (QString &Octet : Octets)
        Octet = QString::number(Octet.toInt());
    return Octets.join(u'.');
}

// The expression run by PCRE2's backtracking interpreter: the reference the
// hand-written matcher has to agree with.
class TOracle
{
public:
    // The IPv6 one: the second expression, its group 1 made a record the
    // parser's way.
    explicit TOracle(bool IPv6 = false) : FIPv6(IPv6)
    {
        int Error = 0;
        PCRE2_SIZE Offset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(IPv6 ? TProxyParser::Pcre2ExpressionIPv6()
                                                                : TProxyParser::Pcre2Expression()),
                              PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &Error, &Offset, nullptr);
        FData = pcre2_match_data_create_from_pattern(FCode, nullptr);
        FContext = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(FContext, 2000000000);
        pcre2_set_depth_limit(FContext, 2000000000);
    }
    ~TOracle()
    {
        pcre2_match_context_free(FContext);
        pcre2_match_data_free(FData);
        pcre2_code_free(FCode);
    }
    bool IsValid() const { return FCode != nullptr; }

    // False when PCRE2 gave up (a limit), so no verdict.
    bool Run(const QByteArray &Text, QStringList &Lines)
    {
        Lines.clear();
        const qsizetype Nul = Text.indexOf('\0');
        const PCRE2_SIZE Length = PCRE2_SIZE(Nul < 0 ? Text.size() : Nul);
        const auto Subject = reinterpret_cast<PCRE2_SPTR>(Text.constData());
        PCRE2_SIZE Start = 0;
        for (;;) {
            const int Rc = pcre2_match(FCode, Subject, Length, Start, 0, FData, FContext);
            if (Rc == PCRE2_ERROR_NOMATCH)
                return true;
            if (Rc < 0)
                return false;
            const PCRE2_SIZE *V = pcre2_get_ovector_pointer(FData);
            auto Group = [&](int G) {
                if (G >= Rc || V[2 * G] == PCRE2_UNSET)
                    return QString();
                return QString::fromLatin1(Text.constData() + V[2 * G], qsizetype(V[2 * G + 1] - V[2 * G]));
            };
            if (FIPv6) {
                const QByteArray Raw = Group(1).toLatin1();
                char Host[46];
                bool Dotted = false;
                const qsizetype Length = TProxyParser::IPv6Host(Raw.constData(), Raw.size(), Host, Dotted);
                if (Length > 0)
                    Lines << (Dotted ? QStringLiteral("ip %1 %2") : QStringLiteral("ip [%1] %2"))
                                 .arg(QString::fromLatin1(Host, Length), Group(2));
            } else if (!Group(2).isEmpty())
                Lines << QStringLiteral("ip ") + PlainDotted(Group(2)) + u' ' + Group(9);
            else
                Lines << QStringLiteral("dn ") + Group(3) + u' ' + Group(9);
            Start = V[1];
        }
    }

private:
    bool FIPv6;
    pcre2_code *FCode = nullptr;
    pcre2_match_data *FData = nullptr;
    pcre2_match_context *FContext = nullptr;
};

QByteArray Repeat(const char *Part, int Count)
{
    return QByteArray(Part).repeated(Count);
}

QString Escaped(const QByteArray &Text)
{
    QString Out;
    for (char C : Text.left(400)) {
        const uchar U = uchar(C);
        if (U >= 32 && U < 127 && U != '\\')
            Out += QLatin1Char(C);
        else
            Out += QStringLiteral("\\x%1").arg(U, 2, 16, QLatin1Char('0'));
    }
    if (Text.size() > 400)
        Out += QStringLiteral("... (%1 bytes)").arg(Text.size());
    return Out;
}

} // namespace

class TestParser : public QObject
{
    Q_OBJECT

    TOracle Oracle;
    TOracle Oracle6{true};
    qint64 Compared = 0;
    qint64 WithRecords = 0;

    void CompareWithOracle(const QByteArray &Text)
    {
        QStringList Expected, Bracketed;
        QVERIFY2(Oracle.Run(Text, Expected) && Oracle6.Run(Text, Bracketed),
                 qPrintable(u"PCRE2 gave up on " + Escaped(Text)));
        // The IPv6 records follow the others.
        Expected += Bracketed;
        const QStringList Actual = Extract(Text);
        if (Actual != Expected)
            QFAIL(qPrintable(u"text: " + Escaped(Text) + u"\n   extractor: "
                             + Actual.join(u" | ") + u"\n   PCRE2:     " + Expected.join(u" | ")));
        ++Compared;
        if (!Expected.isEmpty())
            ++WithRecords;
    }

private slots:
    void initTestCase() { QVERIFY(Oracle.IsValid() && Oracle6.IsValid()); }
    void cleanupTestCase()
    {
        qInfo("%lld texts compared with PCRE2, %lld with records", Compared, WithRecords);
    }

    void recordsOfText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("records");
        auto Row = [](const char *Name, const QByteArray &Text,
                      std::initializer_list<const char *> Records) {
            QStringList Lines;
            for (const char *Line : Records)
                Lines << QString::fromLatin1(Line);
            QTest::newRow(Name) << Text << Lines;
        };
        Row("empty", {}, {});
        Row("no match", "hello world, 12:30, v1.2.3", {});
        Row("colon", "1.2.3.4:8080", {"ip 1.2.3.4 8080"});
        Row("blank, tab, semicolon", "1.2.3.4 8080\n1.2.3.4\t81\n1.2.3.4;82",
            {"ip 1.2.3.4 8080", "ip 1.2.3.4 81", "ip 1.2.3.4 82"});
        Row("domain", "proxy.example.org;3128", {"dn proxy.example.org 3128"});
        Row("duplicates kept", "1.2.3.4:80 1.2.3.4:80", {"ip 1.2.3.4 80", "ip 1.2.3.4 80"});
        Row("letter case kept", "PROXY.EXAMPLE.ORG:8080", {"dn PROXY.EXAMPLE.ORG 8080"});
        Row("last label needs two letters", "a.b.c:8080", {});
        Row("hyphen is no separator", "1.2.3.4-8080", {});
        Row("line break is no separator", "1.2.3.4\n8080", {});
        Row("vertical tab is no separator", "1.2.3.4\v8080", {});
        Row("octets lose their leading zeros", "010.001.002.003:80 999.1.1.1:1 000.00.0.100:2",
            {"ip 10.1.2.3 80", "ip 999.1.1.1 1", "ip 0.0.0.100 2"});
        Row("six-digit port cut, search goes on", "1.2.3.4:123456.7.8.9:80",
            {"ip 1.2.3.4 12345", "ip 6.7.8.9 80"});
        Row("no word boundary", "1234.5.6.7:80", {"ip 234.5.6.7 80"});
        Row("ip-like labels of a domain", "1.2.3.4.example.com:80", {"dn 1.2.3.4.example.com 80"});
        Row("ip after a letter", "a1.2.3.4:80", {"ip 1.2.3.4 80"});
        Row("match anywhere", "(host.example.com:80)", {"dn host.example.com 80"});
        Row("hyphens inside labels", "-my-proxy.ex-ample.com:80 a-.example.com:81",
            {"dn my-proxy.ex-ample.com 80", "dn example.com 81"});
        Row("digit in last label", "proxy.example.c0m:80", {});
        Row("table cells", "<td>1.2.3.4</td> <td class=x><b>8080</b>", {"ip 1.2.3.4 8080"});
        Row("cells on two lines", "<tr><td>1.2.3.4</td>\r\n\t<td>3128</td></tr>",
            {"ip 1.2.3.4 3128"});
        Row("upper-case cells", "<TD>proxy.example.com</Td><tD ALIGN=left>8080</TD>",
            {"dn proxy.example.com 8080"});
        Row("tags before the cell end", "1.2.3.4</b></font></td><td>80", {"ip 1.2.3.4 80"});
        Row("first digit after the tags", "1.2.3.4</td><td>80<b>90", {"ip 1.2.3.4 80"});
        Row("cell without port", "1.2.3.4</td><td><b>x</b></td><td>80", {});
        Row("later cell boundary", "1.2.3.4<b></td><td></td><td>8080", {"ip 1.2.3.4 8080"});
        Row("white space inside the cell", "1.2.3.4</td><td> 8080", {});
        Row("no cell end", "1.2.3.4<td>8080 1.2.3.4</tr><td>8080", {});
        Row("port of a cell", "<td>1.2.3.4</td><td>123456</td>", {"ip 1.2.3.4 12345"});
        Row("ends at the first NUL", QByteArray("1.\0" "2.3.4:80", 10), {});
        Row("text before NUL parsed", QByteArray("1.2.3.4:80\0 5.6.7.8:80", 22), {"ip 1.2.3.4 80"});
        // IPv6 in brackets, after the records of the first expression.
        Row("IPv6 in brackets", "[2001:DB8:0:0::1]:8080 1.2.3.4:80",
            {"ip 1.2.3.4 80", "ip [2001:db8::1] 8080"});
        Row("IPv6, one text per address", "[2001:db8::1]:80 [2001:0db8::0:1]:80",
            {"ip [2001:db8::1] 80", "ip [2001:db8::1] 80"});
        Row("IPv6 zone refused", "[fe80::1%eth0]:8080 [fe80::1%25eth0]:80", {});
        Row("IPv4-mapped becomes IPv4", "[::ffff:1.2.3.4]:3128 [::FFFF:0102:0304]:81",
            {"ip 1.2.3.4 3128", "ip 1.2.3.4 81"});
        Row("IPv4-compatible stays IPv6", "[::1.2.3.4]:80", {"ip [::1.2.3.4] 80"});
        Row("loopback and any", "[::1]:1080 [::]:81", {"ip [::1] 1080", "ip [::] 81"});
        Row("bare IPv6 left out", "2001:db8::1:8080 fe80::1 8080 12:34:56", {});
        Row("IPv6 needs its port", "[2001:db8::1] 8080 [2001:db8::1]:x [2001:db8::1]", {});
        Row("IPv6 port cut at five digits", "[::1]:123456", {"ip [::1] 12345"});
        Row("not an address", "[1:2:3:4:5:6:7:8:9]:80 [12345::]:80 [::g]:80 [a:b]:80", {});
        Row("brackets around IPv4 and names", "[1.2.3.4]:80 [proxy.example.org]:81", {});
        Row("nested bracket", "[[::1]:80", {"ip [::1] 80"});
    }
    void recordsOfText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, records);
        QCOMPARE(Extract(text), records);
        CompareWithOracle(text);
    }

    // "record user password after" per record with credentials; the records
    // themselves stay the expression's.
    void credentialsBesideAMatchAreKept_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("credentials");
        QTest::newRow("before") << QByteArray("bob:s3cr%t@1.2.3.4:8080\r\n")
                                << QStringList{u"0 bob s3cr%t 0"_s};
        QTest::newRow("after") << QByteArray("1.2.3.4:8080:bob:pa:ss\n5.6.7.8:80")
                               << QStringList{u"0 bob pa:ss 1"_s};
        QTest::newRow("scheme, user alone")
            << QByteArray("socks5://bob@proxy.example.com:1080") << QStringList{u"0 bob  0"_s};
        QTest::newRow("among bare ones")
            << QByteArray("1.1.1.1:1 u:p@2.2.2.2:2 3.3.3.3:3 4.4.4.4:4:v:q")
            << QStringList{u"1 u p 0"_s, u"3 v q 1"_s};
        QTest::newRow("in a cell")
            << QByteArray("<td>u:p@1.2.3.4:80</td>") << QStringList{u"0 u p 0"_s};
        // Not credentials: a mail address's host, a third field alone, a
        // word that goes on past the password.
        QTest::newRow("empty user") << QByteArray(":p@1.2.3.4:80") << QStringList{};
        QTest::newRow("one field after") << QByteArray("1.2.3.4:80:US") << QStringList{};
        QTest::newRow("word goes on") << QByteArray("1.2.3.4:80:u:p@x") << QStringList{};
        QTest::newRow("empty user after") << QByteArray("1.2.3.4:80::p") << QStringList{};
    }
    void credentialsBesideAMatchAreKept()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, credentials);
        TProxyRecList List;
        TProxyParser(List).Parse(text);
        QStringList Got;
        for (qsizetype I = 0; I < List.size(); ++I)
            if (const TProxyCredentials *C = List.Credentials(I))
                Got << u"%1 %2 %3 %4"_s.arg(I)
                           .arg(QString::fromLatin1(C->User), QString::fromLatin1(C->Password))
                           .arg(int(C->After));
        QCOMPARE(Got, credentials);
        QCOMPARE(List.AnyCredentials(), !credentials.isEmpty());
        // A copy keeps them; clearing drops them.
        const TProxyRecList Copy = List;
        for (qsizetype I = 0; I < List.size(); ++I)
            QCOMPARE(Copy.Credentials(I) != nullptr, List.Credentials(I) != nullptr);
        List.clear();
        QVERIFY(!List.AnyCredentials());
        CompareWithOracle(text);
    }

    void recordsAppendToCallersList()
    {
        TProxyRecList List;
        TProxyParser Parser(List);
        Parser.Parse(QByteArray("a.example.com:1 x"));
        Parser.Parse("2.2.2.2:2\0 3.3.3.3:3", 20);
        QCOMPARE(List.size(), 2);
        QCOMPARE(List.at(0), (TProxyRec{QString(), QStringLiteral("a.example.com"), QStringLiteral("1")}));
        QCOMPARE(List.at(1), (TProxyRec{QStringLiteral("2.2.2.2"), QString(), QStringLiteral("2")}));
        QCOMPARE(List.Host(0), QLatin1StringView("a.example.com"));
        QCOMPARE(List.Port(1), QLatin1StringView("2"));
        QVERIFY(List.IsIP(1));
        QCOMPARE(List.ToList().size(), 2);
    }

    void recordsOutliveTheParsedText()
    {
        TProxyRecList List;
        TProxyParser Parser(List);
        QByteArray Page("<td>1.2.3.4</td><td>80</td>");
        std::string Raw = "proxy.example.com:3128";
        Parser.Parse(Page);
        Parser.Parse(QByteArray::fromRawData(Raw.data(), qsizetype(Raw.size())));
        Page.fill('x');
        Raw.assign(Raw.size(), 'x');
        TProxyRecList Copy = List;
        List.clear();
        const QStringList Expected{QStringLiteral("ip 1.2.3.4 80"), QStringLiteral("dn proxy.example.com 3128")};
        QCOMPARE(Describe(Copy), Expected);
        TProxyRecList Moved = std::move(Copy);
        QCOMPARE(Describe(Moved), Expected);
    }

    void longHostsAndSeparatorsMixedWithCopies()
    {
        const QByteArray LongDomain = Repeat("ab.", 200) + "com";
        const QByteArray Page = "1.2.3.4" + Repeat("<b>", 22000) + "</td><td>80 " + LongDomain + ":1 5.6.7.8:2";
        TProxyRecList List;
        TProxyParser Parser(List);
        List.Append(QByteArray("9.9.9.9"), true, QByteArray("9"));
        Parser.Parse(Page);
        List.Append(QByteArray("x.example.com"), false, QByteArray("123456789"));
        Parser.Parse(QByteArray("4.4.4.4:4"));
        const QStringList Expected{
            QStringLiteral("ip 9.9.9.9 9"), QStringLiteral("ip 1.2.3.4 80"),
            QStringLiteral("dn ") + QString::fromLatin1(LongDomain) + QStringLiteral(" 1"),
            QStringLiteral("ip 5.6.7.8 2"), QStringLiteral("dn x.example.com 123456789"),
            QStringLiteral("ip 4.4.4.4 4")};
        QCOMPARE(Describe(List), Expected);
        QCOMPARE(Describe(TProxyRecList(List)), Expected);
        CompareWithOracle(Page);
    }

    void manyRecordsKeepTheirText()
    {
        // Crosses the list's block sizes, by parsing and by copying.
        QByteArray Text;
        TProxyRecList Copied;
        for (int I = 0; I < 5000; ++I) {
            const QByteArray Host = "10.0." + QByteArray::number(I / 256) + '.' + QByteArray::number(I % 256);
            Text += Host + ':' + QByteArray::number(I) + '\n';
            Copied.Append(Host, true, QByteArray::number(I));
        }
        TProxyRecList List;
        TProxyParser(List).Parse(Text);
        QCOMPARE(Describe(List), Describe(Copied));
        QCOMPARE(List.size(), 5000);
        QCOMPARE(List.at(4999).IP, QStringLiteral("10.0.19.135"));
    }

    void sameAsExpressionOnAdversarialText()
    {
        // Shapes that make backtracking engines and naive matchers stumble.
        QList<QByteArray> Texts;
        for (int L : {1, 2, 3, 50, 700}) {
            Texts << Repeat("a", L) + ".com:80" << "x." + Repeat("a", L) + ":80"
                  << "x." + Repeat("a", L) + "1:80" << Repeat("a-", L) + "b.cd:1"
                  << Repeat("1", L) + ".2.3.4:5" << "x." + Repeat("9", L) + ".ab:1"
                  << Repeat("a.", L) + "com:80" << Repeat("a.", L) + ":80" << Repeat("a.", L) + "c:80"
                  << Repeat("1.", L) + "1:80" << Repeat("ab.", L) + "b-:80" << Repeat("1.1.1.", L) + "<td>1"
                  << "1.2.3.4" + Repeat("<", L) + "</td><td>80"
                  << Repeat("1.2.3.4<a ", L) + "></td><td>80"
                  << Repeat("1.2.3.4<a ", L) + "></td> <td>80"
                  << Repeat("<1.2.3.4", L) + "></td><td>" + Repeat("<b>", L) + "80"
                  << "1.2.3.4" + Repeat("</td><td>", L) + "8"
                  << "1.2.3.4" + Repeat("</td><td>", L) + "x"
                  << "1.2.3.4</td>" + Repeat(" ", L) + "<td" + Repeat("<", L) + ">80"
                  << "a.bc" + Repeat("<td></td>", L) + " <td><b>80"
                  << Repeat("a.bc</td>\n<td>", L) + "1"
                  << Repeat("a.bc</td>\n<td>1<", L) << Repeat("1.2.3.4:123456", L)
                  << Repeat("<td>1.2.3.4</td>\n<TD>8080</TD>", L)
                  << "x.-" + Repeat("a.", L) + "com:80" << "x." + Repeat("a.", L) + "-b.com:80"
                  << Repeat("a.", L) + "a-.com:80" << Repeat("ab.", L) + "1.2.3.4:80"
                  << Repeat("a.", L) + "1.2.3.4" + Repeat(".a", L) + " 1.2.3.4:80"
                  << Repeat("1.a.", L) + "4.5.6.7:8";
        }
        for (const QByteArray &Text : std::as_const(Texts)) {
            CompareWithOracle(Text);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void sameAsIPv6ExpressionOnRandomAndAdversarialText()
    {
        QList<QByteArray> Texts;
        for (int L : {1, 2, 20, 44, 45, 46, 700})
            Texts << "[" + Repeat("a", L) + "]:80" << Repeat("[", L) + "::1]:80" << "[" + Repeat(":", L) + "]:1"
                  << Repeat("[::1]:", L) + "8" << "[" + Repeat("1:", L) + ":]:80" << Repeat("[::1]", L) + ":80";
        static const char *const Tokens[] = {
            "[", "]", ":", "::", ".", "1", "12", "ffff", "FFFF", "db8", "2001", "g", "%", "eth0", "[::1]",
            "]:", "]:80", "8080", "123456", "1.2.3.4", " ", "\n", "<td>", "a", "0", "[::ffff:", "x:",
        };
        std::mt19937 Random(6);
        for (int Round = 0; Round < 20000; ++Round) {
            QByteArray Text;
            for (int I = int(Random() % 30) + 1; I > 0; --I)
                Text += Tokens[Random() % std::size(Tokens)];
            Texts << Text;
        }
        for (const QByteArray &Text : std::as_const(Texts)) {
            CompareWithOracle(Text);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void sameAsExpressionOnRandomText()
    {
        // Tokens that make matches and near misses likely.
        static const char *const Tokens[] = {
            "1", "12", "123", "1234", "0", ".", ".", "..", "a", "Ab", "com", "ORG", "x-y", "-", ":", ";",
            " ", "\t", "\n", "\r", "\f", "\v", "<", ">", "</td>", "</TD>", "</tD>", "<td>", "<TD class=x>",
            "<td", "</td", "<b>", "</b>", "<>", "< >", "/", "8080", "123456", "1.2.3.4", "example.com",
            "<td>1.2.3.4</td>", "<td>3128</td>", "a.bc", "\x80", "\xe9", "Z",
        };
        const int TokenCount = int(std::size(Tokens));
        static const char Alphabet[] = "19a.Z-:; \t\n\r<>/tdTD";
        const int Rounds = qEnvironmentVariableIntValue("VEXLUNE_PARSER_FUZZ_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("VEXLUNE_PARSER_FUZZ_ROUNDS")
                               : 20000;
        const quint32 Seed = quint32(qEnvironmentVariableIntValue("VEXLUNE_PARSER_FUZZ_SEED"));
        std::mt19937 Random(Seed);
        auto Pick = [&Random](int N) { return int(Random() % quint32(N)); };
        for (int Round = 0; Round < Rounds; ++Round) {
            QByteArray Text;
            switch (Round % 5) {
            case 0:
                for (int I = Pick(40) + 1; I > 0; --I)
                    Text += Tokens[Pick(TokenCount)];
                break;
            case 1:
                for (int I = Pick(60) + 1; I > 0; --I)
                    Text += Alphabet[Pick(int(sizeof Alphabet) - 1)];
                break;
            case 2: {
                // Long stretches of tags with hosts inside and between them,
                // so that one tag chain serves many hosts.
                static const char *const Parts[] = {
                    "<", "<", ">", "<a ", "</td>", "</TD>", "<td>", "<td x>", "<td", " ", "\n", "\f",
                    "\v", "1.2.3.4", "a.bc", "9", "80", "x", "<>", "/", ".", "1.",
                };
                for (int I = Pick(150) + 1; I > 0; --I)
                    Text += Parts[Pick(int(std::size(Parts)))];
                break;
            }
            case 3: {
                // Long label chains, mostly valid, with digits, hyphens and
                // breaks here and there.
                static const char *const Parts[] = {
                    "a.", "a.", "a.", "ab.", "Zz.", "b-c.", "1.", "12.", "123.", "1234.", "-", ".",
                    "com", ":80", ":", " ", "a", "9", "<td>", "</td>",
                };
                const int Weighted = Pick(2) ? 5 : int(std::size(Parts));
                for (int I = Pick(70) + 1; I > 0; --I)
                    Text += Parts[Pick(Weighted)];
                break;
            }
            default: {
                // A table row or list line with a few bytes changed.
                static const char *const Rows[] = {
                    "<tr><td>12.34.56.78</td>\n  <td class=\"port\"><span>8080</span></td></tr>\n",
                    "<TR><TD><A HREF=x>proxy.example.com</A></TD><TD>3128</TD></TR>",
                    "123.45.67.89:1080\r\nhost-1.example.net:8000\r\n",
                    "<td>1.2.3.4</td><td><b><i>80</i></b></td><td>12:30</td>",
                    "v1.2.3 released 12:30; see www.example.org 1.2.3.4 80",
                };
                Text = Rows[Pick(int(std::size(Rows)))];
                for (int I = Pick(4); I > 0; --I)
                    Text[Pick(int(Text.size()))] = Alphabet[Pick(int(sizeof Alphabet) - 1)];
                break;
            }
            }
            if (Pick(2) == 0) // room for the 32-byte fast path at every position
                Text += QByteArray(Pick(2) ? 40 : 33, Pick(2) ? '~' : ' ');
            if (Pick(20) == 0)
                Text[Pick(int(Text.size()))] = '\0';
            CompareWithOracle(Text);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_GUILESS_MAIN(TestParser)
#include "tst_uParser.moc"
