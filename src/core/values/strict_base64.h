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
    // Decoding into `capacity` bytes at `out`, which never move, so what is
    // decoded can be used while more comes: feed() is also false once the
    // bytes would not fit.
    StrictBase64Decoder(char *out, qsizetype capacity);
    bool feed(QByteArrayView part);
    std::optional<QByteArray> finish();
    // finish() for outside bytes: whether the whole text was valid.
    bool end();
    // The bytes decoded so far, final: the last quad is held until more text or the end.
    qsizetype size() const { return m_size; }

private:
    bool decodeQuads(const char *text, qsizetype quads);
    char *out() { return m_out ? m_out : m_bytes.data(); }

    QByteArray m_bytes;
    char *m_out = nullptr;
    qsizetype m_capacity = 0;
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
