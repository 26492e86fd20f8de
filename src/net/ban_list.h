#pragma once
// Players kept out by the operator: bans by peer address or by name, each
// until a time or for good, with a reason. Kept in memory, optionally
// backed by a file that is read at start-up and on SIGHUP and written
// (atomically: a new file renamed over the old) after every change.
//
// File format, one ban per line (blank lines and lines starting with '#'
// are skipped):
//     address 192.0.2.7 until 1767225600 reason griefing in the lobby
//     name bob until never
// UNTIL is the end of the ban in seconds since the epoch, or `never`.
//
// Every function may be called from any thread (one lock inside).

#include <cstdint>
#include <ctime>
#include <string>

#include "net/socket_address.h"

// Where bans are saved; "" keeps them in memory only.
void SetBanFile(const char* path);
const char* BanFile();

// Reads the ban file and, when every line is good, replaces the bans with
// it and returns true. Otherwise the bans stay and `error` names the file,
// the line and what is wrong with it. A missing file is no bans.
bool LoadBanFile(std::string* error);

// True when the host or the name is banned at `now` (bans by address name
// IPv4 hosts).
bool IsBanned(const HostAddress& host, const char* name, time_t now);

// Bans TARGET (an IPv4 address or a name) for `minutes` (0: for good).
// False, with `error` set, when the target or reason does not fit the file
// (a name with a space or a control byte, a reason with a line end): no
// ban. When the file cannot be written the ban holds all the same and
// `error` says so.
bool AddBan(const char* target, int minutes, const char* reason, time_t now, std::string* error);

// Lifts the ban on TARGET; false when there was none. `error` is set when
// the file cannot be written.
bool RemoveBan(const char* target, std::string* error);

// One line per ban in force at `now`: "ban: address 192.0.2.7 until
// 2027-01-05T06:00:00Z reason griefing" ("until never"), or "no bans".
std::string DescribeBans(time_t now);

// The number of bans held (expired ones included until the next change).
int BanCount();
