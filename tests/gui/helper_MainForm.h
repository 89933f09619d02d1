#pragma once

// The main window's parts as a test reaches them: by the object names its
// form gives them, not through accessors of the window's own.

#include "core/proxies/uProxiesModel.h"
#include "core/sources/uSourcesModel.h"
#include "gui/TreeViews.h"
#include "gui/fMain.h"

#include <QAction>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The child of Parent named Name, at any depth; a part that is not there
// ends the test program, naming the part.
template <class T> T *Find(const QObject *Parent, const QString &Name)
{
    T *Found = Parent->findChild<T *>(Name);
    if (!Found)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(Name));
    return Found;
}

template <class T> T *Find(const QObject *Parent, const char *Name)
{
    return Find<T>(Parent, QString::fromLatin1(Name));
}

// The one part of its class, as a room of the window.
template <class T> T *Find(const QObject *Parent)
{
    T *Found = Parent->findChild<T *>();
    if (!Found)
        qFatal("no %s", T::staticMetaObject.className());
    return Found;
}

// A panel of the status bar, 0 to 21 from the left.
inline QLabel *StatusPanel(const QObject *Form, int Index)
{
    return Find<QLabel>(Form, QStringLiteral("pnlStatus%1").arg(Index));
}

// The models behind the two views.
inline TSourcesModel *SourcesModel(const QObject *Form)
{
    return static_cast<TSourcesModel *>(Find<TSourcesTreeView>(Form, "vstSources")->model());
}

inline TProxiesModel *ProxiesModel(const QObject *Form)
{
    return static_cast<TProxiesModel *>(Find<TProxiesListView>(Form, "vstProxies")->model());
}

// The window's actions in the order of its action list, without the
// checker's and the history's.
inline QList<QAction *> MainActions(const QObject *Form)
{
    static const char *const Names[] = {"actnSettingsLog",
                                        "actnSourcesAddSection",
                                        "actnSourcesAddUrl",
                                        "actnSourcesAddUrls",
                                        "actnSourcesAddFile",
                                        "actnSourcesAddFiles",
                                        "actnSourcesEdit",
                                        "actnSourcesDel",
                                        "actnFileNew",
                                        "actnFileOpen",
                                        "actnFileSave",
                                        "actnFileImport",
                                        "actnFileExport",
                                        "actnScanChecked",
                                        "actnScanSelected",
                                        "actnScanPause",
                                        "actnScanStop",
                                        "actnSettingsPreferences",
                                        "actnHelpAbout",
                                        "actnFileExit",
                                        "actnProxiesSave",
                                        "actnProxiesSaveSelected",
                                        "actnProxiesCopyToClipboard",
                                        "actnProxiesFilters"};
    QList<QAction *> Actions;
    for (const char *Name : Names)
        Actions << Find<QAction>(Form, Name);
    return Actions;
}

// The File menu's commands for the recent sources lists, in menu order,
// shown or not.
inline QList<QAction *> RecentListActions(const QObject *Form)
{
    QList<QAction *> Actions;
    for (int I = 1; I <= TMainForm::MaxRecentLists; ++I)
        Actions << Find<QAction>(Form, QStringLiteral("actnFileRecent%1").arg(I));
    return Actions;
}

// The recent sources lists, most recent first, as the File menu holds them.
inline QStringList RecentLists(const QObject *Form)
{
    QStringList Lists;
    for (const QAction *Action : RecentListActions(Form))
        if (Action->isVisible())
            Lists << Action->data().toString();
    return Lists;
}
