// The registry stand-in: each root is one text file of keys and values.
//
// The file, UTF-8:
//   "KsReg 1"                      first line
//   "K\t<key path>"                a key; the values below it belong to it
//   "S\t<name>\t<text>"            a string value
//   "D\t<name>\t<decimal>"         a 32-bit value
// Names and texts escape '\\' as "\\\\", tab as "\\t", line feed as "\\n" and carriage
// return as "\\r". Keys are kept in creation order so the file reads the same way every
// time it is written.
#include "Base/Os/OsReg.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

// A handle holds only a root number and a path, no pointer into a store. Calls load the file again
// and look the path up, so a handle stays usable after its key is deleted. An empty path means the
// root itself.
struct OsRegKeyRec {
    uint32_t root;  // 0 machine, 1 user
    std::u16string path;
};

namespace {

// The two roots have static storage and are not made by NewHandle, so OsRegClose compares
// addresses to keep from deleting them.
OsRegKeyRec s_machine{0, u""};
OsRegKeyRec s_user{1, u""};
// Held from Load to Save in the calls that change a store, so two threads cannot both start from
// the same old file and lose one of the changes.
std::mutex s_mutex;

constexpr char STORE_HEADER[] = "KsReg 1";
constexpr char16_t STORE_NAME[] = u"Registry.txt";
// These codes live in memory only; in the file the type is the letter S or D at the start of the
// line.
constexpr uint32_t TYPE_STRING = 1;
constexpr uint32_t TYPE_DWORD = 4;

// The type tells which field counts. SetValue writes text and dword together, so the field that is
// not in use goes back to empty or 0.
struct Value {
    std::u16string name;
    uint32_t type;
    std::u16string text;
    uint32_t dword;
};

// The path is the full one from the root. There is no tree: parent and child are known only by
// comparing paths.
struct Key {
    std::u16string path;
    std::vector<Value> values;
};

using Store = std::vector<Key>;

// The sizes are compared first, so the count given to StrCmpI fits both strings and a name does
// not match a longer one that begins with it.
bool SameName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && StrCmpI(a.c_str(), b.c_str(), static_cast<uint32_t>(a.size())) == 0;
}

// "a\\b\\" and "\\a\\b" name the same key "a\\b"; '/' is a plain character in a key name.
std::u16string CleanPath(const char16_t* text) {
    std::u16string out;
    for (const char16_t* ch = text; *ch; ++ch) {
        // Drops a backslash at the start or right after another one, so "\\a\\\\b" becomes "a\\b".
        if (*ch == u'\\' && (out.empty() || out.back() == u'\\'))
            continue;
        out += *ch;
    }
    while (!out.empty() && out.back() == u'\\')
        out.pop_back();
    return out;
}

// Joins the handle's path and the cleaned subkey without a stray separator: "Software" and
// "\\Foo\\" give "Software\\Foo". The result is empty only when both parts are, which callers take
// as the root.
std::u16string KeyPath(HOsRegKey key, const char16_t* subKey) {
    std::u16string sub = CleanPath(subKey);
    if (key->path.empty())
        return sub;
    if (sub.empty())
        return key->path;
    return key->path + u"\\" + sub;
}

// ---- File form ------------------------------------------------------------------

void AppendEscaped(std::string* out, const std::u16string& text) {
    // A UTF-16 unit needs at most three UTF-8 bytes, since a surrogate pair takes four for its two
    // units. One more byte is for the terminator, so two units get 7 bytes.
    std::string utf8(text.size() * 3 + 1, '\0');
    utf8.resize(StrToUtf8(utf8.data(), text.c_str(), static_cast<uint32_t>(utf8.size())));
    // Escaping byte by byte after the conversion works because the bytes of a multi-byte UTF-8
    // sequence are all 0x80 or above and match none of these cases.
    for (char ch : utf8) {
        switch (ch) {
            case '\\': *out += "\\\\"; break;
            case '\t': *out += "\\t"; break;
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            default: *out += ch;
        }
    }
}

