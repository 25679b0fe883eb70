// The test game server: a mode of the loopback test server for connections that open
// with the game protocol's header (protocol 5) and the 64-byte connect block. It
// completes the key agreement under the test key block (or refuses it with a code),
// speaks the game channel through the catalogue mirrored (tools/GamePeer), checks the
// client's two reports against it, answers nothing by itself (but the chat a script step
// asks for), and plays a script:
//
//   --game-refuse CODE   refuses every key agreement with CODE
//   --game-script STEPS  after the key reply, steps separated by ';':
//                          probe          frame-time probe (12)
//                          latency MS     latency sample (13)
//                          error CODE     the connection's error (11)
//                          texts A B X|Y  two values and two texts (14)
//                          complete ID E  a transaction answer (10)
//                          msg ID         catalogue message ID with generated values
//                          msg ID V...    the same with the values given, one per 32-bit
//                                         word (integers, or floats with a point)
//                          expect ID      waits until the client's message ID arrived
//                                         (once more than earlier expect steps of ID)
//                          words ID W...  message ID at its full size (text and byte areas
//                                         too), zero but for its first fields,
//                                         one 32-bit word W each
//                          redirect T M   sends the client to map M (game type T) of this
//                                         same server (420, its loopback address)
//                          unknown ID     the bare id ID, which has no definition
//                          reports        waits until both reports arrived
//                          leave          waits until the client's leave (8) arrived
//                          drop           closes the connection
//                          silence        from now on takes and sends nothing
//                          chat P         from now on every line the client says (100) on a
//                                         channel of the district comes back as player P's
//                                         line on that channel (92 and 93), as the
//                                         district's server sends it to everyone there
//                          next           ends this connection's part: the next connection
//                                         to open plays the steps after it (the last part
//                                         serves every later connection)
//   --game-script-file FILE  the steps one a line, after the script's; '#' comments
//   --game-log FILE      one line per event: "block V1 V2 V3 V4 V5", "refused CODE",
//                        "keyed", "report 10|11 ok|bad", "frame-time MS ACTIVE",
//                        "leave", "msg ID" for any other client message followed by
//                        its "fields ID ..." line (words, "[arrays]", 'texts'), "bad
//                        input", "drop"
#pragma once

#include <cstdint>
#include <vector>

struct GameServerConn;

inline constexpr uint8_t GAME_SERVER_PROTOCOL = 5;
inline constexpr uint32_t GAME_SERVER_CONNECT_BYTES = 64;

// Takes an option of the game mode at argv[i]; returns the arguments used (0: not one).
int GameServerParse(int argc, char** argv, int i);
// Sets up what every game connection shares (the mirrored channel, the pipes); after
// the other services installed their socket operations, which it passes on.
void GameServerStart();
// The port the server listens on, for the redirect step.
void GameServerSetOwnPort(uint16_t port);
// A connection whose opening bytes named the game protocol.
GameServerConn* GameServerOpen();
void GameServerClose(GameServerConn* conn);
// Takes the client's bytes (all of in) and appends what goes back to out; false ends
// the connection.
bool GameServerTake(GameServerConn* conn, std::vector<uint8_t>* in, std::vector<uint8_t>* out);
// True once the script dropped the connection: it closes when its output went out.
bool GameServerEnds(const GameServerConn* conn);
