#include "core/sources/uSources.h"

#include "platform/Codecs.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Xml.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace {

// The names below are the file format: SaveSection writes them and LoadSection looks for the same
// ones, so changing one makes existing lists lose that part. The root name also decides
// StartsAsSourcesList.
const QString ElemRoot = QStringLiteral("vexlune-sources");
const QString ElemSection = QStringLiteral("section");
const QString ElemUrl = QStringLiteral("url");
const QString ElemFile = QStringLiteral("file");
const QString CaptionKey = QStringLiteral("caption");
const QString SourceKey = QStringLiteral("source");
const QString CheckedKey = QStringLiteral("checked");

void SaveSection(const TSourceSection *Section, TXmlElement &Element)
{
    // The stack holds the XML elements of the sections being walked, and its back receives the
    // next child. Entering a section pushes, leaving it pops. ForEachBelow does not call Leave for
    // the section it starts from, so Element stays at the bottom. The pointers survive later
    // additions because an element keeps its children in a std::list.
    std::vector<TXmlElement *> Into{&Element};
    ForEachBelow(
        Section,
        [&Into](TSourceData *Child) {
            if (Child->IsSection()) {
                TXmlElement &E = Into.back()->AddChild(ElemSection);
                E.Attributes.append({CaptionKey, Child->Caption()});
                Into.push_back(&E);
                return true;
            }
            const auto *Content = static_cast<const TSourceContent *>(Child);
            TXmlElement &E = Into.back()->AddChild(Content->Kind() == skUrl ? ElemUrl : ElemFile);
            E.Attributes.reserve(3);
            E.Attributes.append({CaptionKey, Content->Caption()});
            E.Attributes.append({SourceKey, Content->Source()});
            E.Attributes.append({CheckedKey, Content->Checked() ? QStringLiteral("1")
                                                                : QStringLiteral("0")});
            return true;
        },
        [&Into](TSourceSection *) { Into.pop_back(); });
}

// A caption longer than a window can show would only slow every view of it
// down; the rest is dropped once, with a word in the log.
QString KeptCaption(const QString &Caption, const QString &FileName)
{
    if (Caption.size() <= TSources::MaxCaptionLength)
        return Caption;
    Log(QStringLiteral("%1: a caption of %2 characters is cut to its first %3")
            .arg(FileName)
            .arg(Caption.size())
            .arg(TSources::MaxCaptionLength));
    // The limit counts UTF-16 units, so the cut may fall inside a surrogate pair. If unit 4095,
    // the last one kept, is a high surrogate, its partner is being dropped, and the caption is cut
    // to 4095 units instead of 4096.
    qsizetype Length = TSources::MaxCaptionLength;
    if (Caption[Length - 1].isHighSurrogate())
        --Length;
    return Caption.left(Length);
}

// Adds the children of Element to Section in document order. A nested section goes on top of the
// stack, so its whole content is added before its next sibling. Element must outlive the call,
// since the stack holds iterators into it.
void LoadSection(TSourceSection *Section, const TXmlElement &Element, const QString &FileName)
{
    struct TLevel
    {
        TSourceSection *Section;
        std::list<TXmlElement>::const_iterator Next, End;
    };
    std::vector<TLevel> Stack{{Section, Element.Children.begin(), Element.Children.end()}};
    while (!Stack.empty()) {
        TLevel &Top = Stack.back();
        if (Top.Next == Top.End) {
            Stack.pop_back();
            continue;
        }
        // Next is advanced and Section copied before anything is pushed: push_back may reallocate
        // the stack and leave Top dangling.
        const TXmlElement &Node = *Top.Next++;
        TSourceSection *Into = Top.Section;
        const QString Caption = Node.HasAttribute(CaptionKey)
                                    ? KeptCaption(Node.Attribute(CaptionKey), FileName)
                                    : QStringLiteral("< no caption >");
        if (Node.Name == ElemSection) {
            Stack.push_back({Into->AddSection(Caption), Node.Children.begin(), Node.Children.end()});
            continue;
        }
        const QString Source = Node.Attribute(SourceKey);
        // A missing mark means unchecked, and any value other than "0" means checked, even an
        // empty one.
        const bool Checked =
            Node.HasAttribute(CheckedKey) && Node.Attribute(CheckedKey) != QLatin1String("0");
        if (Node.Name == ElemUrl)
            Into->AddUrl(Caption, Source, Checked);
        else if (Node.Name == ElemFile)
            Into->AddFile(Caption, Source, Checked);
        // Anything else is passed over with all it holds.
    }
}

