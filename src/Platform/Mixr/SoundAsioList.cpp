/*
 * Collects the ASIO drivers that can be offered and keeps one of them loaded for the host's calls.
 * Creation walks the registry into a linked list whose entries own the driver objects they open.
 * Loading finds an entry by its shortened name, closes the list's previous driver, opens the new
 * one and publishes it in a process-wide atomic pointer. The host calls go through that pointer,
 * so a load has to come before SoundAsioInit. The list's loaded index is separate state, which
 * closing an entry does not reset.
 */
#include "Platform/Mixr/SoundAsioList.h"

#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Str.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t KEY_CHARS = 128;
constexpr uint32_t CLASS_KEY_CHARS = 512;
constexpr uint32_t VALUE_CHARS = 256;
constexpr uint32_t GUID_TEXT_CHARS = 100;
constexpr uint32_t SERVER_PATH_CHARS = 512;
constexpr char NO_DRIVER[] = "No ASIO Driver";
constexpr char NO_ERROR[] = "No ASIO Driver Error";

// The loaded driver: read by the driver calls on any thread.
std::atomic<CAsioDriver*>& Loaded() {
    static std::atomic<CAsioDriver*> s_loaded{nullptr};
    return s_loaded;
}

// True when the class has an in-process server whose file exists. The class key is
// looked for among the sub-keys of the classes' "clsid" key ignoring case.
bool HasServerFile(const char16_t* classText) {
    HOsRegKey classes = OsRegOpenKey(OS_REG_ROOT_MACHINE, u"software\\classes\\clsid", OS_REG_READ);
    if (!classes)
        return false;
    bool found = false;
    char16_t name[CLASS_KEY_CHARS];
    // A match whose server file is missing does not end the search; the loop goes on to a match
    // with a file or to the last sub-key.
    for (uint32_t i = 0; !found && OsRegEnumKey(classes, i, name, CLASS_KEY_CHARS); ++i) {
        if (StrCmpI(name, classText, CLASS_KEY_CHARS) != 0)
            continue;
        // The 16 extra characters hold the backslash, "InprocServer32" and the terminator after
        // the longest name.
        char16_t serverKey[CLASS_KEY_CHARS + 16];
        StrPrintf(serverKey, CLASS_KEY_CHARS + 16, u"%s\\InprocServer32", name);
        HOsRegKey server = OsRegOpenKey(classes, serverKey, OS_REG_READ);
        char16_t path[SERVER_PATH_CHARS];
        OsRegGetString(server, u"", SERVER_PATH_CHARS, path);
        OsRegClose(server);
        found = path[0] && PathFileExists(path);
    }
    OsRegClose(classes);
    return found;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in memory order; zero when it does not parse.
Guid ParseClass(const char16_t* text) {
    Guid guid = {};
    // The parser gets the text after the brace. A failure resets the result, so no partly filled
    // value is left.
    if (text[0] != u'{' || !GuidFromString(&guid, text + 1))
        guid = {};
    return guid;
}

// An entry for sub-key name of the drivers' key when it qualifies; null otherwise.
SoundAsioEntry* MakeEntry(HOsRegKey drivers, const char16_t* keyName, int32_t index) {
    HOsRegKey key = OsRegOpenKey(drivers, keyName, OS_REG_READ);
    if (!key)
        return nullptr;
    char16_t classText[VALUE_CHARS / 2];
    OsRegGetString(key, u"clsid", VALUE_CHARS / 2, classText);
    SoundAsioEntry* entry = nullptr;
    if (classText[0] && HasServerFile(classText)) {
        entry = static_cast<SoundAsioEntry*>(SOUND_ALLOC_ZERO(sizeof(SoundAsioEntry)));
        if (entry) {
            // The caller passes the current count, so sub-keys that do not qualify leave no gap in
            // the indices.
            entry->index = index;
            // Cuts the text to 99 characters before parsing; a braced class text takes 38.
            classText[GUID_TEXT_CHARS - 1] = 0;
            entry->classId = ParseClass(classText);
            char16_t description[VALUE_CHARS];
            // When the description comes back empty, the sub-key's name serves as the entry's
            // name.
            OsRegGetString(key, u"description", VALUE_CHARS, description);
            // A description longer than the name field is cut to fit it.
            StrToUtf8(entry->name, description[0] ? description : keyName, SOUND_ASIO_NAME_CHARS);
        }
    }
    OsRegClose(key);
    return entry;
}

SoundAsioEntry* EntryAt(SoundAsioList* list, int32_t index) {
    for (SoundAsioEntry* e = list->first; e; e = e->next)
        if (e->index == index)
            return e;
    return nullptr;
}

}  // namespace