// Undoes AppendEscaped for the bytes from begin up to, not including, end. A zero byte, an unknown
// escape or a backslash with nothing after it fails, and Parse then refuses the whole store.
bool Unescape(const char* begin, const char* end, std::u16string* out) {
    std::string utf8;
    for (const char* ch = begin; ch < end; ++ch) {
        if (*ch == 0)
            return false;
        if (*ch != '\\') {
            utf8 += *ch;
            continue;
        }
        if (++ch == end)
            return false;
        switch (*ch) {
            case '\\': utf8 += '\\'; break;
            case 't': utf8 += '\t'; break;
            case 'n': utf8 += '\n'; break;
            case 'r': utf8 += '\r'; break;
            default: return false;
        }
    }
    // UTF-8 never decodes to more UTF-16 units than it has bytes (four bytes give at most two
    // units), so the byte count plus a terminator is room enough.
    out->assign(utf8.size() + 1, u'\0');
    out->resize(StrFromUtf8Len(out->data(), utf8.c_str(), static_cast<uint32_t>(out->size()),
                               static_cast<uint32_t>(utf8.size())));
    return true;
}

// The pointer goes into the store's vector, so adding or erasing a key makes it invalid. Callers
// look up again or take the new address after a change.
Key* FindKey(Store* store, const std::u16string& path) {
    for (Key& key : *store) {
        if (SameName(key.path, path))
            return &key;
    }
    return nullptr;
}

Value* FindValue(Key* key, const std::u16string& name) {
    for (Value& value : key->values) {
        if (SameName(value.name, name))
            return &value;
    }
    return nullptr;
}

// Reads the store in one strict pass; one bad line fails it all. After a failure the store may
// hold the keys read so far, which is why Load clears it. The last line may lack its line feed.
bool Parse(const char* data, size_t bytes, Store* store) {
    store->clear();
    const char* end = data + bytes;
    const char* line = data;
    bool first = true;
    while (line < end) {
        const char* stop = line;
        while (stop < end && *stop != '\n')
            ++stop;
        if (first) {
            // The whole line must match, so even a carriage return before the line feed is
            // refused.
            if (std::string(line, stop) != STORE_HEADER)
                return false;
            first = false;
        } else if (stop - line >= 2 && line[1] == '\t' && line[0] == 'K') {
            Key key;
            // A key may appear once only. FindKey stops at the first match, so the values of a
            // second one could never be reached.
            if (!Unescape(line + 2, stop, &key.path) || key.path.empty() || FindKey(store, key.path))
                return false;
            store->push_back(std::move(key));
        } else if (stop - line >= 2 && line[1] == '\t' && (line[0] == 'S' || line[0] == 'D')) {
            // A value belongs to the last key read, so one that comes before any key has no owner.
            if (store->empty())
                return false;
            // The first raw tab ends the name, because a tab inside a name is written as an
            // escape.
            const char* tab = line + 2;
            while (tab < stop && *tab != '\t')
                ++tab;
            if (tab == stop)
                return false;
            Value value{};
            if (!Unescape(line + 2, tab, &value.name) || FindValue(&store->back(), value.name))
                return false;
            if (line[0] == 'S') {
                value.type = TYPE_STRING;
                if (!Unescape(tab + 1, stop, &value.text))
                    return false;
            } else {
                value.type = TYPE_DWORD;
                uint64_t number = 0;
                // The distance from tab to stop includes the tab, so 11 allows ten digits, as many
                // as 4294967295 has. Ten digits cannot overflow the 64-bit sum, and a number such
                // as 9999999999 is caught by the range check after the loop.
                if (tab + 1 == stop || stop - tab > 11)
                    return false;
                for (const char* digit = tab + 1; digit < stop; ++digit) {
                    if (*digit < '0' || *digit > '9')
                        return false;
                    number = number * 10 + static_cast<uint32_t>(*digit - '0');
                }
                if (number > 0xFFFFFFFFu)
                    return false;
                value.dword = static_cast<uint32_t>(number);
            }
            store->back().values.push_back(std::move(value));
        } else if (stop != line) {
            // An unknown line fails the store instead of being skipped, since the next Save would
            // write the file without it. Blank lines after the header pass.
            return false;
        }
        line = stop + 1;
    }
    // Still true when there was no line at all, so an empty file counts as damaged while a missing
    // one counts as an empty store.
    return !first;
}

