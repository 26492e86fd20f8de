#pragma once
class Match;
// Process start-up: command line, map, start values, Init, the worker
// threads, the match-control loop and the orderly stop.

// Loads settings and unit types, empties the world and creates the unit
// locks. Returns 0, or 1 when the unit types could not be loaded.
int Init(Match& match);

// The whole life of the process; returns its exit status.
int RunServer(int argc, char** argv);