SoundAsioList* SoundAsioListCreate() {
    auto* list = static_cast<SoundAsioList*>(SOUND_ALLOC_ZERO(sizeof(SoundAsioList)));
    if (!list)
        return nullptr;
    // 0 is a real index, so the zeroed record needs -1 to say that nothing is loaded.
    list->loaded = -1;
    // tail points at the link to fill next, so entries are appended in registry order and the
    // first needs no special case.
    SoundAsioEntry** tail = &list->first;
    if (HOsRegKey drivers = OsRegOpenKey(OS_REG_ROOT_MACHINE, u"software\\asio", OS_REG_READ)) {
        char16_t name[KEY_CHARS];
        for (uint32_t i = 0; OsRegEnumKey(drivers, i, name, KEY_CHARS); ++i) {
            if (SoundAsioEntry* entry = MakeEntry(drivers, name, list->count)) {
                *tail = entry;
                tail = &entry->next;
                list->count++;
            }
        }
        OsRegClose(drivers);
    }
    // The driver built in for Linux needs no registry entry: it is offered while a JACK
    // server runs.
    if (AsioJackServerRuns()) {
        auto* entry = static_cast<SoundAsioEntry*>(SOUND_ALLOC_ZERO(sizeof(SoundAsioEntry)));
        if (entry) {
            // Takes the index after the last registry entry; tail is not advanced because nothing
            // is appended after this one.
            entry->index = list->count;
            entry->classId = ASIO_JACK_CLASS;
            std::snprintf(entry->name, SOUND_ASIO_NAME_CHARS, "%s", ASIO_JACK_NAME);
            *tail = entry;
            list->count++;
        }
    }
    // COM would be initialised here for the drivers; nothing here needs it.
    return list;
}

void SoundAsioListDestroy(SoundAsioList* list) {
    if (!list)
        return;
    for (SoundAsioEntry* e = list->first; e;) {
        // Read before the entry is freed.
        SoundAsioEntry* next = e->next;
        if (e->driver) {
            // A failed compare_exchange overwrites expected, so it gets a copy. The pointer is
            // cleared only if it is this driver, which leaves a driver loaded from another list in
            // place.
            CAsioDriver* expected = e->driver;
            Loaded().compare_exchange_strong(expected, nullptr);
            delete e->driver;
        }
        SOUND_FREE(e);
        e = next;
    }
    SOUND_FREE(list);
}

// The entry owns the object and the caller gets a borrowed pointer; opening does not make it the
// loaded driver. An entry that is already open is refused, since a second object would overwrite
// the pointer to the first.
int32_t SoundAsioListOpenDriver(SoundAsioList* list, int32_t index, CAsioDriver** driver) {
    if (!list || !driver)
        return SOUND_ASIO_ERR_NULL;
    SoundAsioEntry* e = EntryAt(list, index);
    if (!e)
        return SOUND_ASIO_ERR_NO_DRIVER;
    if (e->driver)
        return SOUND_ASIO_ERR_ALREADY_OPEN;
    const int32_t result = AsioCreateInstance(e->classId, &e->driver);
    *driver = e->driver;
    return result;
}

// Closing an entry that is not open succeeds. list->loaded is left as it is, so a caller that
// closes the loaded entry resets it.
int32_t SoundAsioListCloseDriver(SoundAsioList* list, int32_t index) {
    if (!list)
        return SOUND_ASIO_ERR_NULL;
    SoundAsioEntry* e = EntryAt(list, index);
    if (!e)
        return SOUND_ASIO_ERR_NO_DRIVER;
    if (e->driver) {
        CAsioDriver* expected = e->driver;
        Loaded().compare_exchange_strong(expected, nullptr);
        delete e->driver;
        e->driver = nullptr;
    }
    return ASIO_OK;
}

int32_t SoundAsioListGetDriverName(SoundAsioList* list, int32_t index, char* name, int32_t capacity) {
    if (!list || !name)
        return SOUND_ASIO_ERR_NULL;
    SoundAsioEntry* e = EntryAt(list, index);
    if (!e)
        return SOUND_ASIO_ERR_NO_DRIVER;
    // With capacity 32 a name of 31 characters fits whole, while one of 40 keeps 28 and gets "..."
    // and the terminator, 28 + 4 = 32. A capacity of 0 or less writes nothing.
    const size_t length = strlen(e->name);
    if (static_cast<int64_t>(length) < capacity) {
        memcpy(name, e->name, length + 1);
    } else if (capacity >= 4) {
        // Too long: the start and "..." (a smaller capacity has no room for that).
        const size_t kept = static_cast<size_t>(capacity) - 4;
        memcpy(name, e->name, kept);
        memcpy(name + kept, "...", 4);
    } else if (capacity > 0) {
        name[0] = 0;
    }
    return ASIO_OK;
}

bool SoundAsioListGetCurrentName(SoundAsioList* list, char name[32]) {
    name[0] = 0;
    if (!list || list->loaded < 0)
        return false;
    SoundAsioListGetDriverName(list, list->loaded, name, 32);
    return true;
}

