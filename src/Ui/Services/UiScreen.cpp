/*
 * Takes a screenshot in two steps around a drawn frame. UiScreenRequest saves the current
 * settings, raises detail and marks a picture as pending; after the frame is drawn,
 * UiScreenCapture saves the pixels and puts the settings back. The file-scope state carries the
 * saved values between the two calls, so they must alternate. File numbers come from a listing of
 * the folder, and exclusive creation settles clashes with files that appear later.
 */
#include "Ui/Services/UiScreen.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Ui/Services/UiSvcOps.h"

namespace {

constexpr uint32_t MAP_PREF_REFLECTIONS = 1;
constexpr uint32_t MAP_PREF_TEXTURE_QUALITY = 2;
constexpr uint32_t AV_PREF_SHADOWS = 0;
constexpr uint32_t RAISED_DETAIL = 3;
// Saved::textureLod takes its length and order from this array, so the loops in request and
// capture cover any mode added here.
constexpr uint32_t kLodModes[] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

constexpr uint32_t COMM_TYPE_SCREENSHOT = 10;
constexpr uint32_t TEXT_SAVED = 1862;
constexpr uint32_t TEXT_NO_PATH = 1863;
constexpr uint32_t NUMBERS = 1000;

struct Saved {
    uint32_t reflections, textureQuality, shadows;
    int32_t textureLod[std::size(kLodModes)];
};

// Set as the last step of a request and cleared as the last step of a capture, so a request made
// in between is refused and cannot overwrite s_saved with the raised values.
bool s_waitComplete;
bool s_hideInterface;
Saved s_saved;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// The folder, created with its parents when missing; false when it cannot be.
bool ScreensFolder(char16_t* folder, uint32_t chars) {
    char16_t base[MAX_PATH];
    UiSvcGetOps()->userDataPath(base, MAX_PATH);
    // An empty base path means there is no user data folder; combining it anyway would give a path
    // relative to the working directory.
    if (!base[0])
        return false;
    PathCombine(folder, base, u"Screens", chars);
    return PathCreateDirectoryTree(folder, PATH_TREE_ALL) == 0;
}

// Resets the numbers before searching, so a folder without matches leaves them empty and the first
// file gets number 1. The pattern takes any extension, so ks005.bmp also reserves 5 for JPEG
// files. It is only a coarse filter; UiScreenCountName checks the exact shape.
void ListFolder(const char16_t* folder, UiScreenNumbers* numbers) {
    *numbers = UiScreenNumbers{};
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, folder, u"ks*.*", MAX_PATH);
    OsFindData data;
    OsFindHandle* find = OsFindFirstFile(pattern, &data);
    if (!find)
        return;
    do
        UiScreenCountName(numbers, data.name);
    while (OsFindNextFile(find, &data));
    OsFindClose(find);
}

void NamePath(char16_t* path, uint32_t chars, const char16_t* folder, uint32_t number, const char16_t* extension) {
    // Numbers stay below 1000, so "ks999.jpg" needs 10 characters with its terminator and fits.
    char16_t name[16];
    StrPrintf(name, std::size(name), u"ks%03u.%s", number, extension);
    PathCombine(path, folder, name, chars);
}

void Chat(const char16_t* coded) {
    UiSvcGetOps()->chatAddCoded(COMM_TYPE_SCREENSHOT, coded);
}

// Writes the encoded picture under the next free number; a name taken meanwhile is
// skipped. False (path empty) when no number is left, else the write's result.
bool WriteNumbered(const char16_t* folder, UiScreenNumbers* numbers, const char16_t* extension,
                   const TArray<uint8_t>& bytes, char16_t* path, uint32_t chars) {
    for (;;) {
        const uint32_t number = UiScreenPickNumber(*numbers);
        if (!number) {
            path[0] = 0;
            return false;
        }
        NamePath(path, chars, folder, number, extension);
        if (OsWriteFileNew(path, bytes.Ptr(), bytes.Count()))
            return true;
        // Only an existing file is worth another try. Any other error, such as a full disk, would
        // hit the next number too.
        if (errno != EEXIST)
            return false;
        // Marking the taken number makes the next pick differ, so the loop ends after at most 999
        // clashes.
        numbers->used[number] = true;
        numbers->any = true;
        numbers->largest = std::max(numbers->largest, number);
    }
}

