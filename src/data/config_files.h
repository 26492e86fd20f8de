#pragma once
class Match;
// Readers of the two text configuration files.

// "cfg/units.dat": a header label, the type count, then per type a name and
// ten label/value pairs. Returns 0 on success; 1, with a line on standard
// error and the type table unchanged, when the file cannot be read, the
// count lies outside 0..99, or a type holds a negative value in a field
// other than harvester (the line names the type and the field).
int LoadUnitTypes(Match& match, const char* path = "cfg/units.dat");

// "cfg/settings.cfg": the value after the token "pathdistance:" goes to
// pathDistance, a non-zero value after "everyunit:" turns everyUnitActs on
// (0 turns it off); every other token is skipped. Logs the values (the
// second only when on). A missing file ends the process with status 43.
void LoadSettings(Match& match, const char* path = "cfg/settings.cfg");