// Writes what Parse reads back. Keys and values go out in vector order, so a value keeps its place
// when it is changed.
std::string Format(const Store& store) {
    std::string out = STORE_HEADER;
    out += '\n';
    for (const Key& key : store) {
        out += "K\t";
        AppendEscaped(&out, key.path);
        out += '\n';
        for (const Value& value : key.values) {
            out += value.type == TYPE_STRING ? "S\t" : "D\t";
            AppendEscaped(&out, value.name);
            out += '\t';
            if (value.type == TYPE_STRING)
                AppendEscaped(&out, value.text);
            else
                out += std::to_string(value.dword);
            out += '\n';
        }
    }
    return out;
}

// ---- Store files ----------------------------------------------------------------

bool StorePath(uint32_t root, char16_t* path, uint32_t chars) {
    // Every failure below leaves an empty string for callers that look at the path and not at the
    // result.
    path[0] = 0;
    char16_t folder[MAX_PATH];
    if (root == 1) {
        if (!PathGetSettingsDir(folder, MAX_PATH))
            return false;
    } else {
        // The first absolute entry of the system configuration list, as the desktop reads it.
        std::string dirs;
        // Only the start of the list is looked at: "/a:/b" gives "/a", and a list that does not
        // begin with '/' gives "/etc/xdg". strchrnul returns the end of the string when there is
        // no colon.
        const char* value = getenv("XDG_CONFIG_DIRS");
        if (value && value[0] == '/')
            dirs.assign(value, strchrnul(value, ':'));
        else
            dirs = "/etc/xdg";
        char16_t base[MAX_PATH];
        if (!OsPathFromSystem(dirs.c_str(), base, MAX_PATH))
            return false;
        PathCombine(folder, base, ProductGetName(), MAX_PATH);
    }
    // Counts folder, separator and file name, and leaves one place for the terminator. A folder of
    // 10 characters makes 10 + 1 + 12 = 23, so chars must be at least 24.
    if (StrLen(folder) + 1 + StrLen(STORE_NAME) >= chars)
        return false;
    PathCombine(path, folder, STORE_NAME, chars);
    return true;
}

// Reads a root's store; false when the file exists but cannot be read or parsed (then
// it must not be replaced). A missing file is an empty store.
bool Load(uint32_t root, Store* store) {
    // Callers that only read ignore a false result and go on with an empty store; callers that
    // write must stop on it, or they would replace a file they could not read.
    store->clear();
    char16_t path[MAX_PATH];
    char sys[4 * MAX_PATH];
    if (!StorePath(root, path, MAX_PATH) || !OsPathToSystem(path, sys, sizeof(sys)))
        return false;
    int fd = open(sys, O_RDONLY | O_CLOEXEC);
    // A missing file or folder means that nothing was saved yet and counts as success. Any other
    // error, such as a denied permission, is a failure.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            close(fd);
            if (got < 0)
                return false;
            break;
        }
        data.append(buffer, static_cast<size_t>(got));
        // Stores above 16 MiB (16777216 bytes) are refused. The check follows each block, so
        // memory use passes the limit by less than one buffer.
        if (data.size() > (16u << 20)) {
            close(fd);
            return false;
        }
    }
    if (!Parse(data.data(), data.size(), store)) {
        LogMsg(LOG_TYPE_ERROR, u"Registry: store '%s' is damaged", path);
        store->clear();
        return false;
    }
    return true;
}

