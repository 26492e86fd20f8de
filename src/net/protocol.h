#pragma once
// Message codes and fixed values of the wire protocol.

constexpr int SERVER_PORT = 6001;
constexpr int MSG_CHAT = 1;
constexpr int MSG_USER_LIST = 80;
constexpr int MSG_UNIT = 99;
constexpr int MSG_UNIT_DIED = 100;
constexpr int MSG_HELLO = 1000;
constexpr int MSG_UDP_OK = 1001;
constexpr int MSG_RESET = 9999;
constexpr int MSG_START_POSITION = 12345;
constexpr int MSG_VICTORY = 20000;
constexpr int MSG_DEFEAT = 20001;
constexpr int MIN_ORDER_LENGTH = 7;
constexpr int UDP_PACKET_SIZE = 512;
constexpr int BROADCAST_PAUSE_MS = 50;
constexpr const char* UDP_PROBE = "!UDPTEST!";

// Announced by a client right after its hello; a client that never sends
// it gets only the texts above.
constexpr int MSG_HANDSHAKE = 1200;         // client: version, capabilities
constexpr int MSG_HANDSHAKE_ANSWER = 1201;  // server: its version, capabilities, server version, phase, ...
constexpr int MSG_UDP_TOKEN = 1202;         // server by TCP: slot, token; client by UDP: the same back
constexpr int MSG_REJOIN_SECRET = 1203;     // server: slot, secret (for "rejoin")
constexpr int MSG_REJOIN_REFUSED = 1204;    // server: slot, reason; then the connection ends
constexpr int MSG_REJOIN = 1205;            // client, first text of a new connection: slot, secret, UDP port
constexpr int MSG_REJOIN_SNAPSHOT = 1206;   // server: phase, start cell, unit count
constexpr int MSG_REJOIN_SNAPSHOT_UNIT = 1207;  // server: unit, owner, type, x, y, hit points
constexpr int MSG_BUILD_REFUSED = 1210;         // server, to a client with "answers"
constexpr int MSG_MOVE_REFUSED = 1211;          // server, to a client with "answers"
constexpr int PROTOCOL_VERSION = 1;
// Capabilities, each a bit of Seat::capabilities and a name on the wire.
constexpr int CAP_ANSWERS = 1;    // answers to refused builds and moves
constexpr int CAP_UDP_TOKEN = 2;  // UDP through NAT: a token, datagrams from the client
constexpr int CAP_REJOIN = 4;     // a rejoin secret; the seat is held while away
// A client with "udp-token" repeats its token datagram this often (at most)
// to keep its NAT's mapping open.
constexpr int UDP_TOKEN_REPEAT_MS = 20000;
