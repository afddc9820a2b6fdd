#pragma once

#include "core/library/sold_record.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_import_values.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The rules of the Discogs import window's rows and its "Select" menu, as
// plain functions of the preview's published values and the library.
namespace DiscogsImportRows {

// The key of an entry's release in `identifiers` and `failures`: its Discogs
// release id, or -1 when it has none.
qint64 releaseKey(const RecordItem &record);

// "Collection" or "Wantlist", the format and the location, the non-empty ones
// joined by " · ".
QString summary(const DiscogsImportEntry &entry);

// "Already imported", "Already wanted", "Possible existing copy" or empty.
QString status(const DiscogsImportEntry &entry, const QSet<QUuid> &known, const QSet<QUuid> &matches);

// Whether the row's check box takes a click: an imported item only to fill in
// edition details, an already wanted wantlist item never.
bool selectable(const DiscogsImportEntry &entry, const QSet<QUuid> &known, const QSet<QUuid> &matches,
    const QMap<qint64, DiscogsEditionIdentifiers> &identifiers);

// Whether the row offers "Import as": a collection item with a possible
// existing copy that was not imported before.
bool offersLink(const DiscogsImportEntry &entry, const QSet<QUuid> &known, const QSet<QUuid> &matches);

// "Country: ..." for the release's fetched details.
QString countryLine(const DiscogsEditionIdentifiers &identifiers);
// "Barcode: ..." for a release with fewer than two barcodes.
QString barcodeLine(const DiscogsEditionIdentifiers &identifiers);

// "New Items": every entry neither known nor a possible match.
QSet<QUuid> newItems(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &known, const QSet<QUuid> &matches);
// "Imported Items with Edition Details": known entries with fetched details
// whose copy was not sold.
QSet<QUuid> importedWithEditionDetails(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &known,
    const QMap<qint64, DiscogsEditionIdentifiers> &identifiers, const QList<SoldRecord> &sales);

struct LinkOption {
    QString title;
    std::optional<QUuid> value;
};
// "Another copy" first, then every copy of the same release (two missing ids
// count as equal) that has no import identity and is no entry of the preview.
QList<LinkOption> linkOptions(
    const DiscogsImportEntry &entry, const QList<RecordItem> &records, const QSet<QUuid> &entryIDs);
// The title of the option holding the entry's link, or "Choose copy".
QString linkShownTitle(const QList<LinkOption> &options, const std::optional<QUuid> &link);

} // namespace DiscogsImportRows

} // namespace sleevebox
