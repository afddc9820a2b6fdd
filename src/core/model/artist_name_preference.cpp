/*
 * Lets a record show a chosen artist name in place of its credited one, for as long as the record
 * still describes the same release and artists. make() stores the name with a snapshot of the
 * credited artist, the release ids and the linked artist identities, and validates it. applies()
 * compares that snapshot with the record's present state, and active() and effectiveArtistName()
 * rely on its answer. A preference read by decode() is unchecked until validate() or
 * validateStored() runs.
 */
#include "core/model/artist_name_preference.h"

#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/values/text.h"

#include <QChar>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The limits are inclusive: validate() accepts a name of exactly 200 characters and rejects 201.
constexpr qsizetype maximumNameCharacters = 200;
constexpr qsizetype maximumCreditedArtistCharacters = 2000;
constexpr qsizetype maximumArtists = 200;

// Works on whole code points, so a surrogate pair is judged as one character. Besides controls
// such as tab and line break it finds invisible format characters, for example the zero-width
// joiner U+200D.
bool hasControlCharacter(const QString &text)
{
    for (char32_t c : QStringView(text).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

[[noreturn]] void throwInvalidName()
{
    throw ArtistNameReviewError(ArtistNameReviewError::Case::invalidName);
}

} // namespace

// --- ArtistNameReviewError ---------------------------------------------------

ArtistNameReviewError::ArtistNameReviewError(Case value)
    : m_case(value)
{ }

// The text is meant for the user. The switch has no default, so a compiler can warn when a new
// case lacks a text; the empty result is left for values outside the enum.
QString ArtistNameReviewError::description(Case value)
{
    switch (value) {
    case Case::invalidName:
        return u"Enter a preferred artist name of 1 to 200 characters."_s;
    case Case::emptySelection:
        return u"Choose at least one copy."_s;
    case Case::stale:
        return u"The reviewed copies changed. Reopen the artist-name review before applying."_s;
    case Case::conflictingIdentities:
        return u"These copies have different artist identities from the same provider. Review their linked music "
               u"data before grouping them."_s;
    }
    return {};
}

QString ArtistNameReviewError::description() const
{
    return description(m_case);
}

// Returns string literals, which need no allocation and stay valid after the exception is gone, as
// a noexcept what() requires.
const char *ArtistNameReviewError::what() const noexcept
{
    switch (m_case) {
    case Case::invalidName:
        return "invalidName";
    case Case::emptySelection:
        return "emptySelection";
    case Case::stale:
        return "stale";
    case Case::conflictingIdentities:
        return "conflictingIdentities";
    }
    return "ArtistNameReviewError";
}

// --- ArtistNamePreference ----------------------------------------------------

ArtistNamePreference::ArtistNamePreference(const QUuid &groupID, const QString &name, const QString &creditedArtist,
    const QList<MusicEntity> &artists, std::optional<qint64> discogsReleaseID,
    const std::optional<QString> &musicBrainzReleaseID, bool reuseForIdentity)
    : m_groupID(groupID)
    , m_name(name)
    , m_creditedArtist(creditedArtist)
    , m_artists(artists)
    , m_discogsReleaseID(discogsReleaseID)
    , m_musicBrainzReleaseID(musicBrainzReleaseID)
    , m_reuseForIdentity(reuseForIdentity)
{ }

// The name is trimmed before validation, so surrounding blanks are accepted, but a name of blanks
// alone becomes empty and throws. The rest is copied from the record as it is now; a later change
// to those fields makes applies() return false.
ArtistNamePreference ArtistNamePreference::make(
    const QUuid &groupID, const QString &name, const RecordItem &record, bool reuseForIdentity)
{
    ArtistNamePreference preference(groupID, Text::trimmed(name), record.artist(), primaryArtistIdentities(record),
        record.discogsReleaseID(), record.musicBrainzReleaseID(), reuseForIdentity);
    preference.validate();
    return preference;
}

// Each check made here reports invalidName, even when the credited artist or the identity list is
// at fault. Entities check themselves last, once the list's size, ids and kinds have passed.
void ArtistNamePreference::validate() const
{
    const qsizetype nameLength = Text::characterCount(m_name);
    if (nameLength == 0 || nameLength > maximumNameCharacters)
        throwInvalidName();
    // A name from make() is already trimmed; this check matters for one that came through
    // decode().
    if (Text::trimmed(m_name) != m_name)
        throwInvalidName();
    if (hasControlCharacter(m_name))
        throwInvalidName();
    if (Text::characterCount(m_creditedArtist) > maximumCreditedArtistCharacters)
        throwInvalidName();
    if (m_artists.size() > maximumArtists)
        throwInvalidName();
    // Repeated ids collapse in the set: a, b, a gives two keys for three artists, and the sizes
    // differ.
    QSet<QString> keys;
    for (const MusicEntity &artist : m_artists)
        keys.insert(artist.id());
    if (keys.size() != m_artists.size())
        throwInvalidName();
    for (const MusicEntity &artist : m_artists) {
        if (artist.kind() != MusicEntity::Kind::artist)
            throwInvalidName();
    }
    for (const MusicEntity &artist : m_artists)
        artist.validate();
}

// Turns both error types into dataCorrupted at the given path, so code that loads data has one
// kind of failure to handle. The original description travels along as detail.
void ArtistNamePreference::validateStored(const QString &codingPath) const
{
    try {
        validate();
    } catch (const ArtistNameReviewError &error) {
        throw CodingError(CodingError::Kind::dataCorrupted, codingPath, u"The preferred artist name is invalid."_s,
            error.description());
    } catch (const CodingError &error) {
        throw CodingError(CodingError::Kind::dataCorrupted, codingPath, error.debugDescription());
    }
}

bool ArtistNamePreference::applies(const RecordItem &record) const
{
    // Cheapest checks first: this runs for every copy on every display and sort.
    if (!TextEquality::equal(m_creditedArtist, record.artist()))
        return false;
    // Two absent ids count as equal, but an id gained or lost since the snapshot ends the match.
    if (m_discogsReleaseID != record.discogsReleaseID())
        return false;
    if (!TextEquality::equal(m_musicBrainzReleaseID, record.musicBrainzReleaseID()))
        return false;
    // Building the identities walks all credits, so it waits until the plain fields have matched.
    const QList<MusicEntity> current = primaryArtistIdentities(record);
    if (current.size() != m_artists.size())
        return false;
    // Comparing by position works because primaryArtistIdentities() sorts by id: credits in the
    // order b, a still match a stored a, b. Only ids count here, and two empty lists match.
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (current.at(i).id() != m_artists.at(i).id())
            return false;
    }
    return true;
}

