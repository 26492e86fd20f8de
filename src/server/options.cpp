#include "server/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/map_file.h"
#include "server/config_file.h"
#include "world/version.h"

namespace {
enum OptionId {
    OPT_PORT = 1,
    OPT_BIND,
    OPT_CONTROL,
    OPT_CONTROL_IDLE,
    OPT_CONTROL_QUIET,
    OPT_ADMIN,
    OPT_ADMIN_HOST,
    OPT_ADMIN_TOKEN_FILE,
    OPT_LOG_TIME,
    OPT_VERSION,
    OPT_HELP,
    OPT_CONFIG,
    OPT_SERVER_NAME,
    OPT_MOTD,
    OPT_PASSWORD,
    OPT_MAX_PLAYERS,
    OPT_MAPS,
    OPT_BAN_FILE,
    OPT_AGONES,
    OPT_AFTER_MATCH,
    OPT_SPECTATORS,
    OPT_SPECTATOR_DELAY,
    OPT_EVERY_UNIT,
    OPT_RECORDS,
    OPT_KEYFRAME_TICKS,
    OPT_PEER_TIMEOUT,
    OPT_REJOIN_GRACE,
};

constexpr option LONG_OPTIONS[] = {
    {"port", required_argument, nullptr, OPT_PORT},
    {"bind", required_argument, nullptr, OPT_BIND},
    {"control", required_argument, nullptr, OPT_CONTROL},
    {"control-idle", required_argument, nullptr, OPT_CONTROL_IDLE},
    {"control-quiet", no_argument, nullptr, OPT_CONTROL_QUIET},
    {"admin", required_argument, nullptr, OPT_ADMIN},
    {"admin-host", required_argument, nullptr, OPT_ADMIN_HOST},
    {"admin-token-file", required_argument, nullptr, OPT_ADMIN_TOKEN_FILE},
    {"log-time", no_argument, nullptr, OPT_LOG_TIME},
    {"config", required_argument, nullptr, OPT_CONFIG},
    {"server-name", required_argument, nullptr, OPT_SERVER_NAME},
    {"motd", required_argument, nullptr, OPT_MOTD},
    {"password", required_argument, nullptr, OPT_PASSWORD},
    {"max-players", required_argument, nullptr, OPT_MAX_PLAYERS},
    {"maps", required_argument, nullptr, OPT_MAPS},
    {"ban-file", required_argument, nullptr, OPT_BAN_FILE},
    {"agones", no_argument, nullptr, OPT_AGONES},
    {"after-match", required_argument, nullptr, OPT_AFTER_MATCH},
    {"spectators", required_argument, nullptr, OPT_SPECTATORS},
    {"spectator-delay", required_argument, nullptr, OPT_SPECTATOR_DELAY},
    {"every-unit", no_argument, nullptr, OPT_EVERY_UNIT},
    {"records", required_argument, nullptr, OPT_RECORDS},
    {"keyframe-ticks", required_argument, nullptr, OPT_KEYFRAME_TICKS},
    {"peer-timeout", required_argument, nullptr, OPT_PEER_TIMEOUT},
    {"rejoin-grace", required_argument, nullptr, OPT_REJOIN_GRACE},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

// argc may be 0, in which case argv[0] is null and cannot be printed.
const char* ProgramName(int argc, char** argv) { return argc > 0 ? argv[0] : "rts-server"; }

void PrintUsage(int argc, char** argv) { std::printf("Usage: %s mapname\n", ProgramName(argc, argv)); }

void PrintHelp(int argc, char** argv) {
    std::printf(
        "Usage: %s [options] mapname\n"
        "Runs a match server on maps/MAPNAME.dat of the working directory.\n"
        "  --port N            TCP port for clients (default 6001; 0 takes a free one)\n"
        "  --bind ADDR         listen only on this IPv4 or IPv6 address (default: all IPv4)\n"
        "  --control PATH      Unix socket that takes console commands (mode 0600)\n"
        "  --control-idle S    close a control connection silent for S seconds (default 300)\n"
        "  --control-quiet     keep control-socket answers out of the log\n"
        "  --admin ADDR:PORT   HTTP /healthz, /status, /metrics (off by default)\n"
        "  --admin-host NAME   also answer admin requests for this Host name (repeatable)\n"
        "  --admin-token-file FILE  allow actions on the admin endpoint with the token in FILE\n"
        "  --log-time          put the UTC time before every log line\n"
        "  --config FILE       key = value settings (below); options win over the file\n"
        "  --server-name NAME  sender of the message of the day\n"
        "  --motd TEXT         message of the day, a chat line to each player on join\n"
        "  --password TEXT     a hello must carry it (visible to ps: prefer the config file)\n"
        "  --max-players N     at most N players (1..8)\n"
        "  --maps A,B,C        map rotation after each match\n"
        "  --ban-file PATH     where /ban keeps its bans (re-read on SIGHUP)\n"
        "  --agones            report to the fleet sidecar (also when AGONES_SDK_HTTP_PORT is set)\n"
        "  --after-match WHAT  with the sidecar: shutdown (default) or ready for another match\n"
        "  --spectators N      seats for spectators, 0..16 (default 16; 0: none)\n"
        "  --spectator-delay S hold back everything spectators receive by S seconds (0..3600)\n"
        "  --every-unit        every unit acts in every tick (updates continue in further texts)\n"
        "  --records DIR       write a record of every match into DIR (served on /records)\n"
        "  --keyframe-ticks N  ticks between two keyframes of a record (default 300)\n"
        "  --peer-timeout S    a client that answers nothing for about S seconds is dropped (default 20)\n"
        "  --rejoin-grace S    hold an away client's seat S seconds in a match for its rejoin (default 60)\n"
        "  --version           print the version and exit\n"
        "  --help              print this help and exit\n",
        ProgramName(argc, argv));
}

bool ReadPort(const char* text, uint16_t* port) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Refuses an empty text, trailing characters as in "80x", and numbers outside 0 to 65535. The
    // port is left untouched then. strtol itself skips leading blanks and accepts a plus sign.
    if (end == text || *end != '\0' || errno == ERANGE || value < 0 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool ReadSeconds(const char* text, int least, int most, int* seconds) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < least || value > most) return false;
    *seconds = static_cast<int>(value);
    return true;
}

bool CopyAddress(const char* text, char (&out)[ADDRESS_TEXT_SIZE]) {
    const size_t length = std::strlen(text);
    // Only the length is checked, 1 to 63 characters, which leaves space for the terminator;
    // whether the text is an address is not tested here.
    if (length == 0 || length >= ADDRESS_TEXT_SIZE) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

// "ADDR:PORT", or ":PORT" and "PORT" for the loopback address.
bool ReadAdminAddress(const char* text, ServerOptions& out) {
    const char* colon = std::strrchr(text, ':');
    const char* port = colon ? colon + 1 : text;
    if (colon && colon != text) {
        const size_t length = static_cast<size_t>(colon - text);
        if (length >= ADDRESS_TEXT_SIZE) return false;
        std::memcpy(out.adminHost, text, length);
        out.adminHost[length] = '\0';
    }
    return ReadPort(port, &out.adminPort);
}

bool ReadNumber(const char* text, long lowest, long highest, int* out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < lowest || value > highest) return false;
    *out = static_cast<int>(value);
    return true;
}

bool ReadSeconds(const char* text, int* seconds) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < 1 || value > 86400) return false;
    *seconds = static_cast<int>(value);
    return true;
}

