/*
 * Lists the PCMs that can serve one direction, the default one first, and maps wave sample kinds
 * to ALSA formats. The listing silences ALSA before it probes, since a failed open would otherwise
 * print.
 */
#include "Platform/Alsa/AlsaPcm.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void AlsaQuiet() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(IgnoreAlsaError); });
}

std::vector<AlsaPcmName> AlsaPcms(snd_pcm_stream_t stream) {
    std::vector<AlsaPcmName> pcms;
    AlsaQuiet();
    snd_pcm_t* probe = nullptr;
    // Non-blocking, so a device in use gives an error instead of making the caller wait.
    if (snd_pcm_open(&probe, "default", stream, SND_PCM_NONBLOCK) < 0)
        return pcms;
    snd_pcm_close(probe);
    pcms.push_back({"default", "Default ALSA device"});
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return pcms;
    const char* wanted = stream == SND_PCM_STREAM_PLAYBACK ? "Output" : "Input";
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* io = snd_device_name_get_hint(*h, "IOID");
        // A hint without IOID serves both directions and is kept; "default" is skipped because it
        // already heads the list.
        if (name && strcmp(name, "null") != 0 && strcmp(name, "default") != 0 && (!io || strcmp(io, wanted) == 0)) {
            std::string description = desc ? desc : name;
            // Without a line break find gives npos, and substr keeps the whole text.
            pcms.push_back({name, description.substr(0, description.find('\n'))});
        }
        // ALSA allocates these strings for the caller; free accepts the null ones.
        free(name);
        free(desc);
        free(io);
    }
    snd_device_name_free_hint(hints);
    return pcms;
}

snd_pcm_format_t AlsaFormat(const WaveFormat& f) {
    switch (WaveFormatKind(f)) {
    case WAVE_KIND_PCM8:
        return SND_PCM_FORMAT_U8;
    case WAVE_KIND_PCM16:
        return SND_PCM_FORMAT_S16_LE;
    case WAVE_KIND_PCM24:
        return SND_PCM_FORMAT_S24_3LE;
    case WAVE_KIND_PCM32:
        return SND_PCM_FORMAT_S32_LE;
    default:
        return SND_PCM_FORMAT_FLOAT_LE;
    }
}