// Sections nested deeper than this are refused: no real tree comes near it,
// and every walk over the tree goes down one level per call.
constexpr int MaxSectionDepth = 1000;

// Counts nesting through section elements only, the same ones LoadSection descends into. The root
// is level 0, so a section within a section gives 2.
int SectionDepth(const TXmlElement &Root)
{
    int Deepest = 0;
    std::vector<std::pair<const TXmlElement *, int>> Stack{{&Root, 0}};
    while (!Stack.empty()) {
        // A copy, not a reference, because the entry is popped on the next line.
        const auto [Element, Depth] = Stack.back();
        Stack.pop_back();
        Deepest = std::max(Deepest, Depth);
        for (const TXmlElement &Child : Element->Children)
            if (Child.Name == ElemSection)
                Stack.emplace_back(&Child, Depth + 1);
    }
    return Deepest;
}

// True when the document holds nothing but a declaration, processing
// instructions, comments, a document type and blanks: well-formed up to the
// point where a root element should begin, and none does.
bool LacksRootElement(const QByteArray &Data)
{
    qsizetype I = Data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype N = Data.size();
    while (I < N) {
        const char C = Data[I];
        if (C == ' ' || C == '\t' || C == '\r' || C == '\n') {
            ++I;
            continue;
        }
        if (C != '<')
            return false;
        // When the closing mark is not found, indexOf gives -1 and End becomes 2 at most. That is
        // either not past I, or it lands inside the opening mark, where the next round finds no
        // '<'. Both ways the answer is false.
        qsizetype End = -1;
        if (Data.mid(I, 2) == "<?")
            End = Data.indexOf("?>", I + 2) + 2;
        else if (Data.mid(I, 4) == "<!--")
            End = Data.indexOf("-->", I + 4) + 3;
        else if (Data.mid(I, 9) == "<!DOCTYPE")
            End = Data.indexOf('>', I + 9) + 1;
        else
            return false;
        if (End <= I)
            return false;
        I = End;
    }
    // Data that is empty or only blanks gets here too.
    return true;
}

bool ReadWhole(const QString &Name, QByteArray *Data, QString *Error)
{
    // Opening, importing and the proxy list check all read through here and so share one size
    // limit.
    return ReadRegularFile(Name, TSources::MaxListFileSize, Data, Error);
}

// Plain-text lists are UTF-8; a list written by the old Windows program is
// 8-bit windows-1250 text and is read as such when it is not valid UTF-8.
// A list with a UTF-16 byte-order mark (a Windows shell's default) is UTF-16.
QString DecodePlainText(const QByteArray &Data)
{
    // The byte-order mark is looked at first, then UTF-8, and windows-1250 comes last because it
    // is the fallback for bytes that break the UTF-8 rules.
    if (const TUtf16Form Form = Utf16FormOf(Data); Form != u16None)
        return DecodeUtf16(Data, Form);
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // kept for a next call.
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Text = Utf8.decode(Data);
    // The decoder works when its result is converted to QString above, so the error flag means
    // something only from here on. One bad sequence sends the whole text to windows-1250, not just
    // its line.
    if (Utf8.hasError())
        return DecodeWindows1250(Data);
    // A mark left in place would become the first character of the first line and spoil its
    // address.
    if (Text.startsWith(QChar(QChar::ByteOrderMark)))
        Text.remove(0, 1);
    return Text;
}

