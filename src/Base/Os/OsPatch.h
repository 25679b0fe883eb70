// Replacing the running program with a new image. A running program file is not
// rewritten in place: the old process writes the new image next to it under the
// program's name with the extension ".tmp" (else ".000", ".001", ...) and starts that
// copy; the copy, at its own start-up (OsPatchFinish), writes itself over the program
// file, setting a locked old file aside as ".000" to ".099", and starts the program;
// the program's next start empties the copy and deletes the set-aside files. The
// program file "Ks" has no extension here, so its own name plays the role of the
// Windows ".exe" name: a running file with any extension is a temporary copy.
//
// Each step holds the self-patch lock (an owner-only lock file in the temporary
// folder, held for the life of the process or until OsPatchFinish) so the steps of
// one patch never overlap; the lock of a process that ended is free again.
//
// A new image comes from outside, so it is never written as a program unless it
// carries a valid signature (OsPatchCheckImage): an Ed25519 signature over the
// program bytes, in a trailer at the end of the image, checked against the public
// key the deployment settings name ([Patch] PublicKey, 64 hex digits). Without a key
// nothing is accepted. The trailer is removed before the program is written.
#pragma once

#include <cstdint>

// The signature trailer: the 64-byte signature, the program's byte count (u32 LE) and
// the mark "KsSg", in this order, after the program bytes.
inline constexpr uint32_t PATCH_SIGNATURE_BYTES = 64;
inline constexpr uint32_t PATCH_TRAILER_BYTES = PATCH_SIGNATURE_BYTES + 8;
inline constexpr char PATCH_TRAILER_MARK[4] = {'K', 's', 'S', 'g'};
inline constexpr uint32_t PATCH_PUBLIC_KEY_BYTES = 32;

// OsPatchCheckImage results.
enum : uint32_t {
    PATCH_IMAGE_OK = 0,
    PATCH_IMAGE_NO_KEY = 1,       // the deployment names no (valid) public key
    PATCH_IMAGE_NO_TRAILER = 2,   // too short, no mark, or a byte count that does not fit
    PATCH_IMAGE_BAD_SIGNATURE = 3,
};

// Splits a signed image into program bytes and signature; false when the trailer is
// missing or inconsistent. Pure: no key, no logging (the fuzz target drives it).
bool OsPatchParseTrailer(const void* data, uint32_t bytes, uint32_t* programBytes, const uint8_t** signature);
// Checks a signed image against a raw Ed25519 public key; PATCH_IMAGE_* with
// *programBytes (may be null) set to the size of the program bytes on success.
uint32_t OsPatchCheckImageWithKey(const void* data, uint32_t bytes, const uint8_t key[PATCH_PUBLIC_KEY_BYTES],
                                  uint32_t* programBytes);
// As OsPatchCheckImageWithKey with the deployment's key; failures are logged.
uint32_t OsPatchCheckImage(const void* data, uint32_t bytes, uint32_t* programBytes);

// Writes the program of a signed image beside target (target's extension replaced by
// ".tmp", else ".000", ".001", ...) and starts it, adding " -image" to the arguments
// when image is set; the caller then ends its process. A target that is empty or not
// canonical means the running program's file. False (logged, nothing written or
// started) when the image fails OsPatchCheckImage; failing to write or start the copy
// is fatal ("Unable to write patch file '%S'", "Unable to execute patch file '%S'").
bool OsPatchApply(const void* data, uint32_t bytes, const char16_t* target, bool image);
// The first step of start-up: false when this process is a temporary copy that has
// replaced the program and started it (the process must end at once), true when
// start-up may go on. Releases the self-patch lock.
bool OsPatchFinish();
// Starts the program's own file again with this process's arguments; true when started.
bool OsPatchRestart();
// Starts the program at path with this process's arguments (plus "-image"); true when
// it started.
bool OsPatchLaunch(const char16_t* path, bool image);
// Writes a whole file (replacing it; a read-only file is made writable first); true when
// every byte was written. timeoutMs as for OsPatchOpenFile.
bool OsPatchWriteFile(const char16_t* path, const void* data, uint32_t bytes, uint32_t timeoutMs);
// Opens a file for writing (created when missing, no sharing) or reading (must exist,
// read sharing); the first failure sets the old file aside (".000" to ".099") and
// retries; a file locked elsewhere is retried every 50 ms until timeoutMs has passed.
// Returns the descriptor or -1.
int OsPatchOpenFile(const char16_t* path, bool write, uint32_t timeoutMs);
// Closes a descriptor of OsPatchOpenFile.
void OsPatchCloseFile(int fd);
// Takes the self-patch lock for this process (waits while another process holds it).
void OsPatchLock();
