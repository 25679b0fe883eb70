/*
 * Loads an event log into memory and hands it to its context piece by piece. The order is
 * EvtFileCreate, one EvtFileAttach, then EvtFileFeed until it returns false, and EvtFileDestroy;
 * the asserts catch a second attach or a feed before the read. m_curr and m_term bound the bytes
 * still to be posted and point into m_data, which therefore must not change after the attach.
 */
#include "Engine/Event/EvtFile.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtRec.h"

#include <cstdio>
#include <vector>

struct EvtFile {
    EvtContext* m_context = nullptr;
    bool m_open = false;
    std::vector<uint8_t> m_data;
    const uint8_t* m_curr = nullptr;
    const uint8_t* m_term = nullptr;
    char16_t m_path[MAX_PATH] = {};
};

namespace {

bool ReadWhole(const char16_t* path, std::vector<uint8_t>* out) {
    char sys[4 * MAX_PATH];
    if (!OsPathToSystem(path, sys, sizeof(sys)) || !OsIsPlainFile(path))
        return false;
    std::FILE* f = std::fopen(sys, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + got);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the close.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

EvtFile* EvtFileCreate(const char16_t* path) {
    auto* file = new EvtFile;
    StrCopy(file->m_path, path, MAX_PATH);
    return file;
}

bool EvtFileAttach(EvtFile* file, EvtContext* context) {
    ASSERTMSG(!file->m_context, "!m_context");
    ASSERTMSG(!file->m_open, "!m_file");
    file->m_context = context;
    // A playback file is outside input: a bad one ends the run with a message, not a crash.
    if (!ReadWhole(file->m_path, &file->m_data)) {
        LogMsg(LOG_TYPE_ERROR, u"Failed to open playback file '%s'", file->m_path);
        return false;
    }
    file->m_open = true;
    file->m_curr = file->m_data.data();
    file->m_term = file->m_curr + file->m_data.size();
    uint32_t buildId;
    if (!EvtRecReadHeader(&file->m_curr, file->m_term, &buildId)) {
        LogMsg(LOG_TYPE_ERROR, u"Invalid playback file '%s'", file->m_path);
        return false;
    }
    if (buildId != ProductGetBuildId()) {
        LogMsg(LOG_TYPE_ERROR, u"Incorrect build id for playback file '%s': found %u, expected %u", file->m_path,
               buildId, ProductGetBuildId());
        return false;
    }
    return true;
}

bool EvtFileFeed(EvtFile* file) {
    ASSERTMSG(file->m_context, "m_context");
    ASSERTMSG(file->m_open, "m_file");
    uint32_t bytes = static_cast<uint32_t>(file->m_term - file->m_curr);
    if (!bytes)
        return false;
    // bytes goes in as what is left and comes back as what was taken: of 100 bytes ending in a
    // partial record of 20, 80 are consumed, and the next call offers 20, consumes 0 and returns
    // false.
    EvtPostStream(file->m_context, file->m_curr, &bytes);
    file->m_curr += bytes;
    ASSERTMSG(file->m_curr <= file->m_term, "m_curr <= m_term");
    return bytes != 0;
}

void EvtFileDestroy(EvtFile* file) {
    delete file;
}
