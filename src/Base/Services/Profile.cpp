#include "Base/Services/Profile.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

#include <emmintrin.h>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// Longest saved piece, terminator excluded.
constexpr uint32_t kMaxPieceChars = 4095;

// Sections and keys are never removed: they live as long as their profile. So their
// nodes are carved from a few large blocks the profile releases all at once, instead of a
// heap block each: a file of thousands of small sections would otherwise make thousands of
// heap calls for them, each slower the more the heap is cut up by the rest of the program.
class CNodeArena {
public:
    CNodeArena() = default;
    CNodeArena(const CNodeArena&) = delete;
    CNodeArena& operator=(const CNodeArena&) = delete;
    ~CNodeArena() {
        while (Block* block = m_blocks) {
            m_blocks = block->next;
            MEMFREE(block);
        }
    }
    // Uninitialised room for bytes, aligned for any node.
    void* Alloc(size_t bytes) {
        bytes = (bytes + ALIGN - 1) & ~(ALIGN - 1);
        if (bytes > m_left) {
            // Blocks grow with the profile, so a small one stays small; a node larger than
            // the next block (a very long name) gets a block of its own size.
            const size_t size = sizeof(Block) + (bytes > m_nextBytes ? bytes : m_nextBytes);
            if (m_nextBytes < MAX_BLOCK_BYTES)
                m_nextBytes *= 2;
            auto* block = static_cast<Block*>(MEMALLOC(size, 0));
            block->next = m_blocks;
            m_blocks = block;
            m_free = reinterpret_cast<uint8_t*>(block) + sizeof(Block);
            m_left = size - sizeof(Block);
        }
        void* room = m_free;
        m_free += bytes;
        m_left -= bytes;
        return room;
    }

    static constexpr size_t ALIGN = alignof(std::max_align_t);

private:
    struct alignas(ALIGN) Block {
        Block* next;
    };
    static constexpr size_t MAX_BLOCK_BYTES = 32768;

    Block* m_blocks = nullptr;
    uint8_t* m_free = nullptr;
    size_t m_left = 0;
    size_t m_nextBytes = 512;
};

// A node with its name right after it in the same room (names never change).
template <class Node>
Node* NewNamed(CNodeArena* arena, const char16_t* name) {
    static_assert(alignof(Node) <= CNodeArena::ALIGN);
    const size_t bytes = (StrLen(name) + 1) * sizeof(char16_t);
    auto* block = static_cast<uint8_t*>(arena->Alloc(sizeof(Node) + bytes));
    auto* text = reinterpret_cast<char16_t*>(block + sizeof(Node));
    std::memcpy(text, name, bytes);
    return new (block) Node(text);
}

// A key's values, each an own copy or null: the first in the key itself (most keys have
// one, which then costs no block of its own), the others in an array. The first value set
// may sit in the profile's arena instead of a heap block (see SetValue).
class CProfValues {
public:
    CProfValues() = default;
    CProfValues(const CProfValues&) = delete;
    CProfValues& operator=(const CProfValues&) = delete;
    ~CProfValues() {
        if (!m_firstInArena)
            MEMFREE(m_first);
        for (char16_t* value : m_more)
            MEMFREE(value);
    }
    uint32_t Count() const { return m_count; }
    const char16_t* operator[](uint32_t index) const { return index ? m_more[index - 1] : m_first; }
    // Makes the count at least count, the new values null.
    void Extend(uint32_t count) {
        if (count <= m_count)
            return;
        if (count > 1) {
            const uint32_t had = m_more.Count();
            m_more.Grow(count - 1, count - 1);
            for (uint32_t i = had; i < count - 1; ++i)
                m_more.Ptr()[i] = nullptr;
        }
        m_count = count;
    }
    // Whether the value at index may be put in the arena: the first value, the first time.
    bool MayUseArena(uint32_t index) const { return !index && !m_arenaUsed; }
    // Puts value at index (within the count), releasing the heap block it replaces.
    void Put(uint32_t index, char16_t* value, bool inArena) {
        if (index) {
            MEMFREE(m_more[index - 1]);
            m_more[index - 1] = value;
            return;
        }
        if (!m_firstInArena)
            MEMFREE(m_first);
        m_first = value;
        m_firstInArena = inArena;
        m_arenaUsed |= inArena;
    }

private:
    uint32_t m_count = 0;
    bool m_firstInArena = false;  // m_first is in the arena, not a heap block
    bool m_arenaUsed = false;     // a first value has been put in the arena
    char16_t* m_first = nullptr;
    TArray<char16_t*> m_more{4};
};

