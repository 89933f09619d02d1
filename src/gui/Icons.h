#pragma once

#include <QIcon>

// Every picture of the program, looked up by the image lists' indices in one
// place. Pictures are freedesktop icon names, so the program follows the
// user's desktop theme; the theme installed with the program fills the gaps.
namespace Icons {

// Tool-bar and menu images.
enum TToolbarImage {
    tiAddSection = 0,
    tiAddUrl,
    tiAddUrls,
    tiAddFile,
    tiAddFiles,
    tiEdit,
    tiDel,
    tiSourcesOpen,
    tiSourcesSave,
    tiImport,
    tiExport,
    tiStartScanChecked,
    tiStartScanSelected,
    tiResumeScan,
    tiPauseScan,
    tiStopScan,
    tiProxiesSave,
    tiProxiesSaveSelected,
    tiProxiesCopyToBuffer,
    tiFilters,
    tiLog,
    tiSettings,
    tiAbout,
    tiExit,
    tiCheckAll,
    tiCheckSelected,
    tiCheckStop,
    tiCheckAfterScan,
    tiSelectWeak,
    tiCheckWorkedBefore,
    tiServe,
    tiAddList,
    tiSourcesSaveAs,
    tiProxiesDelete,
    tiRemoveNotWorking,
    tiClearList,
    ToolbarImageCount
};
constexpr int SourcesImageCount = 11;
enum TButtonImage { biOK = 0, biCancel, biAdd, biDel, ButtonImageCount };

// The icon theme that provides every name used here.
constexpr const char *FallbackThemeName = "Adwaita";

// Makes sure every name resolves: keeps the desktop's theme and falls back to
// the installed one. Call once after the application object exists.
void InitTheme();

QIcon ToolbarImage(int Index);
// The sources view's images by TSourcesModel::TImage.
QIcon SourcesImage(int Index);
QIcon ProxyImage();
// A proxy that has credentials.
QIcon ProxyCredentialsImage();
// The OK, Cancel, Add and Del glyphs of the dialogs' buttons.
QIcon ButtonImage(int Index);
// The pictures of the settings dialog's Default button and of the source
// dialog's file chooser.
QIcon DefaultImage();
QIcon ChooseFilesImage();
// The picture of the New list command.
QIcon NewListImage();
const char *NewListImageName();
// The program's own picture.
QIcon ProgramImage();

// The theme names behind the images, for checks that the theme has them.
const char *ToolbarImageName(int Index);
const char *SourcesImageName(int Index);
const char *ProxyImageName();
const char *ButtonImageName(int Index);
const char *DefaultImageName();
const char *ChooseFilesImageName();

} // namespace Icons
