/*
 * Builds the little-endian chunk data that the codec tests read, and codecs over such bytes held
 * in memory. The writers append to a vector and the chunk builders return finished pieces, so a
 * test composes a file from the inside out and Riff wraps the result. The codec helper stops once
 * the file is open; the caller still has to run the description's open callback.
 */
#include "SoundCodecFixture.h"

#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundMemory.h"

SoundCodec* SoundTestCodecOverMemory(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                     const std::vector<uint8_t>& bytes) {
    SoundCodec* codec = nullptr;
    if (SoundPluginCreateCodec(factory, description, &codec) != SOUND_OK)
        return nullptr;
    auto* file = SOUND_NEW(SoundFileMemory);
    file->m_data = bytes.data();
    file->m_fileSize = static_cast<uint32_t>(bytes.size());
    codec->m_file = file;
    codec->m_state.fileHandle = file;
    // The codec already owns the file here, so releasing the codec is the whole cleanup.
    if (SoundFileOpen(file, nullptr, 0, false, nullptr) != SOUND_OK) {
        SoundCodecRelease(codec);
        return nullptr;
    }
    return codec;
}

void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutBytes(Bytes& out, const std::string& bytes) {
    for (char c : bytes)
        out.push_back(static_cast<uint8_t>(c));
}
void PutBytes(Bytes& out, const Bytes& bytes) {
    for (uint8_t b : bytes)
        out.push_back(b);
}

Bytes Chunk(const char* id, const Bytes& body, int64_t size) {
    Bytes out(id, id + 4);
    Put32(out, size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size));
    out.insert(out.end(), body.begin(), body.end());
    // The pad byte is not counted in the stated size: a body of 3 bytes states 3 and takes 12 with
    // its header.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

Bytes Fmt(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t blockAlign) {
    Bytes out;
    Put16(out, tag);
    Put16(out, channels);
    Put32(out, 22050);
    Put32(out, 22050u * channels * bits / 8);
    // Zero asks for the derived alignment, 4 for 16-bit stereo.
    Put16(out, blockAlign ? blockAlign : static_cast<uint16_t>(channels * bits / 8));
    Put16(out, bits);
    return out;
}

Bytes Riff(std::initializer_list<Bytes> chunks, const char* wave) {
    Bytes body(wave, wave + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body);
}

Bytes Cue(std::initializer_list<std::pair<uint32_t, uint32_t>> points) {
    Bytes out;
    Put32(out, static_cast<uint32_t>(points.size()));
    // A point takes 24 bytes and states its offset twice, as position and as sample offset.
    for (auto [id, offset] : points) {
        Put32(out, id);
        Put32(out, offset);
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, offset);
    }
    return out;
}

Bytes Label(uint32_t id, const std::string& text) {
    Bytes out;
    Put32(out, id);
    PutBytes(out, text);
    out.push_back(0);
    return Chunk("labl", out);
}

