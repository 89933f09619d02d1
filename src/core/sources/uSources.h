#pragma once

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The sources tree: sections, URL sources and file sources, their section
// counters and the scan queue. The items are the tree itself: a section holds
// its children in the view's order, and every item is its own node. Whoever
// shows the tree (TSourcesModel) listens through TSourcesView.

class TProxyData;
class TSourceData;
class TSourceSection;
class TSourceContent;
class TSources;

enum TSourceKind : quint8 { skSection = 0, skUrl = 1, skFile = 2 };

// A source item's state; any other value may be stored and leaves the text alone.
using TSourceStatus = qint32;
constexpr TSourceStatus ssNone = 0;
constexpr TSourceStatus ssQueued = 1;
constexpr TSourceStatus ssInProgress = 2;
constexpr TSourceStatus ssConnecting = 10;
constexpr TSourceStatus ssDownloading = 11;
constexpr TSourceStatus ssParsing = 20;
constexpr TSourceStatus ssStopped = 30;
constexpr TSourceStatus ssComplete = 31;
constexpr TSourceStatus ssError = 40;

enum TSectionCounter : quint8 {
    cTotal = 0,
    cChecked = 1,
    cSelected = 2,
    cTotalScanned = 3,
    cForScan = 4,
    cScanned = 5,
    cError = 6,
};
constexpr int SectionCounterCount = 7;

enum TScanMode : quint8 { smChecked = 0, smSelected = 1 };

// State of a node's check box. Sections have three states that follow the
// boxes below them; URLs and files have two.
enum TCheckState : quint8 { csUnchecked = 0, csChecked = 1, csMixed = 2 };

// What the items ask of whoever shows them. Every hook is optional: without a
// view the tree works alone (command line, tests).
// The lines an import skipped: how many, and the first MaxListed of them.
struct TImportReport
{
    struct TSkipped
    {
        qsizetype Line; // 1-based, counting empty lines
        QString Text;
        QString Reason; // TSources::ImportLineError
    };
    static constexpr qsizetype MaxListed = 10;
    qsizetype SkippedCount = 0;
    QList<TSkipped> Skipped;
    // Sources the tree held already, or the file named before.
    qsizetype DuplicateCount = 0;
};

class TSourcesView
{
public:
    virtual ~TSourcesView() = default;
    // A node is appended as child Row of Section.
    virtual void NodeInserting(TSourceSection *Section, int Row) = 0;
    virtual void NodeInserted(TSourceData *Item) = 0;
    // Texts, images or the check box of a node changed.
    virtual void NodeRefresh(TSourceData *Item) = 0;
    // Item moves with its subtree to become child Row of Target (Row counted
    // in Target's children before the move, as beginMoveRows wants it).
    virtual void NodeMoving(TSourceData *Item, TSourceSection *Target, int Row) = 0;
    virtual void NodeMoved(TSourceData *Item) = 0;
    // Item and every node below it leave the selection (before a deletion).
    virtual void NodeDeselect(TSourceData *Item) = 0;
    // Item is deleted with its subtree.
    virtual void NodeRemoving(TSourceData *Item) = 0;
    virtual void NodeRemoved(TSourceData *Item) = 0;
    // Many nodes are about to be added (opening, importing).
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};

class TSectionCounters : public QObject
{
    Q_OBJECT

public:
    explicit TSectionCounters(TSourceSection *Section);

    TSourceSection *Section() const { return FSection; }
    qint32 Counter(TSectionCounter Counter) const { return FValues[Counter]; }
    qint32 Total() const { return FValues[cTotal]; }
    qint32 Checked() const { return FValues[cChecked]; }
    qint32 Selected() const { return FValues[cSelected]; }
    qint32 TotalScanned() const { return FValues[cTotalScanned]; }
    qint32 ForScan() const { return FValues[cForScan]; }
    qint32 Scanned() const { return FValues[cScanned]; }
    qint32 Error() const { return FValues[cError]; }

    void SetCounter(TSectionCounter Counter, qint32 Value);
    void IncCounter(TSectionCounter Counter, qint32 Delta);

signals:
    // Signalled by the root's counters only, and only when a value really
    // changes; inner sections redraw their node instead.
    void CounterChanged(TSectionCounter Counter, qint32 Value);

private:
    TSourceSection *FSection;
    qint32 FValues[SectionCounterCount] = {};
};

class TSourceData
{
public:
    TSourceData(const TSourceData &) = delete;
    TSourceData &operator=(const TSourceData &) = delete;
    virtual ~TSourceData();

