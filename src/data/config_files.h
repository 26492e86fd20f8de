#pragma once
// Readers of the two text configuration files.

// "cfg/units.dat": a header label, the type count, then per type a name and
// ten label/value pairs. Returns 0 on success; 1, with a line on standard
// error, when the file cannot be read or the count lies outside 0..99.
int LoadUnitTypes(const char* path = "cfg/units.dat");

// "cfg/settings.cfg": the value after the token "pathdistance:" goes to
// pathDistance; every other token is skipped. Logs the value. A missing file
// ends the process with status 43.
void LoadSettings(const char* path = "cfg/settings.cfg");
