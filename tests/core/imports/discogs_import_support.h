#pragma once

#include "core/library/library_document.h"
#include "core/remote/discogs_import_values.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox::test {

// An entry as the conversion makes it: its id is the identity of `item` of the
// account "collector" in that list.
inline DiscogsImportEntry importEntry(DiscogsImportKind kind, qint64 item, std::optional<qint64> release)
{
    RecordItem::Init init;
    init.id = discogsImportIdentity(QStringLiteral("collector"), kind, item);
    init.title = QStringLiteral("Title ") + QString::number(item);
    init.artist = QStringLiteral("Artist");
    init.country = QStringLiteral("Germany");
    init.barcodeOriginal = QStringLiteral("4006381333931");
    init.barcodeNormalized = QStringLiteral("4006381333931");
    init.notes = QStringLiteral("Imported from Discogs: collector");
    init.discogsReleaseID = release;
    RecordItem record(init);
    record.setDiscogsImportIdentity(init.id);
    return { record, kind };
}

// An owned copy of its own, not from an import.
inline RecordItem ownedCopy(std::optional<qint64> release, const QString &country = {}, const QString &barcode = {})
{
    RecordItem::Init init;
    init.id = QUuid::createUuid();
    init.title = QStringLiteral("Owned");
    init.country = country;
    init.barcodeOriginal = barcode;
    init.barcodeNormalized = barcode;
    init.discogsReleaseID = release;
    return RecordItem(init);
}

} // namespace sleevebox::test
