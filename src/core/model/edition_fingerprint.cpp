#include "core/model/edition_fingerprint.h"

#include "core/model/record_item.h"
#include "core/values/text.h"

#include <QCryptographicHash>
#include <QStringList>

namespace sleevebox {

QString MobileMutationDigests::digest(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

CodingResult<QString> MobileMutationDigests::digestOfWritten(JsonWriter &out)
{
    const QByteArray json = out.takeBytes();
    if (out.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), *out.error());
    return digest(json);
}

std::optional<QString> MobileMutationDigests::editionFingerprint(const RecordItem &record)
{
    const auto number = [](std::optional<qint64> value) { return value ? QString::number(*value) : QString(); };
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

bool MobileMutationDigests::sameEdition(const RecordItem &a, const RecordItem &b)
{
    const auto first = editionFingerprint(a);
    const auto second = editionFingerprint(b);
    return first && second && *first == *second;
}

} // namespace sleevebox
