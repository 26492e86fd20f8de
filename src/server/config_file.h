#pragma once
// The server's config file: plain `key = value` lines, `#` comments and
// blank lines skipped. Every key is also an option (`max_players` is
// `--max-players`); an option on the command line wins over the file.
//
//   server_name  the sender of the message of the day
//   motd         the message of the day, a chat line to each player on join
//   password     a hello must carry it (its second field)
//   max_players  1..8, at most this many players at once
//   maps         map rotation after each match: names separated by commas
//   ban_file     where /ban keeps its bans (re-read on SIGHUP)

#include <string>

struct ServerOptions;  // server/server_options.h

// Which settings the command line gave (they are not taken from the file).
struct GivenOptions {
    bool serverName = false, motd = false, password = false, maxPlayers = false, maps = false,
         banFile = false;
};

// Applies the file to `out`. False after a line on standard error that
// names the file, the line and the key: an unknown key, a bad value, a key
// given twice, or a line that is no `key = value`.
bool ApplyConfigFile(const char* path, ServerOptions& out, const GivenOptions& given);

// Checks one setting's value and stores it (the command line and the file
// use the same rules). False with `why` set.
bool SetServerName(const std::string& value, ServerOptions& out, std::string* why);
bool SetMotd(const std::string& value, ServerOptions& out, std::string* why);
bool SetPassword(const std::string& value, ServerOptions& out, std::string* why);
bool SetMaxPlayers(const std::string& value, ServerOptions& out, std::string* why);
bool SetMaps(const std::string& value, ServerOptions& out, std::string* why);
bool SetBanFile(const std::string& value, ServerOptions& out, std::string* why);