struct ProfKey {
    void* reserved = nullptr;  // keeps the name in the word the string hash reads
    const char16_t* name;      // in the node's block
    HashLink hash;
    ProfKey* next = nullptr;  // the section's next key, in the order added
    CProfValues values;

    explicit ProfKey(const char16_t* keyName) : name(keyName) {}
};
static_assert(offsetof(ProfKey, name) == HASH_STR_KEY_OFFSET);

// A section's keys in the order added. Most sections hold a handful, which a walk comparing
// names finds sooner than hashing the name would; a hash table is built only once a section
// outgrows that. Names are unique ignoring case, so the walk and the table find the same key.
class CProfKeys {
public:
    CProfKeys() = default;
    CProfKeys(const CProfKeys&) = delete;
    CProfKeys& operator=(const CProfKeys&) = delete;
    ~CProfKeys() {
        HashTableDestroy(&m_table);  // unlinks the keys from the table before they go
        while (ProfKey* key = m_head) {
            m_head = key->next;
            key->~ProfKey();  // its room goes with the profile's arena
        }
    }
    ProfKey* Head() const { return m_head; }
    static ProfKey* Next(const ProfKey* key) { return key->next; }
    // The key named name ignoring case, or null.
    ProfKey* Find(const char16_t* name) const {
        if (m_count > WALKED_KEYS)
            return m_table.FindStrI(name);
        for (ProfKey* key = m_head; key; key = key->next)
            if (!StrCmpI(key->name, name, STR_COUNT_ALL))
                return key;
        return nullptr;
    }
    // Appends a key whose name no key of the section has.
    void Add(ProfKey* key) {
        *(m_head ? &m_tail->next : &m_head) = key;
        m_tail = key;
        if (++m_count < WALKED_KEYS + 1)
            return;
        if (m_count == WALKED_KEYS + 1) {
            HashTableInit(&m_table, static_cast<uint32_t>(offsetof(ProfKey, hash)), HASH_MAX_SLOTS_DEFAULT);
            for (ProfKey* each = m_head; each; each = each->next)
                m_table.Add(each, StrHashI(each->name, STR_COUNT_ALL));
            return;
        }
        m_table.Add(key, StrHashI(key->name, STR_COUNT_ALL));
    }

private:
    static constexpr uint32_t WALKED_KEYS = 8;

    ProfKey* m_head = nullptr;
    ProfKey* m_tail = nullptr;
    uint32_t m_count = 0;
    THashTable<ProfKey> m_table;  // set up when the keys outgrow the walk
};

struct ProfSection {
    void* reserved = nullptr;
    const char16_t* name;  // in the node's block
    HashLink hash;
    CProfKeys keys;

    explicit ProfSection(const char16_t* sectionName) : name(sectionName) {}
};
static_assert(offsetof(ProfSection, name) == HASH_STR_KEY_OFFSET);

// A file waiting to be parsed, open for reading.
struct ProfQueued {
    HFile file;
};

class CProfile final : public CRefObject {
public:
    ~CProfile() override {
        // Files never accessed are closed unread.
        for (ProfQueued& queued : m_queue)
            HandleClose(queued.file);
        while (ProfSection* section = m_sections.Head()) {
            m_sections.Unlink(section);
            section->~ProfSection();  // its room goes with m_arena
        }
    }

