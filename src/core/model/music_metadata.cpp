/*
 * Holds the music data of a record copy as one implicitly shared block and gives it comparison,
 * JSON coding, limit checks and the rules for filling it automatically. The getters read the
 * shared block in place, while a setter first detaches it, so other copies keep their values.
 * Setters and decode() accept out-of-range data; validate() is the separate step that refuses it.
 * Tracks stay in packed form and are walked through views, with full track objects built on
 * request. canApplyAutomaticPreview() ties the rest together: it picks the service, confirms the
 * copy is unchanged, then checks the fetched data's source, page, release and limits.
 */
#include "core/model/music_metadata.h"

#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/values/enum_text.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QSharedData>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Limits of stored music data; beyond them a file is refused, not repaired.
constexpr qsizetype maximumLabels = 200;
constexpr qsizetype maximumGenres = 200;
constexpr qsizetype maximumStyles = 200;
constexpr qsizetype maximumCredits = 5000;
// Besides the check in validate(), this bounds the sum in listeningDurationSeconds(), so raising
// it or maximumTrackSeconds means checking that sum again.
constexpr qsizetype maximumTracks = 5000;
constexpr qsizetype maximumTrackCredits = 1000;
constexpr qint64 maximumDisc = 1000;
constexpr qint64 maximumTrackSeconds = 604800; // seven days
constexpr qint64 maximumYear = 9999;

[[noreturn]] void throwCorrupt(const QString &description)
{
    throw CodingError(CodingError::Kind::dataCorrupted, QString(), description);
}

// An id that does not parse as a UUID counts as no release, so automaticSource() does not choose a
// service on the strength of a malformed id.
bool hasMusicBrainzRelease(const RecordItem &record)
{
    return record.musicBrainzReleaseID() && Text::parseUuid(*record.musicBrainzReleaseID());
}

} // namespace

// encode() writes these texts into the JSON, so changing one changes the stored format as well as
// what is displayed. The empty return is reached only by a value outside the enumerators.
QString toString(VinylSize size)
{
    switch (size) {
    case VinylSize::seven:
        return u"7 inch"_s;
    case VinylSize::ten:
        return u"10 inch"_s;
    case VinylSize::twelve:
        return u"12 inch"_s;
    }
    return {};
}

QString toString(VinylSpeed speed)
{
    switch (speed) {
    case VinylSpeed::thirtyThree:
        return u"33 1/3 RPM"_s;
    case VinylSpeed::fortyFive:
        return u"45 RPM"_s;
    case VinylSpeed::seventyEight:
        return u"78 RPM"_s;
    }
    return {};
}

// The candidates come from allVinylSizes, so a new enumerator has to be added there as well as to
// toString().
std::optional<VinylSize> vinylSizeFromString(QStringView text)
{
    return enumFromText<VinylSize>(text, allVinylSizes);
}

std::optional<VinylSpeed> vinylSpeedFromString(QStringView text)
{
    return enumFromText<VinylSpeed>(text, allVinylSpeeds);
}

// --- MusicCredit -------------------------------------------------------------

bool MusicCredit::matches(const MusicCredit &other) const
{
    // The test that source is set matters because two absent optionals compare equal; without it,
    // ids of unknown origin would be compared as if they came from one service. Once this branch
    // applies, the ids decide alone, even when the names differ.
    if (artistID && other.artistID && source && source == other.source)
        return *artistID == *other.artistID;
    // A blank name identifies nobody, so such a credit does not match even another blank one,
    // whose key would otherwise be equal.
    if (Text::isBlank(name))
        return false;
    return TagNormalizer::key(name) == TagNormalizer::key(other.name);
}

// Stricter than matches(): role, scope, id and source must agree too, so two credits can name the
// same artist and still be unequal.
bool operator==(const MusicCredit &a, const MusicCredit &b)
{
    return TextEquality::equal(a.name, b.name) && TextEquality::equal(a.role, b.role)
        && TextEquality::equal(a.artistID, b.artistID) && a.source == b.source && TextEquality::equal(a.scope, b.scope);
}

