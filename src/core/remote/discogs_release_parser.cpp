/*
 * Reads Discogs release and master documents into the program's own music data. Each of the three
 * entry points decodes the body into plain structs first, then checks that the document's id is
 * the requested one, and only then builds its result, so a failure never yields a partly filled
 * value. For a release, the helpers above the entry points flatten credits, labels, tracks and
 * format descriptions into the metadata. The master's id is handed back beside the metadata, and
 * masterYear() reads the year from that master's own document.
 */
#include "core/remote/discogs_release_parser.h"

#include "core/model/music_entity.h"
#include "core/remote/remote_decoding.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QSet>

namespace sleevebox::DiscogsReleaseParser {

namespace {

const QString kService = QStringLiteral("Discogs");
// Sub-tracks are read to this depth (0 to 7); deeper ones are dropped.
constexpr int kDeepestTrackLevel = 7;

struct Artist {
    std::optional<qint64> id;
    QString name;
    std::optional<QString> role;
    std::optional<QString> tracks;
    static Artist decode(const JsonObjectReader &in)
    {
        return { in.optional<qint64>("id"), in.required<QString>("name"), in.optional<QString>("role"),
            in.optional<QString>("tracks") };
    }
};

struct Track {
    std::optional<QString> position;
    QString title;
    std::optional<QString> duration;
    std::optional<QString> type;
    QList<Artist> artists;
    QList<Artist> extraartists;
    QList<Track> subTracks;
    static Track decode(const JsonObjectReader &in)
    {
        Track track;
        track.position = in.optional<QString>("position");
        track.title = in.required<QString>("title");
        track.duration = in.optional<QString>("duration");
        track.type = in.optional<QString>("type_");
        track.artists = in.value<QList<Artist>>("artists", {});
        track.extraartists = in.value<QList<Artist>>("extraartists", {});
        // Nested tracks are decoded through this same function, so the tree is built in full
        // before tracks() flattens it and applies the depth limit.
        track.subTracks = in.value<QList<Track>>("sub_tracks", {});
        return track;
    }
};

struct Format {
    QStringList descriptions;
    static Format decode(const JsonObjectReader &in) { return { in.value<QStringList>("descriptions", {}) }; }
};

struct Release {
    qint64 id = 0;
    QStringList genres;
    QStringList styles;
    QList<Artist> artists;
    QList<Artist> extraartists;
    QList<Track> tracklist;
    QList<Format> formats;
    // Label entries are read with the Artist shape because labels() needs just an id and a name.
    QList<Artist> labels;
    std::optional<qint64> masterID;
    static Release decode(const JsonObjectReader &in)
    {
        Release release;
        release.id = in.required<qint64>("id");
        release.genres = in.value<QStringList>("genres", {});
        release.styles = in.value<QStringList>("styles", {});
        release.artists = in.value<QList<Artist>>("artists", {});
        release.extraartists = in.value<QList<Artist>>("extraartists", {});
        release.tracklist = in.value<QList<Track>>("tracklist", {});
        release.formats = in.value<QList<Format>>("formats", {});
        release.labels = in.value<QList<Artist>>("labels", {});
        release.masterID = in.optional<qint64>("master_id");
        return release;
    }
};

struct Identifier {
    QString type;
    QString value;
    std::optional<QString> description;
    static Identifier decode(const JsonObjectReader &in)
    {
        return { in.required<QString>("type"), in.required<QString>("value"), in.optional<QString>("description") };
    }
};

// The defaults stand in only when the entry has no role or no track range of its own. An extra
// artist on track "A1" without a range gets the scope "A1"; one that names "A1 to A3" keeps that
// text.
MusicCredit credit(const Artist &artist, const QString &defaultRole, const QString &defaultScope)
{
    return MusicCredit { artist.name, artist.role.value_or(defaultRole),
        artist.id ? std::optional<QString>(QString::number(*artist.id)) : std::nullopt, LookupSource::discogs,
        artist.tracks.value_or(defaultScope) };
}

// Main artists come before extra artists, each group in document order. The scope is empty for the
// release as a whole and the track's position for a single track.
QList<MusicCredit> credits(const QList<Artist> &artists, const QList<Artist> &extraartists, const QString &scope)
{
    QList<MusicCredit> result;
    for (const Artist &artist : artists)
        result.append(credit(artist, QStringLiteral("Artist"), scope));
    for (const Artist &artist : extraartists)
        result.append(credit(artist, QStringLiteral("Contributor"), scope));
    return result;
}

// Flattens the tree so that each track is followed directly by its sub-tracks: A with sub-tracks
// A.a and A.b, then B, gives A, A.a, A.b, B. The caller starts at depth 0, and a call at depth 8
// returns nothing, which ends the recursion.
QList<RecordTrack> tracks(const QList<Track> &list, int depth)
{
    QList<RecordTrack> result;
    if (depth > kDeepestTrackLevel)
        return result;
    for (const Track &track : list) {
        RecordTrack line;
        line.position = track.position.value_or(QString());
        line.title = track.title;
        line.durationSeconds = durationSeconds(track.duration.value_or(QString()));
        // Disc and credit scope are both taken from the position, so it has to be set before them.
        // A track without a position lands on disc 1.
        line.disc = discNumber(line.position);
        line.credits = credits(track.artists, track.extraartists, line.position);
        // A track without a type compares unequal to both texts and so counts as an ordinary
        // track.
        line.isHeading = track.type == u"heading" || track.type == u"index";
        result.append(line);
        result.append(tracks(track.subTracks, depth + 1));
    }
    return result;
}

// Entries without an id are skipped, as the entity is built from the id. A label listed more than
// once keeps its first place and name.
QList<MusicEntity> labels(const QList<Artist> &entries)
{
    QList<MusicEntity> result;
    QSet<QString> seen;
    for (const Artist &entry : entries) {
        if (!entry.id)
            continue;
        const auto entity = MusicEntity::make(
            MusicEntity::Kind::label, LookupSource::discogs, QString::number(*entry.id), entry.name);
        if (!entity || seen.contains(entity->id()))
            continue;
        seen.insert(entity->id());
        result.append(*entity);
    }
    return result;
}

// The descriptions of all formats are pooled, so a release with both a 12" and a 7" disc is
// recorded as twelve inch. Whole descriptions must match, and when none does the setter is not
// called.
void setVinylDetails(MusicMetadata &metadata, const QList<Format> &formats)
{
    QStringList descriptions;
    for (const Format &format : formats)
        descriptions += format.descriptions;
    // Sizes use the inch mark; the first size in this order that is listed wins.
    if (descriptions.contains(QStringLiteral("12\"")))
        metadata.setVinylSize(VinylSize::twelve);
    else if (descriptions.contains(QStringLiteral("10\"")))
        metadata.setVinylSize(VinylSize::ten);
    else if (descriptions.contains(QStringLiteral("7\"")))
        metadata.setVinylSize(VinylSize::seven);
    // The fraction is accepted both as the single character and as "1/3". When several speeds are
    // listed, 33 wins over 45, and 45 over 78.
    if (descriptions.contains(QStringLiteral("33 \u2153 RPM")) || descriptions.contains(QStringLiteral("33 1/3 RPM")))
        metadata.setVinylSpeed(VinylSpeed::thirtyThree);
    else if (descriptions.contains(QStringLiteral("45 RPM")))
        metadata.setVinylSpeed(VinylSpeed::fortyFive);
    else if (descriptions.contains(QStringLiteral("78 RPM")))
        metadata.setVinylSpeed(VinylSpeed::seventyEight);
}

} // namespace

// "4:33" gives 4 * 60 + 33 = 273, while "1:02:03" has three numbers and gives none. The bounds
// make 999:59, or 59999 seconds, the longest result.
std::optional<qint64> durationSeconds(const QString &duration)
{
    QList<qint64> numbers;
    for (const QString &piece : duration.split(u':', Qt::SkipEmptyParts)) {
        if (const auto number = Text::parseInt64(piece))
            numbers.append(*number);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    const qint64 minutes = numbers[0];
    const qint64 seconds = numbers[1];
    if (minutes < 0 || minutes > 999 || seconds < 0 || seconds > 59)
        return std::nullopt;
    return minutes * 60 + seconds;
}

// "2-3" gives 2. "A1" has no dash, and "CD-1" has no number in front of it, so both give 1, as
// does any number below 2; the result is therefore at least 1.
qint64 discNumber(const QString &position)
{
    const QStringList pieces = position.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return 1;
    const auto disc = Text::parseInt64(pieces.first());
    if (!disc || *disc < 2)
        return 1;
    return *disc;
}

RemoteResult<ReleaseMusic> releaseMusic(const QByteArray &body, qint64 requestedID, Timestamp checkedAt)
{
    auto decoded = decodeReply(body, kService, [](const JsonValueReader &root) { return root.as<Release>(); });
    if (!decoded)
        return decoded.error();
    const Release &release = decoded.value();
    // A well-formed document for another release is refused too, as its data would otherwise be
    // stored under the requested id.
    if (release.id != requestedID)
        return RemoteServiceError::invalidResponse(kService);

    MusicMetadata metadata;
    metadata.setGenres(TagNormalizer::normalized(release.genres));
    metadata.setStyles(TagNormalizer::normalized(release.styles));
    metadata.setCredits(credits(release.artists, release.extraartists, QString()));
    metadata.setLabels(labels(release.labels));
    metadata.setTracks(tracks(release.tracklist, 0));
    setVinylDetails(metadata, release.formats);
    metadata.setSource(LookupSource::discogs);
    metadata.setSourceReleaseID(QString::number(requestedID));
    metadata.setCheckedAt(checkedAt);
    metadata.setManuallyEdited(false);
    std::optional<qint64> masterID;
    // A master id of 0 or less is treated as no master, so a caller never receives an id it could
    // not look up.
    if (release.masterID && *release.masterID > 0)
        masterID = release.masterID;
    return ReleaseMusic { metadata, masterID };
}

// An error means the document was unusable; success with an empty value means the master was read
// but has no year, which includes a year of 0.
RemoteResult<std::optional<qint64>> masterYear(const QByteArray &body, qint64 requestedID)
{
    struct Master {
        qint64 id;
        std::optional<qint64> year;
    };
    auto decoded = decodeReply(body, kService, [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        return Master { in.required<qint64>("id"), in.optional<qint64>("year") };
    });
    if (!decoded)
        return decoded.error();
    if (decoded.value().id != requestedID)
        return RemoteServiceError::invalidResponse(QStringLiteral("Discogs master"));
    const auto year = decoded.value().year;
    return year && *year > 0 ? year : std::nullopt;
}

RemoteResult<PressingReference> pressingReference(const QByteArray &body, qint64 requestedID, Timestamp checkedAt)
{
    auto decoded = decodeReply(body, kService, [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        PressingReference reference;
        reference.id = in.required<qint64>("id");
        reference.title = in.required<QString>("title");
        reference.country = in.value<QString>("country", QString());
        reference.year = in.optional<qint64>("year");
        // Type and value are required of every identifier, even of those the filter then drops,
        // such as a barcode. The remaining ones keep their document order.
        for (const Identifier &identifier : in.value<QList<Identifier>>("identifiers", {})) {
            if (identifier.type == u"Matrix / Runout" && !identifier.value.isEmpty())
                reference.identifiers.append({ identifier.value, identifier.description.value_or(QString()) });
        }
        return reference;
    });
    if (!decoded)
        return decoded.error();
    PressingReference reference = decoded.value();
    if (reference.id != requestedID)
        return RemoteServiceError::invalidResponse(kService);
    // The year is normalised and the check time set before validate(), so the limits are tested on
    // the value that is returned.
    if (reference.year && *reference.year <= 0)
        reference.year.reset();
    reference.checkedAt = checkedAt;
    // validate() reports by throwing; the exception is turned into a result here because callers
    // expect a RemoteResult.
    try {
        reference.validate();
    } catch (const CodingError &error) {
        return replyLimitError(kService, error);
    }
    return reference;
}

} // namespace sleevebox::DiscogsReleaseParser
