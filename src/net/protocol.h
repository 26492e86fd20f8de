/*
 * Holds the port, message codes, sizes and timing as compile-time constants, so that the code that
 * formats texts and the code that sends them use the same values.
 */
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
