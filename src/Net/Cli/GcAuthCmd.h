// The authentication channel: the protocol handler of authentication connections and
// the owner of message channel 3. It creates the message connection when the socket
// connects, says hello once the key agreement is done, keeps the session alive, keeps
// the message-of-the-day file (archive file 10) in step with the server, sends the
// transactions' requests and hands every answer to the transaction or account state it
// belongs to. It remembers the last server that answered and the client GUID in small
// records of archive file 2.
//
// Policies:
// - Server input is checked by the message connection; a message the handlers cannot
//   take ends the session (logged) and never reaches an assertion.
// - A second socket that connects while a session is current is refused.
// - Password digests and proofs, tokens and the portal user id are never logged.
#pragma once

#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

struct NtSockConn;

// Archive records.
inline constexpr uint32_t GC_AUTH_FILE_ID = 2;
inline constexpr uint8_t GC_AUTH_STREAM_GUID = 1;
inline constexpr uint8_t GC_AUTH_STREAM_SERVER = 2;
inline constexpr uint32_t GC_MOTD_FILE_ID = 10;
// A remembered server is used for this many seconds after it was written.
inline constexpr uint32_t GC_AUTH_SERVER_KEEP_SECONDS = 43200;
// A client GUID of this generation or later is kept whatever the computer's name.
inline constexpr uint32_t GC_AUTH_GUID_KEEP_GENERATION = 3;
// The largest message-of-the-day file and the largest transfer kept.
inline constexpr uint32_t GC_MOTD_MAX_BYTES = 32768;
inline constexpr uint32_t GC_MOTD_MAX_TRANSFER_BYTES = 65536;
// The keep-alive period: one step above 120.0 s.
inline constexpr uint32_t GC_AUTH_KEEP_ALIVE_BITS = 0x42F00001;

// Registers channel 3 and opens archive file 10 for reading.
void GcAuthCmdRegister();
// Unregisters channel 3, closes file 10 and forgets the remembered server and GUID.
void GcAuthCmdUnregister();
// The protocol handler of authentication connections (codes of GcSrv.h).
int GcAuthCmdOnSocket(uint32_t code, NtSockConn* socket, uint32_t bytes, const void* data, uintptr_t* state);
// 0 with the current session's key; else -1 while a session is connecting, or the
// connection layer's error (26 or 58).
int GcAuthCmdQueryServerError(uint32_t* sessionKey);
// True when the current session received its sign-in answer.
bool GcAuthCmdIsLoggedIn();
// The remembered server when written less than 12 hours ago, else all zeros.
NetAddress GcAuthCmdLoadServerAddress();
// Remembers the server (all zeros: forget it).
void GcAuthCmdSaveServerAddress(const NetAddress* address);
// The client GUID, made and stored on first use.
void GcAuthCmdGetClientGuid(uint8_t guid[16]);
// The CRC-32 of the message-of-the-day file the client holds.
uint32_t GcAuthCmdGetMotdCrc();

// Send wrappers (a session exists: the transaction layer checked).
void GcAuthCmdSendPortalLogin(uint32_t transId, const uint8_t portalUserId[16], const uint8_t token[16],
                              const char16_t* characterName, const char16_t* provider);
void GcAuthCmdSendAccountChangeName(uint32_t transId, const uint8_t currentDigest[20],
                                    const uint8_t newDigest[20], const char16_t* newName);
void GcAuthCmdSendAccountResendEmail(uint32_t transId);
void GcAuthCmdSendAccountResetPass(uint32_t transId, const char16_t* accountName);
void GcAuthCmdSendAccountChangePass(uint32_t transId, const uint8_t oldDigest[20], const uint8_t newDigest[20]);
void GcAuthCmdSendAuthData(uint32_t transId, uint32_t bytes, const void* data);
void GcAuthCmdSendCharacterDelete(uint32_t transId, const char16_t* name);
void GcAuthCmdSendCharacterCreate(uint32_t transId, const char16_t* name, uint32_t summaryBytes,
                                  const void* summary);
void GcAuthCmdSendCharacterPlay(uint32_t transId, const char16_t* name);
void GcAuthCmdSendCharacterRename(uint32_t transId, const char16_t* oldName, const char16_t* newName);
void GcAuthCmdSendCharacterPaidRename(uint32_t transId, const char16_t* oldName, const char16_t* newName);
void GcAuthCmdSendDistrictCounts(uint32_t transId, uint32_t value1, uint32_t value2, uint32_t value3);
void GcAuthCmdSendGameRequest(uint32_t transId, int32_t gameType, uint32_t value1, uint32_t value2,
                              int32_t region, const uint8_t value16[16], uint32_t value3);
void GcAuthCmdSendFriendUpdate(uint32_t transId, const uint8_t friendId[16], uint32_t state);
void GcAuthCmdSendFriendUpdateByName(uint32_t transId, uint32_t state, const char16_t* characterName,
                                     const char16_t* friendName);
void GcAuthCmdSendFriendLookup(uint32_t transId, const uint8_t friendId[16], const char16_t* name);
void GcAuthCmdSendSignOut(uint32_t value);
void GcAuthCmdSendShopInit(uint32_t transId);
void GcAuthCmdSendShopCatalog(uint32_t transId);
void GcAuthCmdSendShopCheckout(uint32_t transId, uint32_t itemCount, const uint32_t* itemIds,
                               const uint32_t* quantities, uint32_t value);
void GcAuthCmdSendShopEnd(uint32_t transId);
void GcAuthCmdSendShopPromotionBits(uint32_t transId);

void GcApiSetLanguage(uint32_t language);
void GcApiSendFriendStatus(uint32_t status);
void GcApiSendChatText(const char16_t* text);
void GcApiSendLoginOption(uint8_t value);
