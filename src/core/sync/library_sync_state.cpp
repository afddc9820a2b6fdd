/*
 * Turns the controller's state into compact JSON and back. encoded() leaves out unset optional
 * values; decode() fills a fresh state field by field and returns a message at the first value it
 * cannot accept, so a caller gets a whole state or none.
 */
#include "core/sync/library_sync_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace sleevebox {

namespace {
const QString kUnreadable = QStringLiteral("The sync state file is damaged.");

bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}
} // namespace

QByteArray LibrarySyncState::encoded() const
{
    QJsonObject object;
    object.insert(u"version", version);
    object.insert(u"bookmark", QString::fromLatin1(bookmark.toBase64()));
    if (base)
        object.insert(u"base", base->toString(QUuid::WithoutBraces).toUpper());
    if (automaticArchiving)
        object.insert(u"automaticArchiving", *automaticArchiving);
    if (lastArchiveCheck)
        object.insert(u"lastArchiveCheck", lastArchiveCheck->secondsSinceReferenceDate());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result<LibrarySyncState, QString> LibrarySyncState::decode(const QByteArray &bytes)
{
    // Checked before parsing, so an oversized file costs no JSON work.
    if (bytes.size() > maximumFileBytes)
        return kUnreadable;
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return kUnreadable;
    const QJsonObject object = document.object();
    LibrarySyncState state;

    const QJsonValue version = object.value(u"version");
    // A missing or non-numeric version becomes NaN and fails. The 1e15 limit lies below 2^53, so
    // the double still holds whole numbers exactly and the cast to qint64 cannot overflow: 2
    // passes, 1.5 does not.
    const double number = version.toDouble(std::nan(""));
    if (!version.isDouble() || !std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 1e15)
        return QStringLiteral("The sync state file has no valid version.");
    state.version = qint64(number);

    const QJsonValue bookmark = object.value(u"bookmark");
    if (!bookmark.isString())
        return QStringLiteral("The sync state file does not name the sync folder.");
    // Qt's default decoding skips characters outside the alphabet, which could turn damaged text
    // into some other path; this option fails instead.
    const auto decoded
        = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QStringLiteral("The sync state file does not name the sync folder.");
    state.bookmark = *decoded;

    const QJsonValue base = object.value(u"base");
    if (!absent(base)) {
        const QString text = base.toString();
        const QUuid id = QUuid::fromString(text);
        // QUuid::fromString also accepts braces, 38 characters in total; the length check keeps to
        // the plain form, in either letter case.
        if (!base.isString() || text.size() != 36 || id.isNull())
            return kUnreadable;
        state.base = id;
    }
    const QJsonValue archiving = object.value(u"automaticArchiving");
    if (!absent(archiving)) {
        if (!archiving.isBool())
            return kUnreadable;
        state.automaticArchiving = archiving.toBool();
    }
    const QJsonValue check = object.value(u"lastArchiveCheck");
    if (!absent(check)) {
        if (!check.isDouble() || !std::isfinite(check.toDouble()))
            return kUnreadable;
        state.lastArchiveCheck = Timestamp(check.toDouble());
    }
    return state;
}

} // namespace sleevebox
