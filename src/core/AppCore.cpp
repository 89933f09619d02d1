#include "core/AppCore.h"

TAppCore::TAppCore(const QString &SettingsFile, const QString &FiltersFile,
                   bool CreateMissingSettings)
    : Settings(SettingsFile, &SettingsError, &SettingsNotice, CreateMissingSettings),
      Filters(FiltersFile),
      History(THistory::FileNameBeside(SettingsFile)),
      Work(&Settings, &Filters),
      Check(&Settings, &Work.Proxies),
      Actions(Settings, Work, Check, History)
{
    Work.History = &History;
    Check.History = &History;
    Serve.History = &History;
    // Proxies a check finds working join the rotation while it serves.
    QObject::connect(&Check, &TCheckWork::VerdictsReady, &Serve,
                     [this](const std::vector<TProxyData *> &Checked) {
                         if (!Serve.Running())
                             return;
                         std::vector<TUpstream> Working;
                         for (const TProxyData *P : Checked) {
                             const TCheckVerdict *V = Work.Proxies.Verdict(P);
                             if (!V || !V->Works())
                                 continue;
                             TUpstream U;
                             U.Host = QByteArray(P->HostView().data(), P->HostView().size());
                             U.Port = P->Port();
                             U.Types = V->Types;
                             U.LatencyMs = V->LatencyMs;
                             Working.push_back(std::move(U));
                         }
                         if (!Working.empty())
                             Serve.AddUpstreams(Working);
                     });
}
