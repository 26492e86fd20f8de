#pragma once
// Reader of the binary map file "maps/<name>.dat" (little-endian 32-bit
// words: mapSizeY, mapSizeX, start position count, the start positions,
// then terrain/walkable/cellKind for every cell, x-major).

#include <cstddef>
#include <cstdint>

class Match;

#include "world/shared_word.h"

// Longest map name accepted (it must fit mapName with its NUL).
constexpr int MAX_MAP_NAME_LENGTH = 47;

// Loads the map into the world. Returns 0 on success and 1 when the file
// cannot be opened or is refused (message on standard error beginning
// "LoadMap: "); a refused load leaves the world exactly as it was. While
// `running` is 0 (start-up) a failure ends the process with status 1.
// With `checkUsedSeats`, a map without a start position for every used seat
// (slot s starts at start position s) is refused as well; the check and the
// load are one step under worldLock.
int LoadMap(Match& match, const char* name, bool checkUsedSeats = false);

// The path a map name opens: "maps/" + name + ".dat". Returns false when
// the name is longer than MAX_MAP_NAME_LENGTH.
bool MapPathFor(const char* name, char* out, size_t outSize);
