// Self-patching on Linux: the lock is an flock on an owner-only file in the temporary
// folder (freed by the system when its holder ends, so an abandoned lock is simply
// free); programs start through posix_spawn with an argument vector, never a shell.
// A running program file refuses to be opened for writing (ETXTBSY), which is what
// sets it aside; renaming and deleting it are allowed.
#include "Base/Os/OsPatch.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Settings.h"

extern char** environ;

namespace {

constexpr char16_t LOCK_NAME[] = u"MV-Mutex-OsPatch";
constexpr char16_t SETTINGS_SECTION_PATCH[] = u"Patch";
constexpr char16_t SETTINGS_KEY_PUBLIC_KEY[] = u"PublicKey";
constexpr uint32_t WRITE_CHUNK = 65536;

// Descriptor of the held lock, or -1. OsPatchLock sets it, and OsPatchFinish gives it up on the
// path that returns true.
int s_lockFd = -1;

uint32_t ReadLe32(const uint8_t* p) {
    // The top byte is widened to unsigned first, since a shift by 24 could reach the sign bit of
    // an int. The bytes 10 27 00 00 in hex give 10000.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The argument vector of this process after its program name (from /proc, so it is the
// list the process was started with).
std::vector<std::string> OwnArguments() {
    std::vector<std::string> args;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return args;
    std::string data;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            data.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    size_t at = data.find('\0');
    // at stands on the zero byte before the next argument. For "app", zero, "-x", zero it starts
    // at 3, takes "-x" from 4 up to the zero at 6, and stops because 7 is the size. Empty
    // arguments are kept.
    while (at != std::string::npos && at + 1 < data.size()) {
        size_t end = data.find('\0', at + 1);
        args.push_back(data.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end;
    }
    return args;
}

// path with its extension replaced by ".%03u".
void NumberedName(char16_t* dst, const char16_t* path, uint32_t number) {
    char16_t ext[8];
    StrPrintf(ext, 8, u".%03u", number);
    PathSetExtension(dst, path, ext, MAX_PATH);
}

// Moves a file that cannot be opened out of the way: the first of ".000" to ".099" that
// can be freed.
void SetAside(const char16_t* path) {
    for (uint32_t i = 0; i < 100; ++i) {
        char16_t aside[MAX_PATH];
        NumberedName(aside, path, i);
        // Clears an older file of that name; the result is ignored because the move decides. If
        // all hundred names fail, the caller learns it from its next open.
        OsDeleteFile(aside);
        if (OsMoveFile(path, aside))
            return;
    }
}

bool ReadWhole(int fd, std::vector<uint8_t>* out) {
    // Bytes are appended to out, so after a false return it may hold part of the file.
    uint8_t buffer[WRITE_CHUNK];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out->insert(out->end(), buffer, buffer + got);
    }
}

bool HexKey(const char16_t* text, uint8_t key[PATCH_PUBLIC_KEY_BYTES]) {
    if (StrLen(text) != 2 * PATCH_PUBLIC_KEY_BYTES)
        return false;
    for (uint32_t i = 0; i < 2 * PATCH_PUBLIC_KEY_BYTES; ++i) {
        char16_t ch = text[i];
        uint32_t digit;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else if (ch >= u'A' && ch <= u'F')
            digit = ch - u'A' + 10;
        else
            return false;
        // An even index writes the high digit and clears the low one, an odd index adds the low
        // digit: for "a7" the byte is first a0, then a7.
        key[i / 2] = static_cast<uint8_t>((i & 1) ? (key[i / 2] | digit) : (digit << 4));
    }
    return true;
}

[[noreturn]] void FatalPath(const char* format, const char16_t* path) {
    static char text[1024];
    StrPrintfAnsi(text, sizeof(text), format, path);
    FATAL(text);
}

}  // namespace

// ---- Signatures -------------------------------------------------------------------------

bool OsPatchParseTrailer(const void* data, uint32_t bytes, uint32_t* programBytes, const uint8_t** signature) {
    // The trailer sits at the end of the image: signature, four-byte little-endian program size,
    // four-byte mark. The returned signature points into the caller's data and lives no longer
    // than it.
    const uint8_t* base = static_cast<const uint8_t*>(data);
    if (!data || bytes < PATCH_TRAILER_BYTES)
        return false;
    const uint8_t* trailer = base + bytes - PATCH_TRAILER_BYTES;
    if (memcmp(trailer + PATCH_SIGNATURE_BYTES + 4, PATCH_TRAILER_MARK, 4) != 0)
        return false;
    uint32_t count = ReadLe32(trailer + PATCH_SIGNATURE_BYTES);
    // The count must name exactly the bytes before the trailer, and a program is never empty.
    if (count == 0 || count != bytes - PATCH_TRAILER_BYTES)
        return false;
    *programBytes = count;
    *signature = trailer;
    return true;
}

uint32_t OsPatchCheckImageWithKey(const void* data, uint32_t bytes, const uint8_t key[PATCH_PUBLIC_KEY_BYTES],
                                  uint32_t* programBytes) {
    // The caller's *programBytes is written on success alone, so a refused image leaves it as it
    // was.
    uint32_t count = 0;
    const uint8_t* signature = nullptr;
    if (!OsPatchParseTrailer(data, bytes, &count, &signature))
        return PATCH_IMAGE_NO_TRAILER;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, PATCH_PUBLIC_KEY_BYTES);
    if (!pkey)
        return PATCH_IMAGE_NO_KEY;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null type and the one-shot verify. The signature
    // covers the program bytes without the trailer. Anything other than 1 counts as a failure,
    // including the negative results OpenSSL uses for errors.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature, PATCH_SIGNATURE_BYTES, static_cast<const uint8_t*>(data), count) == 1;
    // Freeing a null context is allowed, so a failed allocation takes this same way out.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    if (!ok)
        return PATCH_IMAGE_BAD_SIGNATURE;
    if (programBytes)
        *programBytes = count;
    return PATCH_IMAGE_OK;
}

