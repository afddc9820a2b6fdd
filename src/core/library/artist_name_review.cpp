#include "core/library/artist_name_review.h"

#include "core/model/text_equality.h"
#include "core/values/text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

[[noreturn]] void fail(ArtistNameReviewError::Case value)
{
    throw ArtistNameReviewError(value);
}

QSet<QString> identityKeys(const QList<MusicEntity> &identities, LookupSource source)
{
    QSet<QString> keys;
    for (const MusicEntity &identity : identities) {
        if (identity.source() == source)
            keys.insert(identity.id());
    }
    return keys;
}

// Position of each id's first copy; ids in a valid document are unique.
QHash<QUuid, qsizetype> indexById(const QList<RecordItem> &records)
{
    QHash<QUuid, qsizetype> index;
    index.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!index.contains(records.at(i).id()))
            index.insert(records.at(i).id(), i);
    }
    return index;
}

} // namespace

ArtistNameReview::ArtistNameReview(
    const QList<RecordItem> &originals, const QString &name, bool reuseForIdentity, const QUuid &groupID)
    : m_originals(originals)
    , m_name(name)
    , m_reuseForIdentity(reuseForIdentity)
    , m_groupID(groupID)
{ }

ArtistNameReview ArtistNameReview::make(const QList<RecordItem> &records, const QString &name, bool reuseForIdentity)
{
    if (records.isEmpty())
        fail(ArtistNameReviewError::Case::emptySelection);
    QSet<QUuid> ids;
    ids.reserve(records.size());
    for (const RecordItem &record : records) {
        if (ids.contains(record.id()))
            fail(ArtistNameReviewError::Case::emptySelection);
        ids.insert(record.id());
    }

    QList<QList<MusicEntity>> identities;
    identities.reserve(records.size());
    for (const RecordItem &record : records)
        identities.append(ArtistNamePreference::primaryArtistIdentities(record));
    // Linked and unlinked copies mix freely; only two different sets at one
    // provider mean the copies are not the same artist.
    for (const LookupSource source : { LookupSource::discogs, LookupSource::musicBrainz }) {
        std::optional<QSet<QString>> first;
        for (const QList<MusicEntity> &list : std::as_const(identities)) {
            QSet<QString> keys = identityKeys(list, source);
            if (keys.isEmpty())
                continue;
            if (!first)
                first = std::move(keys);
            else if (keys != *first)
                fail(ArtistNameReviewError::Case::conflictingIdentities);
        }
    }

    ArtistNameReview review(records, Text::trimmed(name), reuseForIdentity, QUuid::createUuid());
    // The probe is discarded; it only finds a name or first copy that cannot
    // carry a preference before the user confirms.
    ArtistNamePreference::make(review.m_groupID, review.m_name, records.first(), reuseForIdentity);
    return review;
}

LibraryDocument ArtistNameReview::applying(const LibraryDocument &document, Timestamp at) const
{
    const QList<RecordItem> &current = document.records();
    const QHash<QUuid, qsizetype> index = indexById(current);
    QSet<QUuid> chosen;
    chosen.reserve(m_originals.size());
    for (const RecordItem &original : m_originals) {
        const auto position = index.constFind(original.id());
        if (position == index.cend() || current.at(*position) != original)
            fail(ArtistNameReviewError::Case::stale);
        chosen.insert(original.id());
    }

    // Built on a copy, so a validation error leaves the caller's document as it was.
    QList<RecordItem> records = current;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!chosen.contains(records.at(i).id()))
            continue;
        RecordItem record = records.at(i);
        record.setArtistNamePreference(ArtistNamePreference::make(m_groupID, m_name, record, m_reuseForIdentity));
        record.setUpdatedAt(at);
        records[i] = record;
    }
    LibraryDocument result = document;
    result.setRecords(records);
    return result;
}