    TSourceKind Kind() const { return FKind; }
    bool IsSection() const { return FKind == skSection; }
    bool IsContent() const { return FKind != skSection; }
    TSourceSection *Parent() const { return FParent; }
    const QString &Caption() const { return FCaption; }
    qint32 ProxiesFound() const { return FProxiesFound; }
    qint32 ProxiesAllowed() const { return FProxiesAllowed; }
    bool Selected() const { return FSelected; }
    TSourceStatus Status() const { return FStatus; }
    const QString &StatusText() const { return FStatusText; }
    TSources *Owner() const { return FOwner; }

    virtual void SetSelected(bool Value) = 0;
    virtual void Edit(const QString &Caption, TSourceSection *Section);
    // Takes the item's share out of the counters when its node is freed. The
    // item itself stays alive: stored proxies still refer to it.
    virtual void Detach() = 0;
    virtual void SetParent(TSourceSection *Section, bool MoveNode);

    void SetCaption(const QString &Caption);
    void AddProxiesFound(qint32 Delta);
    void AddProxiesAllowed(qint32 Delta);
    QString ParentPath() const;
    QString Path() const;

    // The node side of the item.
    // False once the node was freed; a detached item refreshes nothing.
    bool HasNode() const { return FHasNode; }
    // The section whose node holds this node; differs from Parent() only
    // between SetParent(..., false) and the move of the node (drag and drop).
    TSourceSection *NodeParent() const { return FNodeParent; }
    int NodeRow() const { return FNodeRow; }
    TCheckState NodeCheckState() const { return FNodeCheck; }
    bool NodeSelected() const { return FNodeSelected; }
    // True when Ancestor's node holds this node somewhere below it.
    bool IsNodeBelow(const TSourceData *Ancestor) const;
    // Asks the view to redraw the node (skipped for the root and detached items).
    void RefreshNode();

protected:
    TSourceData(TSourceKind Kind, const QString &Caption, TSourceSection *Parent, TSources *Owner);

    TSourceKind FKind;
    TSourceSection *FParent;
    QString FCaption;
    qint32 FProxiesFound = 0;
    qint32 FProxiesAllowed = 0;
    bool FSelected = false;
    TSourceStatus FStatus = ssNone;
    QString FStatusText;

private:
    friend class TSourceSection;
    friend class TSources;
    friend class TSourcesModel;

    TSources *FOwner;
    TSourceSection *FNodeParent = nullptr;
    int FNodeRow = -1;
    bool FHasNode = true;
    bool FNodeSelected = false;
    TCheckState FNodeCheck = csUnchecked;
};

class TSourceSection : public TSourceData
{
public:
    TSourceSection(const QString &Caption, TSourceSection *Parent, TSources *Owner);
    ~TSourceSection() override;

    TSectionCounters *Counters() const { return FCounters.get(); }
    // The child nodes in the view's order.
    const QList<TSourceData *> &Children() const { return FChildren; }

    TSourceData *AddItem(TSourceKind Kind, const QString &Caption, bool Checked,
                         const QString &Source);
    TSourceSection *AddSection(const QString &Caption);
    TSourceContent *AddUrl(const QString &Caption, const QString &Source, bool Checked);
    TSourceContent *AddFile(const QString &Caption, const QString &Source, bool Checked);
    void SetSectionStatus(TSourceStatus Status);

    void SetSelected(bool Value) override;
    void Detach() override;
    void SetParent(TSourceSection *Section, bool MoveNode) override;

private:
    friend class TSourceData;
    friend class TSources;
    friend class TSourcesModel;

    // Keeps the section's box in step with its children's boxes, and climbs.
    void UpdateNodeCheck();
    // The box the children's boxes make.
    TCheckState DerivedNodeCheck() const;
    // Sets one node's box and lets the enclosing boxes follow.
    static void ChangeNodeCheck(TSourceData *Item, TCheckState State);
    void CountKid(TCheckState State, int Delta);
    // Adds (Sign +1) or takes (-1) this section's counts and numbers on Section.
    void MoveShares(TSourceSection *Section, qint32 Sign);
    void AppendNode(TSourceData *Item);
    void Renumber(int From = 0);

    std::unique_ptr<TSectionCounters> FCounters;
    QList<TSourceData *> FChildren;
    // How many child boxes are checked and how many mixed.
    int FCheckedKids = 0;
    int FMixedKids = 0;
};

class TSourceContent : public TSourceData
{
public:
    TSourceContent(TSourceKind Kind, const QString &Caption, const QString &Source, bool Checked,
                   TSourceSection *Parent, TSources *Owner);
    ~TSourceContent() override;

    const QString &Source() const { return FSource; }
    bool Checked() const { return FChecked; }
    // The proxies found from this source; the proxy store owns them.
    QList<TProxyData *> &Proxies() { return FProxies; }
    const QList<TProxyData *> &Proxies() const { return FProxies; }
    qint32 Retries() const { return FRetries; }
    bool AlreadyScanned() const { return FAlreadyScanned; }
    // Kept by the scan controller; changes no counter on its own.
    void SetAlreadyScanned(bool Value) { FAlreadyScanned = Value; }