    ProfSection* FindSection(const char16_t* name) {
        // A caller walking the sections passes each section's own name back (the
        // enumerators hand those out): that pointer names its section exactly, with no
        // hashing. Sections live as long as the profile, so the last one found stays valid.
        if (m_lastFound && name == m_lastFound->name)
            return m_lastFound;
        ProfSection* section = m_sections.FindStrI(name);
        if (section)
            m_lastFound = section;
        return section;
    }
    ProfSection* GetSection(const char16_t* name) {
        ProfSection* section = FindSection(name);
        if (!section) {
            section = NewNamed<ProfSection>(&m_arena, name);
            m_sections.Add(section, StrHashI(name, STR_COUNT_ALL));
        }
        return section;
    }

    ProfKey* GetKey(ProfSection* section, const char16_t* name) {
        ProfKey* key = section->keys.Find(name);
        if (!key) {
            key = NewNamed<ProfKey>(&m_arena, name);
            section->keys.Add(key);
        }
        return key;
    }

    CNodeArena m_arena;  // first member: released after the nodes in it are destroyed
    THashTable<ProfSection> m_sections{static_cast<uint32_t>(offsetof(ProfSection, hash))};
    TArray<ProfQueued> m_queue{4};
    ProfSection* m_lastFound = nullptr;  // the section FindSection found last
};

// Stores a copy of the chars characters of value (no terminator among them). A key's first
// value, the first time it is set (most keys are set once, by the file), goes in the arena
// with the key; any later one is a heap block, so a key set again and again leaves at most
// one copy in the arena until the profile goes.
void SetValue(CNodeArena* arena, ProfKey* key, uint32_t index, const char16_t* value, uint32_t chars) {
    key->values.Extend(index + 1);
    const bool inArena = key->values.MayUseArena(index);
    const size_t bytes = (chars + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(inArena ? arena->Alloc(bytes) : MEMALLOC(bytes, 0));
    std::memcpy(copy, value, chars * sizeof(char16_t));
    copy[chars] = 0;
    key->values.Put(index, copy, inArena);
}

inline bool IsWhite(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

// A growable text that stays terminated.
class CTextBuf {
public:
    CTextBuf() { Clear(); }
    void Clear() {
        m_text.SetCount(m_text.Alloc(), 0);
        m_text.Append(0);
    }
    void Push(char16_t ch) {
        m_text.Last() = ch;
        m_text.Append(0);
    }
    // Appends n characters at once.
    void PushRun(const char16_t* run, uint32_t n) {
        char16_t* dst = m_text.AllocTail(n) - 1;  // over the terminator
        std::memcpy(dst, run, n * sizeof(char16_t));
        dst[n] = 0;
    }
    uint32_t Len() const { return m_text.Count() - 1; }
    void Cut(uint32_t len) {
        m_text.SetCount(m_text.Alloc(), len + 1);
        m_text.Last() = 0;
    }
    // Cuts trailing whitespace, keeping at least keep characters.
    void TrimEnd(uint32_t keep) {
        uint32_t len = Len();
        while (len > keep && IsWhite(m_text.Ptr()[len - 1]))
            --len;
        Cut(len);
    }
    const char16_t* Str() const { return m_text.Ptr(); }

private:
    TArray<char16_t> m_text{64};
};

enum ParseState { PARSE_START, PARSE_LINE, PARSE_COMMENT, PARSE_SECTION, PARSE_KEY, PARSE_VALUES };

class CParser {
public:
    explicit CParser(CProfile* profile) : m_profile(profile) {}
    void Run(const char16_t* text, uint32_t chars);

private:
    ProfSection* Section() {
        if (!m_section)
            m_section = m_profile->GetSection(u"");
        return m_section;
    }
    void EndSection() { m_section = m_profile->GetSection(m_buf.Str()); }
    void EndKey() {
        m_buf.TrimEnd(0);
        m_key = m_profile->GetKey(Section(), m_buf.Str());
    }
    void StoreValue(bool evenIfEmpty) {
        m_buf.TrimEnd(m_keep);
        if (evenIfEmpty || m_buf.Len())
            SetValue(&m_profile->m_arena, m_key, m_index, m_buf.Str(), m_buf.Len());
    }
    void StartValue() {
        m_buf.Clear();
        m_keep = 0;
        m_quoted = false;
    }
    void Values(char16_t ch);
    const char16_t* PlainRun(const char16_t* p, const char16_t* end);
    const char16_t* NameRun(const char16_t* p, const char16_t* end, char16_t stop);

    CProfile* m_profile;
    ProfSection* m_section = nullptr;  // null until needed: the section with the empty name
    ProfKey* m_key = nullptr;
    CTextBuf m_buf;
    ParseState m_state = PARSE_START;
    bool m_afterWhite = true;  // the previous character was whitespace or the mark
    bool m_quoted = false;
    uint32_t m_keep = 0;  // characters of the value that trimming keeps (quoted text included)
    uint32_t m_index = 0;
};

// Characters a value takes as they stand, outside quotes: all but the separators,
// quotes, comment marks, whitespace and the terminator.
inline bool IsPlain(char16_t ch) {
    return ch > u' ' ? ch != u'"' && ch != u',' && ch != u';' : ch && !IsWhite(ch);
}

// Where a value's run from p ends: at the first quote, comma, comment mark, line end or
// terminator, or at end. Eight characters a step.
const char16_t* RunEnd(const char16_t* p, const char16_t* end) {
    const __m128i quote = _mm_set1_epi16(u'"'), comma = _mm_set1_epi16(u','), mark = _mm_set1_epi16(u';');
    const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n'), zero = _mm_setzero_si128();
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, comma)),
                         _mm_or_si128(_mm_cmpeq_epi16(v, mark), _mm_cmpeq_epi16(v, zero))),
            _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        if (const int mask = _mm_movemask_epi8(stops))
            return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    }
    while (p < end && *p != u'"' && *p != u',' && *p != u';' && *p && *p != u'\r' && *p != u'\n')
        ++p;
    return p;
}

