/*
 * Reads and writes the saved list of advertisement templates as JSON. Decoding goes through a
 * private struct that mirrors the stored object, and the public list is filled only after the
 * limits, ids, templates and names have passed. Encoding checks nothing itself, so a list with
 * duplicates can be encoded but is refused when decoded again.
 */
#include "core/sales/sale_ad_templates.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QSet>
#include <QUuid>

namespace sleevebox {

namespace {

struct Stored {
    qint64 version = 0;
    QList<SaleAdTemplate> items;
    static Stored decode(const JsonObjectReader &reader)
    {
        Stored result;
        result.version = reader.required<qint64>("version");
        result.items = reader.required<QList<SaleAdTemplate>>("items");
        return result;
    }
};

} // namespace

SaleAdTemplates::Decoded SaleAdTemplates::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return SaleAdTemplates();
    // Checked before parsing, so oversized input costs no decoding.
    if (bytes.size() > maximumBytes)
        return Failure(SaleAdError::invalidTemplate);
    CodingResult<Stored> decoded = decodeJson<Stored>(bytes);
    if (!decoded.ok())
        return Failure(decoded.error());
    const Stored &stored = decoded.value();
    if (stored.version != 1 || stored.items.size() > maximumItems)
        return Failure(SaleAdError::invalidTemplate);
    // The three passes fix which refusal wins: a repeated id anywhere comes before an invalid
    // template, and that before a repeated name.
    QSet<QUuid> ids;
    for (const SaleAdTemplate &item : stored.items) {
        if (ids.contains(item.id))
            return Failure(SaleAdError::invalidTemplate);
        ids.insert(item.id);
    }
    for (const SaleAdTemplate &item : stored.items) {
        if (auto error = item.validate())
            return Failure(*error);
    }
    QSet<QString> names;
    for (const SaleAdTemplate &item : stored.items) {
        // Names are compared folded, so "Vinyl" and " vinyl " clash, while the list keeps them as
        // written.
        const QString name = foldedName(item.name);
        if (names.contains(name))
            return Failure(SaleAdError::duplicateTemplateName);
        names.insert(name);
    }
    SaleAdTemplates result;
    result.version = stored.version;
    result.items = stored.items;
    return result;
}

QByteArray SaleAdTemplates::encode() const
{
    JsonWriter writer(JsonWriter::KeyOrder::asWritten);
    writer.beginObject();
    writer.field("version", version);
    writer.key("items");
    writer.beginArray();
    for (const SaleAdTemplate &item : items)
        item.encode(writer);
    writer.endArray();
    writer.endObject();
    return writer.takeBytes();
}

QString SaleAdTemplates::foldedName(const QString &name)
{
    // Letter case only, the same on every machine: Qt's full case folding is
    // locale-independent, which is what the fixed POSIX locale gives.
    return name.trimmed().toCaseFolded();
}

QString SaleAdTemplates::errorDescription(const Failure &failure)
{
    if (const auto *error = std::get_if<SaleAdError>(&failure))
        return sleevebox::errorDescription(*error);
    // With SaleAdError ruled out, CodingError is the one alternative left, so std::get finds it.
    return sleevebox::errorDescription(SaleAdFailure(std::get<CodingError>(failure)));
}

} // namespace sleevebox
