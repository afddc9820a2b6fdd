/*
 * Decides what the preview says and offers for a downloaded entry: its texts, its status, whether
 * it can be ticked and which existing copies it can be linked to. The functions keep no state;
 * `known` and `matches` hold entry ids, and the answers are only as current as the sets passed in.
 * Edition details are looked up by release through releaseKey(), so entries of the same release
 * share them.
 */
#include "app/imports/discogs_import_rows.h"

#include "core/model/media_format.h"
#include "core/values/text.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace sleevebox::DiscogsImportRows {

namespace {

// Free functions have no class to supply a translation context, so it is named here; text without
// a translation comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("DiscogsImportRows", text);
}

const QString separator = u" · "_s;

} // namespace

// A record without a release id gives -1, so callers can look it up in the details map without a
// separate test.
qint64 releaseKey(const RecordItem &record)
{
    return record.discogsReleaseID().value_or(-1);
}

// Empty parts are left out together with their separator: a collection entry with no format and
// location "Shelf 2" gives "Collection · Shelf 2".
QString summary(const DiscogsImportEntry &entry)
{
    QStringList parts;
    parts.append(entry.kind == DiscogsImportKind::wantlist ? tr("Wantlist") : tr("Collection"));
    const QString format = toString(entry.record.format());
    if (!format.isEmpty())
        parts.append(format);
    if (!entry.record.location().isEmpty())
        parts.append(entry.record.location());
    return parts.join(separator);
}

// `known` is tested first, so an entry in both sets reads "Already imported".
QString status(const DiscogsImportEntry &entry, const QSet<QUuid> &known, const QSet<QUuid> &matches)
{
    if (known.contains(entry.id()))
        return tr("Already imported");
    if (matches.contains(entry.id()))
        return entry.kind == DiscogsImportKind::wantlist ? tr("Already wanted") : tr("Possible existing copy");
    return {};
}

// An imported entry can be ticked only once details for its release are there, and a wantlist
// entry with a match cannot be ticked at all. A collection entry with a match stays selectable,
// since it may be a further copy.
bool selectable(const DiscogsImportEntry &entry, const QSet<QUuid> &known, const QSet<QUuid> &matches,
    const QMap<qint64, DiscogsEditionIdentifiers> &identifiers)
{
    if (known.contains(entry.id()) && !identifiers.contains(releaseKey(entry.record)))
        return false;
    return !(entry.kind == DiscogsImportKind::wantlist && matches.contains(entry.id()));
}

bool offersLink(const DiscogsImportEntry &entry, const QSet<QUuid> &known, const QSet<QUuid> &matches)
{
    return entry.kind == DiscogsImportKind::collection && matches.contains(entry.id()) && !known.contains(entry.id());
}

QString countryLine(const DiscogsEditionIdentifiers &identifiers)
{
    return tr("Country: ") + (identifiers.country.isEmpty() ? tr("Not provided") : identifiers.country);
}

QString barcodeLine(const DiscogsEditionIdentifiers &identifiers)
{
    // Only the first barcode is shown; the empty test must come before first().
    return tr("Barcode: ") + (identifiers.barcodes.isEmpty() ? tr("Not provided") : identifiers.barcodes.first());
}

// Stricter than selectable(): a collection entry with a match can be ticked but is not counted as
// new.
QSet<QUuid> newItems(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &known, const QSet<QUuid> &matches)
{
    QSet<QUuid> ids;
    for (const DiscogsImportEntry &entry : entries) {
        if (!known.contains(entry.id()) && !matches.contains(entry.id()))
            ids.insert(entry.id());
    }
    return ids;
}

QSet<QUuid> importedWithEditionDetails(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &known,
    const QMap<qint64, DiscogsEditionIdentifiers> &identifiers, const QList<SoldRecord> &sales)
{
    QSet<QUuid> sold;
    for (const SoldRecord &sale : sales) {
        // A sold record can stand for an entry by its own id or by its import identity, so both
        // are collected before the entries are checked.
        sold.insert(sale.record.id());
        if (sale.record.discogsImportIdentity())
            sold.insert(*sale.record.discogsImportIdentity());
    }
    QSet<QUuid> ids;
    for (const DiscogsImportEntry &entry : entries) {
        if (known.contains(entry.id()) && identifiers.contains(releaseKey(entry.record)) && !sold.contains(entry.id()))
            ids.insert(entry.id());
    }
    return ids;
}

QList<LinkOption> linkOptions(
    const DiscogsImportEntry &entry, const QList<RecordItem> &records, const QSet<QUuid> &entryIDs)
{
    QList<LinkOption> options { { tr("Another copy"), std::nullopt } };
    const std::optional<qint64> release = entry.record.discogsReleaseID();
    for (const RecordItem &copy : records) {
        // Passes over copies of another release, copies already tied to an import, and records
        // whose id is itself an entry's id.
        if (copy.discogsReleaseID() != release || copy.discogsImportIdentity() || entryIDs.contains(copy.id()))
            continue;
        // The first six characters of the id tell apart copies that are otherwise alike.
        const QString title = tr("Existing: ") + copy.title() + separator + toString(copy.format()) + separator
            + copy.location() + separator + toString(copy.condition()) + separator
            + Text::uuidString(copy.id()).left(6);
        options.append({ title, copy.id() });
    }
    return options;
}

QString linkShownTitle(const QList<LinkOption> &options, const std::optional<QUuid> &link)
{
    for (const LinkOption &option : options) {
        // Both sides are optionals, so no link matches the "Another copy" option; "Choose copy"
        // appears only when no option holds the link, such as a copy that has left the list.
        if (option.value == link)
            return option.title;
    }
    return tr("Choose copy");
}

} // namespace sleevebox::DiscogsImportRows