// Takes a run that starts with a plain character, with the spaces and tabs inside it, at
// once, as Values would one by one (whitespace after text is kept until trimmed); returns
// where the run ends.
const char16_t* CParser::PlainRun(const char16_t* p, const char16_t* end) {
    // Up to the first character neither plain nor a space or tab, then back over the spaces
    // and tabs before it (p itself is plain).
    const char16_t* q = RunEnd(p, end);
    const char16_t* afterPlain = q;
    while (afterPlain[-1] == u' ' || afterPlain[-1] == u'\t')
        --afterPlain;
    const uint32_t base = m_buf.Len();
    m_buf.PushRun(p, static_cast<uint32_t>(q - p));
    m_keep = base + static_cast<uint32_t>(afterPlain - p);
    m_afterWhite = afterPlain != q;
    return q;
}

// Takes the name characters from p (which the caller has taken as one) up to the end of
// the line, the terminator, a comment mark or stop, at once; returns where the run ends.
const char16_t* CParser::NameRun(const char16_t* p, const char16_t* end, char16_t stop) {
    const char16_t* q = p + 1;
    while (q < end && *q && *q != stop && *q != u';' && *q != u'\r' && *q != u'\n')
        ++q;
    m_buf.PushRun(p, static_cast<uint32_t>(q - p));
    return q;
}

void CParser::Values(char16_t ch) {
    if (m_quoted) {
        if (ch == u'"') {
            m_quoted = false;
        } else if (ch != u'\r') {
            m_buf.Push(ch);
            m_keep = m_buf.Len();
        }
        m_afterWhite = false;
        return;
    }
    switch (ch) {
        case u'"':
            m_quoted = true;
            break;
        case u',':
            StoreValue(true);
            ++m_index;
            StartValue();
            break;
        case u'\r':
        case u'\n':
            StoreValue(false);
            m_state = PARSE_LINE;
            break;
        case u';':
            if (m_afterWhite) {
                StoreValue(false);
                m_state = PARSE_COMMENT;
                break;
            }
            m_buf.Push(ch);
            m_keep = m_buf.Len();
            break;
        default:
            if (IsWhite(ch)) {
                if (m_buf.Len())  // leading whitespace is skipped
                    m_buf.Push(ch);
            } else {
                m_buf.Push(ch);
                m_keep = m_buf.Len();
            }
            break;
    }
    m_afterWhite = IsWhite(ch);
}

