#pragma once

#include "core/values/coding_error.h"
#include "core/values/json_writer.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace sleevebox {

class RecordItem;

// The SHA-256 digests by which phone actions and the desktop notice that data
// changed between reading and applying. MobileMutation (core/library) offers
// them under its own name.
struct MobileMutationDigests {
    // 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
    static QString digest(QByteArrayView bytes);

    // digest() of the value's canonical JSON: keys sorted, "/" unescaped, no
    // white space, dates as seconds since 2001, bytes as Base64 text, so that
    // a phone computing the same JSON gets the same text. Fails only when the
    // value cannot be written (a number that is not finite).
    template <class T> static CodingResult<QString> fingerprint(const T &value)
    {
        JsonWriter out(JsonWriter::KeyOrder::sorted);
        // Room for a whole copy's fields at once: hashed and let go.
        out.reserve(8192);
        out.setEscapesSlash(false);
        out.value(value);
        return digestOfWritten(out);
    }

    // fingerprint() of the JSON array of the copy's twelve edition texts: id,
    // artist, title, format, both barcodes, label, catalogue number, country,
    // release year and both release ids (absent ones empty). Views compare it to
    // notice that a copy's edition changed under them; none when it cannot be
    // computed, which counts as a change.
    static std::optional<QString> editionFingerprint(const RecordItem &record);

    // Whether two fingerprints are both computable and equal.
    static bool sameEdition(const RecordItem &a, const RecordItem &b);

private:
    static CodingResult<QString> digestOfWritten(JsonWriter &out);
};

} // namespace sleevebox
