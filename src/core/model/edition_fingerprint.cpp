#include "core/model/edition_fingerprint.h"

#include "core/model/record_item.h"
#include "core/values/text.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace sleevebox::MobileMutation {

std::optional<QString> editionFingerprint(const RecordItem &record)
{
    const auto number = [](std::optional<qint64> value) { return value ? QString::number(*value) : QString(); };
    // QJsonDocument leaves "/" unescaped, as the digest's JSON form asks.
    const QJsonArray texts {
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
    const QByteArray json = QJsonDocument(texts).toJson(QJsonDocument::Compact);
    if (json.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

bool sameEdition(const RecordItem &a, const RecordItem &b)
{
    const auto first = editionFingerprint(a);
    const auto second = editionFingerprint(b);
    return first && second && *first == *second;
}

} // namespace sleevebox::MobileMutation