    // Reason goes with ssError: why the source failed, in words (shown as the
    // status cell's tooltip); any other status clears it.
    void SetStatus(TSourceStatus Status, const QString &Text = QString(),
                   const QString &Reason = QString());
    const QString &StatusReason() const { return FStatusReason; }
    void SetChecked(bool Value);
    void SetSource(const QString &Source);
    void SetRetries(qint32 Value);
    void MarkQueued();
    using TSourceData::Edit;
    void Edit(const QString &Caption, const QString &Source, TSourceSection *Section);

    void SetSelected(bool Value) override;
    void Detach() override;
    void SetParent(TSourceSection *Section, bool MoveNode) override;

private:
    void MoveShares(TSourceSection *Section, qint32 Sign);

    QString FSource;
    bool FChecked = false;
    QList<TProxyData *> FProxies;
    qint32 FRetries = 0;
    bool FAlreadyScanned = false;
    QString FStatusReason;
};

class TSourceUrl : public TSourceContent
{
public:
    TSourceUrl(const QString &Caption, const QString &Source, bool Checked,
               TSourceSection *Parent, TSources *Owner);
};

class TSourceFile : public TSourceContent
{
public:
    TSourceFile(const QString &Caption, const QString &Source, bool Checked,
                TSourceSection *Parent, TSources *Owner);
};

// Visits every item below Section depth first in the view's order, with a
// stack of its own: a tree may be deeper than the call stack allows. Visit
// returns false to pass over a section's children; Leave, when given, runs for
// each visited section once its children are done. Neither may add or remove
// children of the sections being walked.
template <typename FVisit, typename FLeave>
void ForEachBelow(const TSourceSection *Section, FVisit &&Visit, FLeave &&Leave)
{
    std::vector<std::pair<const TSourceSection *, qsizetype>> Stack{{Section, 0}};
    while (!Stack.empty()) {
        auto &[Current, Next] = Stack.back();
        if (Next >= Current->Children().size()) {
            if (Stack.size() > 1)
                Leave(const_cast<TSourceSection *>(Current));
            Stack.pop_back();
            continue;
        }
        TSourceData *Child = Current->Children()[Next++];
        if (Visit(Child) && Child->IsSection())
            Stack.emplace_back(static_cast<const TSourceSection *>(Child), 0);
    }
}

template <typename FVisit> void ForEachBelow(const TSourceSection *Section, FVisit &&Visit)
{
    ForEachBelow(Section, Visit, [](TSourceSection *) {});
}

// Owns the root section and every item ever created: a deleted item is only
// detached, because stored proxies keep referring to it. Builds the scan queue
// and reads and writes sources-list files.
class TSources : public QObject
{
    Q_OBJECT

public:
    TSources();
    ~TSources() override;

    TSourceSection *Root() const { return FRoot; }
    qint32 QueueIndex() const { return FQueueIndex; }
    qint32 QueueCount() const { return qint32(FQueue.size()); }
    const QList<TSourceContent *> &Queue() const { return FQueue; }

    // The view that shows the tree, or none.
    TSourcesView *View() const { return FView; }
    void SetView(TSourcesView *View) { FView = View; }

    // Locked while the scan controller is not idle: deleting and moving
    // items is refused (DeleteNode, MoveNode and SetParent do nothing), and
    // the model refuses check clicks and drags, so that a scan's queue and
    // counters keep to the tree as it was when the scan began. The scan
    // controller locks and unlocks.
    bool Locked() const { return FLocked; }
    void SetLocked(bool Value) { FLocked = Value; }

    void DeleteSelected();
    void PrepareScan(TScanMode Mode);
    TSourceContent *NextForScan();
    static int CompareFound(qint32 Found1, qint32 Found2);

    // False with Error empty: the file is well-formed XML but not a sources
    // list, and nothing was added. False with Error set: the file could not be
    // read or is not well-formed XML, and nothing was added.
    bool LoadFromFile(const QString &FileName, QString *Error = nullptr);
    // Opens a list in place of the tree, which it then belongs to; a file
    // LoadFromFile refuses leaves the tree as it was, with the same answers.
    bool ReplaceFromFile(const QString &FileName, QString *Error = nullptr);
    // The largest list file either reader takes, and the longest caption
    // LoadFromFile keeps (a longer one is cut, with a line in the log).
    static constexpr qint64 MaxListFileSize = 64 * 1024 * 1024;
    static constexpr qsizetype MaxCaptionLength = 4096;
    // Saving and exporting refuse a name that is a link leading out of its
    // folder (see CheckOwnFileLink).
    bool SaveToFile(const QString &FileName, QString *Error = nullptr) const;
    // OnOther, when given, gets each non-empty line that is neither a web
    // address nor an existing file, in file order. Without it such lines are
    // skipped, and Report, when given, counts them and keeps the first few.
    // The sources go into Target (none: the root). With SkipDuplicates a
    // source the tree holds already (by kind and source) is not added
    // again; Report counts it.
    bool ImportFromFile(const QString &FileName, QString *Error = nullptr,
                        const std::function<void(const QString &Line)> &OnOther = {},
                        TImportReport *Report = nullptr, TSourceSection *Target = nullptr,
                        bool SkipDuplicates = false);
    // Why Text is not a web address as sources take them (IsValidUrl): a
    // short clause for a message; empty when it is one.
    static QString UrlRuleError(const QString &Text);
    // Why an import line names no source: not a web address and no file;
    // empty when the line is imported.
    static QString ImportLineError(const QString &Line);
    bool ExportToFile(const QString &FileName, QString *Error = nullptr) const;

