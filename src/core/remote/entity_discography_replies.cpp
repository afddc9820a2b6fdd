/*
 * Turns the body of one Discogs or MusicBrainz list reply into a page of entries and the cursor of
 * the page after it. Both services take the same path: decodeReply fills plain structs that mirror
 * the JSON, the page function compares the paging numbers with what was asked for, and each item
 * then becomes a LookupCandidate inside an entry. Discogs counts in page numbers and MusicBrainz
 * in offsets, so the next cursor is the page plus one for the former and the offset plus the
 * received items for the latter. No state is kept between calls.
 */
#include "core/remote/entity_discography_replies.h"

#include "core/judgement/edition_source_links.h"
#include "core/lookup/media_format_detection.h"
#include "core/remote/remote_decoding.h"
#include "core/values/text.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace sleevebox::EntityDiscographyReplies {

namespace {

// One listed item of a Discogs artist, label or master list, as sent.
struct DiscogsListItem {
    qint64 id = 0;
    QString title;
    // Absent counts as a release; a text other than "release" or "master" fails the whole page in
    // discogsPage.
    std::optional<QString> type;
    std::optional<QString> artist;
    std::optional<QString> format;
    std::optional<QStringList> majorFormats;
    std::optional<QString> label;
    std::optional<QString> catno;
    std::optional<QString> country;
    std::optional<qint64> year;
    // Read for its year alone, and then only when `year` is absent or below 1.
    std::optional<QString> released;
    std::optional<QString> thumb;
    std::optional<QString> role;

