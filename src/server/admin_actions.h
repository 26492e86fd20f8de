#pragma once
// Operator actions over the admin endpoint: POST /action/NAME with a form
// body, allowed only with the bearer token read from --admin-token-file.
// Each action becomes one console line and runs where the console's and
// the control socket's lines run (RunLockedConsoleLine).

#include <string>

#include "world/match.h"

// Reads the token: the file's first line without surrounding white space.
// False, with the reason in `error`, when the file cannot be read or the
// token is empty or holds a byte outside printable ASCII.
bool ReadAdminToken(const char* path, std::string& token, std::string& error);

// True when the two are equal; the time taken depends only on the length
// of `expected`, not on where they differ.
bool TokensMatch(const std::string& given, const std::string& expected);

// The Authorization header's verdict against `token` (empty: actions off,
// so every token is wrong).
enum class Authorization { MISSING, WRONG, GRANTED };
Authorization Authorize(const std::string& requestHead, const std::string& token);

// The console line for action `name` ("kick", "ban", "say", "reset",
// "warmup", "load") with its form body (application/x-www-form-urlencoded).
// False, with the reason in `error`, for an unknown action or a bad field.
bool ActionLine(const std::string& name, const std::string& form, std::string& line, std::string& error);

// Runs the line as a console command and returns what it printed.
std::string RunAdminAction(Match& match, const std::string& line);
