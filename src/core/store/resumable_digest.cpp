/*
 * Wraps an OpenSSL SHA-256 context so that a digest can be taken midway while hashing goes on.
 */
#include "core/store/resumable_digest.h"

#include <openssl/evp.h>

#include <new>

namespace sleevebox {

ResumableDigest::ResumableDigest()
    : m_md(EVP_MD_CTX_new())
{
    // The destructor doesn't run when a constructor throws, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    if (!m_md || EVP_DigestInit_ex(m_md, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_md);
        throw std::bad_alloc();
    }
}

ResumableDigest::ResumableDigest(const ResumableDigest &other)
    : m_md(EVP_MD_CTX_new())
{
    if (!m_md || EVP_MD_CTX_copy_ex(m_md, other.m_md) != 1) {
        EVP_MD_CTX_free(m_md);
        throw std::bad_alloc();
    }
}

ResumableDigest::~ResumableDigest()
{
    EVP_MD_CTX_free(m_md);
}

void ResumableDigest::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_md, bytes.data(), size_t(bytes.size()));
}

std::array<uchar, 32> ResumableDigest::result() const
{
    // Finalizing ends a context, so a copy is finalized and m_md can still take add().
    const ResumableDigest last(*this);
    std::array<uchar, 32> digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(last.m_md, digest.data(), &length);
    return digest;
}

} // namespace sleevebox
