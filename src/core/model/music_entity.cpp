/*
 * Gives artists and labels an identity built from provider, kind and provider id, and uses it to
 * link copies. make() is the gate to the canonical form, and isValid() runs an entity through it
 * again, because the constructor and decode() accept anything. linked() goes from a copy to its
 * entities and owned() from an entity to its copies; both skip music data that does not belong to
 * the record, and both match by id().
 */
#include "core/model/music_entity.h"

#include "core/model/connected_record.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// A name of exactly this length is still accepted.
constexpr qsizetype maximumNameCharacters = 2000;

[[noreturn]] void throwCorrupt(const QString &description)
{
    throw CodingError(CodingError::Kind::dataCorrupted, QString(), description);
}

// Parses the identifier and prints it again, so accepted spellings of one value end up as the same
// text. A UUID in capitals becomes lower-case, and a Discogs "0" is refused.
std::optional<QString> canonicalSourceID(LookupSource source, QStringView sourceID)
{
    switch (source) {
    case LookupSource::musicBrainz:
        if (const auto uuid = Text::parseUuid(sourceID))
            return uuid->toString(QUuid::WithoutBraces); // lower-case hexadecimal
        return std::nullopt;
    case LookupSource::discogs:
        if (const auto number = Text::parseInt64(sourceID); number && *number >= 1)
            return QString::number(*number);
        return std::nullopt;
    case LookupSource::manual:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// These words go into the JSON, into id() and into the page path, so changing one affects stored
// data, linking and links alike.
QString toString(MusicEntity::Kind kind)
{
    switch (kind) {
    case MusicEntity::Kind::artist:
        return u"artist"_s;
    case MusicEntity::Kind::label:
        return u"label"_s;
    }
    return {};
}

std::optional<MusicEntity::Kind> musicEntityKindFromString(QStringView text)
{
    if (text == u"artist")
        return MusicEntity::Kind::artist;
    if (text == u"label")
        return MusicEntity::Kind::label;
    return std::nullopt;
}

MusicEntity::MusicEntity(Kind kind, LookupSource source, QString sourceID, QString name)
    : m_kind(kind)
    , m_source(source)
    , m_sourceID(std::move(sourceID))
    , m_name(std::move(name))
{ }

std::optional<MusicEntity> MusicEntity::make(Kind kind, LookupSource source, QStringView sourceID, const QString &name)
{
    auto canonical = canonicalSourceID(source, sourceID);
    if (!canonical)
        return std::nullopt;
    if (Text::isBlank(name) || Text::characterCount(name) > maximumNameCharacters)
        return std::nullopt;
    return MusicEntity(kind, source, std::move(*canonical), name);
}

// The kind is part of the key because an artist and a label may carry the same number at one
// provider. Lower-casing lets an entity decoded with a capitalised UUID share the key of its
// canonical form.
QString MusicEntity::id() const
{
    return toString(m_source) + u':' + toString(m_kind) + u':' + Text::lowercased(m_sourceID);
}

// Rebuilds the entity and compares. A sourceID that make() would rewrite, such as a UUID in
// capitals, therefore fails even though it names a real identifier.
bool MusicEntity::isValid() const
{
    const auto made = make(m_kind, m_source, m_sourceID, m_name);
    return made && *made == *this;
}

void MusicEntity::validate() const
{
    if (!isValid())
        throwCorrupt(u"The entity is not in canonical form."_s);
}

std::optional<QUrl> MusicEntity::sourceURL(const ProviderSites &sites) const
{
    // After this check the sourceID is a plain UUID or a positive decimal number, fit for a path
    // such as "artist/123". Manual entities also stop here, so the choice below is between two
    // providers.
    if (!isValid())
        return std::nullopt;
    const QUrl &base = m_source == LookupSource::discogs ? sites.discogsWeb : sites.musicBrainzWeb;
    return ProviderSites::page(base, toString(m_kind) + u'/' + m_sourceID);
}

std::optional<MusicEntity> MusicEntity::artist(const MusicCredit &credit)
{
    if (!credit.source || !credit.artistID)
        return std::nullopt;
    return make(Kind::artist, *credit.source, *credit.artistID, credit.name);
}

QList<MusicEntity> MusicEntity::linked(const RecordItem &record)
{
    const MusicMetadata &music = record.music();
    if (!music.belongs(record))
        return {};

    QList<MusicEntity> combined;
    for (const MusicCredit &credit : music.allCredits()) {
        if (auto entity = artist(credit))
            combined.append(std::move(*entity));
    }
    if (music.labels())
        combined.append(*music.labels());

    // The first entity with a key wins, and its spelling of the name is the one kept. Invalid
    // entities are dropped before their key is recorded; otherwise one could block a later valid
    // entity with the same key.
    QList<MusicEntity> kept;
    QSet<QString> seen;
    for (const MusicEntity &entity : std::as_const(combined)) {
        if (!entity.isValid())
            continue;
        const QString key = entity.id();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(entity);
    }

    // Being stable, the sort leaves entities of one kind whose names compare equal in their credit
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const MusicEntity &a, const MusicEntity &b) {
        if (a.kind() != b.kind())
            return a.kind() == Kind::artist;
        return Text::localizedStandardCompare(a.name(), b.name()) < 0;
    });
    return kept;
}