uint32_t OsPatchCheckImage(const void* data, uint32_t bytes, uint32_t* programBytes) {
    // Room for one character more than the key and its terminator, so a setting that is too long
    // can be told from one of the right length.
    char16_t text[2 * PATCH_PUBLIC_KEY_BYTES + 2];
    uint8_t key[PATCH_PUBLIC_KEY_BYTES];
    // A missing or malformed setting leaves this value, so without a key no image is accepted.
    uint32_t result = PATCH_IMAGE_NO_KEY;
    if (SettingsGetString(SETTINGS_SECTION_PATCH, SETTINGS_KEY_PUBLIC_KEY, 0, text, 2 * PATCH_PUBLIC_KEY_BYTES + 2) &&
        HexKey(text, key))
        result = OsPatchCheckImageWithKey(data, bytes, key, programBytes);
    // Indexed by the result code, so the order must follow the values of the PATCH_IMAGE
    // constants.
    static constexpr const char16_t* REASONS[] = {u"", u"no program key is set", u"it carries no signature",
                                                  u"its signature does not match"};
    if (result != PATCH_IMAGE_OK)
        LogMsg(LOG_TYPE_ERROR, u"OsPatch: program image refused: %s", REASONS[result]);
    return result;
}

// ---- Lock -------------------------------------------------------------------------------

