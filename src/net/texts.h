#pragma once
// Every text the server formats for its clients, in one place. Each
// function writes the text with its NUL into `out` (at most `size` bytes,
// cut there like snprintf) and returns its length without the NUL. None
// allocates, so the tick formats its world update with them too.

#include "world/match_events.h"
#include "world/world.h"

// The sender names the chat texts carry.
constexpr const char* CONSOLE_SENDER = "CONSOLE";  // the operator
constexpr const char* READY_SENDER = "Server";     // ready toggles
constexpr const char* LOBBY_SENDER = "SERVER";     // the lobby reminder

// "code#a#b#text1#text2", a null text printed as "(null)" (the welcome).
int FormatMessage(char* out, int size, int code, int a, int b, const char* text1, const char* text2);
// "1#0#0#sender#text": a player's chat line or the operator's /say.
int FormatChat(char* out, int size, const char* sender, const char* text);
// What /quit and a stop signal tell every client.
constexpr const char* SHUTDOWN_NOTICE = "Server shutting down";
// "1#0#0#CONSOLE#line#": a notice from the operator (shutdown, warmup).
int FormatConsoleNotice(char* out, int size, const char* line);
// "1#0#0#Server#name is ready#" or "... is NOT ready#".
int FormatReadyNotice(char* out, int size, const char* name, bool ready);
// "1#0#0#SERVER#waiting for players: " + names + "type /ready!#"; `names`
// is each waiting player's name followed by a space.
int FormatWaitingForPlayers(char* out, int size, const char* names);
// "99#x#y#unit#owner#type": a unit that has just been created.
int FormatUnitCreated(char* out, int size, CellPos cell, int unit, int owner, int type);
// "100#unit#0#0#": a unit that has just died.
int FormatUnitDied(char* out, int size, int unit);
// "9999#0#0#0#0#": the world was reset.
int FormatReset(char* out, int size);
// "12345#x#y#": the slot's start cell at the start of a match.
int FormatStartPosition(char* out, int size, CellPos start);
// "20000#0#0#0#0#0#" or "20001#0#0#0#0#0#" (code MSG_VICTORY / MSG_DEFEAT).
int FormatMatchResult(char* out, int size, int code);
// The world update is "M#" list, then "H#" list: the tick formats each
// entry into a buffer of its own, joins the entries that fit into its lists
// and puts each list behind its head.
// "unit#x#y#": a unit that stepped onto (x, y).
int FormatMoveEntry(char* out, int size, int unit, int x, int y);
// "unit#hitPoints#": a unit that was struck, with the hit points left.
int FormatHitEntry(char* out, int size, int unit, int hitPoints);
// "M#count#" ahead of `count` move entries; "M#-1#" when there are none.
int FormatMoveListHead(char* out, int size, int count);
// "H#count#" ahead of `count` hit entries; "H#-1#" when there are none.
int FormatHitListHead(char* out, int size, int count);
// The world update `update` with "R#slot#resources#" appended for one slot.
int FormatWorldUpdate(char* out, int size, const char* update, int slot, int resources);
// The user list "U#count#" + "slot#name#" for all eight slots, `names`
// holding one name per slot (" " for a free one).
int FormatUserList(char* out, int size, int count, const char (*names)[PLAYER_NAME_SIZE]);

// The answers to a capable client's refused requests: "1210#type#reason"
// for a build, "1211#x#y#reason#count#unit#unit..." for a move order (as
// many units as fit). Return the length.
int FormatBuildRefused(char* out, int size, int type, InputResult reason);
int FormatMoveRefused(char* out, int size, CellPos target, InputResult reason, const int* units, int count);
// The short reason code on the wire.
const char* RefusalName(InputResult reason);

// "1201#version#capabilities#rts-server V#phase#pathdistance#map#units":
// the answer to a handshake; an empty capability list or digest is "-", as
// an empty field would vanish when the text is split at '#'.
int FormatHandshakeAnswer(char* out, int size, int version, const char* capabilities,
                          const char* serverVersion, const char* phase, int pathDistance,
                          const char* mapDigest, const char* unitsDigest);
// "1202#slot#token" and "1203#slot#secret": a seat's UDP token and rejoin
// secret; "1204#slot#wrong" or "1204#slot#late": a refused rejoin.
int FormatUdpToken(char* out, int size, int slot, const char* token);
int FormatRejoinSecret(char* out, int size, int slot, const char* secret);
int FormatRejoinRefused(char* out, int size, int slot, bool late);
// A rejoining client's snapshot: "1206#phase#startx#starty#count", then
// "1207#unit#owner#type#x#y#hitpoints" for each live unit.
int FormatSnapshotHead(char* out, int size, int phase, CellPos start, int units);
int FormatRejoinSnapshotUnit(char* out, int size, int unit, int owner, int type, CellPos cell, int hitPoints);
