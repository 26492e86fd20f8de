#include "server/hosting.h"

#include <cstdio>
#include <string>

#include "net/ban_list.h"
#include "net/join_rules.h"
#include "rules/map_rotation.h"

bool ApplyHostingOptions(const ServerOptions& options) {
    JoinRules rules;
    std::snprintf(rules.serverName, sizeof rules.serverName, "%s", options.serverName.c_str());
    std::snprintf(rules.motd, sizeof rules.motd, "%s", options.motd.c_str());
    std::snprintf(rules.password, sizeof rules.password, "%s", options.password.c_str());
    rules.playerCap = options.maxPlayers;
    SetJoinRules(rules);
    SetMapRotation(options.maps, options.mapName ? options.mapName : "");
    SetBanFile(options.banFile.c_str());
    std::string error;
    if (!LoadBanFile(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (!options.banFile.empty()) std::printf("bans: %d from %s\n", BanCount(), options.banFile.c_str());
    return true;
}

void ReloadBans() {
    std::string error;
    if (LoadBanFile(&error))
        std::printf("bans: %d from %s\n", BanCount(), BanFile());
    else
        std::fprintf(stderr, "%s; keeping the %d bans in force\n", error.c_str(), BanCount());
}