bool SoundAsioListLoadDriver(SoundAsioList* list, const char* name) {
    if (!list || !name)
        return false;
    for (SoundAsioEntry* e = list->first; e; e = e->next) {
        // Names are compared in their cut form, and the first entry that matches is taken.
        char entryName[32];
        SoundAsioListGetDriverName(list, e->index, entryName, 32);
        if (strcmp(entryName, name) != 0)
            continue;
        // Read before the close, because the name is found through list->loaded, which is reset
        // below.
        char previous[32];
        SoundAsioListGetCurrentName(list, previous);
        // The old driver goes first: loading the same entry again would otherwise end in
        // SOUND_ASIO_ERR_ALREADY_OPEN.
        if (list->loaded >= 0)
            SoundAsioListCloseDriver(list, list->loaded);
        list->loaded = -1;
        Loaded() = nullptr;
        CAsioDriver* driver = nullptr;
        if (SoundAsioListOpenDriver(list, e->index, &driver) == ASIO_OK) {
            list->loaded = e->index;
            Loaded() = driver;
            return true;
        }
        // The nested call starts with nothing loaded, so its own previous name is empty and the
        // retry goes no deeper. The result is false even when the old driver comes back.
        if (previous[0] && strcmp(previous, name) != 0)
            SoundAsioListLoadDriver(list, previous);
        return false;
    }
    return false;
}

int32_t SoundAsioInit(SoundAsioDriverInfo* info) {
    info->driverVersion = 0;
    memcpy(info->name, NO_DRIVER, sizeof(NO_DRIVER));
    CAsioDriver* driver = Loaded();
    if (!driver)
        return ASIO_NOT_PRESENT;
    // A failed Init clears only the process-wide pointer; the object stays with its list entry,
    // which releases it when closed or destroyed.
    if (!driver->Init(info->sysRef)) {
        driver->GetErrorMessage(info->errorMessage);
        Loaded() = nullptr;
        return ASIO_NOT_PRESENT;
    }
    memcpy(info->errorMessage, NO_ERROR, sizeof(NO_ERROR));
    driver->GetDriverName(info->name);
    info->driverVersion = driver->GetDriverVersion();
    return ASIO_OK;
}

int32_t SoundAsioExit(SoundAsioList* list) {
    // A release needs both the pointer and the index; without either, only the pointer is cleared.
    if (Loaded() && list && list->loaded >= 0) {
        SoundAsioListCloseDriver(list, list->loaded);
        list->loaded = -1;
    }
    Loaded() = nullptr;
    return ASIO_OK;
}

int32_t SoundAsioStart() {
    // The pointer is read once, so the null test and the call use the same value even if another
    // thread changes it in between. The object must stay open for the whole call. The calls below
    // work the same way.
    CAsioDriver* d = Loaded();
    return d ? d->Start() : ASIO_NOT_PRESENT;
}

int32_t SoundAsioStop() {
    CAsioDriver* d = Loaded();
    return d ? d->Stop() : ASIO_NOT_PRESENT;
}

int32_t SoundAsioGetChannels(int32_t* inputs, int32_t* outputs) {
    CAsioDriver* d = Loaded();
    return d ? d->GetChannels(inputs, outputs) : ASIO_NOT_PRESENT;
}

int32_t SoundAsioGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
    CAsioDriver* d = Loaded();
    return d ? d->GetBufferSize(minimum, maximum, preferred, granularity) : ASIO_NOT_PRESENT;
}

int32_t SoundAsioGetSampleRate(double* rate) {
    CAsioDriver* d = Loaded();
    return d ? d->GetSampleRate(rate) : ASIO_NOT_PRESENT;
}

int32_t SoundAsioGetSamplePosition(int64_t* position, int64_t* systemTime) {
    CAsioDriver* d = Loaded();
    return d ? d->GetSamplePosition(position, systemTime) : ASIO_NOT_PRESENT;
}

int32_t SoundAsioGetChannelInfo(AsioChannelInfo* info) {
    CAsioDriver* d = Loaded();
    return d ? d->GetChannelInfo(info) : ASIO_NOT_PRESENT;
}

int32_t SoundAsioCreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                               const AsioCallbacks* callbacks) {
    CAsioDriver* d = Loaded();
    return d ? d->CreateBuffers(infos, count, bufferSize, callbacks) : ASIO_NOT_PRESENT;
}

int32_t SoundAsioDisposeBuffers() {
    CAsioDriver* d = Loaded();
    return d ? d->DisposeBuffers() : ASIO_NOT_PRESENT;
}

int32_t SoundAsioOutputReady() {
    CAsioDriver* d = Loaded();
    return d ? d->OutputReady() : ASIO_NOT_PRESENT;
}

// The pointer is borrowed; the list entry that opened the driver keeps ownership.
CAsioDriver* SoundAsioLoadedDriver() {
    return Loaded();
}

void SoundAsioResetLoaded() {
    // The entry stays open and list->loaded keeps its index.
    Loaded() = nullptr;
}
