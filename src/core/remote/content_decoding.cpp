#include "core/remote/content_decoding.h"

#include <zlib.h>

#include <limits>

namespace sleevebox::ContentDecoding {

namespace {

// Inflates a zlib or gzip stream (gzip may hold several members back to back).
// Everything must be consumed and every stream must end properly.
std::variant<QByteArray, Failure> inflateAll(const QByteArray &body, qint64 limit, bool gzip)
{
    z_stream stream {};
    // 15 + 16: a gzip header and trailer; 15 alone: a zlib stream.
    if (inflateInit2(&stream, gzip ? 15 + 16 : 15) != Z_OK)
        return Failure::undecodable;
    QByteArray out;
    char chunk[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    stream.avail_in = uInt(body.size());
    std::optional<Failure> failure;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        if (out.size() + produced > limit) {
            failure = Failure::tooLarge;
            break;
        }
        out.append(chunk, produced);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            // Another gzip member may follow; anything else is refused.
            if (!gzip || inflateReset(&stream) != Z_OK) {
                failure = Failure::undecodable;
                break;
            }
            continue;
        }
        // Z_BUF_ERROR with no input left: the stream was cut short.
        if (status != Z_OK || (stream.avail_in == 0 && produced == 0)) {
            failure = Failure::undecodable;
            break;
        }
    }
    inflateEnd(&stream);
    if (failure)
        return *failure;
    return out;
}

} // namespace

std::variant<QByteArray, Failure> decode(QByteArrayView encoding, const QByteArray &body, qint64 limit)
{
    const QByteArray coding = encoding.trimmed().toByteArray().toLower();
    if (coding.isEmpty() || coding == "identity" || body.isEmpty()) {
        if (body.size() > limit)
            return Failure::tooLarge;
        return body;
    }
    if (body.size() > std::numeric_limits<uInt>::max())
        return Failure::tooLarge;
    if (coding == "gzip" || coding == "x-gzip")
        return inflateAll(body, limit, true);
    if (coding == "deflate")
        return inflateAll(body, limit, false);
    return Failure::undecodable;
}

} // namespace sleevebox::ContentDecoding
