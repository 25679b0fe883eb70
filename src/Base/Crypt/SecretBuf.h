// The one home of passwords, keys and anything derived from them while they
// are in memory: a heap buffer that is wiped before it is released, and the
// wipe itself for the few secrets that must live on the stack (hash states).
// A secret is never copied implicitly: the buffer moves but does not copy.
#pragma once

#include <cstddef>
#include <cstdint>

// Overwrites bytes with zeros in a way the compiler may not drop as a dead store.
void SecretWipe(void* data, size_t bytes);

class CSecretBuf {
public:
    CSecretBuf() = default;
    // A zero-filled buffer of bytes.
    explicit CSecretBuf(size_t bytes);
    // Wipes and frees the storage.
    ~CSecretBuf();
    CSecretBuf(CSecretBuf&& other) noexcept;
    CSecretBuf& operator=(CSecretBuf&& other) noexcept;
    CSecretBuf(const CSecretBuf&) = delete;
    CSecretBuf& operator=(const CSecretBuf&) = delete;

    uint8_t* Data() { return m_data; }
    const uint8_t* Data() const { return m_data; }
    size_t Bytes() const { return m_bytes; }
    // Wipes and frees the storage now; the buffer is empty afterwards.
    void Clear();

private:
    uint8_t* m_data = nullptr;
    size_t m_bytes = 0;
};