// Collects a reason for each matching credit, or a single "Label" for a label, and keeps the
// copies that have at least one.
QList<ConnectedRecord> MusicEntity::owned(const QList<RecordItem> &records) const
{
    const QString key = id();
    QList<ConnectedRecord> result;
    for (const RecordItem &record : records) {
        const MusicMetadata &music = record.music();
        if (!music.belongs(record))
            continue;

        QStringList reasons;
        if (m_kind == Kind::label) {
            if (music.labels()) {
                const bool listed = std::any_of(music.labels()->cbegin(), music.labels()->cend(),
                    [&key](const MusicEntity &label) { return label.id() == key; });
                if (listed)
                    reasons.append(u"Label"_s);
            }
        } else {
            for (const MusicCredit &credit : music.allCredits()) {
                const auto entity = artist(credit);
                if (!entity || entity->id() != key)
                    continue;
                QStringList parts;
                if (!credit.role.isEmpty())
                    parts.append(credit.role);
                if (!credit.scope.isEmpty())
                    parts.append(credit.scope);
                // Role "Guitar" and scope "Side A" give "Guitar · Side A". A credit with neither
                // adds an empty text, which still makes the list non-empty, so the copy counts as
                // linked.
                reasons.append(parts.join(u" · "_s));
            }
        }
        // Tested before the reasons are normalised, so the link itself decides here and not the
        // wording.
        if (reasons.isEmpty())
            continue;
        result.append(ConnectedRecord { record, TagNormalizer::normalized(reasons) });
    }

    std::stable_sort(result.begin(), result.end(), [](const ConnectedRecord &a, const ConnectedRecord &b) {
        const auto yearA = a.record.releaseYear();
        const auto yearB = b.record.releaseYear();
        // Copies from 1969 and 1973 come in that order, with an undated one after them. Two
        // undated copies go on to the title comparison.
        if (yearA.has_value() != yearB.has_value())
            return yearA.has_value();
        if (yearA && *yearA != *yearB)
            return *yearA < *yearB;
        const auto titleOrder = Text::localizedStandardCompare(a.record.title(), b.record.title());
        if (titleOrder != 0)
            return titleOrder < 0;
        return Text::uuidString(a.record.id()) < Text::uuidString(b.record.id());
    });
    return result;
}

// Stricter than linking: the name counts too, so two entities with the same id() can be unequal.
// Compare id() to ask whether they are the same artist or label.
bool operator==(const MusicEntity &a, const MusicEntity &b)
{
    return a.m_kind == b.m_kind && a.m_source == b.m_source && TextEquality::equal(a.m_sourceID, b.m_sourceID)
        && TextEquality::equal(a.m_name, b.m_name);
}

void MusicEntity::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("kind", toString(m_kind));
    writer.field("source", toString(m_source));
    writer.field("sourceID", m_sourceID);
    writer.field("name", m_name);
    writer.endObject();
}

// Uses the constructor rather than make(), so a value that is not canonical is kept as read.
// Callers that need the canonical form must call validate() or isValid() afterwards.
MusicEntity MusicEntity::decode(const JsonObjectReader &reader)
{
    const Kind kind = reader.requiredEnum("kind", musicEntityKindFromString);
    const LookupSource source = reader.requiredEnum("source", lookupSourceFromString);
    QString sourceID = reader.required<QString>("sourceID");
    QString name = reader.required<QString>("name");
    return MusicEntity(kind, source, std::move(sourceID), std::move(name));
}

} // namespace sleevebox
