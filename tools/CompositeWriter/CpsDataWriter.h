// Writes composite data files for tests, fuzz seeds and benchmarks: the race count, every
// race's 11 x 20 type lists (the lists not given are empty) and the records, each a word
// whose low eleven bits the writer sets from the files present, followed by those files in
// slot order. Written from the file format, independently of the client's parser; damaged
// files are made by cutting or extending the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct CpsWriterList {
    uint32_t race, profession, type;
    std::vector<uint16_t> ids;
};

struct CpsWriterRecord {
    uint32_t word = 0;                    // flags, profession and type; file bits are added
    std::array<uint32_t, 11> file = {};  // 0: absent
};

struct CpsWriterFile {
    uint32_t races = 0;
    std::vector<CpsWriterList> lists;
    std::vector<CpsWriterRecord> records;  // record 0 first
};

// A record word of a type and profession with extra flag bits.
uint32_t CpsWriterWord(uint32_t type, uint32_t profession, uint32_t flags = 0);
std::vector<uint8_t> CpsWriterBuild(const CpsWriterFile& file);
