#pragma once
// The process-wide world as the fuzz targets find it before each input: a
// small open map with a resource field and a wall, two unit types, four live
// units per player, the lobby phase. Every client slot is free, so whatever
// a procedure sends goes to nobody and no socket is ever touched.

#include <cstddef>
#include <cstdint>
#include <string>

#include "world/match.h"

namespace fuzz {

constexpr int MAP_SIZE = 24;
constexpr int UNITS_PER_PLAYER = 4;

// Once per process: the world locks, a private working directory (with
// maps/ and cfg/) as the current directory, standard output to /dev/null.
void InitProcess();

// Before each input: the state described above.
void ResetState(Match& match);

// Stops the process with a message when a rule of the world is broken
// (a fault libFuzzer reports like a crash).
void Require(bool condition, const char* what);

// Every occupant names a live unit standing there (a cell names only the
// last of the units built on it, so not every unit is named); live units
// stand on the map unless a map was loaded since (a smaller map leaves them
// outside); destinations are walkable cells of the map; attack targets lie
// in -1..MAX_UNITS-1; no balance is negative.
void CheckWorld(Match& match, bool mapReplaced = false);

// No slot used and no client socket (no network is opened here): nothing
// can have been sent.
void CheckNoClient(const Match& match);

// Writes bytes to a file in the working directory.
void WriteFile(const char* path, const uint8_t* data, size_t size);

// An open map encoded as the binary map file, with these many starts.
std::string EncodeOpenMap(int sizeX, int sizeY, int starts);

}  // namespace fuzz
