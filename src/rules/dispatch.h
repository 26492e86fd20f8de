#pragma once
// Carrying out one text received on a used slot's connection: orders, chat
// and ready toggle, user list, builds and the UDP confirmation.

#include "net/server_context.h"

// `text` is one received message up to its NUL. Every slot field it carries
// must name `slot`, else it is ignored; unknown codes are ignored.
void DispatchText(ServerContext& context, int slot, const char* text);