    // Only the id and the title are demanded; what else is absent stays empty here, so that
    // discogsCandidate can tell a missing artist or label from one that was sent.
    static DiscogsListItem decode(const JsonObjectReader &in)
    {
        DiscogsListItem item;
        item.id = in.required<qint64>("id");
        item.title = in.required<QString>("title");
        item.type = in.optional<QString>("type");
        item.artist = in.optional<QString>("artist");
        item.format = in.optional<QString>("format");
        item.majorFormats = in.optional<QStringList>("major_formats");
        item.label = in.optional<QString>("label");
        item.catno = in.optional<QString>("catno");
        item.country = in.optional<QString>("country");
        item.year = in.optional<qint64>("year");
        item.released = in.optional<QString>("released");
        item.thumb = in.optional<QString>("thumb");
        item.role = in.optional<QString>("role");
        return item;
    }
};

// A reply carries its items under one of the two lists, and discogsPage turns down a reply that
// has both or neither.
struct DiscogsListReply {
    qint64 page = 0;
    qint64 pages = 0;
    std::optional<QList<DiscogsListItem>> releases;
    std::optional<QList<DiscogsListItem>> versions;
};

struct MusicBrainzListRelease {
    QString id;
    QString title;
    std::optional<QString> barcode;
    std::optional<QString> date;
    std::optional<QString> country;
    QStringList formats;
    std::optional<QString> artist; // none without a credit list
    QStringList labels;
    QStringList catalogNumbers;
};

// `count` is the total over all pages, while `offset` is where this page starts; the two together
// tell whether another page follows.
struct MusicBrainzListReply {
    QList<MusicBrainzListRelease> releases;
    qint64 count = 0;
    qint64 offset = 0;
};

// The text is read up to its terminating null, so pass a u"" literal; it names the check that
// failed.
RemoteError invalid(const char16_t *service)
{
    return RemoteServiceError::invalidResponse(QString::fromUtf16(service));
}

// The year in the first four characters of a date text such as "1987-05-01".
std::optional<qint64> leadingYear(const std::optional<QString> &date)
{
    if (!date || date->isEmpty())
        return std::nullopt;
    // A text shorter than four characters is parsed whole, since left() then returns all of it.
    return Text::parseInt64(QStringView(*date).left(4));
}

QUrl page(const QUrl &base, const QString &relativePath)
{
    return RemoteEndpoints::join(base, relativePath);
}

// `master` decides the id prefix, the website path and whether a release ID is set. Item 42
// becomes "discogs:42" with "release/42", or "discogs:master:42" with "master/42", so a release
// and a master of the same number keep different ids. `artist` and `label` are used only where the
// item brings none.
LookupCandidate discogsCandidate(const DiscogsListItem &item, bool master, const QString &artist,
    const QString &label, const RemoteEndpoints &endpoints)
{
    const QString number = QString::number(item.id);
    // The major formats come first, then the pieces of `format`: "LP, Album" adds "LP" and "
    // Album". An absent format adds one empty piece.
    QStringList words = item.majorFormats.value_or(QStringList());
    // The pieces keep their blanks: the format reader matches words inside them.
    words += item.format.value_or(QString()).split(u',');
    LookupCandidate candidate;
    candidate.id = master ? u"discogs:master:"_s + number : u"discogs:"_s + number;
    candidate.source = LookupSource::discogs;
    candidate.score = 0;
    candidate.title = item.title;
    candidate.artist = item.artist.value_or(artist);
    candidate.format = mediaFormatFrom(words);
    candidate.label = item.label.value_or(label);
    candidate.catalogNumber = item.catno.value_or(QString());
    candidate.country = item.country.value_or(QString());
    // A year of 0 is treated like a missing one: with a `released` of "1987-05-01" it gives 1987.
    candidate.releaseYear = item.year && *item.year >= 1 ? item.year : leadingYear(item.released);
    // Strict parsing turns a malformed address into an invalid QUrl instead of a repaired one
    // before safeHTTPS gets it.
    if (item.thumb)
        candidate.coverArtURL = EditionSourceLinks::safeHTTPS(QUrl(*item.thumb, QUrl::StrictMode));
    // A master's number is not a release number, so the field stays unset for masters.
    if (!master)
        candidate.discogsReleaseID = item.id;
    candidate.sourceURL = page(endpoints.discogsWebsite, (master ? u"master/"_s : u"release/"_s) + number);
    candidate.value.currency = u"EUR"_s;
    return candidate;
}

// Stops at the first id seen twice. An empty list counts as distinct, which is why the callers
// test for empty pages themselves.
bool distinct(const QList<EntityDiscographyEntry> &entries)
{
    QSet<QString> seen;
    seen.reserve(entries.size());
    for (const EntityDiscographyEntry &entry : entries) {
        const QString id = entry.id();
        if (seen.contains(id))
            return false;
        seen.insert(id);
    }
    return true;
}

// Absent media, credits or label details leave their fields empty and do not fail the release;
// only the id and the title are demanded at the top level.
MusicBrainzListRelease decodeMusicBrainzRelease(const JsonObjectReader &in)
{
    MusicBrainzListRelease release;
    release.id = in.required<QString>("id");
    release.title = in.required<QString>("title");
    release.barcode = in.optional<QString>("barcode");
    release.date = in.optional<QString>("date");
    release.country = in.optional<QString>("country");
    if (const auto media = in.find("media")) {
        const JsonArrayReader list = media->toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (auto format = list.at(i).toObject().optional<QString>("format"))
                release.formats.append(*format);
        }
    }
    if (const auto credits = in.find("artist-credit")) {
        const JsonArrayReader list = credits->toArray();
        QString artist;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const JsonObjectReader credit = list.at(i).toObject();
            const std::optional<QString> credited = credit.optional<QString>("name");
            std::optional<QString> named;
            // The inner artist must have a name even when the credit brings its own, because it is
            // read before the choice is made.
            if (const auto inner = credit.find("artist"))
                named = inner->toObject().required<QString>("name");
            // The name as credited wins over the artist's own name, and the join phrase follows
            // it: "A" with " & " and then "B" gives "A & B".
            artist += credited.value_or(named.value_or(QString()));
            artist += credit.optional<QString>("joinphrase").value_or(QString());
        }
        release.artist = artist;
    }
    if (const auto labels = in.find("label-info")) {
        const JsonArrayReader list = labels->toArray();
        // Names and catalogue numbers are collected independently, so the two lists can differ in
        // length and the same index need not mean the same entry.
        for (qsizetype i = 0; i < list.size(); ++i) {
            const JsonObjectReader info = list.at(i).toObject();
            if (const auto label = info.find("label"))
                release.labels.append(label->toObject().required<QString>("name"));
            if (auto number = info.optional<QString>("catalog-number"))
                release.catalogNumbers.append(*number);
        }
    }
    return release;
}

} // namespace

