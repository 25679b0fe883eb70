// A scripted OpenAL library for the OpenAL output's tests: a shared object exporting the
// 67 entry points the output looks up, plus KsFakeAlState, through which a test scripts
// devices, extensions, errors and source shortages and reads every call made.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

struct KsFakeAlDevice {
    std::string listed;    // the name in the device list
    std::string reported;  // the name the opened device gives (empty: as listed)
    bool opens = true;
};

// One EAXGet or EAXSet call: the property set's 16 bytes, the property, the source and
// the bytes written (or, for a get, the bytes asked for, zeroed).
struct KsFakeEaxCall {
    bool set;
    std::string guid;
    uint32_t property;
    uint32_t source;
    std::vector<uint8_t> data;
};

struct KsFakeAl {
    // Script.
    std::vector<KsFakeAlDevice> devices;
    std::set<std::string> extensions;
    int32_t sourceLimit = 1000;  // alGenSources fails once this many exist
    int32_t processed = 0;       // what AL_BUFFERS_PROCESSED reports for every source
    int32_t sourceState = 0x1012;  // AL_SOURCE_STATE answer (AL_PLAYING)
    int32_t alcErrorAfterSpeed = 0;  // alcGetError after alSpeedOfSound
    // EAX: the functions alGetProcAddress hands out, the properties whose calls raise an
    // error, and what gets read (set, property) -> bytes; a set stores what it writes.
    bool hasEaxGet = true;
    bool hasEaxSet = true;
    std::set<uint32_t> eaxFailing;
    std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> eaxValues;
    // State.
    std::vector<std::string> calls;  // "name arg arg ..." in order
    std::map<uint32_t, std::deque<uint32_t>> queues;  // source -> queued buffers
    int32_t sources = 0;  // live sources
    uint32_t nextSource = 100;
    uint32_t nextBuffer = 1000;
    int32_t alError = 0;
    int32_t alcError = 0;
    int32_t openDevices = 0;
    int32_t liveContexts = 0;
    std::vector<KsFakeEaxCall> eax;

    // The calls of one property of one set.
    std::vector<KsFakeEaxCall> Eax(const void* guid, uint32_t property) const {
        std::vector<KsFakeEaxCall> out;
        for (const KsFakeEaxCall& c : eax)
            if (c.property == property && c.guid == std::string(static_cast<const char*>(guid), 16))
                out.push_back(c);
        return out;
    }

    void Reset() { *this = KsFakeAl(); }
    // The calls whose text starts with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
};

using KsFakeAlStateFn = KsFakeAl* (*)();
