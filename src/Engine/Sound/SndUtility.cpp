/*
 * Converts volumes between the linear and millibel scales and picks the text that names a file in
 * log lines.
 */
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"

#include <cmath>

int32_t SndVolumeToMillibels(float volume) {
    ASSERT(volume >= 0.0f);
    ASSERT(volume <= 1.0f);
    // Keeps log10 away from 0. The scale jumps here: 0.01 gives about -4000, anything lower
    // -10000; 0.5 gives -602.
    if (volume < 0.01f)
        return -10000;
    int32_t result = MathTruncSaturate<int32_t>(std::log10(volume) * 2000.0f);
    ASSERT(result <= 0);
    return result;
}

float SndMillibelsToVolume(int32_t millibels) {
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

const char16_t* SndNameText(const char16_t* name, char16_t (&out)[SND_NAME_TEXT_CHARS]) {
    uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    if (!fileId)
        return name;
    StrPrintf(out, SND_NAME_TEXT_CHARS, u"%#08x", fileId);
    return out;
}