void MusicCredit::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("name", name);
    writer.field("role", role);
    writer.optionalField("artistID", artistID);
    if (source)
        writer.field("source", toString(*source));
    writer.field("scope", scope);
    writer.endObject();
}

MusicCredit MusicCredit::decode(const JsonObjectReader &reader)
{
    MusicCredit credit;
    credit.name = reader.required<QString>("name");
    credit.role = reader.required<QString>("role");
    credit.artistID = reader.optional<QString>("artistID");
    credit.source = reader.optionalEnum("source", lookupSourceFromString);
    credit.scope = reader.required<QString>("scope");
    return credit;
}

// --- RecordTrack -------------------------------------------------------------

QString RecordTrack::durationText() const
{
    if (!durationSeconds)
        return QString();
    // Truncating division and remainder, as printf("%d:%02d") of them would show.
    const qint64 minutes = *durationSeconds / 60;
    // For 3725 the quotient is 62 and the remainder 5. A negative duration gives two parts that
    // are negative or zero: -65 becomes -1 and -5, shown as "-1:-5".
    const qint64 seconds = *durationSeconds % 60;
    // Written into one buffer: a long track list asks for thousands of these.
    char text[48];
    // The results of to_chars are not checked because the buffer cannot run out: a 64-bit count
    // divided by 60 has at most 18 digits and a sign, and the remainder at most two digits and a
    // sign.
    char *end = std::to_chars(text, text + 24, minutes).ptr;
    *end++ = ':';
    // to_chars does not pad, so 5 needs its zero written first to give "62:05". A negative
    // remainder gets none, since its sign already fills the second place.
    if (seconds >= 0 && seconds < 10)
        *end++ = '0';
    end = std::to_chars(end, text + sizeof text, seconds).ptr;
    return QString::fromLatin1(text, end - text);
}

bool operator==(const RecordTrack &a, const RecordTrack &b)
{
    return a.disc == b.disc && TextEquality::equal(a.position, b.position) && TextEquality::equal(a.title, b.title)
        && a.durationSeconds == b.durationSeconds && a.credits == b.credits && a.isHeading == b.isHeading;
}

void RecordTrack::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("disc", disc);
    writer.field("position", position);
    writer.field("title", title);
    writer.optionalField("durationSeconds", durationSeconds);
    writer.field("credits", credits);
    writer.field("isHeading", isHeading);
    writer.endObject();
}

// Has to write the same keys in the same order as the member encode() above, since decode() and
// decodeList() read the output of either one.
void RecordTrack::encode(JsonWriter &writer, const RecordTrackView &track)
{
    writer.beginObject();
    writer.field("disc", track.disc);
    writer.field("position", track.position);
    writer.field("title", track.title);
    writer.optionalField("durationSeconds", track.durationSeconds);
    writer.key("credits");
    // A view has a null pointer when its track has no credits. The key is still written, with an
    // empty array, because the decoders read "credits" as required.
    if (track.credits)
        writer.value(*track.credits);
    else
        writer.value(QList<MusicCredit>());
    writer.field("isHeading", track.isHeading);
    writer.endObject();
}

PackedTracks RecordTrack::decodeList(const JsonArrayReader &list)
{
    // As decode() reads each track, but the position and title are read
    // outside the string pool: packed at once, a pooled copy would only
    // stay behind as a hole in the heap.
    PackedTracks::Builder packed;
    const qsizetype count = list.size();
    for (qsizetype i = 0; i < count; ++i) {
        const JsonValueReader element = list.at(i);
        // A deferred element is decoded as a whole RecordTrack and then packed; only the other
        // elements are read field by field below.
        if (element.tree()->isDeferred(element.node())) {
            packed.append(list.get<RecordTrack>(i));
            continue;
        }
        const JsonObjectReader reader = list.get<JsonObjectReader>(i);
        // The value is wrapped anew from its tree and node alone, which is what keeps this read
        // away from the pool that the reader's own values use.
        const auto unpooled = [&](QAnyStringView key) {
            const JsonValueReader value = reader.at(key, u"String"_s);
            return JsonValueReader(value.tree(), value.node()).toString();
        };
        // Fields are read in the same order as in decode(), so an element with several bad fields
        // fails on the same one by either route. A field added to one has to be added to the
        // other.
        const auto disc = reader.required<qint64>("disc");
        const QString position = unpooled("position");
        const QString title = unpooled("title");
        const auto durationSeconds = reader.optional<qint64>("durationSeconds");
        auto credits = reader.required<QList<MusicCredit>>("credits");
        const bool isHeading = reader.required<bool>("isHeading");
        packed.append(disc, position, title, durationSeconds, std::move(credits), isHeading);
    }
    return packed.take();
}