// Flattens the tree: sources of all sections follow one another in the view's order, checked or
// not, while captions and section names are left out.
void ExportSection(const TSourceSection *Section, QByteArray &Out)
{
    ForEachBelow(Section, [&Out](TSourceData *Child) {
        if (Child->IsContent()) {
            Out += static_cast<const TSourceContent *>(Child)->Source().toUtf8();
            Out += "\r\n";
        }
        return true;
    });
}

// Groups many additions into one update of the view.
class TUpdateBatch
{
public:
    // The destructor closes the update, so it ends on every way out of the scope. Without a view
    // both do nothing.
    explicit TUpdateBatch(TSourcesView *View) : FView(View)
    {
        if (FView)
            FView->BeginUpdate();
    }
    ~TUpdateBatch()
    {
        if (FView)
            FView->EndUpdate();
    }
    // A copy would call EndUpdate a second time for one BeginUpdate.
    TUpdateBatch(const TUpdateBatch &) = delete;
    TUpdateBatch &operator=(const TUpdateBatch &) = delete;

private:
    TSourcesView *FView;
};

} // namespace

QString TSources::LoadMessage(const QString &FileName, bool Loaded)
{
    return Loaded ? QStringLiteral("File '%1' added to the sources-list").arg(FileName)
                  : QStringLiteral("File '%1' is not valid sources-list").arg(FileName);
}

