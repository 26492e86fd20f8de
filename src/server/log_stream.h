#pragma once
// Standard output and standard error as the server writes them: line
// buffered streams over descriptors 1 and 2 that can put the UTC time
// before every line, and that can copy what one thread prints into a
// buffer of its own (the control channel answers a command with what the
// command printed).

#include <cstddef>

// Replaces stdout and stderr by the server's line-buffered streams; with
// `withTime` every line starts with "YYYY-MM-DDTHH:MM:SS.mmmZ ".
void InstallLogStreams(bool withTime);

// What the calling thread prints on either stream while the capture is set
// is copied here (without times), and goes to the log as well unless
// `keepFromLog` is set.
struct OutputCapture {
    char text[8192];
    size_t length;
    bool overflow;  // the copy was cut at the end of `text`
};
void BeginOutputCapture(OutputCapture* capture, bool keepFromLog = false);
void EndOutputCapture();