// write may take fewer bytes than offered, so the loop goes on from what is done. A result of 0
// counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Replaces a root's store whole: temporary file, flush, rename.
bool Save(uint32_t root, const Store& store) {
    char16_t path[MAX_PATH];
    if (!StorePath(root, path, MAX_PATH))
        return false;
    char16_t folder[MAX_PATH];
    PathGetDirectory(folder, path, MAX_PATH);
    // The folder may not exist before the first save, and opening the temporary file does not
    // create it.
    if (PathCreateDirectoryTree(folder, PATH_TREE_ALL) != 0)
        return false;
    char16_t temp[MAX_PATH];
    PathSetExtension(temp, path, u".new", MAX_PATH);
    char sys[4 * MAX_PATH];
    if (!OsPathToSystem(temp, sys, sizeof(sys)))
        return false;
    // O_TRUNC empties a file left by an interrupted save, and O_NOFOLLOW makes the open fail if
    // the name is a symbolic link. A newly created file can be read and written by its owner only.
    int fd = open(sys, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The data is flushed before the rename, so that after a crash the store's name does not lead
    // to a file whose contents never reached the disk.
    bool ok = WriteAll(fd, Format(store)) && fsync(fd) == 0;
    // close stands first so that it runs even when writing failed; its own error also fails the
    // save.
    ok = close(fd) == 0 && ok;
    if (ok && OsMoveFileReplacing(temp, path))
        return true;
    // A failed save removes the temporary file; the old store was not written to.
    unlink(sys);
    return false;
}

// The caller owns the result and gives it back through OsRegClose.
HOsRegKey NewHandle(uint32_t root, std::u16string path) {
    return new OsRegKeyRec{root, std::move(path)};
}

}  // namespace

OsRegKeyRec* const OS_REG_ROOT_MACHINE = &s_machine;
OsRegKeyRec* const OS_REG_ROOT_USER = &s_user;

// A store that cannot be loaded acts as an empty one: a root still opens, any other key gives
// null. The new handle takes the path as the store spells it, not as the caller did.
HOsRegKey OsRegOpenKey(HOsRegKey root, const char16_t* subKey, uint32_t access) {
    ASSERTMSG(root, "key");
    ASSERTMSG(subKey, "keyName");
    (void)access;
    std::u16string path = KeyPath(root, subKey);
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    Load(root->root, &store);
    if (path.empty())
        return NewHandle(root->root, path);
    Key* key = FindKey(&store, path);
    return key ? NewHandle(root->root, key->path) : nullptr;
}

HOsRegKey OsRegCreateKey(HOsRegKey root, const char16_t* subKey, uint32_t access) {
    ASSERTMSG(root, "key");
    ASSERTMSG(subKey, "keyName");
    std::u16string path = KeyPath(root, subKey);
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    bool loaded = Load(root->root, &store);
    bool added = false;
    // The key and every missing parent, parents first.
    for (size_t at = 0; !path.empty() && at != std::u16string::npos;) {
        // For "a\\b\\c" the separator is found at 1, then at 3, then not at all, so the parts are
        // "a", "a\\b" and the whole path. substr with npos takes everything, and the loop ends
        // after that turn.
        at = path.find(u'\\', at + 1);
        std::u16string part = path.substr(0, at);
        if (!FindKey(&store, part)) {
            store.push_back(Key{part, {}});
            added = true;
        }
    }
    if (access & OS_REG_WRITE) {
        // Asking to write a store that cannot be written fails here, as a key the caller
        // may not change fails to open.
        if (!loaded || !Save(root->root, store))
            return nullptr;
    } else if (added && (!loaded || !Save(root->root, store))) {
        return nullptr;
    }
    // Looked up only now, because the additions above may have moved the store's keys.
    Key* key = path.empty() ? nullptr : FindKey(&store, path);
    return NewHandle(root->root, key ? key->path : path);
}

