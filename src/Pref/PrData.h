// Preference stored forms: the account and character blobs the servers keep for the
// client (versioned, sectioned, little-endian, with converters from every older version)
// and the local preference file (a profile with one "Prefs" section, archive file 3).
// Policies:
// - Blobs come from outside: a malformed one never stops the client. The parse ends at the
//   first truncated or invalid entry and what was stored before it stays; a blob too new
//   or that cannot be converted is ignored whole. Loading never schedules a save.
// - Only differences from the default key map are written; windows shown by default in
//   their default placement are left out.
// - A blob larger than its server message is logged and not sent.
#pragma once

#include <cstdint>

inline constexpr uint32_t PREF_DATA_VERSION_ACCT = 8;
inline constexpr uint32_t PREF_DATA_VERSION_CHAR = 5;
// Capacities of the server messages that carry the blobs.
inline constexpr uint32_t PREF_DATA_ACCT_MAX_BYTES = 2048;
inline constexpr uint32_t PREF_DATA_CHAR_MAX_BYTES = 256;
// The local preference file's id in the local archive.
inline constexpr uint32_t PREF_LOCAL_FILE_ID = 3;

// Builds the blob of the account or character location and hands it to its server.
void PrefDataSave(uint32_t location);
// Reads a blob of the account or character location into the store (unmarked).
void PrefDataLoad(uint32_t location, uint32_t bytes, const void* data);
struct HandleRec;

// How the local file is written: a profile saved to a path, replacing the file whole
// (false when it cannot be written). Tests install a table that injects faults.
struct PrefFileOps {
    bool (*save)(HandleRec* profile, const char16_t* path);
};
// Installs a table (copied); null restores the profile's own save.
void PrefSetFileOps(const PrefFileOps* ops);

// Writes every local preference to the local file; a failure is logged.
void PrefLocalSave();
// Reads the local file (nothing with the switch prefresetlocal); absent keys keep their values.
void PrefLocalLoad();
