#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace sleevebox {

// Strict, padded standard base64 (RFC 4648): only the alphabet, "=" padding to
// a multiple of four and nothing else, no blanks or line breaks. Nothing for
// any other text.
std::optional<QByteArray> strictBase64(QByteArrayView text);
std::optional<QByteArray> strictBase64(QStringView text);

// strictBase64() of a text given in consecutive parts of any length, so the
// whole text need never be in memory: feed() is false once the text can no
// longer be valid, and finish() gives what strictBase64() of the whole gives.
class StrictBase64Decoder {
public:
    // `expectedBytes`: room taken at once for the bytes (more is grown into).
    explicit StrictBase64Decoder(qsizetype expectedBytes = 0);
    bool feed(QByteArrayView part);
    std::optional<QByteArray> finish();

private:
    bool decodeQuads(const char *text, qsizetype quads);

    QByteArray m_bytes;
    qsizetype m_size = 0;
    // The last one to four characters, held back: the final quad may be padded.
    char m_held[4] {};
    qsizetype m_heldCount = 0;
    bool m_valid = true;
};

// The padded standard base64 text of `bytes` written at `out`, which has room
// for 4 characters per 3 bytes begun; returns the end of the text.
char *writeBase64(QByteArrayView bytes, char *out);

} // namespace sleevebox
