#pragma once
// The rts-map command line:
//   rts-map compile IN.txt OUT.dat
//   rts-map info FILE.dat
//   rts-map render [--scale N] FILE.dat OUT.png
//   rts-map generate [--seed N] [--size N|XxY] [--players N] OUT.dat
// Reports go to standard output, refusals to standard error as one line
// "rts-map: ...". Exit status 0 on success, 1 when an input is refused or a
// file cannot be read or written, 2 for a wrong command line.

namespace maptool {

int RunMapTool(int argc, char** argv);

}  // namespace maptool
