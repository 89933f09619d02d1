#include "gui/Icons.h"

#include <QApplication>
#include <QStandardPaths>
#include <QStyle>
#include <QtGlobal>

// The resources live in a static library: they are registered by hand.
static void InitProgramResources()
{
    Q_INIT_RESOURCE(vexlune);
}

namespace Icons {

namespace {

// Where a standard name is missing from the installed theme, the second name
// is one it has.
struct TName
{
    const char *Name;
    const char *Alternative;
};

constexpr const char *ToolbarNames[ToolbarImageCount] = {
    "folder-new",              // AddSection
    "insert-link",             // AddUrl
    "web-browser",             // AddUrls
    "document-new",            // AddFile
    "emblem-documents",        // AddFiles
    "document-properties",     // Edit
    "edit-delete",             // Del
    "document-open",           // SourcesOpen
    "document-save",           // SourcesSave
    "go-down",                 // Import
    "go-up",                   // Export
    "media-playback-start",    // StartScanChecked
    "media-skip-forward",      // StartScanSelected
    "media-seek-forward",      // ResumeScan
    "media-playback-pause",    // PauseScan
    "media-playback-stop",     // StopScan
    "document-save-as",        // ProxiesSave
    "edit-select-all",         // ProxiesSaveSelected
    "edit-copy",               // ProxiesCopyToBuffer
    "edit-find",               // Filters
    "accessories-text-editor", // Log
    "preferences-system",      // Settings
    "help-about",              // About
    "application-exit",        // Exit
    "emblem-ok-symbolic",      // CheckAll
    "object-select-symbolic",  // CheckSelected
    "process-stop",            // CheckStop
    "emblem-synchronizing",    // CheckAfterScan
    "edit-find-replace",       // SelectWeak
    "view-refresh",            // CheckWorkedBefore
    "network-server",          // Serve
    "list-add",                // AddList
    "document-save-as",        // SourcesSaveAs
    "edit-delete",             // ProxiesDelete
    "edit-clear",              // RemoveNotWorking
    "edit-clear-all",          // ClearList
};

constexpr const char *SourcesNames[SourcesImageCount] = {
    "folder",                   // Section
    "text-html",                // Url
    "text-x-generic",           // File
    "appointment-soon",         // Queue
    "view-refresh",             // Progress
    "network-transmit-receive", // Connecting
    "network-receive",          // Downloading
    "system-search",            // Parsing
    "process-stop",             // Stopped
    "emblem-default",           // Complete
    "dialog-error",             // Error
};

// The style's own pictures stand in where no theme has the button glyph.
constexpr QStyle::StandardPixmap ButtonStyleImages[ButtonImageCount] = {
    QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton, QStyle::SP_ArrowRight,
    QStyle::SP_DialogDiscardButton};

constexpr TName ButtonNames[ButtonImageCount] = {
    {"dialog-ok", "emblem-default"},   // OK
    {"dialog-cancel", "window-close"}, // Cancel
    {"list-add", nullptr},             // Add
    {"list-remove", nullptr},          // Del
};

QIcon Themed(const char *Name, const char *Alternative = nullptr)
{
    const QString Primary = QString::fromLatin1(Name);
    if (!Alternative || QIcon::hasThemeIcon(Primary))
        return QIcon::fromTheme(Primary);
    return QIcon::fromTheme(QString::fromLatin1(Alternative));
}

} // namespace

void InitTheme()
{
    InitProgramResources();
    // Some platforms (the offscreen one) search no system folder for themes.
    QStringList Paths = QIcon::themeSearchPaths();
    const QStringList System =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                  QStandardPaths::LocateDirectory);
    for (const QString &Path : System)
        if (!Paths.contains(Path))
            Paths.append(Path);
    QIcon::setThemeSearchPaths(Paths);
    const QString Name = QIcon::themeName();
    // Without a desktop Qt reports no theme or the bare base theme.
    if (Name.isEmpty() || Name == QLatin1String("hicolor"))
        QIcon::setThemeName(QString::fromLatin1(FallbackThemeName));
    QIcon::setFallbackThemeName(QString::fromLatin1(FallbackThemeName));
}

const char *ToolbarImageName(int Index)
{
    return Index >= 0 && Index < ToolbarImageCount ? ToolbarNames[Index] : nullptr;
}

const char *SourcesImageName(int Index)
{
    return Index >= 0 && Index < SourcesImageCount ? SourcesNames[Index] : nullptr;
}

const char *ProxyImageName()
{
    return "network-server";
}

const char *ButtonImageName(int Index)
{
    return Index >= 0 && Index < ButtonImageCount ? ButtonNames[Index].Name : nullptr;
}

const char *DefaultImageName()
{
    return "document-revert";
}

const char *ChooseFilesImageName()
{
    return "document-open";
}

QIcon ToolbarImage(int Index)
{
    const char *Name = ToolbarImageName(Index);
    return Name ? Themed(Name) : QIcon();
}

QIcon SourcesImage(int Index)
{
    const char *Name = SourcesImageName(Index);
    return Name ? Themed(Name) : QIcon();
}

QIcon ProxyImage()
{
    return Themed(ProxyImageName());
}

QIcon ProxyCredentialsImage()
{
    return Themed("dialog-password");
}

QIcon ButtonImage(int Index)
{
    if (Index < 0 || Index >= ButtonImageCount)
        return QIcon();
    const QIcon Image = Themed(ButtonNames[Index].Name, ButtonNames[Index].Alternative);
    if (!Image.isNull())
        return Image;
    return QApplication::style()->standardIcon(ButtonStyleImages[Index]);
}

QIcon DefaultImage()
{
    return Themed(DefaultImageName());
}

QIcon ChooseFilesImage()
{
    return Themed(ChooseFilesImageName());
}

const char *NewListImageName()
{
    return "document-new";
}

QIcon NewListImage()
{
    return Themed(NewListImageName());
}

QIcon ProgramImage()
{
    return QIcon(QStringLiteral(":/vexlune.svg"));
}

} // namespace Icons
