/*
 * Converts the values of a Discogs import to JSON and back, and derives the id of an imported
 * item. Each encode has a decode that reads the same member names, so the two must change
 * together. The context's two maps go through the integer-keyed helpers, which refuse a key that
 * would not be written back unchanged. The identity functions keep no state: the id follows from
 * account, list and item number alone.
 */
#include "core/remote/discogs_import_values.h"

#include "core/values/text.h"

#include <QCryptographicHash>

namespace sleevebox {

// These texts are both stored in entries and hashed into the import identity, so changing one
// would make stored entries unreadable and give the same items new ids.
QString toString(DiscogsImportKind kind)
{
    return kind == DiscogsImportKind::collection ? QStringLiteral("Collection") : QStringLiteral("Wantlist");
}

std::optional<DiscogsImportKind> discogsImportKindFromString(QStringView text)
{
    if (text == u"Collection")
        return DiscogsImportKind::collection;
    if (text == u"Wantlist")
        return DiscogsImportKind::wantlist;
    return std::nullopt;
}

void DiscogsImportEntry::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("record", record);
    writer.field("kind", toString(kind));
    writer.endObject();
}

DiscogsImportEntry DiscogsImportEntry::decode(const JsonObjectReader &reader)
{
    return { reader.required<RecordItem>("record"), reader.requiredEnum("kind", discogsImportKindFromString) };
}

void encodeIntegerKeyedNames(JsonWriter &writer, const QMap<qint64, QString> &names)
{
    writer.beginObject();
    // QMap iterates by ascending key, so equal maps give equal output, with 2 before 10.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        writer.field(QString::number(it.key()), it.value());
    writer.endObject();
}

// A key such as "007" is refused, since 7 prints as "7". The final dereference relies on corrupt()
// not returning.
qint64 integerKey(const JsonObjectReader &reader, qsizetype position)
{
    const QString key = reader.keyAt(position);
    const auto number = Text::parseInt64(key);
    // Only the form the writer makes, so a key reads back to the same text.
    if (!number || QString::number(*number) != key)
        reader.corrupt(key, QStringLiteral("Expected a decimal integer key."));
    return *number;
}

QMap<qint64, QString> decodeIntegerKeyedNames(const JsonObjectReader &reader)
{
    QMap<qint64, QString> names;
    for (qsizetype i = 0; i < reader.size(); ++i) {
        const qint64 id = integerKey(reader, i);
        // With one spelling allowed per number, a repeated id means the same member name twice;
        // insert() alone would silently keep the later name.
        if (names.contains(id))
            reader.corrupt(reader.keyAt(i), QStringLiteral("Duplicate key."));
        names.insert(id, reader.valueAt(i).toString());
    }
    return names;
}

void DiscogsImportContext::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("username", username);
    writer.key("folders");
    encodeIntegerKeyedNames(writer, folders);
    writer.key("fields");
    encodeIntegerKeyedNames(writer, fields);
    writer.endObject();
}

DiscogsImportContext DiscogsImportContext::decode(const JsonObjectReader &reader)
{
    DiscogsImportContext context;
    context.username = reader.required<QString>("username");
    context.folders = decodeIntegerKeyedNames(reader.object("folders"));
    context.fields = decodeIntegerKeyedNames(reader.object("fields"));
    return context;
}

void DiscogsEditionIdentifiers::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("country", country);
    writer.field("barcodes", QList<QString>(barcodes));
    writer.endObject();
}

DiscogsEditionIdentifiers DiscogsEditionIdentifiers::decode(const JsonObjectReader &reader)
{
    return { reader.required<QString>("country"), reader.required<QList<QString>>("barcodes") };
}

// Account "VinylFan", wantlist and item 42 give "zq8.discogs.vinylfan.Wantlist.42"; lower-casing
// makes the id independent of the letter case of the account name.
QString discogsImportIdentityText(const QString &username, DiscogsImportKind kind, qint64 itemNumber)
{
    return QStringLiteral("zq8.discogs.") + Text::lowercased(username) + u'.' + toString(kind) + u'.'
        + QString::number(itemNumber);
}

QUuid discogsImportIdentity(const QString &username, DiscogsImportKind kind, qint64 itemNumber)
{
    // SHA-256 gives 32 bytes and a UUID takes exactly 16, so the second half is dropped.
    const QByteArray digest = QCryptographicHash::hash(
        discogsImportIdentityText(username, kind, itemNumber).toUtf8(), QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

} // namespace sleevebox