void CParser::Run(const char16_t* text, uint32_t chars) {
    const char16_t* end = text + chars;
    for (const char16_t* p = text; p < end && *p; ++p) {
        char16_t ch = *p;
        switch (m_state) {
            case PARSE_START:
                if (ch != UNICODE_BOM) {
                    LogMsg(LOG_TYPE_ERROR, u"Profile: Invalid unicode file");
                    return;
                }
                m_state = PARSE_LINE;
                m_afterWhite = true;
                continue;
            case PARSE_LINE:
                if (IsWhite(ch)) {
                    m_afterWhite = true;
                    continue;
                }
                if (ch == u';' && m_afterWhite) {
                    m_state = PARSE_COMMENT;
                    continue;
                }
                m_buf.Clear();
                if (ch == u'[') {
                    m_state = PARSE_SECTION;
                    continue;
                }
                m_state = PARSE_KEY;
                break;  // the character begins the key
            case PARSE_COMMENT:
                if (ch == u'\r' || ch == u'\n') {
                    m_state = PARSE_LINE;
                    m_afterWhite = true;
                }
                continue;
            case PARSE_SECTION:
                if (ch == u']' || ch == u'\r' || ch == u'\n') {
                    EndSection();
                    m_state = PARSE_LINE;
                    m_afterWhite = ch != u']';
                } else {
                    p = NameRun(p, end, u']') - 1;
                }
                continue;
            case PARSE_KEY:
                break;
            case PARSE_VALUES:
                if (!m_quoted && IsPlain(ch)) {
                    p = PlainRun(p, end) - 1;
                    continue;
                }
                Values(ch);
                continue;
        }

        // PARSE_KEY
        if (ch == u'\r' || ch == u'\n') {
            EndKey();
            m_state = PARSE_LINE;
            m_afterWhite = true;
        } else if (ch == u';' && m_afterWhite) {
            EndKey();
            m_state = PARSE_COMMENT;
        } else if (ch == u'=') {
            EndKey();
            m_state = PARSE_VALUES;
            m_index = 0;
            m_afterWhite = false;
            StartValue();
        } else {
            p = NameRun(p, end, u'=') - 1;
            m_afterWhite = IsWhite(*p);
        }
    }

    // The end of the text ends the last line.
    switch (m_state) {
        case PARSE_START:  // empty: no mark either
            LogMsg(LOG_TYPE_ERROR, u"Profile: Invalid unicode file");
            break;
        case PARSE_SECTION:
            EndSection();
            break;
        case PARSE_KEY:
            EndKey();
            break;
        case PARSE_VALUES:
            StoreValue(false);
            break;
        default:
            break;
    }
}

void ParseText(CProfile* profile, const char16_t* text, uint32_t chars) {
    CParser parser(profile);
    parser.Run(text, chars);
}

void ParseQueued(CProfile* profile) {
    if (!profile->m_queue.Count())
        return;
    // Take the queue first, so a fatal stop inside never leaves a closed file in it.
    TArray<ProfQueued> queue(std::move(profile->m_queue));
    for (ProfQueued& queued : queue) {
        // The file layer hands over any text as UTF-16 with the mark: narrow files
        // are widened, big-endian ones swapped.
        uint32_t chars = 0;
        const char16_t* text = FileLockText(queued.file, &chars);
        ParseText(profile, text, chars);
        FileUnlock(queued.file, text);
        HandleClose(queued.file);
    }
}

