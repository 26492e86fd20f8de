#pragma once
// The handshake: a client announces its protocol version and the
// capabilities it wants (`1200#version#name,name,...`), and the server
// answers with its own version and capabilities, the server version, the
// phase, the path distance and the SHA-256 of the map and unit-type files.
// The seat then has the capabilities both sides know; nothing changes for a
// seat whose client never announced.

#include <cstddef>

#include "world/match.h"

// The capabilities this server offers, as bits and as the names it sends.
int OfferedCapabilities();
// Bits of the comma-separated names known to the server (others ignored).
int CapabilitiesNamed(const char* names);
// The names of the bits, comma-separated ("" for none).
void FormatCapabilities(char* out, size_t size, int capabilities);

// Handles a handshake text of the slot and answers it; false for any other
// text (left to the message handler). A second handshake on the same
// connection is ignored.
bool HandleHandshake(Match& match, int slot, const char* text);

// The answer for the match as it is now (for the slot's own capabilities).
int FormatHandshakeAnswer(Match& match, char* out, size_t size);