QString ArtistNameReview::suggestionKey(const QString &text)
{
    // A disambiguation number of 2 or more, as providers append to a second
    // artist of the same name. Matching a const expression is thread-safe.
    static const QRegularExpression disambiguation(
        u"\\s+\\(([2-9]|[1-9][0-9]+)\\)$"_s, QRegularExpression::UseUnicodePropertiesOption);
    QString stripped = text;
    stripped.replace(disambiguation, QString());

    // A fixed locale: the user's (a Turkish "I") must not split one artist's keys.
    const QString folded = Text::folded(stripped, Text::Fold::caseAndDiacriticInsensitive, Text::posixLocale());
    const QStringView view(folded);
    QString key;
    key.reserve(view.size());
    for (qsizetype i = 0; i < view.size();) {
        char32_t c = view.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < view.size() && view.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(view.at(i), view.at(i + 1));
            length = 2;
        }
        if (Text::isLetter(c) || Text::isNumeric(c))
            key.append(view.mid(i, length));
        i += length;
    }
    return key;
}

QString ArtistNameReview::identitySetKey(const QList<MusicEntity> &artists)
{
    QStringList keys;
    keys.reserve(artists.size());
    for (const MusicEntity &artist : artists)
        keys.append(artist.id());
    return keys.join(u'|');
}

LibraryDocument ArtistNameReview::reusingKnownNames(const LibraryDocument &document, const LibraryDocument &baseline)
{
    // The first known name under an identity-set key, and whether every later
    // one agrees with it; disagreeing names are left for a review.
    struct Known {
        QString name;
        QUuid groupID;
        bool agreed = true;
    };
    QHash<QString, Known> known;
    for (const RecordItem &record : baseline.records()) {
        const std::optional<ArtistNamePreference> &preference = record.artistNamePreference();
        // Cheap checks first: this runs on every save of a large library.
        if (!preference || !preference->reuseForIdentity() || preference->artists().isEmpty()
            || !preference->applies(record))
            continue;
        const QString key = identitySetKey(preference->artists());
        const auto found = known.find(key);
        if (found == known.end())
            known.insert(key, Known { preference->name(), preference->groupID() });
        else if (found->groupID != preference->groupID() || !TextEquality::equal(found->name, preference->name()))
            found->agreed = false;
    }
    if (known.isEmpty())
        return document;

    const QList<RecordItem> &before = baseline.records();
    // Most changes keep the order of copies, so the copy at the same position
    // is looked at first and the index is only built when that fails.
    std::optional<QHash<QUuid, qsizetype>> beforeIndex;
    const auto baselineCopy = [&](qsizetype position, const QUuid &id) -> const RecordItem * {
        if (position < before.size() && before.at(position).id() == id)
            return &before.at(position);
        if (!beforeIndex)
            beforeIndex = indexById(before);
        const auto found = beforeIndex->constFind(id);
        return found == beforeIndex->cend() ? nullptr : &before.at(*found);
    };

    QList<RecordItem> records = document.records();
    bool changed = false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem record = records.at(i);
        if (record.artistNamePreference())
            continue;
        if (const RecordItem *found = baselineCopy(i, record.id())) {
            const RecordItem &previous = *found;
            // A preference removed in this change is not brought back.
            if (previous.artistNamePreference())
                continue;
            // Only copies this change added or re-credited are candidates.
            if (record.sharesDataWith(previous)
                || (previous.music() == record.music() && TextEquality::equal(previous.artist(), record.artist())))
                continue;
        }
        const QList<MusicEntity> identities = ArtistNamePreference::primaryArtistIdentities(record);
        // A name-only match never inherits.
        if (identities.isEmpty())
            continue;
        const auto found = known.constFind(identitySetKey(identities));
        if (found == known.cend() || !found->agreed)
            continue;
        RecordItem named = record;
        named.setArtistNamePreference(ArtistNamePreference::make(found->groupID, found->name, record, true));
        records[i] = named;
        changed = true;
    }
    if (!changed)
        return document;
    LibraryDocument result = document;
    result.setRecords(records);
    return result;
}

} // namespace sleevebox