RecordTrack RecordTrack::decode(const JsonObjectReader &reader)
{
    RecordTrack track;
    track.disc = reader.required<qint64>("disc");
    track.position = reader.required<QString>("position");
    track.title = reader.required<QString>("title");
    track.durationSeconds = reader.optional<qint64>("durationSeconds");
    track.credits = reader.required<QList<MusicCredit>>("credits");
    track.isHeading = reader.required<bool>("isHeading");
    return track;
}

// --- MusicMetadata -----------------------------------------------------------

// Equal packings are equal tracks; others may still be (texts compare as NFC).
bool sameTracks(const PackedTracks &a, const PackedTracks &b)
{
    // The counts are compared before toList(), which builds every track of both sides, so lists of
    // different length are not unpacked. A title with "é" as one code point in one list and as "e"
    // plus a combining accent in the other fails samePacking() but is equal in the full
    // comparison.
    return a.samePacking(b) || (a.size() == b.size() && a.toList() == b.toList());
}

// The block that metadata copies share by reference count. The comparison below names each field
// by hand: one left out would make differing metadata look equal, and isEmpty() and
// hasCurrentBaseline() rely on that answer.
class MusicMetadata::Data : public QSharedData {
public:
    std::optional<qint64> originalYear;
    QStringList genres;
    QStringList styles;
    QList<MusicCredit> credits;
    // An absent list and a present but empty one compare unequal, so metadata whose only content
    // is an empty label list is not isEmpty().
    std::optional<QList<MusicEntity>> labels;
    PackedTracks tracks;
    std::optional<VinylSize> vinylSize;
    std::optional<VinylSpeed> vinylSpeed;
    std::optional<LookupSource> source;
    std::optional<QString> sourceReleaseID;
    std::optional<Timestamp> checkedAt;
    bool manuallyEdited = false;

    bool operator==(const Data &other) const
    {
        return originalYear == other.originalYear && TextEquality::equal(genres, other.genres)
            && TextEquality::equal(styles, other.styles) && credits == other.credits && labels == other.labels
            && sameTracks(tracks, other.tracks) && vinylSize == other.vinylSize && vinylSpeed == other.vinylSpeed
            && source == other.source && TextEquality::equal(sourceReleaseID, other.sourceReleaseID)
            && checkedAt == other.checkedAt && manuallyEdited == other.manuallyEdited;
    }
};

MusicMetadata::MusicMetadata()
{
    // One shared empty value, so default-made metadata (every copy without music
    // data) costs no allocation and compares equal at once.
    static const QSharedDataPointer<Data> empty(new Data);
    // The static pointer keeps its own reference, so the block counts as shared for every holder,
    // and a setter on a default-made object detaches instead of altering the common empty value.
    d = empty;
}

// These are defaulted here rather than in the header because copying or destroying the shared
// pointer needs the complete Data type. A move leaves its source with a null d, so a moved-from
// object may only be assigned to or destroyed.
MusicMetadata::MusicMetadata(const MusicMetadata &other) = default;
MusicMetadata::MusicMetadata(MusicMetadata &&other) noexcept = default;
MusicMetadata &MusicMetadata::operator=(const MusicMetadata &other) = default;
MusicMetadata &MusicMetadata::operator=(MusicMetadata &&other) noexcept = default;
MusicMetadata::~MusicMetadata() = default;

