#pragma once
// Opening the server's data files (settings, unit types, maps) only when
// they are regular files: a FIFO would block the open or the read for
// good, and a device such as /dev/zero never ends.

#include <cstdio>

// The file opened for reading in binary mode, or nullptr with errno set.
// `notRegular` is set when the path exists but is no regular file (errno
// is then EINVAL).
FILE* OpenRegularFile(const char* path, bool* notRegular);