bool TSources::StartsAsSourcesList(QByteArrayView Data)
{
    // Only the markup of the start matters, so any 8-bit form can be looked at
    // as Latin-1; UTF-16 is decoded first.
    QString Text;
    if (Data.startsWith("\xFF\xFE") || Data.startsWith("\xFE\xFF")) {
        QStringDecoder Utf16(Data[0] == '\xFF' ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        Text = Utf16.decode(Data.sliced(2));
    } else {
        Text = QString::fromLatin1(Data.startsWith("\xEF\xBB\xBF") ? Data.sliced(3) : Data);
    }
    // Keeps longer names from matching: in "<?xml-stylesheet" a '-' follows "<?xml", so it is
    // passed over as a processing instruction. A name that reaches the end of the text counts as
    // ended.
    const auto NameEndsAt = [&Text](qsizetype At) {
        return At >= Text.size() || Text[At].isSpace() || Text[At] == u'>' || Text[At] == u'/' ||
               Text[At] == u'?';
    };
    qsizetype I = 0;
    while (I < Text.size()) {
        if (Text[I].isSpace()) {
            ++I;
            continue;
        }
        const QStringView Rest = QStringView(Text).sliced(I);
        // The declaration alone is enough, whatever root follows; LoadFromFile checks the root's
        // name later.
        if (Rest.startsWith(u"<?xml") && NameEndsAt(I + 5))
            return true;
        if (Rest.startsWith(u'<') && Rest.sliced(1).startsWith(ElemRoot) &&
            NameEndsAt(I + 1 + ElemRoot.size()))
            return true;
        qsizetype End = -1;
        if (Rest.startsWith(u"<?"))
            End = Text.indexOf(u"?>", I + 2) + 2;
        else if (Rest.startsWith(u"<!--"))
            End = Text.indexOf(u"-->", I + 4) + 3;
        else if (Rest.startsWith(u"<!DOCTYPE"))
            End = Text.indexOf(u'>', I + 9) + 1;
        if (End <= I)
            return false;
        I = End;
    }
    return false;
}

bool TSources::IsSourcesListFile(const QString &FileName)
{
    // Far more than any comment a sources list may begin with.
    constexpr qint64 HeadSize = 64 * 1024;
    QFile File(FileName);
    // Opening a pipe would wait for a writer.
    if (CheckRegularFile(FileName, nullptr) && File.open(QIODevice::ReadOnly) &&
        StartsAsSourcesList(File.read(HeadSize)))
        return true;
    return FileName.endsWith(QLatin1String(".vxs"), Qt::CaseInsensitive);
}

bool TSources::IsSourcesListName(const QString &FileName)
{
    return FileName.endsWith(QLatin1String(".vxs"), Qt::CaseInsensitive) ||
           FileName.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

QByteArray TSources::SourcesListData() const
{
    TXmlElement Root(ElemRoot);
    // The root section becomes the root element itself, so its own caption is not written.
    SaveSection(FRoot, Root);
    return WriteXml(Root);
}

bool TSources::SaveToFile(const QString &FileName, QString *Error) const
{
    return SaveOwnFile(FileName, SourcesListData(), Error);
}

bool TSources::LoadFromFile(const QString &FileName, QString *Error)
{
    if (Error)
        Error->clear();
    QByteArray Data;
    if (!ReadWhole(FileName, &Data, Error))
        return false;
    // Comes before ParseXml so that a file without a root element is reported as not being a
    // sources list rather than as broken XML.
    if (LacksRootElement(Data))
        return false;
    TXmlElement Root;
    QString ParseError;
    bool Refused = false;
    if (!ParseXml(Data, &Root, &ParseError, &Refused)) {
        if (Error)
            *Error = XmlFileError(FileName, ParseError, Refused);
        return false;
    }
    if (Root.Name != ElemRoot)
        return false;
    // Exactly 1000 levels are still accepted. This is the last check, and nothing has been added
    // to the tree before it.
    if (SectionDepth(Root) > MaxSectionDepth) {
        if (Error)
            *Error = QStringLiteral("%1: sections are nested deeper than %2 levels")
                         .arg(FileName, QString::number(MaxSectionDepth));
        return false;
    }
    // Opened into an empty tree, the file becomes the list's own; added to
    // other items, it is one more change of the list they belong to.
    const bool Empty = FRoot->Children().isEmpty();
    {
        // The inner block ends the view's update before BelongTo runs.
        const TUpdateBatch Batch(FView);
        LoadSection(FRoot, Root, FileName);
    }
    // Must follow the loading, because adding items counts as a change and the list should end up
    // unmodified.
    if (Empty)
        BelongTo(FileName);
    return true;
}

bool TSources::ReplaceFromFile(const QString &FileName, QString *Error)
{
    if (FLocked)
        return false;
    // Read once aside first: a file that is no list must not cost the tree.
    {
        TSources Probe;
        if (!Probe.LoadFromFile(FileName, Error))
            return false;
    }
    Clear();
    return LoadFromFile(FileName, Error);
}

bool TSources::SaveList(const QString &FileName, QString *Error)
{
    // After a failed save the list keeps its former file name and its unsaved state.
    if (!SaveToFile(FileName, Error))
        return false;
    BelongTo(FileName);
    return true;
}

bool TSources::ImportFromFile(const QString &FileName, QString *Error,
                              const std::function<void(const QString &Line)> &OnOther,
                              TImportReport *Report, TSourceSection *Target, bool SkipDuplicates)
{
    QByteArray Data;
    if (!ReadWhole(FileName, &Data, Error))
        return false;
    const QString Text = DecodePlainText(Data);
    if (!Target)
        Target = FRoot;
    // Web addresses and files apart: "a.txt" may be both.
    QSet<QString> Known;
    const auto KeyOf = [](bool Url, const QString &Source) -> QString {
        return (Url ? QLatin1Char('u') : QLatin1Char('f')) + Source;
    };
    if (SkipDuplicates)
        ForEachBelow(FRoot, [&](const TSourceData *Item) {
            if (Item->IsContent()) {
                const auto *C = static_cast<const TSourceContent *>(Item);
                Known.insert(KeyOf(C->Kind() == skUrl, C->Source()));
            }
            return true;
        });
    const auto IsNew = [&](bool Url, const QString &Source) {
        if (!SkipDuplicates)
            return true;
        const QString Key = KeyOf(Url, Source);
        if (Known.contains(Key)) {
            if (Report)
                ++Report->DuplicateCount;
            return false;
        }
        Known.insert(Key);
        return true;
    };
    const TUpdateBatch Batch(FView);
    qsizetype Start = 0;
    qsizetype LineNumber = 0;
    const qsizetype N = Text.size();
    while (Start < N) {
        ++LineNumber;
        qsizetype End = Start;
        while (End < N && Text[End] != u'\r' && Text[End] != u'\n')
            ++End;
        const QString Line = Text.mid(Start, End - Start);
        // A line ends at CR, LF or CR LF.
        Start = End + ((End + 1 < N && Text[End] == u'\r' && Text[End + 1] == u'\n') ? 2 : 1);
        if (Line.isEmpty())
            continue;
        if (IsValidUrl(Line)) {
            const QString Stripped = UrlToSource(Line);
            if (IsNew(true, Stripped))
                Target->AddUrl(KeptCaption(Stripped, FileName), Stripped, true);
        } else {
            // A NUL cannot stand in a file name (and Qt warns of each one).
            const auto IsFile = [](const QString &Name) {
                const QFileInfo Info(Name);
                return Info.exists() && !Info.isDir();
            };
            if (!Line.contains(QChar(0)) && IsFile(Line)) {
                if (IsNew(false, Line))
                    Target->AddFile(Line, Line, true);
            } else if (OnOther)
                OnOther(Line);
            else if (Report && ++Report->SkippedCount <= TImportReport::MaxListed)
                Report->Skipped.append({LineNumber, Line, ImportLineError(Line)});
        }
    }
    return true;
}

QByteArray TSources::PlainListData() const
{
    QByteArray Out;
    ExportSection(FRoot, Out);
    return Out;
}

bool TSources::ExportToFile(const QString &FileName, QString *Error) const
{
    return SaveOwnFile(FileName, PlainListData(), Error);
}

namespace {

bool IsHostChar(QChar C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') ||
           C == u'.' || C == u'-' || C == u'_';
}

// "host:port", "1.2.3.4:port" or "[v6]:port", and nothing else.
bool IsBareHostPort(QStringView Line)
{
    const qsizetype Colon = Line.lastIndexOf(u':');
    if (Colon <= 0)
        return false;
    if (PortFromText(Line.sliced(Colon + 1)) == 0)
        return false;
    const QStringView Host = Line.first(Colon);
    if (Host.startsWith(u'[') && Host.endsWith(u']'))
        return Host.size() > 2 && std::all_of(Host.begin() + 1, Host.end() - 1, [](QChar C) {
                   return C == u':' || C == u'.' || (C >= u'0' && C <= u'9') ||
                          (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
               });
    return !Host.startsWith(u'.') && !Host.startsWith(u'-') &&
           std::all_of(Host.begin(), Host.end(), IsHostChar);
}

} // namespace

bool TSources::IsProxyListText(QStringView Text)
{
    bool Any = false;
    // Lines end at CR, LF or both, as the import reads them.
    for (qsizetype Start = 0; Start < Text.size();) {
        qsizetype End = Start;
        while (End < Text.size() && Text[End] != u'\r' && Text[End] != u'\n')
            ++End;
        const QStringView Line = Text.sliced(Start, End - Start).trimmed();
        // CR LF yields an extra empty line, which is skipped; no line numbers are kept here, so
        // the pair needs no special case.
        Start = End + 1;
        if (Line.isEmpty() || Line.startsWith(u'#'))
            continue;
        // One line of another kind settles the answer for the whole text.
        if (!IsBareHostPort(Line))
            return false;
        Any = true;
    }
    return Any;
}

bool TSources::IsProxyListFile(const QString &FileName)
{
    QByteArray Data;
    return ReadWhole(FileName, &Data, nullptr) && IsProxyListText(DecodePlainText(Data));
}
