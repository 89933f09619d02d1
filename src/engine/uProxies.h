/*
 * Holds each distinct host and port once, in the order of first discovery, together with its
 * source, country and filter verdict. TProxies owns the entries and alone can change their private
 * state; readers get plain pointers through Proxies and use the getters. New entries come in
 * through AddFound, which also raises the running totals and so triggers the callbacks.
 */
#pragma once

// Stand-in for the proxy store until the store branch is merged: the subset
// the scan controller and the command line use.

#include "engine/uParser.h"
#include "filters/GeoIP.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TSourceContent;

class TFilters;
// The program-wide filters; none denies nothing.
extern TFilters *Filters;

enum TExportMode : quint8 { emShown = 0, emSelected = 1, emClipboard = 2 };

class TProxyData
{
public:
    TProxyData(const QString &IP, const QString &Domain, quint16 Port, const QString &Country,
               const QString &From, TSourceContent *Content);
    bool HasIP() const { return !FIP.isEmpty(); }
    QString IP() const { return FIP; }
    QString Domain() const { return FDomain; }
    QString Host() const { return HasIP() ? FIP : FDomain; }
    quint16 Port() const { return FPort; }
    QString Country() const { return FCountry; }
    const QString &From() const { return FFrom; }
    TSourceContent *Content() const { return FContent; }
    bool Shown() const { return FShown; }

private:
    friend class TProxies;
    QString FIP, FDomain;
    quint16 FPort;
    QString FCountry, FFrom;
    // Not owned. May be null, and AddFound then leaves FFrom empty.
    TSourceContent *FContent;
    // Set once by AddFound; a later change to the filters does not reach it by itself.
    bool FShown = true;
};

class TProxies
{
public:
    TProxies();
    ~TProxies();
    TProxies(const TProxies &) = delete;
    TProxies &operator=(const TProxies &) = delete;

    std::unique_ptr<TGeoIP> GeoIP;
    qint32 FoundCount = 0;
    qint32 AllowedCount = 0;
    std::function<void(TProxies *Sender, qint32 Value)> OnFoundChanged;
    std::function<void(TProxies *Sender, qint32 Value)> OnAllowedChanged;

    // Empties Records. Found and Allowed are reset first and count this call alone: five records
    // with two repeats and one denied newcomer give 3 and 2.
    void AddFound(TProxyRecList &Records, TSourceContent *Content, qint32 &Found, qint32 &Allowed);
    bool ExportList(const QString &FileName, TExportMode Mode, QString *Error, QString *ClipboardText = nullptr);
    void SetFoundCount(qint32 Value);
    void SetAllowedCount(qint32 Value);
    const std::vector<TProxyData *> &Proxies() const { return FOrder; }

private:
    std::vector<std::unique_ptr<TProxyData>> FOwned;
    // Points into FOwned, so entries live as long as the store.
    std::vector<TProxyData *> FOrder;
    QSet<QString> FKeys;
};