// The index counts direct children only. Each call loads the store anew, so deleting a child moves
// the later ones down by one; a caller that deletes while counting up would skip some.
bool OsRegEnumKey(HOsRegKey key, uint32_t index, char16_t* name, uint32_t chars) {
    ASSERTMSG(name, "name");
    ASSERTMSG(chars, "chars");
    name[0] = 0;
    if (!key)
        return false;
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    Load(key->root, &store);
    // A key's parents are always stored before it, so each direct child is listed once,
    // in creation order.
    const size_t prefix = key->path.empty() ? 0 : key->path.size() + 1;
    for (const Key& other : store) {
        // Under "a" the prefix is 2: "a" itself is too short, "a\\b" passes, and "a\\b\\c" has
        // another separator at 3 and is a grandchild.
        if (other.path.size() <= prefix || other.path.find(u'\\', prefix) != std::u16string::npos)
            continue;
        // Rejects names that are merely long enough, such as "abc" under "a", where place 1 holds
        // 'b' and no separator. At a root the prefix is 0 and there is nothing to compare.
        if (prefix && (other.path[prefix - 1] != u'\\' || !SameName(other.path.substr(0, prefix - 1), key->path)))
            continue;
        if (index-- == 0) {
            StrCopy(name, other.path.c_str() + prefix, chars);
            return true;
        }
    }
    return false;
}

void OsRegClose(HOsRegKey key) {
    if (key && key != OS_REG_ROOT_MACHINE && key != OS_REG_ROOT_USER)
        delete key;
}

// A missing key, a missing value and a value of the other type all give an empty string, so the
// caller cannot tell them from a stored empty text.
void OsRegGetString(HOsRegKey key, const char16_t* value, uint32_t chars, char16_t* dest) {
    ASSERTMSG(value, "value");
    ASSERTMSG(chars, "chars");
    ASSERTMSG(dest, "string");
    dest[0] = 0;
    if (!key)
        return;
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    Load(key->root, &store);
    Key* found = FindKey(&store, key->path);
    Value* data = found ? FindValue(found, value) : nullptr;
    if (data && data->type == TYPE_STRING)
        StrCopy(dest, data->text.c_str(), chars);
}

// When the value is missing or is a string, the result is false and *out becomes 0. A null key
// returns earlier and leaves *out as it was.
bool OsRegGetDword(HOsRegKey key, const char16_t* value, uint32_t* out) {
    ASSERTMSG(value, "value");
    ASSERTMSG(out, "result");
    if (!key)
        return false;
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    Load(key->root, &store);
    Key* found = FindKey(&store, key->path);
    Value* data = found ? FindValue(found, value) : nullptr;
    *out = data && data->type == TYPE_DWORD ? data->dword : 0;
    return data && data->type == TYPE_DWORD;
}

namespace {

bool SetValue(HOsRegKey key, const char16_t* name, uint32_t type, const char16_t* text, uint32_t dword) {
    if (!key)
        return false;
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    // A store that failed to load is empty in memory; saving it would wipe the file, so the change
    // is refused.
    if (!Load(key->root, &store))
        return false;
    Key* found = FindKey(&store, key->path);
    if (!found) {
        if (key->path.empty())
            return false;  // values live in keys, not at a root
        // The key may have been deleted since its handle was made; writing a value brings it back
        // at the end of the store.
        store.push_back(Key{key->path, {}});
        found = &store.back();
    }
    Value* data = FindValue(found, name);
    if (!data) {
        found->values.push_back(Value{name, type, u"", 0});
        data = &found->values.back();
    }
    // An existing value may change its type here and keeps its place in the key.
    data->type = type;
    data->text = text ? text : u"";
    data->dword = dword;
    return Save(key->root, store);
}

}  // namespace

