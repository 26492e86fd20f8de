#include "rules/map_rotation.h"

#include <cstdio>

#include "data/map_file.h"

namespace {
std::vector<std::string> rotation;  // main thread after start-up
size_t position = 0;                // the entry played now
}  // namespace

void SetMapRotation(const std::vector<std::string>& maps, const std::string& current) {
    rotation = maps;
    position = rotation.size() - 1;  // the first map comes next
    for (size_t i = 0; i < rotation.size(); ++i)
        if (rotation[i] == current) position = i;
}

void LoadNextMap(Match& match) {
    for (size_t tried = 0; tried < rotation.size(); ++tried) {
        position = (position + 1) % rotation.size();
        const char* name = rotation[position].c_str();
        if (LoadMap(match, name, true) != 0) continue;
        match.SetMapName(name);
        std::printf("map rotation: next map %s\n", name);
        match.events.MapLoaded();  // every used seat gets the new welcome
        return;
    }
}
