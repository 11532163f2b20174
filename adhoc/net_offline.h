#pragma once
// The console's internet-side network services (sockets over an access point, the access
// point itself, name resolution, HTTP, SSL, the web-browser dialog) answered as a console that
// has no network, so that a game probing them carries on offline.

namespace varnel {

class HleRegistrar;

void register_net_offline(HleRegistrar& registrar);

}  // namespace varnel