bool OsRegSetString(HOsRegKey key, const char16_t* value, const char16_t* text) {
    ASSERTMSG(value, "value");
    ASSERTMSG(text, "string");
    return SetValue(key, value, TYPE_STRING, text, 0);
}

bool OsRegSetDword(HOsRegKey key, const char16_t* value, uint32_t data) {
    ASSERTMSG(value, "value");
    return SetValue(key, value, TYPE_DWORD, nullptr, data);
}

// Saves only if a value was removed. The loop must end right after erase, which makes its iterator
// invalid.
void OsRegDeleteValue(HOsRegKey key, const char16_t* value) {
    ASSERTMSG(value, "value");
    if (!key)
        return;
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    if (!Load(key->root, &store))
        return;
    Key* found = FindKey(&store, key->path);
    if (!found)
        return;
    for (auto it = found->values.begin(); it != found->values.end(); ++it) {
        if (SameName(it->name, value)) {
            found->values.erase(it);
            Save(key->root, store);
            return;
        }
    }
}

// Deletes a key only when no other key lies below it; its values go with it.
uint32_t OsRegDeleteKey(HOsRegKey key, const char16_t* subKey) {
    ASSERTMSG(subKey, "keyName");
    if (!key)
        return OS_REG_NOT_FOUND;
    std::u16string path = KeyPath(key, subKey);
    std::lock_guard<std::mutex> lock(s_mutex);
    Store store;
    if (!Load(key->root, &store))
        return OS_REG_ACCESS_DENIED;
    if (path.empty())
        return OS_REG_ACCESS_DENIED;  // a root is never deleted
    size_t index = store.size();
    // The scan goes on after a match, since a child found later must still refuse the deletion.
    // For "a", the path "a\\b" has its separator at place 1 and counts as a child; "ab" does not.
    for (size_t i = 0; i < store.size(); ++i) {
        const std::u16string& other = store[i].path;
        if (SameName(other, path))
            index = i;
        else if (other.size() > path.size() && other[path.size()] == u'\\' &&
                 SameName(other.substr(0, path.size()), path))
            return OS_REG_ACCESS_DENIED;
    }
    if (index == store.size())
        return OS_REG_NOT_FOUND;
    store.erase(store.begin() + static_cast<ptrdiff_t>(index));
    return Save(key->root, store) ? OS_REG_SUCCESS : OS_REG_ACCESS_DENIED;
}

// The user root is tried only when the machine root lacks the key. If the machine key exists
// without this value, dest stays empty and the user root is not asked.
void OsRegGetProgramString(const char16_t* programName, const char16_t* valueName, uint32_t chars,
                           char16_t* dest) {
    ASSERTMSG(programName, "programName");
    ASSERTMSG(valueName, "valueName");
    ASSERTMSG(dest, "dest");
    ASSERTMSG(chars, "chars");
    dest[0] = 0;
    char16_t keyName[MAX_PATH];
    StrPrintf(keyName, MAX_PATH, u"Software\\%s", programName);
    HOsRegKey key = OsRegOpenKey(OS_REG_ROOT_MACHINE, keyName, OS_REG_READ);
    if (!key)
        key = OsRegOpenKey(OS_REG_ROOT_USER, keyName, OS_REG_READ);
    if (!key)
        return;
    OsRegGetString(key, valueName, chars, dest);
    OsRegClose(key);
}

void OsRegGetStorePath(HOsRegKey root, char16_t* dest, uint32_t chars) {
    ASSERTMSG(root, "key");
    if (!StorePath(root->root, dest, chars))
        dest[0] = 0;
}

// Checks a store held in memory and touches no file. count may be null; it gets the number of
// keys, or 0 when the data is refused.
bool OsRegParseStore(const void* data, uint32_t bytes, uint32_t* count) {
    Store store;
    bool ok = Parse(static_cast<const char*>(data), bytes, &store);
    if (count)
        *count = ok ? static_cast<uint32_t>(store.size()) : 0;
    return ok;
}
