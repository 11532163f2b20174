#pragma once
// Where the code-hosting service lives: its hosts by kind, the official release feed and mod
// catalogue, and the community's invite page. One record per process with built-in values;
// tests point it at their own hosts.

#include <string>
#include <vector>

namespace varnel::tq::online {

struct Endpoints {
    std::string web_host = "github.com";
    std::string raw_host = "raw.githubusercontent.com";
    std::string asset_host = "release-assets.githubusercontent.com";
    std::string storage_host = "objects.githubusercontent.com";
    std::string api_host = "api.github.com";
    std::string release_owner = "emberlight-native";
    std::string release_repository = "emberlight";
    std::string catalogue_owner = "emberlight-native";
    std::string catalogue_repository = "emberlight-mods";
    std::string community_link = "https://discord.gg/emberlight";
};

Endpoints endpoints();
void set_endpoints(const Endpoints& value);

// The four hosts that downloads may come from (web, raw-file, release-asset, object-storage).
std::vector<std::string> download_hosts();

// "https://" + web host + "/" + owner + "/" + repository of the release feed.
std::string release_repository_address();

}  // namespace varnel::tq::online
