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
                         for (const TProxyData *P : Checked)
                             if (TUpstream U; WorkingUpstream(Work.Proxies, P, U))
                                 Working.push_back(std::move(U));
                         if (!Working.empty())
                             Serve.AddUpstreams(Working);
                     });
}

bool WorkingUpstream(const TProxies &Store, const TProxyData *P, TUpstream &U)
{
    const TCheckVerdict *V = Store.Verdict(P);
    if (!V || !V->Works())
        return false;
    U = TUpstream();
    U.Host = QByteArray(P->HostView().data(), P->HostView().size());
    U.Port = P->Port();
    if (const TProxyCredentials *C = Store.Credentials(P)) {
        U.User = C->User;
        U.Password = C->Password;
    }
    U.Types = V->Types;
    U.LatencyMs = V->LatencyMs;
    return true;
}
