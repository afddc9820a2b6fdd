/*
 * Writes a column layout as JSON and reads it back under stricter rules than the struct itself
 * enforces. Reading fills a fresh layout and throws at the first bad entry, so a caller gets a
 * whole layout or an error, never one with some columns dropped. Column identifiers are not
 * checked against any table.
 */
#include "core/query/table_column_layout.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QMap>

using namespace Qt::StringLiterals;

namespace sleevebox {

// No value means the user made no choice, which a caller must tell apart from hidden.
std::optional<TableColumnLayout::Visibility> TableColumnLayout::visibilityOf(const QString &identifier) const
{
    const auto found = visibility.constFind(identifier);
    if (found == visibility.cend())
        return std::nullopt;
    return *found;
}

QByteArray TableColumnLayout::toJson() const
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("order", order);
    writer.key("visibility");
    writer.beginObject();
    // Columns left at their default have no entry, so they are absent from the output.
    for (auto it = visibility.cbegin(); it != visibility.cend(); ++it)
        writer.field(it.key(), it.value() == Visibility::visible ? u"visible"_s : u"hidden"_s);
    writer.endObject();
    writer.key("widths");
    writer.beginObject();
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        writer.field(it.key(), qint64(it.value()));
    writer.endObject();
    writer.endObject();
    return writer.takeBytes();
}

CodingResult<TableColumnLayout> TableColumnLayout::fromJson(const QByteArray &bytes)
{
    return decodeJsonWith(bytes, [](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        TableColumnLayout layout;
        // A layout without this member reads as one whose order was never changed.
        layout.order = object.value<QStringList>("order", {});
        if (const auto shown = object.optional<JsonObjectReader>("visibility")) {
            for (qsizetype i = 0; i < shown->size(); ++i) {
                const JsonValueReader value = shown->valueAt(i);
                const QString text = value.toString();
                // The spelling must match exactly: "Visible" fails too.
                if (text != u"visible"_s && text != u"hidden"_s) {
                    throw CodingError(CodingError::Kind::dataCorrupted, value.codingPath(),
                        u"Expected \"visible\" or \"hidden\"."_s);
                }
                layout.visibility.insert(shown->keyAt(i), text == u"visible"_s ? Visibility::visible : Visibility::hidden);
            }
        }
        if (const auto sizes = object.optional<JsonObjectReader>("widths")) {
            for (qsizetype i = 0; i < sizes->size(); ++i) {
                const JsonValueReader value = sizes->valueAt(i);
                // Read in 64 bits and checked before narrowing: 4294967396 would otherwise become
                // an int of 100 and pass.
                const qint64 width = value.toInt64();
                // 1 and 10000 pass; 0 and 10001 fail.
                if (width < 1 || width > maximumWidth) {
                    throw CodingError(CodingError::Kind::dataCorrupted, value.codingPath(),
                        u"Column width out of range."_s);
                }
                layout.widths.insert(sizes->keyAt(i), int(width));
            }
        }
        return layout;
    });
}

} // namespace sleevebox
