#pragma once

#include "core/remote/discogs_import_values.h"
#include "core/remote/remote_error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace sleevebox {

// The small Discogs replies the import reads besides its pages: the account
// identity, the folder and field names, and one release's country and
// barcodes. Pure functions of the reply body.
namespace DiscogsImportReplies {

// "username" of the identity reply.
RemoteResult<QString> username(const QByteArray &body);
// The "folders" or "fields" list (`listKey`) as names by id; of an id given
// twice the first name counts.
RemoteResult<QMap<qint64, QString>> names(const QByteArray &body, const QString &listKey);
// The release's trimmed country and its valid barcodes (8, 12, 13 or 14
// digits, no repeats, ascending); a reply about another release is refused.
RemoteResult<DiscogsEditionIdentifiers> identifiers(const QByteArray &body, qint64 releaseID);

// Whether the identity reply's account name may be used in a path: not empty,
// at most 100 characters, no "/" and no "..".
bool isValidUsername(const QString &username);

// The digits of one identifier value when it is a barcode, else nothing.
std::optional<QString> barcodeDigits(const QString &value);

} // namespace DiscogsImportReplies

} // namespace sleevebox
