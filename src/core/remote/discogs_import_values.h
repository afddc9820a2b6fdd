#pragma once

#include "core/model/record_item.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <array>
#include <optional>

namespace sleevebox {

// Which Discogs list an imported item comes from; stored by its raw text.
enum class DiscogsImportKind {
    collection, // "Collection"
    wantlist, // "Wantlist"
};

QString toString(DiscogsImportKind kind);
std::optional<DiscogsImportKind> discogsImportKindFromString(QStringView text);

inline constexpr std::array<DiscogsImportKind, 2> allDiscogsImportKinds = {
    DiscogsImportKind::collection,
    DiscogsImportKind::wantlist,
};

// One converted Discogs item: the copy it would become and its list. The
// record's id is the item's import identity.
struct DiscogsImportEntry {
    RecordItem record;
    DiscogsImportKind kind = DiscogsImportKind::collection;

    const QUuid &id() const { return record.id(); }

    // {"record": ..., "kind": ...} in that order.
    void encode(JsonWriter &writer) const;
    static DiscogsImportEntry decode(const JsonObjectReader &reader);
};

// The account the import reads: its name and, when the collection is read, the
// names of its folders and custom fields by id.
struct DiscogsImportContext {
    QString username;
    QMap<qint64, QString> folders;
    QMap<qint64, QString> fields;

    friend bool operator==(const DiscogsImportContext &, const DiscogsImportContext &) = default;

    // The maps are objects keyed by the ids in decimal.
    void encode(JsonWriter &writer) const;
    static DiscogsImportContext decode(const JsonObjectReader &reader);
};

// The country and barcodes of one Discogs release.
struct DiscogsEditionIdentifiers {
    QString country;
    QStringList barcodes;

    friend bool operator==(const DiscogsEditionIdentifiers &, const DiscogsEditionIdentifiers &) = default;

    void encode(JsonWriter &writer) const;
    static DiscogsEditionIdentifiers decode(const JsonObjectReader &reader);
};

// One downloaded page of a list; not stored.
struct DiscogsImportPage {
    QList<DiscogsImportEntry> entries;
    qint64 page = 1;
    qint64 pages = 0;
    qint64 total = 0;
};

// The import identity of a Discogs item: the first 16 bytes of the SHA-256 of
// "zq8.discogs.<account lower-cased>.<list>.<item number>", no bits changed,
// so the same item of the same account always gives the same id.
QString discogsImportIdentityText(const QString &username, DiscogsImportKind kind, qint64 itemNumber);
QUuid discogsImportIdentity(const QString &username, DiscogsImportKind kind, qint64 itemNumber);

// Helpers for maps keyed by integers, written as objects keyed by decimal text.
void encodeIntegerKeyedNames(JsonWriter &writer, const QMap<qint64, QString> &names);
QMap<qint64, QString> decodeIntegerKeyedNames(const JsonObjectReader &reader);
// A member name that must be a decimal integer; dataCorrupted otherwise.
qint64 integerKey(const JsonObjectReader &reader, qsizetype position);

} // namespace sleevebox
