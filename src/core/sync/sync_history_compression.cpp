/*
 * Packs and unpacks bytes as zlib streams through one-shot calls into buffers sized beforehand.
 * The expanded length is not taken from the stream: the caller passes it to decode, which treats
 * it as a claim to be checked before and after expanding.
 */
#include "core/sync/sync_history_compression.h"

#include <zlib.h>

#include <algorithm>

namespace sleevebox::SyncHistoryCompression {

namespace {

// Deflate never expands better than 1032:1, so a larger claimed length is a
// lie that must not reserve memory.
constexpr qint64 maximumDeflateRatio = 1032;

} // namespace

Result<QByteArray, LibrarySyncError> encode(QByteArrayView data)
{
    const uLong inputLength = uLong(data.size());
    // compressBound gives the worst-case size, so even data that does not shrink fits in one call.
    QByteArray output(qsizetype(compressBound(inputLength)), Qt::Uninitialized);
    uLongf outputLength = uLongf(output.size());
    const int status = compress2(reinterpret_cast<Bytef *>(output.data()), &outputLength,
        reinterpret_cast<const Bytef *>(data.data()), inputLength, Z_DEFAULT_COMPRESSION);
    if (status != Z_OK || outputLength == 0)
        return LibrarySyncError::invalid;
    output.truncate(qsizetype(outputLength));
    return output;
}

Result<QByteArray, LibrarySyncError> decode(QByteArrayView data, qint64 count, qint64 budget)
{
    if (data.isEmpty() || count < 1 || count > maximumExpandedBytes)
        return LibrarySyncError::invalid;
    // A count beyond the fixed maximum has already failed as invalid; here it is only the caller's
    // budget that is exceeded.
    if (count > std::min(budget, maximumExpandedBytes))
        return LibrarySyncError::limit;
    // The division rounds down: a 10-byte stream may claim up to 11351 bytes, while 11352 gives 11
    // and is refused.
    if (count / maximumDeflateRatio > data.size())
        return LibrarySyncError::invalid;
    // One byte more than expected, so a longer stream shows as too long.
    QByteArray output(qsizetype(count + 1), Qt::Uninitialized);
    uLongf outputLength = uLongf(count + 1);
    uLong sourceLength = uLong(data.size());
    const int status = uncompress2(reinterpret_cast<Bytef *>(output.data()), &outputLength,
        reinterpret_cast<const Bytef *>(data.data()), &sourceLength);
    // uncompress2 sets sourceLength to the input it consumed, so bytes after the stream's end fail
    // here.
    if (status != Z_OK || sourceLength != uLong(data.size()) || qint64(outputLength) != count)
        return LibrarySyncError::invalid;
    output.truncate(qsizetype(count));
    return output;
}

} // namespace sleevebox::SyncHistoryCompression
