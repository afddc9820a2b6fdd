/*
 * Turns the JSON body of one MusicBrainz release into a validated MusicMetadata. The reply is
 * first decoded as a whole into plain structs, whose static decode functions pull their own keys
 * from a JsonObjectReader. Only then do credits, tracks and labels walk those structs and build
 * the model values. musicMetadata runs the steps in order: decode, compare the id, gather genres,
 * fill the record and validate it last, so the caller gets either a complete record or an error.
 */
#include "core/remote/musicbrainz_release_parser.h"

#include "core/model/music_entity.h"
#include "core/remote/remote_decoding.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QSet>

namespace sleevebox::MusicBrainzReleaseParser {

namespace {

const QString kService = QStringLiteral("MusicBrainz");

// The parts of the release document that are read. Every key is decoded, so a
// value of the wrong type anywhere fails the whole document.
struct Person {
    QString id;
    QString name;
    static Person decode(const JsonObjectReader &in)
    {
        return { in.required<QString>("id"), in.required<QString>("name") };
    }
};

// Work and Relation contain each other. Work comes first because std::optional<Work> needs the
// complete type, while QList<Relation> can be declared with Relation still incomplete;
// Work::decode is therefore defined below Relation.
struct Relation;

struct Work {
    QList<Relation> relations;
    static Work decode(const JsonObjectReader &in);
};

struct Relation {
    QString type;
    QStringList attributes;
    std::optional<Person> artist;
    std::optional<Work> work;
    static Relation decode(const JsonObjectReader &in)
    {
        Relation relation;
        relation.type = in.required<QString>("type");
        relation.attributes = in.value<QStringList>("attributes", {});
        relation.artist = in.optional<Person>("artist");
        relation.work = in.optional<Work>("work");
        return relation;
    }
};

Work Work::decode(const JsonObjectReader &in)
{
    return { in.value<QList<Relation>>("relations", {}) };
}

struct ArtistCredit {
    Person artist;
    static ArtistCredit decode(const JsonObjectReader &in) { return { in.required<Person>("artist") }; }
};

struct Genre {
    QString name;
    static Genre decode(const JsonObjectReader &in) { return { in.required<QString>("name") }; }
};

struct Recording {
    std::optional<QString> title;
    std::optional<qint64> length;
    QList<Relation> relations;
    // Optional rather than defaulted, so that a missing list can be told from an empty one when
    // tracks picks between track and recording.
    std::optional<QList<ArtistCredit>> artistCredit;
    static Recording decode(const JsonObjectReader &in)
    {
        return { in.optional<QString>("title"), in.optional<qint64>("length"),
            in.value<QList<Relation>>("relations", {}), in.optional<QList<ArtistCredit>>("artist-credit") };
    }
};

struct Track {
    std::optional<QString> number;
    std::optional<qint64> position;
    std::optional<QString> title;
    std::optional<qint64> length;
    std::optional<Recording> recording;
    // A list that is present but empty still wins over the recording's, leaving the track without
    // artist credits.
    std::optional<QList<ArtistCredit>> artistCredit;
    static Track decode(const JsonObjectReader &in)
    {
        return { in.optional<QString>("number"), in.optional<qint64>("position"), in.optional<QString>("title"),
            in.optional<qint64>("length"), in.optional<Recording>("recording"),
            in.optional<QList<ArtistCredit>>("artist-credit") };
    }
};

struct Medium {
    std::optional<qint64> position;
    QList<Track> tracks;
    static Medium decode(const JsonObjectReader &in)
    {
        return { in.optional<qint64>("position"), in.value<QList<Track>>("tracks", {}) };
    }
};

struct LabelInfo {
    std::optional<Person> label;
    static LabelInfo decode(const JsonObjectReader &in) { return { in.optional<Person>("label") }; }
};

struct Group {
    std::optional<QString> firstReleaseDate;
    QList<Genre> genres;
    static Group decode(const JsonObjectReader &in)
    {
        return { in.optional<QString>("first-release-date"), in.value<QList<Genre>>("genres", {}) };
    }
};

// At this level only the id is required. Missing lists read as empty, so a sparse release decodes
// to one with no tracks, credits or labels.
struct Release {
    QString id;
    QList<Relation> relations;
    QList<Genre> genres;
    QList<Medium> media;
    QList<ArtistCredit> artistCredit;
    std::optional<Group> group;
    QList<LabelInfo> labelInfo;
    static Release decode(const JsonObjectReader &in)
    {
        Release release;
        release.id = in.required<QString>("id");
        release.relations = in.value<QList<Relation>>("relations", {});
        release.genres = in.value<QList<Genre>>("genres", {});
        release.media = in.value<QList<Medium>>("media", {});
        release.artistCredit = in.value<QList<ArtistCredit>>("artist-credit", {});
        release.group = in.optional<Group>("release-group");
        release.labelInfo = in.value<QList<LabelInfo>>("label-info", {});
        return release;
    }
};

MusicCredit credit(const Person &artist, const QString &role, const QString &scope)
{
    return MusicCredit { artist.name, role, artist.id, LookupSource::musicBrainz, scope };
}

// Artist credits first, then every relation with an artist and the artists of
// the relations of its work; each credit once.
QList<MusicCredit> credits(
    const QList<ArtistCredit> &artistCredits, const QList<Relation> &relations, const QString &scope)
{
    QList<MusicCredit> result;
    for (const ArtistCredit &entry : artistCredits)
        result.append(credit(entry.artist, QStringLiteral("Artist"), scope));
    for (const Relation &relation : relations) {
        if (relation.artist) {
            // A relation of type "instrument" with the attributes "guitar" and "solo" becomes
            // "instrument / guitar / solo"; without attributes the role is the bare type.
            const QString role = (QStringList { relation.type } + relation.attributes).join(QStringLiteral(" / "));
            result.append(credit(*relation.artist, role, scope));
        }
        if (relation.work) {
            // Composers and lyricists hang on the work, not on the recording. Works nested inside
            // these relations are not followed, and the attributes are left out of the role.
            for (const Relation &inner : relation.work->relations) {
                if (inner.artist)
                    result.append(credit(*inner.artist, inner.type, scope));
            }
        }
    }
    // By a key that is equal exactly when the credits are (texts as NFC), so
    // long credit lists stay linear.
    QList<MusicCredit> unique;
    QSet<QString> seen;
    for (const MusicCredit &entry : result) {
        const auto nfc = [](const QString &text) { return text.normalized(QString::NormalizationForm_C); };
        // The separator keeps neighbouring fields apart: name "AB" with role "C" and name "A" with
        // role "BC" give different keys. The plus sign marks a present id, so an empty id differs
        // from a missing one, written as a minus.
        const QString key = nfc(entry.name) + u'\x1F' + nfc(entry.role) + u'\x1F'
            + (entry.artistID ? u'+' + nfc(*entry.artistID) : QStringLiteral("-")) + u'\x1F'
            + (entry.source ? toString(*entry.source) : QString()) + u'\x1F' + nfc(entry.scope);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(entry);
    }
    return unique;
}

QList<RecordTrack> tracks(const QList<Medium> &media)
{
    QList<RecordTrack> result;
    for (qsizetype index = 0; index < media.size(); ++index) {
        const Medium &medium = media[index];
        // A medium without a position takes its place in the list counted from 1, so the second
        // one becomes disc 2.
        const qint64 disc = medium.position.value_or(index + 1);
        for (const Track &track : medium.tracks) {
            RecordTrack line;
            line.disc = disc;
            // The printed number is text such as "A1" and is preferred to the numeric position;
            // with neither, the position reads "0".
            if (track.number)
                line.position = *track.number;
            else
                line.position = QString::number(track.position.value_or(0));
            if (track.title)
                line.title = *track.title;
            else if (track.recording && track.recording->title)
                line.title = *track.recording->title;
            else
                line.title = QStringLiteral("Untitled track");
            // Lengths come in milliseconds and are cut, not rounded, to seconds: 215999 gives 215.
            // With no length on track or recording the duration is not assigned.
            std::optional<qint64> length = track.length;
            if (!length && track.recording)
                length = track.recording->length;
            if (length)
                line.durationSeconds = *length / 1000;
            const QString scope = QStringLiteral("Disc ") + QString::number(disc) + u", " + line.position;
            QList<ArtistCredit> artistCredits;
            if (track.artistCredit)
                artistCredits = *track.artistCredit;
            else if (track.recording && track.recording->artistCredit)
                artistCredits = *track.recording->artistCredit;
            const QList<Relation> relations = track.recording ? track.recording->relations : QList<Relation>();
            line.credits = credits(artistCredits, relations, scope);
            line.isHeading = false;
            result.append(line);
        }
    }
    return result;
}

QList<MusicEntity> labels(const QList<LabelInfo> &labelInfo)
{
    QList<MusicEntity> result;
    QSet<QString> seen;
    for (const LabelInfo &entry : labelInfo) {
        if (!entry.label)
            continue;
        const auto entity = MusicEntity::make(
            MusicEntity::Kind::label, LookupSource::musicBrainz, entry.label->id, entry.label->name);
        // Entries for which make gives no entity are dropped, and a label listed twice, for
        // instance with two catalogue numbers, appears once, at its first place.
        if (!entity || seen.contains(entity->id()))
            continue;
        seen.insert(entity->id());
        result.append(*entity);
    }
    return result;
}

} // namespace

std::optional<qint64> originalYear(const std::optional<QString> &firstReleaseDate)
{
    if (!firstReleaseDate)
        return std::nullopt;
    // "1973-03-01" and "1973" both give 1973. Text that is not a number, or a year of 0, gives no
    // year.
    const QString prefix = firstReleaseDate->left(4);
    if (prefix.isEmpty())
        return std::nullopt;
    const auto year = Text::parseInt64(prefix);
    if (!year || *year < 1)
        return std::nullopt;
    return year;
}

RemoteResult<MusicMetadata> musicMetadata(const QByteArray &body, const QString &requestedID, Timestamp checkedAt)
{
    auto decoded = decodeReply(body, kService, [](const JsonValueReader &root) { return root.as<Release>(); });
    if (!decoded)
        return decoded.error();
    const Release &release = decoded.value();
    // The comparison ignores letter case, since the same MBID can be written either way. A
    // document for another release is refused, so its data cannot end up under the requested id.
    if (release.id.toLower() != requestedID.toLower())
        return RemoteServiceError::invalidResponse(kService);

    QStringList genreNames;
    for (const Genre &genre : release.genres)
        genreNames.append(genre.name);
    if (release.group) {
        for (const Genre &genre : release.group->genres)
            genreNames.append(genre.name);
    }

    MusicMetadata metadata;
    // The date belongs to the release group, so a later reissue still gets the year of the first
    // edition; without a group the year stays empty.
    metadata.setOriginalYear(release.group ? originalYear(release.group->firstReleaseDate) : std::nullopt);
    metadata.setGenres(TagNormalizer::normalized(genreNames));
    metadata.setStyles({});
    metadata.setCredits(credits(release.artistCredit, release.relations, QString()));
    metadata.setLabels(labels(release.labelInfo));
    metadata.setTracks(tracks(release.media));
    metadata.setSource(LookupSource::musicBrainz);
    metadata.setSourceReleaseID(release.id);
    metadata.setCheckedAt(checkedAt);
    metadata.setManuallyEdited(false);
    // Runs after the last setter because it judges the record as a whole. A CodingError is turned
    // into an error result here, so callers need no handler for it.
    try {
        metadata.validate();
    } catch (const CodingError &error) {
        return replyLimitError(kService, error);
    }
    return metadata;
}

} // namespace sleevebox::MusicBrainzReleaseParser