// A handle's object as a T, or null for another object. T has no descendants (final), so
// comparing the exact type says what a cast through the hierarchy would, without its walk.
template <class T>
T* As(CRefObject* object) {
    static_assert(std::is_final_v<T>);
    return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

CProfile* Resolve(HProfile handle) {
    CProfile* profile = As<CProfile>(HandleGetObject(handle, 0));
    ASSERT(profile);
    ParseQueued(profile);
    return profile;
}

// The stored text of a value, or null when it is absent.
const char16_t* FindValue(HProfile handle, const char16_t* sectionStr, const char16_t* keyStr, uint32_t index) {
    CProfile* profile = Resolve(handle);
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ProfSection* section = profile->FindSection(sectionStr);
    if (!section)
        return nullptr;
    ProfKey* key = section->keys.Find(keyStr);
    if (!key || index >= key->values.Count())
        return nullptr;
    return key->values[index];
}

bool IsNumberBlank(char16_t ch) {
    return ch == 32 || (ch >= 9 && ch <= 13);
}

// Checks what a number conversion left: false (and the caller's default) when
// nothing was read; trailing text is reported and the number kept.
bool CheckNumber(const char16_t* sectionStr, const char16_t* keyStr, const char16_t* value, const char16_t* end,
                 const char16_t* kind) {
    if (end == value) {
        LogMsg(LOG_TYPE_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %s.", sectionStr, keyStr, value,
               kind);
        return false;
    }
    while (IsNumberBlank(*end))
        ++end;
    if (*end)
        LogMsg(LOG_TYPE_PERF, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
               sectionStr, keyStr, value);
    return true;
}

// A typed getter: def when the value is absent or empty, else what parse reads of it,
// checked by CheckNumber.
template <typename T, typename Parse>
T GetNumber(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, T def, uint32_t index,
            const char16_t* kind, Parse parse) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    if (!value || !*value)
        return def;
    const char16_t* end;
    T result = parse(value, &end);
    return CheckNumber(sectionStr, keyStr, value, end, kind) ? result : def;
}

void AppendLe16(TArray<uint8_t>* out, const char16_t* text, uint32_t chars) {
    uint8_t* dst = out->AllocTail(chars * 2);
    for (uint32_t i = 0; i < chars; ++i) {
        dst[2 * i] = static_cast<uint8_t>(text[i]);
        dst[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

// One saved piece, cut as the fixed piece buffer cuts it.
void AppendPiece(TArray<uint8_t>* out, const char16_t* format, const char16_t* text) {
    char16_t piece[kMaxPieceChars + 1];
    uint32_t chars = StrPrintf(piece, kMaxPieceChars + 1, format, text);
    AppendLe16(out, piece, chars);
}

class CProfEnum final : public CRefObject {
public:
    CProfEnum(HProfile profile, ProfSection* section) : m_profile(HandleDuplicate(profile)), m_section(section) {}
    ~CProfEnum() override { HandleClose(m_profile); }

    HProfile m_profile;        // keeps the profile alive
    ProfSection* m_section;    // key enumerators: the section, or null for none
    void* m_last = nullptr;    // the section or key returned last
    bool m_keys;
};

CProfEnum* ResolveEnum(HandleRec* handle) {
    CProfEnum* enumerator = As<CProfEnum>(HandleGetObject(handle, 0));
    ASSERTMSG(enumerator, "enumerator");
    return enumerator;
}

}  // namespace

HProfile ProfileCreate() {
    return HandleCreate(new CProfile, "HProfile", 0, nullptr, nullptr);
}

bool ProfileAddFile(HProfile handle, const char16_t* path) {
    CProfile* profile = As<CProfile>(HandleGetObject(handle, 0));
    ASSERT(profile);
    // The file loads in the background from here on; it is parsed on first access.
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    profile->m_queue.Append({file});
    return true;
}

void ProfileParse(HProfile handle, const char16_t* text, uint32_t chars) {
    CProfile* profile = Resolve(handle);
    ASSERT(text || !chars);
    ParseText(profile, text, chars);
}

const char16_t* ProfileGetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                                 const char16_t* def, uint32_t index) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    return value && *value ? value : def;
}

int32_t ProfileGetInt(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, int32_t def,
                      uint32_t index) {
    return GetNumber(profile, sectionStr, keyStr, def, index, u"integer",
                     [](const char16_t* text, const char16_t** end) { return StrToInt(text, end, 0); });
}

uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, uint32_t def,
                            uint32_t index) {
    return GetNumber(profile, sectionStr, keyStr, def, index, u"unsigned integer",
                     [](const char16_t* text, const char16_t** end) { return StrToUnsigned(text, end, 0); });
}

float ProfileGetFloat(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, float def,
                      uint32_t index) {
    return GetNumber(profile, sectionStr, keyStr, def, index, u"float", StrToFloat);
}

void ProfileSetString(HProfile handle, const char16_t* sectionStr, const char16_t* keyStr, const char16_t* value,
                      uint32_t index) {
    CProfile* profile = Resolve(handle);
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ASSERTMSG(value, "valuestr");
    SetValue(&profile->m_arena, profile->GetKey(profile->GetSection(sectionStr), keyStr), index, value, StrLen(value));
}

void ProfileSetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, uint32_t value,
                        uint32_t index) {
    char16_t text[16];
    StrPrintf(text, 16, u"%u", value);
    ProfileSetString(profile, sectionStr, keyStr, text, index);
}

void ProfileSaveToArray(HProfile handle, TArray<uint8_t>* out) {
    CProfile* profile = Resolve(handle);
    ASSERT(out);
    static const char16_t kBom[] = {UNICODE_BOM};
    AppendLe16(out, kBom, 1);
    for (ProfSection* section = profile->m_sections.Head(); section; section = profile->m_sections.Next(section)) {
        AppendPiece(out, u"[%s]", section->name);
        AppendLe16(out, u"\r\n", 2);
        for (ProfKey* key = section->keys.Head(); key; key = section->keys.Next(key)) {
            AppendPiece(out, u"%s=", key->name);
            for (uint32_t i = 0; i < key->values.Count(); ++i) {
                if (i)
                    AppendLe16(out, u",", 1);
                const char16_t* value = key->values[i];
                AppendPiece(out, u"%s", value ? value : u"");
            }
            AppendLe16(out, u"\r\n", 2);
        }
        AppendLe16(out, u"\r\n", 2);
    }
}

bool ProfileSave(HProfile profile, const char16_t* path) {
    TArray<uint8_t> bytes(4096);
    ProfileSaveToArray(profile, &bytes);
    // The file layer replaces the file whole (a plain file through a flushed temporary
    // renamed over it), so neither a failed write nor a crash leaves half a profile.
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
    return true;
}

HProfSectionEnum ProfileSectionEnumCreate(HProfile profile) {
    Resolve(profile);
    CProfEnum* enumerator = new CProfEnum(profile, nullptr);
    enumerator->m_keys = false;
    return HandleCreate(enumerator, "HProfSectionEnum", 0, nullptr, nullptr);
}

HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* sectionStr) {
    CProfile* object = Resolve(profile);
    ASSERT(sectionStr);
    CProfEnum* enumerator = new CProfEnum(profile, object->FindSection(sectionStr));
    enumerator->m_keys = true;
    return HandleCreate(enumerator, "HProfKeyEnum", 0, nullptr, nullptr);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum handle) {
    CProfEnum* enumerator = ResolveEnum(handle);
    ASSERTMSG(!enumerator->m_keys, "enumerator");
    CProfile* profile = Resolve(enumerator->m_profile);
    // Following the live list from the last name returned also finds sections added meanwhile.
    ProfSection* last = static_cast<ProfSection*>(enumerator->m_last);
    ProfSection* next = last ? profile->m_sections.Next(last) : profile->m_sections.Head();
    if (!next)
        return nullptr;
    enumerator->m_last = next;
    return next->name;
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum handle) {
    CProfEnum* enumerator = ResolveEnum(handle);
    ASSERTMSG(enumerator->m_keys, "enumerator");
    Resolve(enumerator->m_profile);
    ProfSection* section = enumerator->m_section;
    if (!section)
        return nullptr;
    ProfKey* last = static_cast<ProfKey*>(enumerator->m_last);
    ProfKey* next = last ? section->keys.Next(last) : section->keys.Head();
    if (!next)
        return nullptr;
    enumerator->m_last = next;
    return next->name;
}