void OsPatchLock() {
    // Taking the lock twice must return here: flock on a second open of the same file would wait
    // for this process itself.
    if (s_lockFd >= 0)
        return;
    char16_t path[MAX_PATH];
    PathGetTempDir(path, MAX_PATH);
    StrAppend(path, LOCK_NAME, MAX_PATH);
    char sys[4 * MAX_PATH];
    int fd = -1;
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep
    // it held after this process ends. O_NOFOLLOW refuses a symbolic link in place of the file.
    if (OsPathToSystem(path, sys, sizeof(sys)))
        fd = open(sys, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ASSERTMSG(fd >= 0, "s_mutex");
    // A holder that ended without unlocking has released the lock with its descriptors.
    while (flock(fd, LOCK_EX) != 0)
        ASSERTMSG(errno == EINTR, "s_mutex");
    s_lockFd = fd;
}

// ---- Files ------------------------------------------------------------------------------

int OsPatchOpenFile(const char16_t* path, bool write, uint32_t timeoutMs) {
    // Allows a single attempt at setting the file aside, after which the write open is repeated at
    // once without using up any of the timeout.
    bool first = true;
    for (;;) {
        int fd = write ? OsCreateFile(path, OS_FILE_ACCESS_WRITE, 0, OS_FILE_OPEN_ALWAYS, 0)
                       : OsCreateFile(path, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ, OS_FILE_OPEN_EXISTING, 0);
        if (fd >= 0)
            return fd;
        // Saved at once, because SetAside makes further system calls that may change errno.
        int error = errno;
        // Only a file about to be replaced is set aside: moving a file away to read it
        // would lose it.
        if (first && write) {
            first = false;
            SetAside(path);
            continue;
        }
        first = false;
        // Waiting can help only when another holder or a running program blocks the file; other
        // errors return immediately.
        bool sharing = error == EWOULDBLOCK || error == ETXTBSY;
        if (!sharing || timeoutMs == 0)
            return -1;
        // Waits in steps of up to 50 ms: a timeout of 120 sleeps 50, 50 and 20, then tries one
        // last time.
        uint32_t wait = timeoutMs < 50 ? timeoutMs : 50;
        usleep(wait * 1000);
        timeoutMs -= wait;
    }
}

void OsPatchCloseFile(int fd) {
    if (fd >= 0)
        close(fd);
}

bool OsPatchWriteFile(const char16_t* path, const void* data, uint32_t bytes, uint32_t timeoutMs) {
    // A read-only mark on the old file is taken off first, since it could make the open for
    // writing fail.
    uint32_t attributes = OsGetFileAttributes(path);
    if (attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTR_READONLY))
        OsSetFileAttributes(path, attributes & ~OS_FILE_ATTR_READONLY);
    int fd = OsPatchOpenFile(path, true, timeoutMs);
    if (fd < 0)
        return false;
    const uint8_t* at = static_cast<const uint8_t*>(data);
    uint32_t left = bytes;
    bool ok = true;
    while (left) {
        uint32_t chunk = left < WRITE_CHUNK ? left : WRITE_CHUNK;
        ssize_t put = ::write(fd, at, chunk);
        if (put < 0 && errno == EINTR)
            continue;
        // A short write counts as a failure too, and is logged with code 0 because errno says
        // nothing about it.
        if (put != static_cast<ssize_t>(chunk)) {
            LogMsg(LOG_TYPE_ERROR, u"OsPatch: write failed [%u]", put < 0 ? errno : 0);
            ok = false;
            break;
        }
        at += chunk;
        left -= chunk;
    }
    // A program file: runnable by its owner, writable by nobody else.
    if (ftruncate(fd, bytes - left) != 0 || fchmod(fd, 0700) != 0 || fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0) {
        LogMsg(LOG_TYPE_ERROR, u"OsPatch: close failed [%u]", errno);
        ok = false;
    }
    return ok;
}

// ---- Starting programs ------------------------------------------------------------------

bool OsPatchLaunch(const char16_t* path, bool image) {
    char sys[4 * MAX_PATH];
    if (!OsPathToSystem(path, sys, sizeof(sys)))
        return false;
    // The new process gets this one's arguments again, so options given by the user survive each
    // hand-over.
    std::vector<std::string> args = OwnArguments();
    if (image)
        args.push_back("-image");
    // Holds pointers into sys and args, so neither may change before the spawn; the list must end
    // with a null.
    std::vector<char*> argv;
    argv.push_back(sys);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn returns its error number instead of setting errno. A true result means the
    // program was started, not that it has finished.
    int error = posix_spawn(&pid, sys, nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CreateProcess(%s) failed [%u]", sys, error);
        return false;
    }
    return true;
}

