// The chat word filter: cleans a chat text in place before it is shown. It runs the
// built-in filter of the connection layer, then the player's own word list
// ("ChatFilter.ini" in the per-user data folder) and, at filter levels above 0, the list
// shipped in archive file 10. A list's "Suppress" words empty the whole text, its
// "Censor" words are overwritten with '-'; suppress words are tried first.
//
// Policies:
// - The player's file is looked at (one size read) at most once a second and parsed
//   again only when it has grown; the archive's list is parsed once, as soon as the
//   connection layer has made the file available.
// - Both files are outside input: a key whose action is unknown, or an empty key, is
//   left out; a file that does not read leaves the lists as they were.
#pragma once

#include <cstdint>

// Filter levels: 0 only the player's list; 1-3 the built-in and archive lists as well.
inline constexpr uint32_t CHAT_FILTER_LEVELS = 4;
inline constexpr uint32_t CHAT_FILTER_CHECK_MS = 1000;

// Filters text (not null) in place at a level; 1 when the last group's suppress list
// matched, else 0. A suppressed text is empty.
uint32_t CtFilterText(char16_t* text, uint32_t level);
// Forgets every loaded list, so the next call loads them again.
void CtFilterReset();