std::optional<qint64> MusicMetadata::originalYear() const
{
    return d->originalYear;
}
// The reference points into the shared block. It must not be kept across a change to this object
// or beyond its lifetime.
const QStringList &MusicMetadata::genres() const
{
    return d->genres;
}
const QStringList &MusicMetadata::styles() const
{
    return d->styles;
}
const QList<MusicCredit> &MusicMetadata::credits() const
{
    return d->credits;
}
const std::optional<QList<MusicEntity>> &MusicMetadata::labels() const
{
    return d->labels;
}
QList<RecordTrack> MusicMetadata::tracks() const
{
    return d->tracks.toList();
}
const PackedTracks &MusicMetadata::packedTracks() const
{
    return d->tracks;
}
qsizetype MusicMetadata::trackCount() const
{
    return d->tracks.size();
}
std::optional<VinylSize> MusicMetadata::vinylSize() const
{
    return d->vinylSize;
}
std::optional<VinylSpeed> MusicMetadata::vinylSpeed() const
{
    return d->vinylSpeed;
}
std::optional<LookupSource> MusicMetadata::source() const
{
    return d->source;
}
const std::optional<QString> &MusicMetadata::sourceReleaseID() const
{
    return d->sourceReleaseID;
}
std::optional<Timestamp> MusicMetadata::checkedAt() const
{
    return d->checkedAt;
}
bool MusicMetadata::manuallyEdited() const
{
    return d->manuallyEdited;
}

// In this and the other setters, the non-const d-> copies the whole block when it is shared, even
// if the new value equals the old one. No range is checked here.
void MusicMetadata::setOriginalYear(std::optional<qint64> year)
{
    d->originalYear = year;
}
void MusicMetadata::setGenres(const QStringList &genres)
{
    d->genres = genres;
}
void MusicMetadata::setStyles(const QStringList &styles)
{
    d->styles = styles;
}
void MusicMetadata::setCredits(const QList<MusicCredit> &credits)
{
    d->credits = credits;
}
void MusicMetadata::setLabels(const std::optional<QList<MusicEntity>> &labels)
{
    d->labels = labels;
}
void MusicMetadata::setTracks(const QList<RecordTrack> &tracks)
{
    d->tracks = PackedTracks(tracks);
}
void MusicMetadata::setVinylSize(std::optional<VinylSize> size)
{
    d->vinylSize = size;
}
void MusicMetadata::setVinylSpeed(std::optional<VinylSpeed> speed)
{
    d->vinylSpeed = speed;
}
void MusicMetadata::setSource(std::optional<LookupSource> source)
{
    d->source = source;
}
void MusicMetadata::setSourceReleaseID(const std::optional<QString> &id)
{
    d->sourceReleaseID = id;
}
void MusicMetadata::setCheckedAt(std::optional<Timestamp> checkedAt)
{
    d->checkedAt = checkedAt;
}
void MusicMetadata::setManuallyEdited(bool edited)
{
    d->manuallyEdited = edited;
}

// Any single difference from the default counts, such as the manuallyEdited flag alone. A
// default-made object is settled by the pointer test in operator==.
bool MusicMetadata::isEmpty() const
{
    return *this == MusicMetadata();
}

bool MusicMetadata::operator==(const MusicMetadata &other) const
{
    // Comparing the two pointers settles unmodified copies at once; only separate blocks are
    // compared field by field.
    return d == other.d || *d == *other.d;
}

