// Screenshots: the screenshot key asks for a picture of the next frame drawn, at raised
// detail and with or without the interface; once that frame has been drawn the back buffer
// is saved as a numbered JPEG file (BMP with the "bmp" switch, or when the JPEG fails) in
// the "Screens" folder of the user data folder, and a chat line says where.
// Policies:
// - A picture never replaces a file: each file is created exclusively (owner-only, a link
//   is never followed); a name that exists, or appears after the folder was listed, is
//   skipped for the next free number.
// - Everything the request raised is restored once the picture is taken.
#pragma once

#include <cstdint>

// Which numbers a folder's files use: names "ks" + three decimal digits + "." + extension.
struct UiScreenNumbers {
    bool any;
    uint32_t largest;
    bool used[1000];
};

// Asks for a picture of the next frame; false (nothing changes) while one is pending.
bool UiScreenRequest(bool withInterface);
// Takes the pending picture (after the frame was drawn) and restores the settings.
void UiScreenCapture();
// Whether a picture is pending.
bool UiScreenIsPending();
// The full path of a new file (".jpg"); false when the folder cannot be created or no
// number is free.
bool UiScreenMakePath(uint32_t chars, char16_t* path);

// Counts one file name of the folder (names of any other shape are not counted).
void UiScreenCountName(UiScreenNumbers* numbers, const char16_t* name);
// The next number: one above the largest, else the smallest unused of 1-999; 0 when none.
uint32_t UiScreenPickNumber(const UiScreenNumbers& numbers);
