/*
 * Reduces a copy's edition fields to SHA-256 hex text, so that two states can be compared without
 * keeping the fields. The texts go through the header's fingerprint() template, whose writer comes
 * back to digestOfWritten() and ends in digest().
 */
#include "core/model/edition_fingerprint.h"

#include "core/model/record_item.h"
#include "core/values/text.h"

#include <QStringList>

#include <openssl/evp.h>

#include <new>

namespace sleevebox {

QString MobileMutationDigests::digest(QByteArrayView bytes)
{
    // OpenSSL uses the processor's SHA instructions: a batch of phone actions
    // hashes each action and each copy's edition.
    unsigned char sha256[32];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), sha256, &length, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    // fromRawData() only borrows the stack buffer; toHex() makes the owned text, two digits per
    // byte, before it goes.
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(sha256), int(length)).toHex());
}

CodingResult<QString> MobileMutationDigests::digestOfWritten(JsonWriter &out)
{
    const QByteArray json = out.takeBytes();
    // Checked before hashing, so JSON cut short by an error never gets a digest.
    if (out.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), *out.error());
    return digest(json);
}

std::optional<QString> MobileMutationDigests::editionFingerprint(const RecordItem &record)
{
    const auto number = [](std::optional<qint64> value) { return value ? QString::number(*value) : QString(); };
    // Order and count are part of the hash: an absent value stays as an empty text, so later ones
    // keep their places.
    const QStringList texts {
        Text::uuidString(record.id()),
        record.artist(),
        record.title(),
        toString(record.format()),
        record.barcodeOriginal(),
        record.barcodeNormalized(),
        record.label(),
        record.catalogNumber(),
        record.country(),
        number(record.releaseYear()),
        record.musicBrainzReleaseID().value_or(QString()),
        number(record.discogsReleaseID()),
    };
    auto print = fingerprint(texts);
    if (!print)
        return std::nullopt;
    return std::move(print).value();
}

// A failed fingerprint equals nothing, not even another failed one.
bool MobileMutationDigests::sameEdition(const RecordItem &a, const RecordItem &b)
{
    const auto first = editionFingerprint(a);
    const auto second = editionFingerprint(b);
    return first && second && *first == *second;
}

} // namespace sleevebox