void Save() {
    const auto width = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
    const auto height = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
    if (!width || !height)
        return;
    // The folder is listed first: a file that appears while the picture is read and
    // encoded is met by the exclusive create.
    char16_t folder[MAX_PATH], path[MAX_PATH];
    UiScreenNumbers numbers;
    if (!ScreensFolder(folder, MAX_PATH)) {
        Chat(TextEncodeId(TEXT_NO_PATH));
        return;
    }
    ListFolder(folder, &numbers);
    if (!UiScreenPickNumber(numbers)) {
        Chat(TextEncodeId(TEXT_NO_PATH));
        return;
    }
    const Coord2u dims{width, height};
    void** srcBits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    ASSERTMSG(srcBits, "srcBits");
    ASSERTMSG(srcBits[0], "srcBits[0]");
    UiSvcGetOps()->readPixels(width, height, srcBits[0]);

    TArray<uint8_t> bytes;
    bool written = false;
    path[0] = 0;
    // The JPEG encoder reads the same pixels as XRGB, so whatever alpha the back buffer held is
    // ignored.
    if (!ParamGetFlag(PARAM_FLAG_BMP) &&
        GrImageEncodeByExt(u"jpg", srcBits, nullptr, GR_FORMAT_XRGB8888, dims, 1, &bytes))
        written = WriteNumbered(folder, &numbers, u"jpg", bytes, path, MAX_PATH);
    // Reached with the BMP switch, or after JPEG encoding or writing failed. It is skipped when
    // the JPEG attempt used up the last number, as no BMP name would be free either.
    if (!written && UiScreenPickNumber(numbers)) {
        void** dstBits = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
        ASSERTMSG(dstBits, "dstBits");
        ASSERTMSG(dstBits[0], "dstBits[0]");
        // The BMP is written without alpha, so the pixels are first converted from four channels
        // to three in a second image.
        GrImageBltAll(dstBits, nullptr, GR_FORMAT_RGB888, srcBits, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
        written = GrImageEncodeByExt(u"bmp", dstBits, nullptr, GR_FORMAT_RGB888, dims, 1, &bytes) &&
                  WriteNumbered(folder, &numbers, u"bmp", bytes, path, MAX_PATH);
        GrImageFree(dstBits);
    }
    GrImageFree(srcBits);
    if (written)
        Chat(TextEncode(TEXT_SAVED, TEXT_PARAM_LIT1, path, TEXT_PARAM_END));
    else if (!UiScreenPickNumber(numbers))
        Chat(TextEncodeId(TEXT_NO_PATH));
}

}  // namespace

void UiScreenCountName(UiScreenNumbers* numbers, const char16_t* name) {
    // The tests run left to right and stop at the first mismatch, so a short name is never read
    // past its terminator. "KS042.jpg" counts as 42, while "ks0421.jpg" is ignored because its
    // sixth character is not a dot.
    if (Lower(name[0]) != u'k' || Lower(name[1]) != u's' || !IsDigit(name[2]) || !IsDigit(name[3]) ||
        !IsDigit(name[4]) || name[5] != u'.' || !name[6])
        return;
    const uint32_t number =
        static_cast<uint32_t>(name[2] - u'0') * 100 + static_cast<uint32_t>(name[3] - u'0') * 10 + (name[4] - u'0');
    numbers->used[number] = true;
    // The first counted file sets the largest number directly; any tells a folder holding only
    // ks000 from an empty one.
    numbers->largest = numbers->any ? std::max(numbers->largest, number) : number;
    numbers->any = true;
}

