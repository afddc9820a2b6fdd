/*
 * Computes SHA-256 digests, either as one running hash or as a hash over the hashes of fixed-size
 * blocks. BlockDigest::of() spreads the blocks over threads, while BlockDigester collects the same
 * block hashes in turn from pieces of any length. Both finish through the same root hash, so equal
 * bytes give equal digests whichever way they came.
 */
#include "core/store/file_digest.h"

#include <QThread>

#include <openssl/evp.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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
        // The destructor does not run when a constructor throws, so both allocations are given
        // back here. Freeing a null context does nothing.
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

void FileDigester::restart()
{
    if (EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    m_size = 0;
}

FileDigest FileDigester::result()
{
    FileDigest digest;
    digest.size = m_size;
    unsigned int length = 0;
    // This ends the running hash: restart() has to come before further bytes are added.
    EVP_DigestFinal_ex(m_context->md, digest.sha256.data(), &length);
    return digest;
}

FileDigest FileDigest::of(QByteArrayView bytes)
{
    FileDigester digester;
    digester.add(bytes);
    return digester.result();
}

namespace {

void sha256(QByteArrayView bytes, uchar *into)
{
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), into, nullptr, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

} // namespace

BlockDigest BlockDigest::of(qint64 size, QByteArrayView blockDigests)
{
    BlockDigest digest;
    digest.size = size;
    sha256(blockDigests, digest.root.data());
    return digest;
}

void BlockDigest::forEachBlock(qint64 blocks, const std::function<void(qint64)> &work)
{
    // Threads of its own rather than the shared pool, whose threads may be
    // the very ones waiting here.
    std::atomic<qint64> next { 0 };
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            // Each index is claimed by one atomic increment, so no block is worked on twice; a
            // thread that draws a number past the last block stops.
            for (qint64 i = next++; i < blocks; i = next++)
                work(i);
        } catch (...) {
            // The first failure is thrown again here; the others stop taking blocks.
            next = blocks;
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    {
        // The calling thread works too, hence one helper fewer. Eight cores and 5 blocks give
        // min(8, 2) - 1 = 1 helper; fewer than 4 blocks give none.
        const qint64 helpers = std::min<qint64>(QThread::idealThreadCount(), blocks / 2) - 1;
        std::vector<std::jthread> threads;
        for (qint64 i = 0; i < helpers; ++i)
            threads.emplace_back(run);
        // The helpers are joined when this scope closes, so the captured locals outlive them and
        // failure is read only after the last one has ended.
        run();
    }
    if (failure)
        std::rethrow_exception(failure);
}

BlockDigest BlockDigest::of(QByteArrayView bytes)
{
    // Rounded up: 2.5 MiB makes 3 blocks, the last one short. Empty input makes none, and the root
    // is then the hash of no bytes.
    const qint64 blocks = (bytes.size() + blockBytes - 1) / blockBytes;
    QByteArray digests(qsizetype(blocks) * 32, Qt::Uninitialized);
    forEachBlock(blocks, [&](qint64 i) {
        const qsizetype at = qsizetype(i) * blockBytes;
        sha256(bytes.sliced(at, std::min(blockBytes, bytes.size() - at)),
            reinterpret_cast<uchar *>(digests.data()) + i * 32);
    });
    return of(bytes.size(), digests);
}

void BlockDigest::digestBlock(QByteArrayView block, char *into)
{
    sha256(block, reinterpret_cast<uchar *>(into));
}

void BlockDigester::add(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // Pieces are cut at block borders: with 10 bytes left in the block, a piece of 30 is added
        // as 10 and 20.
        const QByteArrayView part = bytes.first(std::min(bytes.size(), BlockDigest::blockBytes - m_inBlock));
        m_block.add(part);
        m_inBlock += part.size();
        m_size += part.size();
        bytes = bytes.sliced(part.size());
        if (m_inBlock == BlockDigest::blockBytes)
            finishBlock();
    }
}

BlockDigest BlockDigester::result()
{
    // A short last block is closed here. When the size is an exact multiple nothing is open, and
    // no hash of an empty block is added, which matches BlockDigest::of().
    if (m_inBlock > 0)
        finishBlock();
    return BlockDigest::of(m_size, m_blockDigests);
}

void BlockDigester::finishBlock()
{
    const FileDigest block = m_block.result();
    m_blockDigests.append(reinterpret_cast<const char *>(block.sha256.data()), 32);
    m_block.restart();
    m_inBlock = 0;
}

} // namespace sleevebox
