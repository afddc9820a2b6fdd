#include "core/store/file_digest.h"

#include <openssl/evp.h>

#include <new>

namespace sleevebox {

// OpenSSL rather than QCryptographicHash: it uses the processor's SHA
// instructions, several times faster on a library-sized file.
struct FileDigester::Context {
    EVP_MD_CTX *md = nullptr;
};

FileDigester::FileDigester()
    : m_context(new Context)
{
    m_context->md = EVP_MD_CTX_new();
    if (!m_context->md || EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context->md);
        delete m_context;
        throw std::bad_alloc();
    }
}

FileDigester::~FileDigester()
{
    EVP_MD_CTX_free(m_context->md);
    delete m_context;
}

void FileDigester::add(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    EVP_DigestUpdate(m_context->md, bytes.data(), size_t(bytes.size()));
    m_size += bytes.size();
}

FileDigest FileDigester::result()
{
    FileDigest digest;
    digest.size = m_size;
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->md, digest.sha256.data(), &length);
    return digest;
}

FileDigest FileDigest::of(QByteArrayView bytes)
{
    FileDigester digester;
    digester.add(bytes);
    return digester.result();
}

} // namespace sleevebox
