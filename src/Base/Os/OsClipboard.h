// Unicode text on the clipboard. With a display it is the X server's CLIPBOARD
// selection (UTF-8): setting it makes this process the owner and a background thread
// serves the text to other clients; reading asks the owner and waits at most 500 ms.
// Without a display the clipboard is kept inside the process.
#pragma once

#include <cstdint>

template <class T>
class TArray;

// Appends the clipboard's text, cut to maxChars - 1 characters, and a terminator to
// text (which must be empty); returns text's characters (an empty string when there
// was no text).
const char16_t* OsClipboardGetText(uint32_t maxChars, TArray<char16_t>* text);
// Replaces the clipboard with text (an empty text leaves an empty text on it).
void OsClipboardSetText(const char16_t* text);
