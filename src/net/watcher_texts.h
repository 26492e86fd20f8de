#pragma once
// The texts only spectators and clients that ask for a snapshot receive.
// Each function writes the text with its NUL into `out` (at most `size`
// bytes) and returns its length without the NUL, as in net/texts.h.

#include <cstdint>

#include "world/world.h"

// Client to server: the first text of a spectator's connection,
// "1002#0#x#name" (fields as in the hello; the port is not used).
constexpr int MSG_SPECTATE = 1002;
// Client to server, from a player: "1003#slot" asks for the units it can see.
constexpr int MSG_SNAPSHOT_REQUEST = 1003;

// Server to spectator.
constexpr int MSG_SPECTATOR_WELCOME = 1100;  // "1100#map#delaySeconds#"
constexpr int MSG_SNAPSHOT_HEAD = 1101;      // "1101#phase#units#players#"
constexpr int MSG_SNAPSHOT_UNIT = 1102;      // "1102#unit#owner#type#x#y#hitPoints#"
constexpr int MSG_SNAPSHOT_PLAYER = 1103;    // "1103#seat#ready#defeated#resources#name#"
constexpr int MSG_SNAPSHOT_END = 1104;       // "1104#units#phase#": the snapshot is whole
constexpr int MSG_WORLD_EMPTIED = 1105;      // "1105#": every unit is gone
constexpr int MSG_SEAT_START = 1106;         // "1106#seat#x#y#"
constexpr int MSG_SEAT_RESULT = 1107;        // "1107#seat#20000#" or "1107#seat#20001#"

int FormatSpectatorWelcome(char* out, int size, const char* map, int delaySeconds);
int FormatSnapshotHead(char* out, int size, int phase, int units, int players);
int FormatSnapshotUnit(char* out, int size, int unit, int owner, int type, CellPos cell, int hitPoints);
int FormatSnapshotPlayer(char* out, int size, int seat, int ready, int defeated, int resources,
                         const char* name);
int FormatSnapshotEnd(char* out, int size, int units, int phase);
int FormatWorldEmptied(char* out, int size);
int FormatSeatStart(char* out, int size, int seat, CellPos cell);
int FormatSeatResult(char* out, int size, int seat, int code);
// A spectator's world update: the tick's move and hit lists, then
// "P#count#" and "seat#resources#" for each used seat.
int FormatSpectatorUpdate(char* out, int size, const char* movesAndHits, int count, const int* seats,
                          const int* resources);
