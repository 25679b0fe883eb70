/*
 * Wipes secrets and owns heap buffers for them; the destructor and move assignment release storage
 * through Clear, which wipes before it frees.
 */
#include "Base/Crypt/SecretBuf.h"

#include <cstring>

#include "Base/Os/Exe/ExeHeapCliRelease.h"

void SecretWipe(void* data, size_t bytes) {
    if (data && bytes)
        explicit_bzero(data, bytes);
}

CSecretBuf::CSecretBuf(size_t bytes) {
    if (bytes) {
        m_data = static_cast<uint8_t*>(MEMALLOC(bytes, MEM_FLAG_ZERO));
        m_bytes = bytes;
    }
}

CSecretBuf::~CSecretBuf() {
    Clear();
}

CSecretBuf::CSecretBuf(CSecretBuf&& other) noexcept : m_data(other.m_data), m_bytes(other.m_bytes) {
    other.m_data = nullptr;
    other.m_bytes = 0;
}

CSecretBuf& CSecretBuf::operator=(CSecretBuf&& other) noexcept {
    // Without this check, a self-move would free the storage it is about to take.
    if (this != &other) {
        Clear();
        m_data = other.m_data;
        m_bytes = other.m_bytes;
        other.m_data = nullptr;
        other.m_bytes = 0;
    }
    return *this;
}

void CSecretBuf::Clear() {
    SecretWipe(m_data, m_bytes);
    MEMFREE(m_data);
    // Resetting both members keeps the destructor from wiping freed memory after an explicit
    // Clear.
    m_data = nullptr;
    m_bytes = 0;
}
