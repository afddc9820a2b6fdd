/*
 * Turns small JSON replies into plain values by passing each body to decodeReply with a reader for
 * the wanted keys; local structs describe the nested objects. A body that fails to decode comes
 * back as the error of the result before any conversion starts. The identifiers path filters
 * entries through barcodeDigits and then tidies the list. The username path doesn't apply
 * isValidUsername, so a caller has to run that check itself.
 */
#include "core/remote/discogs_import_replies.h"

#include "core/remote/remote_decoding.h"
#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

namespace {

const QString kRepliesService = QStringLiteral("Discogs");

struct Named {
    qint64 id = 0;
    QString name;
    static Named decode(const JsonObjectReader &reader)
    {
        return { reader.required<qint64>("id"), reader.required<QString>("name") };
    }
};

struct Identifier {
    QString type;
    QString value;
    static Identifier decode(const JsonObjectReader &reader)
    {
        return { reader.required<QString>("type"), reader.required<QString>("value") };
    }
};

struct Release {
    qint64 id = 0;
    std::optional<QString> country;
    QList<Identifier> identifiers;
    static Release decode(const JsonObjectReader &reader)
    {
        // A release without an identifier list reads as one with an empty list, so it yields no
        // barcodes instead of an error.
        return { reader.required<qint64>("id"), reader.optional<QString>("country"),
            reader.optional<QList<Identifier>>("identifiers").value_or(QList<Identifier>()) };
    }
};

} // namespace

RemoteResult<QString> DiscogsImportReplies::username(const QByteArray &body)
{
    return decodeReply(
        body, kRepliesService, [](const JsonValueReader &root) { return root.toObject().required<QString>("username"); });
}

RemoteResult<QMap<qint64, QString>> DiscogsImportReplies::names(const QByteArray &body, const QString &listKey)
{
    auto list = decodeReply(
        body, kRepliesService, [&listKey](const JsonValueReader &root) { return root.toObject().required<QList<Named>>(listKey); });
    if (!list)
        return list.error();
    QMap<qint64, QString> result;
    for (const Named &named : list.value()) {
        // QMap::insert replaces an existing value, so without this test the later name would win:
        // ids 3 "Jazz" and 3 "Rock" must give "Jazz".
        if (!result.contains(named.id))
            result.insert(named.id, named.name);
    }
    return result;
}

std::optional<QString> DiscogsImportReplies::barcodeDigits(const QString &value)
{
    QString digits;
    // Spaces and hyphens are dropped and any other character rejects the whole value: "0
    // 12345-67890 5" becomes the 12 digits "012345678905", while "12345678X" gives nothing.
    for (const QChar c : value) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (!c.isSpace() && c != u'-')
            return std::nullopt;
    }
    const qsizetype length = digits.size();
    if (length != 8 && length != 12 && length != 13 && length != 14)
        return std::nullopt;
    return digits;
}

RemoteResult<DiscogsEditionIdentifiers> DiscogsImportReplies::identifiers(const QByteArray &body, qint64 releaseID)
{
    auto release = decodeReply(body, kRepliesService, [](const JsonValueReader &root) { return root.as<Release>(); });
    if (!release)
        return release.error();
    if (release.value().id != releaseID)
        return RemoteServiceError::invalidResponse(kRepliesService, QStringLiteral("Discogs returned a different release."));
    QStringList barcodes;
    for (const Identifier &identifier : release.value().identifiers) {
        if (identifier.type != u"Barcode")
            continue;
        // A value that isn't a barcode is skipped and doesn't fail the release.
        if (const auto digits = barcodeDigits(identifier.value))
            barcodes.append(*digits);
    }
    // std::unique removes only neighbouring repeats, so the sort has to come first.
    std::sort(barcodes.begin(), barcodes.end());
    barcodes.erase(std::unique(barcodes.begin(), barcodes.end()), barcodes.end());
    return DiscogsEditionIdentifiers { Text::trimmed(release.value().country.value_or(QString())), barcodes };
}

bool DiscogsImportReplies::isValidUsername(const QString &username)
{
    return !username.isEmpty() && Text::characterCount(username) <= 100 && !username.contains(u'/')
        && !username.contains(QStringLiteral(".."));
}

} // namespace sleevebox