    // The sources list the tree is kept in: the file it was opened from into
    // an empty tree or last saved to (empty for none), and whether the tree
    // changed since. Adding, editing, deleting, moving and check marks are
    // changes; a scan's statuses and counts, and sorting, are not.
    const QString &ListFileName() const { return FListFileName; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value);
    // SaveToFile, after which FileName is the list's file and nothing is unsaved.
    bool SaveList(const QString &FileName, QString *Error = nullptr);
    // Deletes every item: an empty tree that belongs to no file.
    void Clear();
    // The log line after opening a sources list, also given by the command line.
    static QString LoadMessage(const QString &FileName, bool Loaded);
    // A sources list is told from a plain-text list by how it begins: an XML
    // declaration or the root element, after any byte-order mark, blanks,
    // comments and processing instructions. The name plays no part.
    static bool StartsAsSourcesList(QByteArrayView Data);
    // Whether a list file is opened (LoadFromFile) rather than imported: by
    // its content, else by a .vxs name, so that a damaged sources list reports
    // its fault instead of being read line by line. A file that cannot be read
    // is judged by its name alone; reading it again reports why.
    static bool IsSourcesListFile(const QString &FileName);
    // Whether a list about to be written is saved (SaveToFile) rather than
    // exported: a .vxs name, or .xml as earlier versions named sources lists.
    static bool IsSourcesListName(const QString &FileName);
    // Whether a plain-text list names proxies rather than sources: every line
    // is a bare host:port, without a scheme or a path (blank lines and "#"
    // comments aside), and there is one at least. A scan of such a list
    // would contact every proxy in it as a web page.
    static bool IsProxyListText(QStringView Text);
    // The same for a list file, read as ImportFromFile reads it; false when
    // it cannot be read.
    static bool IsProxyListFile(const QString &FileName);
    // The bytes SaveToFile and ExportToFile write.
    QByteArray SourcesListData() const;
    QByteArray PlainListData() const;

    // The operations of the view that the items and the list rely on.
    // The selected nodes from top to bottom, leaving out nodes below a selected one.
    QList<TSourceData *> SelectedNodes() const;
    // A node entered or left the selection: the item takes it on.
    void NodeSelectionChanged(TSourceData *Item, bool NodeSelected);
    // Deletes a node with its subtree; every freed node's item is detached.
    void DeleteNode(TSourceData *Item);
    // Moves a node with its subtree into Target at Index, counted among
    // Target's children without the node itself.
    void MoveNode(TSourceData *Item, TSourceSection *Target, int Index);
    // A click on a node's box: sections pass it to every box below, and each
    // URL or file whose box changes takes it on through SetChecked. Allow, when
    // set, may refuse single changes. Returns false when the change was refused.
    using TCheckVeto = std::function<bool(TSourceData *Item, TCheckState NewState)>;
    bool ClickNodeCheck(TSourceData *Item, TCheckState NewState, const TCheckVeto &Allow = {});

signals:
    // The list's file name or the modified flag changed.
    void ListChanged();

private:
    friend class TSourceSection;

    void EnqueueChecked(TSourceSection *Section, QList<TSourceContent *> &Out) const;
    void EnqueueAll(TSourceSection *Section, QList<TSourceContent *> &Out) const;
    void Enqueue(TSourceContent *Source);
    void FreeNodes(TSourceData *Item);
    void Unlink(TSourceData *Item);
    void Register(std::unique_ptr<TSourceData> Item);
    void ApplyCheckBelow(TSourceSection *Section, TCheckState State, const TCheckVeto &Allow);
    // The list now is the content of FileName (none when empty), unmodified.
    void BelongTo(const QString &FileName);

    TSourceSection *FRoot = nullptr;
    qint32 FQueueIndex = 0;
    QList<TSourceContent *> FQueue;
    TSourcesView *FView = nullptr;
    bool FLocked = false;
    std::vector<std::unique_ptr<TSourceData>> FItems;
    QString FListFileName;
    bool FModified = false;
};