// A host name of letters, digits, '-' and '.', as a Host header carries it.
bool IsHostName(const char* text) {
    if (text[0] == '\0' || std::strlen(text) >= ADDRESS_TEXT_SIZE) return false;
    for (const char* c = text; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '.') return false;
    return true;
}

OptionsOutcome Wrong(int argc, char** argv, const char* option, const char* value, const char* needs) {
    std::fprintf(stderr, "%s: %s '%s': %s\n", ProgramName(argc, argv), option, value, needs);
    PrintUsage(argc, argv);
    return OPTIONS_WRONG;
}
}  // namespace

OptionsOutcome ParseOptions(int argc, char** argv, ServerOptions& out) {
    out = ServerOptions{};
    GivenOptions given;
    optind = 0;  // a fresh scan, also when called again
    opterr = 1;  // getopt names an unknown option on standard error
    for (;;) {
        const int id = getopt_long(argc, argv, "", LONG_OPTIONS, nullptr);
        if (id == -1) break;
        switch (id) {
            case OPT_PORT:
                if (!ReadPort(optarg, &out.port))
                    return Wrong(argc, argv, "--port", optarg, "needs a number 0..65535");
                break;
            case OPT_BIND:
                if (!CopyAddress(optarg, out.bindAddress))
                    return Wrong(argc, argv, "--bind", optarg, "needs an IPv4 address");
                break;
            case OPT_CONTROL:
                if (optarg[0] == '\0') return Wrong(argc, argv, "--control", optarg, "needs a path");
                out.controlPath = optarg;
                break;
            case OPT_ADMIN:
                if (!ReadAdminAddress(optarg, out))
                    return Wrong(argc, argv, "--admin", optarg,
                                 "needs ADDR:PORT, for example 127.0.0.1:9100");
                out.admin = true;
                break;
            case OPT_CONTROL_IDLE:
                if (!ReadSeconds(optarg, &out.controlIdleSeconds))
                    return Wrong(argc, argv, "--control-idle", optarg, "needs seconds 1..86400");
                break;
            case OPT_CONTROL_QUIET: out.controlQuiet = true; break;
            case OPT_ADMIN_HOST:
                if (!IsHostName(optarg) || out.adminHostNameCount >= ADMIN_HOST_NAME_CAPACITY)
                    return Wrong(argc, argv, "--admin-host", optarg,
                                 "needs a host name (letters, digits, '-', '.'), at most 8 times");
                out.adminHostNames[out.adminHostNameCount++] = optarg;
                break;
            case OPT_ADMIN_TOKEN_FILE:
                if (optarg[0] == '\0') return Wrong(argc, argv, "--admin-token-file", optarg, "needs a path");
                out.adminTokenFile = optarg;
                break;
            case OPT_LOG_TIME: out.logTime = true; break;
            case OPT_CONFIG: out.configPath = optarg; break;
            case OPT_SERVER_NAME:
            case OPT_MOTD:
            case OPT_PASSWORD:
            case OPT_MAX_PLAYERS:
            case OPT_MAPS:
            case OPT_BAN_FILE: {
                struct Setting {
                    int id;
                    const char* option;
                    bool (*set)(const std::string&, ServerOptions&, std::string*);
                    bool GivenOptions::*given;
                };
                static constexpr Setting SETTINGS[] = {
                    {OPT_SERVER_NAME, "--server-name", SetServerName, &GivenOptions::serverName},
                    {OPT_MOTD, "--motd", SetMotd, &GivenOptions::motd},
                    {OPT_PASSWORD, "--password", SetPassword, &GivenOptions::password},
                    {OPT_MAX_PLAYERS, "--max-players", SetMaxPlayers, &GivenOptions::maxPlayers},
                    {OPT_MAPS, "--maps", SetMaps, &GivenOptions::maps},
                    {OPT_BAN_FILE, "--ban-file", SetBanFile, &GivenOptions::banFile},
                };
                for (const Setting& s : SETTINGS) {
                    if (s.id != id) continue;
                    std::string why;
                    if (!s.set(optarg, out, &why))
                        return Wrong(argc, argv, s.option, id == OPT_PASSWORD ? "..." : optarg, why.c_str());
                    given.*(s.given) = true;
                }
                break;
            }
            case OPT_AGONES: out.fleetSdk = true; break;
            case OPT_AFTER_MATCH:
                if (std::strcmp(optarg, "shutdown") != 0 && std::strcmp(optarg, "ready") != 0)
                    return Wrong(argc, argv, "--after-match", optarg, "needs shutdown or ready");
                out.readyAfterMatch = std::strcmp(optarg, "ready") == 0;
                break;
            case OPT_SPECTATORS:
                if (!ReadNumber(optarg, 0, MAX_SPECTATOR_SEATS, &out.spectators))
                    return Wrong(argc, argv, "--spectators", optarg, "needs a number 0..16");
                break;
            case OPT_SPECTATOR_DELAY:
                if (!ReadNumber(optarg, 0, MAX_SPECTATOR_DELAY_S, &out.spectatorDelaySeconds))
                    return Wrong(argc, argv, "--spectator-delay", optarg, "needs seconds 0..3600");
                break;
            case OPT_EVERY_UNIT: out.everyUnit = true; break;
            case OPT_RECORDS:
                if (optarg[0] == '\0') return Wrong(argc, argv, "--records", optarg, "needs a directory");
                out.recordsDir = optarg;
                break;
            case OPT_KEYFRAME_TICKS: {
                char* end = nullptr;
                const long ticks = std::strtol(optarg, &end, 10);
                if (*end != '\0' || ticks < 1 || ticks > 36000)
                    return Wrong(argc, argv, "--keyframe-ticks", optarg, "needs a number 1..36000");
                out.keyframeTicks = static_cast<int>(ticks);
                break;
            }
            case OPT_PEER_TIMEOUT:
                if (!ReadSeconds(optarg, 1, 600, &out.peerTimeoutS))
                    return Wrong(argc, argv, "--peer-timeout", optarg, "needs seconds 1..600");
                break;
            case OPT_REJOIN_GRACE:
                if (!ReadSeconds(optarg, 0, 3600, &out.rejoinGraceS))
                    return Wrong(argc, argv, "--rejoin-grace", optarg, "needs seconds 0..3600");
                break;
            case OPT_VERSION: std::printf("rts-server %s\n", RTS_VERSION); return OPTIONS_DONE;
            case OPT_HELP: PrintHelp(argc, argv); return OPTIONS_DONE;
            default: PrintUsage(argc, argv); return OPTIONS_WRONG;  // getopt has named the option
        }
    }
    if (argc - optind != 1 || std::strlen(argv[optind]) > MAX_MAP_NAME_LENGTH) {
        PrintUsage(argc, argv);
        return OPTIONS_WRONG;
    }
    out.mapName = argv[optind];
    if (out.configPath && !ApplyConfigFile(out.configPath, out, given)) return OPTIONS_WRONG;
    return OPTIONS_RUN;
}