// `pageNumber` must be the page that was requested, counted from 1. Decoding, paging checks, item
// checks and the search for repeated ids follow in that order, and the first failure ends the
// call.
RemoteResult<EntityDiscographyPage> discogsPage(const QByteArray &body, qint64 pageNumber, const QString &artist,
    const QString &label, const RemoteEndpoints &endpoints)
{
    auto decoded = decodeReply(body, u"Discogs"_s, [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        const JsonObjectReader pagination = in.object("pagination");
        DiscogsListReply reply;
        reply.page = pagination.required<qint64>("page");
        reply.pages = pagination.required<qint64>("pages");
        reply.releases = in.optional<QList<DiscogsListItem>>("releases");
        reply.versions = in.optional<QList<DiscogsListItem>>("versions");
        return reply;
    });
    if (!decoded)
        return decoded.error();
    const DiscogsListReply &reply = decoded.value();
    // If both lists are present this picks `releases`, but the check below then rejects the reply
    // anyway.
    const QList<DiscogsListItem> items = reply.releases.value_or(reply.versions.value_or(QList<DiscogsListItem>()));
    // The last comparison is true when both lists are present and when both are missing. `pages`
    // may be 0, which lets an empty list pass as page 1.
    if (reply.page != pageNumber || reply.pages < 0 || items.size() > pageSize
        || reply.releases.has_value() == reply.versions.has_value())
        return invalid(u"Discogs pagination");

    QList<EntityDiscographyEntry> entries;
    entries.reserve(items.size());
    for (const DiscogsListItem &item : items) {
        if (item.id < 1 || (item.type && *item.type != u"release"_s && *item.type != u"master"_s))
            return invalid(u"Discogs edition");
        // An absent type compares unequal to the literal, so it yields false.
        const bool master = item.type == u"master"_s;
        entries.append(EntityDiscographyEntry(discogsCandidate(item, master, artist, label, endpoints), master ? std::optional<qint64>(item.id) : std::nullopt, item.role.value_or(QString())));
    }
    // An empty page is accepted only as the last one; with more pages announced, the reader would
    // be sent on without having received anything.
    if (!distinct(entries) || (entries.isEmpty() && pageNumber < reply.pages))
        return invalid(u"Discogs pagination");
    // Page 2 of 5 gives the cursor 3; page 5 of 5 gives none, which ends the listing.
    return EntityDiscographyPage(
        std::move(entries), pageNumber < reply.pages ? std::optional<qint64>(pageNumber + 1) : std::nullopt);
}

RemoteResult<EntityDiscographyPage> musicBrainzPage(
    const QByteArray &body, qint64 cursor, const RemoteEndpoints &endpoints)
{
    auto decoded = decodeReply(body, u"MusicBrainz"_s, [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        MusicBrainzListReply reply;
        const JsonArrayReader releases = in.array("releases");
        reply.releases.reserve(releases.size());
        for (qsizetype i = 0; i < releases.size(); ++i)
            reply.releases.append(decodeMusicBrainzRelease(releases.at(i).toObject()));
        reply.count = in.required<qint64>("release-count");
        reply.offset = in.required<qint64>("release-offset");
        return reply;
    });
    if (!decoded)
        return decoded.error();
    const MusicBrainzListReply &reply = decoded.value();
    const qint64 received = reply.releases.size();
    // An empty page is valid only when the cursor stands exactly at the end: cursor 50 with a
    // count of 50 passes, cursor 50 with a count of 120 and no releases fails.
    if (reply.offset != cursor || reply.count < cursor || received > pageSize
        || (received == 0 && reply.count != cursor))
        return invalid(u"MusicBrainz pagination");

    QList<EntityDiscographyEntry> entries;
    entries.reserve(reply.releases.size());
    for (const MusicBrainzListRelease &release : reply.releases) {
        const std::optional<QUuid> uuid = Text::parseUuid(release.id);
        if (!uuid)
            return invalid(u"MusicBrainz release");
        // Writing the parsed UUID back in lower case without braces gives different spellings of
        // one ID the same candidate id and the same addresses.
        const QString mbid = Text::lowercased(uuid->toString(QUuid::WithoutBraces));
        LookupCandidate candidate;
        candidate.id = u"musicbrainz:"_s + mbid;
        candidate.source = LookupSource::musicBrainz;
        candidate.score = 0;
        candidate.title = release.title;
        candidate.artist = release.artist.value_or(QString());
        candidate.barcode = release.barcode.value_or(QString());
        candidate.country = release.country.value_or(QString());
        candidate.format = mediaFormatFrom(release.formats);
        candidate.label = release.labels.join(u", "_s);
        candidate.catalogNumber = release.catalogNumbers.join(u", "_s);
        candidate.releaseYear = leadingYear(release.date);
        candidate.musicBrainzReleaseID = mbid;
        candidate.sourceURL = page(endpoints.musicBrainzWebsite, u"release/"_s + mbid);
        // Built from the ID alone; nothing in the reply is asked whether a front cover exists.
        candidate.coverArtURL = page(endpoints.coverArtArchive, u"release/"_s + mbid + u"/front-250"_s);
        candidate.value.currency = u"EUR"_s;
        entries.append(EntityDiscographyEntry(std::move(candidate), QString()));
    }
    // A page may not run past the total: cursor 100 with 50 releases and a count of 120 fails.
    // With 20 releases it ends exactly at 120 and the page has no next cursor.
    if (cursor + received > reply.count || !distinct(entries))
        return invalid(u"MusicBrainz pagination");
    return EntityDiscographyPage(std::move(entries),
        cursor + received < reply.count ? std::optional<qint64>(cursor + received) : std::nullopt);
}

} // namespace sleevebox::EntityDiscographyReplies