uint32_t UiScreenPickNumber(const UiScreenNumbers& numbers) {
    // Going above the largest keeps files in the order taken, even with gaps: 3 and 7 in use give
    // 8. Once 999 is used the candidate is 1000, and the scan below fills gaps from 1 upward.
    const uint32_t candidate = numbers.any ? numbers.largest + 1 : 1;
    if (candidate < NUMBERS)
        return candidate;
    for (uint32_t number = 1; number < NUMBERS; ++number)
        if (!numbers.used[number])
            return number;
    return 0;
}

// Creates the folder but not the file, so the number is not reserved and a second call can return
// the same path.
bool UiScreenMakePath(uint32_t chars, char16_t* path) {
    char16_t folder[MAX_PATH];
    if (!ScreensFolder(folder, MAX_PATH))
        return false;
    UiScreenNumbers numbers;
    ListFolder(folder, &numbers);
    const uint32_t number = UiScreenPickNumber(numbers);
    if (!number)
        return false;
    NamePath(path, chars, folder, number, u"jpg");
    return true;
}

bool UiScreenRequest(bool withInterface) {
    if (s_waitComplete)
        return false;
    const UiSvcOps* svc = UiSvcGetOps();
    // Remembered for the capture, which must undo the mouse and agent hiding only if this request
    // did it.
    s_hideInterface = !withInterface;
    if (s_hideInterface) {
        FrameEnableMouse(0);
        svc->avHideAll();
    }
    FrameShowCursor(0);
    svc->suppressImpostors(1);
    s_saved.reflections = svc->mapPref(MAP_PREF_REFLECTIONS);
    s_saved.textureQuality = svc->mapPref(MAP_PREF_TEXTURE_QUALITY);
    s_saved.shadows = svc->avPref(AV_PREF_SHADOWS);
    svc->mapSetPref(MAP_PREF_TEXTURE_QUALITY, RAISED_DETAIL);
    svc->mapSetPref(MAP_PREF_REFLECTIONS, RAISED_DETAIL);
    // Shadows are raised to at least 3 and never lowered: a saved 2 becomes 3, a saved 4 stays 4.
    svc->avSetPref(AV_PREF_SHADOWS, std::max(s_saved.shadows, RAISED_DETAIL));
    for (size_t i = 0; i < std::size(kLodModes); ++i) {
        // Each mode's value is read before it is overwritten with 0, as the two modes may hold
        // different values.
        s_saved.textureLod[i] = GrDeviceGetModeMetric(nullptr, kLodModes[i], GR_METRIC_TEXTURE_LOD);
        GrDeviceSetMetric(nullptr, kLodModes[i], GR_METRIC_TEXTURE_LOD, 0);
    }
    svc->mapApplyPrefs();
    s_waitComplete = true;
    return true;
}

void UiScreenCapture() {
    ASSERTMSG(s_waitComplete, "s_waitComplete");
    // Saving comes before any restoring. Its early returns, for example when there is no folder,
    // come back here, so the settings are restored even when no file was written.
    Save();
    const UiSvcOps* svc = UiSvcGetOps();
    if (s_hideInterface) {
        FrameEnableMouse(1);
        svc->avShowAll();
    }
    FrameShowCursor(1);
    svc->suppressImpostors(0);
    svc->mapSetPref(MAP_PREF_TEXTURE_QUALITY, s_saved.textureQuality);
    svc->mapSetPref(MAP_PREF_REFLECTIONS, s_saved.reflections);
    svc->avSetPref(AV_PREF_SHADOWS, s_saved.shadows);
    for (size_t i = 0; i < std::size(kLodModes); ++i)
        GrDeviceSetMetric(nullptr, kLodModes[i], GR_METRIC_TEXTURE_LOD, s_saved.textureLod[i]);
    svc->mapApplyPrefs();
    s_waitComplete = false;
}

bool UiScreenIsPending() {
    return s_waitComplete;
}