// Throws at the first broken limit, so the order of the checks decides which message is reported
// for data with several faults.
void MusicMetadata::validate() const
{
    if (d->labels) {
        const QList<MusicEntity> &labels = *d->labels;
        if (labels.size() > maximumLabels)
            throwCorrupt(u"Too many labels."_s);
        // Sorted in place rather than hashed: most copies have one or two
        // labels, and every copy is checked on each save and backup.
        if (labels.size() > 1) {
            // Sorting brings equal ids side by side, which is all adjacent_find can see: b, a, b
            // becomes a, b, b. Ids are compared exactly, so a difference in case makes two labels
            // distinct.
            QVarLengthArray<QString, 8> keys;
            for (const MusicEntity &label : labels)
                keys.append(label.id());
            std::sort(keys.begin(), keys.end());
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
                throwCorrupt(u"A label is listed twice."_s);
        }
        for (const MusicEntity &label : labels) {
            if (label.kind() != MusicEntity::Kind::label)
                throwCorrupt(u"A label entity is not of kind label."_s);
        }
        // A second loop, so that a wrong kind anywhere in the list is reported before any label's
        // form is examined.
        for (const MusicEntity &label : labels) {
            if (!label.isValid())
                throwCorrupt(u"A label entity is not in canonical form."_s);
        }
    }
    if (d->originalYear && (*d->originalYear < 1 || *d->originalYear > maximumYear))
        throwCorrupt(u"The original year is out of range."_s);
    // Checked before the loop below, so at most 5000 tracks are ever walked here.
    if (d->genres.size() > maximumGenres || d->styles.size() > maximumStyles || d->credits.size() > maximumCredits
        || d->tracks.size() > maximumTracks)
        throwCorrupt(u"The music data has too many entries."_s);
    // The reference is to the view inside the iterator, which the next step overwrites; it must
    // not be kept past one turn of the loop.
    for (const RecordTrackView &track : d->tracks) {
        if (track.disc < 1 || track.disc > maximumDisc)
            throwCorrupt(u"A track's disc number is out of range."_s);
        // Zero is accepted as stored data, although listeningDurationSeconds() treats it as an
        // unknown length.
        if (track.durationSeconds && (*track.durationSeconds < 0 || *track.durationSeconds > maximumTrackSeconds))
            throwCorrupt(u"A track's duration is out of range."_s);
        if (track.credits && track.credits->size() > maximumTrackCredits)
            throwCorrupt(u"A track has too many credits."_s);
    }
    if (d->checkedAt && !d->checkedAt->isFinite())
        throwCorrupt(u"The check date is not a finite time."_s);
}

