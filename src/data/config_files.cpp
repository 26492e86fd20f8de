#include "data/config_files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/token_reader.h"
#include "world/match.h"

namespace {
// The integer fields that no sound type holds below 0: a negative price
// would pay the builder and can wrap the balance, a negative wait, range or
// damage means nothing. 0 stays valid everywhere: it is what a missing
// entry holds.
struct NonNegativeField {
    const char* name;
    int32_t UnitType::*field;
};
constexpr NonNegativeField NON_NEGATIVE_FIELDS[] = {
    {"actionInterval", &UnitType::actionInterval},
    {"hitPoints", &UnitType::hitPoints},
    {"attackDamage", &UnitType::attackDamage},
    {"attackRange", &UnitType::attackRange},
    {"attackCooldown", &UnitType::attackCooldown},
    {"sightRange", &UnitType::sightRange},
    {"cost", &UnitType::cost},
};
}  // namespace

int LoadUnitTypes(Match& match, const char* path) {
    TokenReader in;
    bool notRegular = false;
    if (!in.Open(path, &notRegular)) {
        if (notRegular) std::fprintf(stderr, "LoadUnitTypes: %s is not a regular file\n", path);
        std::fprintf(stderr, "LoadUnitTypes: can't read %s\n", path);
        return 1;
    }
    char token[MAX_TOKEN_LENGTH + 1];
    int32_t count = match.unitTypeCount;
    in.ReadToken(token);  // header label
    in.ReadInt(count);
    if (count < 0 || count > MAX_UNIT_TYPES - 1) {
        std::fprintf(stderr, "LoadUnitTypes: %s: type count %d is outside 0..%d\n", path, count,
                     MAX_UNIT_TYPES - 1);
        return 1;
    }
    // Read into a copy, so a refused file leaves the table as it was; a
    // value that is not read keeps the field's previous value.
    UnitType staged[MAX_UNIT_TYPES];  // 4 KB: the table changes only once all of it is read
    std::memcpy(staged, match.unitTypes, sizeof staged);
    for (int t = 1; t <= count; ++t) {
        UnitType& type = staged[t];
        char name[MAX_TOKEN_LENGTH + 1] = "";
        in.ReadToken(name);  // type name, only for messages
        in.ReadToken(token);
        in.ReadReal(type.realParam1);
        in.ReadToken(token);
        in.ReadReal(type.realParam2);
        int32_t* const fields[] = {
            &type.actionInterval, &type.hitPoints,  &type.attackDamage, &type.attackRange,
            &type.attackCooldown, &type.sightRange, &type.harvester,    &type.cost};
        for (int32_t* field : fields) {
            in.ReadToken(token);  // label
            in.ReadInt(*field);
        }
        for (const NonNegativeField& f : NON_NEGATIVE_FIELDS) {
            if (type.*f.field >= 0) continue;
            std::fprintf(stderr, "LoadUnitTypes: %s: type %d (%s) has %s %d, below 0\n", path, t, name,
                         f.name, type.*f.field);
            return 1;
        }
    }
    std::memcpy(match.unitTypes, staged, sizeof staged);
    match.unitTypeCount = count;
    return 0;
}

void LoadSettings(Match& match, const char* path) {
    TokenReader in;
    bool notRegular = false;
    if (!in.Open(path, &notRegular)) {
        const int error = errno;
        if (notRegular) {
            std::fprintf(stderr, "LoadSettings: %s is not a regular file\n", path);
            std::exit(1);
        }
        std::fputs("##### LoadSettings: Can't load settings file!!", stderr);
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
        std::fprintf(stderr, "\nLoadSettings: cannot open %s (working directory %s): %s\n", path, cwd,
                     std::strerror(error));
        std::exit(43);
    }
    char token[MAX_TOKEN_LENGTH + 1];
    while (in.ReadToken(token)) {
        if (std::strcmp(token, "pathdistance:") == 0) in.ReadInt(match.pathDistance);
        if (std::strcmp(token, "everyunit:") == 0) {
            int32_t on = match.everyUnitActs ? 1 : 0;
            in.ReadInt(on);
            match.everyUnitActs = on != 0;
        }
    }
    std::printf("##### Loaded settings from server:\nPathdistance: %d\n", match.pathDistance);
    if (match.everyUnitActs) std::printf("Every unit acts in every tick\n");
}
