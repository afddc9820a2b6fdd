#pragma once

#include "core/base/result.h"
#include "core/library/library_document.h"
#include "core/remote/discogs_import_values.h"
#include "core/remote/remote_service_error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

namespace sleevebox {

class Clock;

// What an import of Discogs entries does to a library document. Pure: every
// operation works on the values it is given; the clock only dates changed copies.
namespace DiscogsImportPlan {

// The ids and import identities of every owned, wanted and sold copy, and the
// ids of the wanted releases.
QSet<QUuid> knownIdentities(const LibraryDocument &document);
bool alreadyImported(const DiscogsImportEntry &entry, const LibraryDocument &document);
// An owned copy (a wanted release for a wantlist entry) of the same Discogs
// release; two absent release ids count as the same.
bool possibleMatch(const DiscogsImportEntry &entry, const LibraryDocument &document);

// Fills only the target's empty country and, when both barcode fields are
// empty, both barcode fields from the source.
void fillMissingIdentifiers(const RecordItem &source, RecordItem &target);

// Adds the selected entries the document does not know yet, and lets known
// ones fill the empty identifiers of their copy.
LibraryDocument applying(
    const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected, const LibraryDocument &document,
    const Clock &clock);

// Attaches the selected collection entries with a link (entry id to owned copy
// id) to that copy, then applies the rest; a link that cannot be made fails
// the whole call with linkRefusal.
Result<LibraryDocument, RemoteServiceError> linking(const QList<DiscogsImportEntry> &entries,
    const QSet<QUuid> &selected, const QHash<QUuid, QUuid> &links, const LibraryDocument &document,
    const Clock &clock);

extern const QString linkRefusal;

} // namespace DiscogsImportPlan

} // namespace sleevebox