std::optional<QUrl> MusicMetadata::sourceURL(const ProviderSites &sites) const
{
    if (!d->sourceReleaseID || !d->source)
        return std::nullopt;
    const QString &releaseID = *d->sourceReleaseID;
    switch (*d->source) {
    case LookupSource::musicBrainz:
        // The id becomes part of the page's path, so text that is not a UUID gives no address at
        // all.
        if (!Text::parseUuid(releaseID))
            return std::nullopt;
        // The id keeps its stored case in the address.
        return ProviderSites::page(sites.musicBrainzWeb, u"release/"_s + releaseID);
    case LookupSource::discogs: {
        const auto number = Text::parseInt64(releaseID);
        if (!number || *number <= 0)
            return std::nullopt;
        // The address is built from the parsed number, not from the stored text.
        return ProviderSites::page(sites.discogsWeb, u"release/"_s + QString::number(*number));
    }
    case LookupSource::manual:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<LookupSource> MusicMetadata::automaticSource(const RecordItem &record, const ProviderSites &sites)
{
    // A copy with any music data gets no service, so automatic filling cannot start on top of
    // existing details.
    if (!record.music().isEmpty())
        return std::nullopt;
    const bool musicBrainz = hasMusicBrainzRelease(record);
    // A zero or negative id counts as absent, which leaves MusicBrainz as the only possible
    // answer.
    const auto discogsID = record.discogsReleaseID();
    if (!discogsID || *discogsID <= 0)
        return musicBrainz ? std::optional(LookupSource::musicBrainz) : std::nullopt;

    // With both ids usable, the copy's own source page decides: a Discogs page selects Discogs,
    // while another page or none selects MusicBrainz. With only the Discogs id, the answer is
    // Discogs either way.
    if (const auto &sourceURL = record.sourceURL(); sourceURL && sites.isDiscogsPage(*sourceURL))
        return LookupSource::discogs;
    return musicBrainz ? LookupSource::musicBrainz : LookupSource::discogs;
}

bool MusicMetadata::belongs(const RecordItem &record) const
{
    // Data with no recorded source, or entered by hand, is not tied to a release, so it stays
    // valid whichever release the copy links.
    if (!d->source || *d->source == LookupSource::manual)
        return true;
    if (*d->source == LookupSource::discogs) {
        const auto discogsID = record.discogsReleaseID();
        // With no id on the copy, the data belongs only if it records none either.
        if (!discogsID)
            return !d->sourceReleaseID.has_value();
        // The id's digits written on the stack: catalogues ask this of every copy.
        char digits[24];
        // A 64-bit integer needs at most 20 characters, so the conversion cannot fail. The
        // comparison is of text: for id 123 a stored "0123" does not belong, although it is the
        // same number.
        const auto written = std::to_chars(std::begin(digits), std::end(digits), *discogsID);
        return d->sourceReleaseID
            && *d->sourceReleaseID == QLatin1StringView(digits, qsizetype(written.ptr - std::begin(digits)));
    }
    const auto &recordID = record.musicBrainzReleaseID();
    if (!d->sourceReleaseID && !recordID)
        return true;
    if (!d->sourceReleaseID || !recordID)
        return false;
    // The hexadecimal digits of a UUID may be stored in either case, so both sides are lowercased
    // before comparing.
    return Text::lowercased(*d->sourceReleaseID) == Text::lowercased(*recordID);
}

bool MusicMetadata::hasCurrentBaseline(
    const RecordItem &original, const std::optional<RecordItem> &current, const EditionFingerprint &fingerprint)
{
    // A copy that is gone, replaced or has other music data is ruled out before the fingerprints
    // are computed.
    if (!current || current->id() != original.id() || current->music() != original.music())
        return false;
    // Calling an empty std::function throws, so a missing fingerprint function is answered here as
    // a changed edition.
    if (!fingerprint)
        return false;
    const auto originalPrint = fingerprint(original);
    const auto currentPrint = fingerprint(*current);
    // Both digests must exist. Comparing the optionals directly would make two failed computations
    // equal and pass for an unchanged edition.
    return originalPrint && currentPrint && *originalPrint == *currentPrint;
}

bool MusicMetadata::canApplyAutomaticPreview(const MusicMetadata &preview, const RecordItem &original,
    const std::optional<RecordItem> &current, const MusicMetadata &draft, const EditionFingerprint &fingerprint,
    const ProviderSites &sites)
{
    // A service is returned only if the original had no music data. With the two checks that
    // follow, the current copy and the draft must be empty as well, so nothing already entered is
    // replaced.
    const auto service = automaticSource(original, sites);
    if (!service)
        return false;
    if (!hasCurrentBaseline(original, current, fingerprint))
        return false;
    if (draft != original.music())
        return false;
    // service holds a value here, so a preview without a source fails. So does a manual one,
    // because automaticSource() does not return that source.
    if (preview.source() != service)
        return false;
    if (!preview.sourceURL(sites))
        return false;
    // Tested against the copy as it is now. The earlier checks guarantee a provider source and a
    // release id, so the lenient answers belongs() gives when these are absent cannot apply.
    if (!preview.belongs(*current))
        return false;
    // A broken limit becomes a plain refusal here; exceptions of other types still reach the
    // caller.
    try {
        preview.validate();
    } catch (const CodingError &) {
        return false;
    }
    return true;
}

// Repeats are kept: an artist credited on the release and on three tracks appears four times.
QList<MusicCredit> MusicMetadata::allCredits() const
{
    QList<MusicCredit> result = d->credits;
    for (const RecordTrackView &track : d->tracks) {
        if (track.credits)
            result.append(*track.credits);
    }
    return result;
}

QString MusicMetadata::searchableText() const
{
    QStringList parts;
    parts.append(d->genres);
    parts.append(d->styles);
    for (const MusicCredit &credit : d->credits)
        parts.append(credit.name);
    for (const RecordTrackView &track : d->tracks) {
        if (track.credits) {
            for (const MusicCredit &credit : *track.credits)
                parts.append(credit.name);
        }
    }
    // A separate loop, so all credit names come before the first title. rawTitle() borrows its
    // characters from the packed list, which is sound because join() builds its own text while
    // d->tracks is still alive.
    for (const RecordTrackView &track : d->tracks)
        parts.append(track.rawTitle());
    if (d->labels) {
        for (const MusicEntity &label : *d->labels)
            parts.append(label.name());
    }
    return parts.join(u' ');
}

std::optional<qint64> MusicMetadata::listeningDurationSeconds() const
{
    // setTracks() and decode() do not enforce the limit, so it is tested again here. It keeps the
    // sum within 5000 × 604800 = 3,024,000,000, too large for a signed 32-bit integer but well
    // inside qint64.
    if (d->tracks.size() > maximumTracks)
        return std::nullopt;
    qint64 total = 0;
    bool any = false;
    for (const RecordTrackView &track : d->tracks) {
        // A heading is skipped before its duration is looked at, so one without a length does not
        // spoil the total.
        if (track.isHeading)
            continue;
        any = true;
        // One unknown length cancels the whole result rather than giving a total that is too
        // short: 200 and 185 give 385, but 200 and a missing value give none.
        if (!track.durationSeconds || *track.durationSeconds <= 0 || *track.durationSeconds > maximumTrackSeconds)
            return std::nullopt;
        // Each term is at most seven days and there are at most 5000, so no overflow.
        total += *track.durationSeconds;
    }
    // An empty list, or one made up of headings, gives no duration rather than zero.
    if (!any)
        return std::nullopt;
    return total;
}

QString MusicMetadata::provenanceSummary(const ProviderSites &sites) const
{
    // The source is named only when its release page can be formed. A manual source or an unusable
    // id falls through to the last line, since having a source already makes the metadata
    // non-empty.
    if (d->source && sourceURL(sites)) {
        QString line = toString(*d->source);
        if (d->manuallyEdited)
            line += u" + your edits"_s;
        return line;
    }
    if (isEmpty())
        return u"No music metadata"_s;
    return u"Own or mixed metadata; no single recorded source"_s;
}

void MusicMetadata::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.optionalField("originalYear", d->originalYear);
    writer.field("genres", d->genres);
    writer.field("styles", d->styles);
    writer.field("credits", d->credits);
    // An absent list leaves the key out, whereas an empty one is written as an empty array, so the
    // two remain distinct when read back.
    writer.optionalField("labels", d->labels);
    // The array is written by hand so that each track goes straight from its packed form to the
    // writer, without a list of tracks being built.
    writer.key("tracks");
    writer.beginArray();
    for (const RecordTrackView &track : d->tracks)
        RecordTrack::encode(writer, track);
    writer.endArray();
    if (d->vinylSize)
        writer.field("vinylSize", toString(*d->vinylSize));
    if (d->vinylSpeed)
        writer.field("vinylSpeed", toString(*d->vinylSpeed));
    if (d->source)
        writer.field("source", toString(*d->source));
    writer.optionalField("sourceReleaseID", d->sourceReleaseID);
    writer.optionalField("checkedAt", d->checkedAt);
    writer.field("manuallyEdited", d->manuallyEdited);
    writer.endObject();
}

MusicMetadata MusicMetadata::decode(const JsonObjectReader &reader)
{
    MusicMetadata music;
    // Dereferencing the non-const d detaches from the shared empty block once, and the assignments
    // below then fill this private block directly. Copying music before they are finished would
    // let them change the copy too.
    Data &data = *music.d;
    data.originalYear = reader.optional<qint64>("originalYear");
    data.genres = reader.required<QStringList>("genres");
    data.styles = reader.required<QStringList>("styles");
    data.credits = reader.required<QList<MusicCredit>>("credits");
    data.labels = reader.optional<QList<MusicEntity>>("labels");
    data.tracks = RecordTrack::decodeList(reader.array("tracks"));
    data.vinylSize = reader.optionalEnum("vinylSize", vinylSizeFromString);
    data.vinylSpeed = reader.optionalEnum("vinylSpeed", vinylSpeedFromString);
    data.source = reader.optionalEnum("source", lookupSourceFromString);
    data.sourceReleaseID = reader.optional<QString>("sourceReleaseID");
    data.checkedAt = reader.optional<Timestamp>("checkedAt");
    data.manuallyEdited = reader.required<bool>("manuallyEdited");
    // Copies without music data share the one empty value instead of a block each.
    if (music.isEmpty())
        return MusicMetadata();
    return music;
}

} // namespace sleevebox