// Collects the linked identities of the main artists, without duplicates and in id order. An empty
// list means that the music data does not belong to the record, that no credit qualifies, or that
// a main artist has no identity.
QList<MusicEntity> ArtistNamePreference::primaryArtistIdentities(const RecordItem &record)
{
    const MusicMetadata &music = record.music();
    if (!music.belongs(record))
        return {};

    QList<MusicEntity> identities;
    QSet<QString> seen;
    for (const MusicCredit &credit : music.credits()) {
        // Only credits with exactly the role "Artist" and an empty scope count; others are skipped
        // and cannot empty the result.
        if (credit.role != u"Artist" || !credit.scope.isEmpty())
            continue;
        const auto identity = MusicEntity::artist(credit);
        // A partly linked set of main artists gives no identities at all.
        if (!identity)
            return {};
        const QString key = identity->id();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        identities.append(*identity);
    }
    // Sorting makes the result independent of credit order, which applies() needs for its
    // comparison.
    std::stable_sort(identities.begin(), identities.end(),
        [](const MusicEntity &a, const MusicEntity &b) { return a.id() < b.id(); });
    return identities;
}

// Returns a copy of the stored preference, or nothing when the record has none or has changed
// since.
std::optional<ArtistNamePreference> ArtistNamePreference::active(const RecordItem &record)
{
    const auto &preference = record.artistNamePreference();
    if (preference && preference->applies(record))
        return preference;
    return std::nullopt;
}

// Falls back to the credited artist, so a preference that no longer applies has no effect on the
// name but stays stored in the record.
QString ArtistNamePreference::effectiveArtistName(const RecordItem &record)
{
    const auto &preference = record.artistNamePreference();
    if (preference && preference->applies(record))
        return preference->name();
    return record.artist();
}

// Stricter than applies(): it also compares the group, the chosen name and the reuse flag, and
// compares the artists as whole entities in list order.
bool operator==(const ArtistNamePreference &a, const ArtistNamePreference &b)
{
    return a.m_groupID == b.m_groupID && TextEquality::equal(a.m_name, b.m_name)
        && TextEquality::equal(a.m_creditedArtist, b.m_creditedArtist) && a.m_artists == b.m_artists
        && a.m_discogsReleaseID == b.m_discogsReleaseID
        && TextEquality::equal(a.m_musicBrainzReleaseID, b.m_musicBrainzReleaseID)
        && a.m_reuseForIdentity == b.m_reuseForIdentity;
}

// The keys must stay the same as those decode() reads, or stored preferences can no longer be
// loaded.
void ArtistNamePreference::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("groupID", m_groupID);
    writer.field("name", m_name);
    writer.field("creditedArtist", m_creditedArtist);
    writer.field("artists", m_artists);
    writer.optionalField("discogsReleaseID", m_discogsReleaseID);
    writer.optionalField("musicBrainzReleaseID", m_musicBrainzReleaseID);
    writer.field("reuseForIdentity", m_reuseForIdentity);
    writer.endObject();
}

// Only the two release ids may be missing. Nothing is trimmed or validated here, so the stored
// values reach validateStored() as they were.
ArtistNamePreference ArtistNamePreference::decode(const JsonObjectReader &reader)
{
    const QUuid groupID = reader.required<QUuid>("groupID");
    const QString name = reader.required<QString>("name");
    const QString creditedArtist = reader.required<QString>("creditedArtist");
    const QList<MusicEntity> artists = reader.required<QList<MusicEntity>>("artists");
    const auto discogsReleaseID = reader.optional<qint64>("discogsReleaseID");
    const auto musicBrainzReleaseID = reader.optional<QString>("musicBrainzReleaseID");
    const bool reuseForIdentity = reader.required<bool>("reuseForIdentity");
    return ArtistNamePreference(
        groupID, name, creditedArtist, artists, discogsReleaseID, musicBrainzReleaseID, reuseForIdentity);
}

} // namespace sleevebox
