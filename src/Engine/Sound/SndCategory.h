// Sound categories: every sound belongs to one, which gives it an extra volume, a
// reverb send level, a default sound type, a 3D mode for script-played sounds and a
// voice limit that breathes between a minimum and a maximum with the share of free
// device voices. Categories are declared in the category file (a profile, one section
// per category) and addressed by a 32-bit key packed from their short name.
// Policies: all on the interactive thread; categories live until the sound system's
// shutdown. A key the file did not declare gets an all-zero category (it never takes a
// voice), except when the file could not be read: then on-demand categories get the
// limits 12, 8 and 4.
#pragma once

#include "Base/Rtl/Hash.h"

#include <cstdint>

// The category of sounds that name none, and the key the music player uses.
inline constexpr uint32_t SND_CATEGORY_DEFAULT = 0xD2FA8D3F;
inline constexpr uint32_t SND_CATEGORY_MUSIC = 0x300A2B5B;

class CSndCategory {
public:
    int32_t GetVolume() const { return m_volume; }
    int32_t GetEffects() const { return m_effects; }
    // The current voice limit.
    int32_t GetLimit() const { return m_limit; }
    int32_t GetNumPlaying() const { return m_playing; }
    void AddPlaying() { ++m_playing; }
    void RemovePlaying() { --m_playing; }
    int32_t GetSoundType() const { return m_soundType; }
    int32_t Get3dMode() const { return m_mode3d; }
    int32_t GetSolo() const { return m_solo; }
    int32_t GetMute() const { return m_mute; }
    const char* GetName() const { return m_name; }

    uint32_t m_key = 0;  // first: the table's key
    int32_t m_volume = 0;
    int32_t m_effects = 0;
    int32_t m_maxSounds = 0;
    int32_t m_limit = 0;
    int32_t m_minSounds = 0;
    int32_t m_playing = 0;
    int32_t m_soundType = 0;
    int32_t m_mode3d = 0;
    int32_t m_solo = 0;
    int32_t m_mute = 0;
    char m_name[8] = {};
    HashLink m_hashLink;
};

// The key of a short name: up to seven lower-case letters in a 23-symbol alphabet
// ('j'/'k', 'q'/'v' and 'x'/'z' fall together); other characters drop out.
uint32_t SndPackName(const char* name);
// Reads the category file (a plain or coded file-id path); logs and falls back to the
// on-demand limits when it cannot be read.
void SndLoadCategories(const char16_t* path);
// The category of the key, created when absent.
CSndCategory* SndCategoryGet(uint32_t key);
// The category of the key, or else the default category.
CSndCategory* SndCategoryFind(uint32_t key);
// Recomputes every category's current limit from the free-voice level.
void SndCategoryUpdateLimits();
// Destroys every category (sound system shutdown).
void SndCategoryDestroyAll();
