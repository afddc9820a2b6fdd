/*
 * Sets up the single-threaded pool and gives cloud sync its view of the phone store. Cloud callers
 * get a bare document or a store error, which documentOf() takes out of the phone result.
 */
#include "core/phone/phone_library.h"

namespace sleevebox {

namespace {

StoreResult<LibraryDocument> documentOf(const PhoneLibraryResult &result)
{
    if (!result)
        return result.error().asStoreError();
    return result->document;
}

} // namespace

PhoneLibrary::PhoneLibrary(const QString &directory, const Clock &clock)
    : m_store(std::make_unique<PhoneLibraryStore>(directory, clock))
    , m_pool(std::make_unique<QThreadPool>())
{
    // One operation at a time, in the order they were asked for.
    m_pool->setMaxThreadCount(1);
}

PhoneLibrary::~PhoneLibrary()
{
    // Queued operations reach m_store through a captured `this`, so the members must outlive the
    // last one.
    m_pool->waitForDone();
}

QFuture<StoreResult<LibraryDocument>> PhoneLibrary::cloudDocument()
{
    return run([](PhoneLibraryStore &s) { return documentOf(s.cloudSnapshot()); });
}

QFuture<StoreResult<LibraryDocument>> PhoneLibrary::commitCloudDocument(
    const LibraryDocument &document, const LibraryDocument &replacing)
{
    return run([=](PhoneLibraryStore &s) { return documentOf(s.applyCloudDocument(document, replacing)); });
}

} // namespace sleevebox