// Starts a second process of the same program file; ending the current one is left to the caller.
bool OsPatchRestart() {
    char16_t exe[MAX_PATH];
    return PathGetExePath(exe, MAX_PATH) && OsPatchLaunch(exe, false);
}

// ---- The steps --------------------------------------------------------------------------

bool OsPatchApply(const void* data, uint32_t bytes, const char16_t* target, bool image) {
    // The image is checked before the lock is taken or a file touched. Afterwards just
    // programBytes bytes are written, which leaves the trailer out of the copy.
    uint32_t programBytes = 0;
    if (OsPatchCheckImage(data, bytes, &programBytes) != PATCH_IMAGE_OK)
        return false;
    // Still held on return. The started copy calls for the same lock in OsPatchFinish and so waits
    // there until this process ends.
    OsPatchLock();
    char16_t path[MAX_PATH];
    // A target that is null, empty or cannot be resolved means the running program itself.
    if (!target || !PathFromString(path, target, MAX_PATH) || !path[0])
        PathGetExePath(path, MAX_PATH);
    char16_t copy[MAX_PATH];
    PathSetExtension(copy, path, u".tmp", MAX_PATH);
    // The names tried are ".tmp", then ".000", ".001" and so on. If the failed file does not even
    // exist, another name in that folder is not tried and the program stops.
    for (uint32_t number = 0; !OsPatchWriteFile(copy, data, programBytes, 0); ++number) {
        if (!PathFileExists(copy) || number == 1000)
            FatalPath("Unable to write patch file '%S'", copy);
        NumberedName(copy, path, number);
    }
    if (!OsPatchLaunch(copy, image))
        FatalPath("Unable to execute patch file '%S'", copy);
    return true;
}

// Meant for program start, where it completes what OsPatchApply began. False means the real
// program has been started and this copy should end; the lock stays held, so the new process waits
// in its own OsPatchFinish until then. True means carry on running.
bool OsPatchFinish() {
    OsPatchLock();
    char16_t exe[MAX_PATH];
    PathGetExePath(exe, MAX_PATH);
    char16_t program[MAX_PATH];
    PathRemoveExtension(program, exe, MAX_PATH);
    // The extension alone tells the two roles apart: "app.tmp" or "app.000" is a copy that must
    // become "app", while "app" is the program in place and tidies up.
    if (*PathFindExtension(exe)) {
        // A temporary copy: put this image in the program's place and start it there.
        std::vector<uint8_t> self;
        int fd = OsPatchOpenFile(exe, false, 0);
        bool read = fd >= 0 && ReadWhole(fd, &self);
        if (fd >= 0)
            close(fd);
        // The 2000 ms give a busy program file time to come free. If reading, writing or starting
        // fails, control falls through: the lock is released and the copy itself carries on.
        if (read && !self.empty() &&
            OsPatchWriteFile(program, self.data(), static_cast<uint32_t>(self.size()), 2000) &&
            OsPatchLaunch(program, false))
            return false;
    } else {
        char16_t copy[MAX_PATH];
        PathSetExtension(copy, exe, u".tmp", MAX_PATH);
        // Writing zero bytes empties the copy. If it cannot be opened, SetAside first moves it to
        // a numbered name, which the loop below then tries to delete.
        if (PathFileExists(copy))
            OsPatchWriteFile(copy, nullptr, 0, 0);
        for (uint32_t i = 0; i < 100; ++i) {
            char16_t aside[MAX_PATH];
            NumberedName(aside, exe, i);
            // Numbers are handed out from 0 upwards, so the first one that cannot be deleted ends
            // the clean-up.
            if (!OsDeleteFile(aside))
                break;
        }
    }
    int fd = s_lockFd;
    // Cleared before the close, so a later OsPatchLock opens the file afresh instead of trusting a
    // closed descriptor.
    s_lockFd = -1;
    ASSERTMSG(flock(fd, LOCK_UN) == 0, "result");
    close(fd);
    return true;
}
