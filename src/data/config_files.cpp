#include "data/config_files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/world.h"
#include "data/token_reader.h"

int LoadUnitTypes(const char* path) {
    TokenReader in;
    if (!in.Open(path)) {
        std::fprintf(stderr, "LoadUnitTypes: can't read %s\n", path);
        return 1;
    }
    char token[MAX_TOKEN_LENGTH + 1];
    int32_t count = unitTypeCount;
    in.ReadToken(token);  // header label
    in.ReadInt(count);
    if (count < 0 || count > MAX_UNIT_TYPES - 1) {
        std::fprintf(stderr, "LoadUnitTypes: %s: type count %d is outside 0..%d\n", path, count,
                     MAX_UNIT_TYPES - 1);
        return 1;
    }
    unitTypeCount = count;
    for (int t = 1; t <= count; ++t) {
        UnitType& type = unitTypes[t];
        in.ReadToken(token);  // type name, not kept
        in.ReadToken(token);
        in.ReadReal(type.realParam1);
        in.ReadToken(token);
        in.ReadReal(type.realParam2);
        int32_t* const fields[] = {&type.actionInterval, &type.hitPoints, &type.attackDamage,
                                   &type.attackRange,    &type.attackCooldown, &type.sightRange,
                                   &type.harvester,      &type.cost};
        for (int32_t* field : fields) {
            in.ReadToken(token);  // label
            in.ReadInt(*field);
        }
    }
    return 0;
}

void LoadSettings(const char* path) {
    TokenReader in;
    if (!in.Open(path)) {
        const int error = errno;
        std::fputs("##### LoadSettings: Can't load settings file!!", stderr);
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
        std::fprintf(stderr, "\nLoadSettings: cannot open %s (working directory %s): %s\n", path, cwd,
                     std::strerror(error));
        std::exit(43);
    }
    char token[MAX_TOKEN_LENGTH + 1];
    while (in.ReadToken(token)) {
        if (std::strcmp(token, "pathdistance:") == 0) in.ReadInt(pathDistance);
    }
    std::printf("##### Loaded settings from server:\nPathdistance: %d\n", pathDistance);
}
