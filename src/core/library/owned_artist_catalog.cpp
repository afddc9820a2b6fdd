#include "core/library/owned_artist_catalog.h"

#include "core/library/artist_name_review.h"
#include "core/library/sorted_by_keys.h"
#include "core/model/artist_name_preference.h"
#include "core/model/changed_span.h"
#include "core/model/metadata_cleaner.h"
#include "core/model/provider_sites.h"
#include "core/values/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace sleevebox {

using namespace Qt::StringLiterals;

QString OwnedEditionGroup::Identity::id() const
{
    switch (m_kind) {
    case Kind::discogs:
        return u"discogs:"_s + QString::number(m_discogs);
    case Kind::musicBrainz:
        return u"musicbrainz:"_s + Text::uuidString(m_uuid);
    case Kind::unlinked:
        break;
    }
    return u"unlinked:"_s + Text::uuidString(m_uuid);
}

std::optional<QUrl> OwnedEditionGroup::Identity::sourceURL() const
{
    const ProviderSites &sites = ProviderSites::publicSites();
    switch (m_kind) {
    case Kind::discogs:
        return ProviderSites::page(sites.discogsWeb, u"release/"_s + QString::number(m_discogs));
    case Kind::musicBrainz:
        return ProviderSites::page(sites.musicBrainzWeb, u"release/"_s + Text::uuidString(m_uuid).toLower());
    case Kind::unlinked:
        break;
    }
    return std::nullopt;
}

size_t qHash(const OwnedEditionGroup::Identity &identity, size_t seed)
{
    return qHashMulti(seed, int(identity.kind()), identity.discogsReleaseID(), identity.uuid());
}

qsizetype OwnedAlbumGroup::copyCount() const
{
    qsizetype count = 0;
    for (const OwnedEditionGroup &edition : editions)
        count += edition.copies.size();
    return count;
}

qsizetype OwnedAlbumGroup::linkedEditionCount() const
{
    return std::count_if(
        editions.cbegin(), editions.cend(), [](const OwnedEditionGroup &edition) { return edition.identity.isLinked(); });
}

qsizetype OwnedAlbumGroup::unlinkedCopyCount() const
{
    qsizetype count = 0;
    for (const OwnedEditionGroup &edition : editions)
        count += edition.identity.isLinked() ? 0 : edition.copies.size();
    return count;
}

namespace OwnedArtistCatalog {

QString nameKey(const QString &text)
{
    // Written straight into one buffer: appending unit by unit costs more than the fold.
    QString joined(text.size(), Qt::Uninitialized);
    QChar *out = joined.data();
    qsizetype length = 0;
    bool pendingSpace = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (Text::isWhitespaceOrNewline(c)) {
            pendingSpace = length > 0;
        } else {
            if (pendingSpace)
                out[length++] = u' ';
            pendingSpace = false;
            for (qsizetype unit = 0; unit < width; ++unit)
                out[length++] = text.at(i + unit);
        }
        i += width;
    }
    joined.truncate(length);
    return Text::folded(joined, Text::Fold::caseInsensitive, Text::posixLocale())
        .normalized(QString::NormalizationForm_C);
}

} // namespace OwnedArtistCatalog

namespace {

// The smallest text in code-point order of the composed text (which picks one
// written form and breaks ties); with `skipEmpty`, none when all are empty.
// `orderMatters`, when given, is set when another written form composes as the
// smallest: the first in the input's order was picked.
std::optional<QString> smallest(const QList<QString> &texts, bool skipEmpty, bool *orderMatters = nullptr)
{
    // Each text composed once; the same text again (an artist's copies mostly
    // credit one name) cannot be smaller.
    std::optional<QString> best;
    QString bestComposed;
    bool tied = false;
    for (const QString &text : texts) {
        if ((skipEmpty && text.isEmpty()) || (best && text == *best))
            continue;
        QString composed = text.normalized(QString::NormalizationForm_C);
        if (!best || Text::codePointLess(composed, bestComposed)) {
            best = text;
            bestComposed = std::move(composed);
            tied = false;
        } else if (composed == bestComposed) {
            tied = true;
        }
    }
    if (orderMatters && tied)
        *orderMatters = true;
    return best;
}

// Per MusicBrainz release, the Discogs release the whole input links it to, when only one.
struct ReleaseLink {
    qint64 discogs = 0;
    bool several = false;
};

std::optional<qint64> linkedDiscogsID(const RecordItem &record)
{
    const auto id = record.discogsReleaseID();
    return id && *id >= 1 ? id : std::nullopt;
}

std::optional<QUuid> linkedMusicBrainzID(const RecordItem &record)
{
    return record.musicBrainzReleaseID() ? Text::parseUuid(*record.musicBrainzReleaseID()) : std::nullopt;
}

OwnedEditionGroup::Identity editionIdentity(const RecordItem &record, const QHash<QUuid, ReleaseLink> &links)
{
    if (const auto discogs = linkedDiscogsID(record))
        return OwnedEditionGroup::Identity::discogs(*discogs);
    if (const auto musicBrainz = linkedMusicBrainzID(record)) {
        const auto link = links.constFind(*musicBrainz);
        if (link != links.cend() && !link->several)
            return OwnedEditionGroup::Identity::discogs(link->discogs);
        return OwnedEditionGroup::Identity::musicBrainz(*musicBrainz);
    }
    return OwnedEditionGroup::Identity::unlinked(record.id());
}

// Names and titles repeat across a library: each distinct text is folded once,
// and its key (after `prefix`) made once.
class NameKeys {
public:
    explicit NameKeys(QString prefix = {}) : m_prefix(std::move(prefix)) {}

    const QString &operator()(const QString &text)
    {
        auto found = m_keys.constFind(text);
        if (found == m_keys.cend())
            found = m_keys.insert(text, m_prefix + OwnedArtistCatalog::nameKey(text));
        return *found;
    }

private:
    QString m_prefix;
    QHash<QString, QString> m_keys;
};

// A title as MetadataCleaner gives it, and its key.
struct CleanTitle {
    QString title;
    QString key;
};

// Titles repeat as credits do: each distinct text is cleaned and folded once.
class TitleKeys {
public:
    const CleanTitle &operator()(const QString &text)
    {
        auto found = m_titles.constFind(text);
        if (found == m_titles.cend()) {
            QString title = MetadataCleaner::title(text);
            QString key = OwnedArtistCatalog::nameKey(title);
            found = m_titles.insert(text, CleanTitle { std::move(title), std::move(key) });
        }
        return *found;
    }

private:
    QHash<QString, CleanTitle> m_titles;
};

// The keys an artist's copies are grouped by.
struct CatalogKeys {
    NameKeys credits { u"credit:"_s };
    TitleKeys titles;
};

QString artistKey(const RecordItem &record, CatalogKeys &keys)
{
    if (const auto preference = ArtistNamePreference::active(record))
        return u"reviewed:"_s + Text::uuidString(preference->groupID());
    const QList<MusicEntity> identities = ArtistNamePreference::primaryArtistIdentities(record);
    if (!identities.isEmpty())
        return u"identity:"_s + ArtistNameReview::identitySetKey(identities);
    return keys.credits(record.artist());
}

// The order of the identities' id() texts in code points, without writing them.
bool identityIdLess(const OwnedEditionGroup::Identity &a, const OwnedEditionGroup::Identity &b)
{
    using Kind = OwnedEditionGroup::Identity::Kind;
    // "discogs:" < "musicbrainz:" < "unlinked:".
    if (a.kind() != b.kind())
        return a.kind() < b.kind();
    if (a.kind() != Kind::discogs)
        return Text::uuidTextLess(a.uuid(), b.uuid());
    // Decimal texts compare digit by digit, not by value ("10" < "9").
    char digitsA[24];
    char digitsB[24];
    const auto endA = std::to_chars(digitsA, digitsA + sizeof digitsA, a.discogsReleaseID()).ptr;
    const auto endB = std::to_chars(digitsB, digitsB + sizeof digitsB, b.discogsReleaseID()).ptr;
    return std::string_view(digitsA, endA - digitsA) < std::string_view(digitsB, endB - digitsB);
}

// Sorts by the texts' localized standard order, ties by `tieLess`, which
// tells every two items apart. Few items share an artist or an edition, so
// comparing, which stops at the first difference, costs less than one
// collation key per item.
template <typename T, typename TextOf, typename TieLess>
void sortByStandardOrder(QList<T> &items, TextOf textOf, TieLess tieLess)
{
    if (items.size() < 2)
        return;
    const QLocale locale;
    std::sort(items.begin(), items.end(), [&](const T &a, const T &b) {
        const std::weak_ordering order = Text::localizedStandardCompare(textOf(a), textOf(b), locale);
        if (order != 0)
            return order < 0;
        return tieLess(a, b);
    });
}

OwnedEditionGroup edition(OwnedEditionGroup::Identity identity, QList<RecordItem> copies)
{
    sortByStandardOrder(
        copies, [](const RecordItem &copy) -> const QString & { return copy.location(); },
        [](const RecordItem &a, const RecordItem &b) { return Text::uuidTextLess(a.id(), b.id()); });
    return OwnedEditionGroup{identity, std::move(copies)};
}

void sortEditions(QList<OwnedEditionGroup> &editions)
{
    std::stable_sort(editions.begin(), editions.end(), [](const OwnedEditionGroup &a, const OwnedEditionGroup &b) {
        const std::optional<qint64> yearA = a.copies.first().releaseYear();
        const std::optional<qint64> yearB = b.copies.first().releaseYear();
        if (yearA != yearB) {
            // A copy without a year comes after every year.
            if (!yearA || !yearB)
                return bool(yearA);
            return *yearA < *yearB;
        }
        return identityIdLess(a.identity, b.identity);
    });
}

// Groups in first-seen order, so the result does not depend on hash order.
// Most albums hold a few editions: those are found by a look along the groups.
template <typename Key, typename Value = RecordItem>
struct Buckets {
    static constexpr size_t fewGroups = 8;
    QHash<Key, qsizetype> index;
    std::vector<std::pair<Key, QList<Value>>> groups;

    void add(const Key &key, Value value) { groupOf(key).append(std::move(value)); }

    QList<Value> &groupOf(const Key &key)
    {
        if (groups.size() <= fewGroups) {
            for (auto &[groupKey, values] : groups) {
                if (groupKey == key)
                    return values;
            }
        } else {
            if (index.isEmpty()) {
                for (size_t at = 0; at < groups.size(); ++at)
                    index.insert(groups[at].first, qsizetype(at));
            }
            const auto found = index.constFind(key);
            if (found != index.cend())
                return groups[*found].second;
            index.insert(key, qsizetype(groups.size()));
        }
        return groups.emplace_back(key, QList<Value>()).second;
    }
};

// A copy with its title as MetadataCleaner gives it, cleaned once.
struct TitledCopy {
    const RecordItem *copy;
    QString title;
};

using CopyList = QList<const RecordItem *>;

using ReleaseLinks = QHash<QUuid, ReleaseLink>;

// The release link of each copy that carries both ids, so that an edition
// linked on one provider joins its copies linked on the other.
std::optional<std::pair<QUuid, qint64>> linkPair(const RecordItem &record)
{
    const auto discogs = linkedDiscogsID(record);
    const auto musicBrainz = discogs ? linkedMusicBrainzID(record) : std::nullopt;
    if (!musicBrainz)
        return std::nullopt;
    return std::pair { *musicBrainz, *discogs };
}

void addLink(ReleaseLinks &links, const std::pair<QUuid, qint64> &pair)
{
    const auto found = links.find(pair.first);
    if (found == links.end())
        links.insert(pair.first, ReleaseLink { pair.second, false });
    else if (found->discogs != pair.second)
        found->several = true;
}

// One artist of the catalogue from all its copies. Only the first written form
// of its name, sort name and titles depends on the copies' order (`orderMatters`).
std::optional<OwnedArtistGroup> artistGroup(const QString &key, const CopyList &copies,
    const ReleaseLinks &links, CatalogKeys &keys, const std::stop_token &stop, bool *orderMatters = nullptr)
{
    OwnedArtistGroup artist;
    artist.id = u"artist:"_s + key;
    artist.copyCount = qsizetype(copies.size());
    const QString albumPrefix = QString::number(artist.id.toUtf8().size()) + u':' + artist.id;

    // Copies by their title's key; a copy without a title is an album of its own.
    Buckets<QString, TitledCopy> titled;
    std::vector<TitledCopy> untitled;
    for (const RecordItem *copy : copies) {
        const CleanTitle &title = keys.titles(copy->title());
        if (title.key.isEmpty())
            untitled.push_back(TitledCopy { copy, title.title });
        else
            titled.add(title.key, TitledCopy { copy, title.title });
    }
    artist.albums.reserve(qsizetype(titled.groups.size() + untitled.size()));
    for (auto &[titleKey, albumCopies] : titled.groups) {
        if (stop.stop_requested())
            return std::nullopt;
        Buckets<OwnedEditionGroup::Identity> editions;
        QList<QString> titles;
        titles.reserve(albumCopies.size());
        for (const auto &[copy, title] : albumCopies) {
            editions.add(editionIdentity(*copy, links), *copy);
            titles.append(title);
        }
        OwnedAlbumGroup album;
        album.id = albumPrefix + u"title:"_s + titleKey;
        album.title = smallest(titles, true, orderMatters).value_or(u"Unknown Title"_s);
        album.editions.reserve(qsizetype(editions.groups.size()));
        for (auto &[identity, editionCopies] : editions.groups)
            album.editions.append(edition(identity, std::move(editionCopies)));
        sortEditions(album.editions);
        artist.albums.append(std::move(album));
    }
    for (const auto &[copy, title] : untitled) {
        if (stop.stop_requested())
            return std::nullopt;
        // A title of white space alone keys as none but is still shown.
        artist.albums.append(OwnedAlbumGroup { albumPrefix + u"copy:"_s + Text::uuidString(copy->id()),
            title.isEmpty() ? u"Unknown Title"_s : title,
            { OwnedEditionGroup { editionIdentity(*copy, links), { *copy } } } });
    }
    sortByStandardOrder(
        artist.albums, [](const OwnedAlbumGroup &album) -> const QString & { return album.title; },
        [](const OwnedAlbumGroup &a, const OwnedAlbumGroup &b) { return Text::codePointLess(a.id, b.id); });

    QList<QString> names;
    QList<QString> sortNames;
    names.reserve(copies.size());
    sortNames.reserve(copies.size());
    for (const RecordItem *copy : copies) {
        names.append(Text::trimmed(ArtistNamePreference::effectiveArtistName(*copy)));
        sortNames.append(copy->effectiveArtistSortName());
    }
    artist.name = smallest(names, true, orderMatters).value_or(u"Unknown Artist"_s);
    // An empty sort name is kept: it files the artist first.
    artist.sortName = smallest(sortNames, false, orderMatters).value_or(QString());
    return artist;
}

QByteArray artistOrderKey(const OwnedArtistGroup &artist)
{
    return Text::localizedSortKey(artist.sortName);
}

const QString &artistTie(const OwnedArtistGroup &artist)
{
    return artist.id;
}

} // namespace

QList<OwnedArtistGroup> OwnedArtistCatalog::build(const QList<RecordItem> &records, std::stop_token stop)
{
    ReleaseLinks links;
    for (const RecordItem &record : records) {
        if (stop.stop_requested())
            return {};
        if (const auto pair = linkPair(record))
            addLink(links, *pair);
    }

    CatalogKeys keys;
    Buckets<QString, const RecordItem *> artists;
    for (const RecordItem &record : records)
        artists.add(artistKey(record, keys), &record);

    QList<OwnedArtistGroup> result;
    result.reserve(qsizetype(artists.groups.size()));
    for (auto &[key, copies] : artists.groups) {
        if (stop.stop_requested())
            return {};
        std::optional<OwnedArtistGroup> artist = artistGroup(key, copies, links, keys, stop);
        if (!artist)
            return {};
        result.append(std::move(*artist));
    }
    sortByKeys(result, artistOrderKey, artistTie);
    return result;
}

std::optional<QList<OwnedArtistGroup>> OwnedArtistCatalog::follow(const QList<OwnedArtistGroup> &catalogue,
    const QList<RecordItem> &previous, const QList<RecordItem> &library, qsizetype limit)
{
    if (previous.isSharedWith(library))
        return catalogue;
    // The copies that left and came between the versions' shared head and tail.
    const ChangedSpan span = ChangedSpan::between(previous, library);
    QList<RecordItem> leaving;
    QList<RecordItem> coming;
    const qsizetype leftEnd = previous.size() - span.tail;
    const qsizetype cameEnd = library.size() - span.tail;
    if (previous.size() == library.size()) {
        // Copies edited in place: only those that no longer share their data.
        for (qsizetype i = span.head; i < leftEnd; ++i) {
            if (previous[i].sharesDataWith(library[i]))
                continue;
            if (leaving.size() == limit)
                return std::nullopt;
            leaving.append(previous[i]);
            coming.append(library[i]);
        }
    } else {
        if (leftEnd - span.head > limit || cameEnd - span.head > limit)
            return std::nullopt;
        leaving = previous.mid(span.head, leftEnd - span.head);
        coming = library.mid(span.head, cameEnd - span.head);
    }

    // A changed release link can move copies of other artists between editions.
    const auto pairs = [](const QList<RecordItem> &copies) {
        std::vector<std::pair<QUuid, qint64>> found;
        for (const RecordItem &copy : copies) {
            if (const auto pair = linkPair(copy))
                found.push_back(*pair);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    if (pairs(leaving) != pairs(coming))
        return std::nullopt;

    // The artists the changed copies leave or join, with their copies now.
    CatalogKeys keys;
    std::vector<std::pair<QString, QList<RecordItem>>> touched;
    const auto touch = [&](const QString &key) -> QList<RecordItem> & {
        for (auto &[touchedKey, copies] : touched) {
            if (touchedKey == key)
                return copies;
        }
        return touched.emplace_back(key, QList<RecordItem>()).second;
    };
    for (const RecordItem &copy : std::as_const(leaving))
        touch(artistKey(copy, keys));
    for (const RecordItem &copy : std::as_const(coming))
        touch(artistKey(copy, keys)).append(copy);
    QList<OwnedArtistGroup> result = catalogue;
    qsizetype rebuilt = 0;
    std::vector<qsizetype> removed;
    for (auto &[key, copies] : touched) {
        const QString id = u"artist:"_s + key;
        const auto found = std::find_if(
            catalogue.cbegin(), catalogue.cend(), [&](const OwnedArtistGroup &artist) { return artist.id == id; });
        if (found != catalogue.cend()) {
            removed.push_back(found - catalogue.cbegin());
            for (const OwnedAlbumGroup &album : found->albums)
                for (const OwnedEditionGroup &edition : album.editions)
                    for (const RecordItem &copy : edition.copies) {
                        const bool left = std::any_of(leaving.cbegin(), leaving.cend(),
                            [&](const RecordItem &gone) { return gone.sharesDataWith(copy); });
                        if (!left)
                            copies.append(copy);
                    }
        }
        rebuilt += copies.size();
        if (rebuilt > limit)
            return std::nullopt;
    }

    // Only the copies the rebuilt artists hold need the library's links.
    QSet<QUuid> linkNeeded;
    for (const auto &[key, copies] : touched)
        for (const RecordItem &copy : copies) {
            if (!linkedDiscogsID(copy))
                if (const auto musicBrainz = linkedMusicBrainzID(copy))
                    linkNeeded.insert(*musicBrainz);
        }
    ReleaseLinks links;
    if (!linkNeeded.isEmpty()) {
        for (const RecordItem &record : library) {
            if (!linkedDiscogsID(record) || !record.musicBrainzReleaseID())
                continue;
            if (const auto pair = linkPair(record); pair && linkNeeded.contains(pair->first))
                addLink(links, *pair);
        }
    }

    std::sort(removed.begin(), removed.end(), std::greater<>());
    for (const qsizetype at : removed)
        result.removeAt(at);
    for (const auto &[key, copies] : touched) {
        if (copies.isEmpty())
            continue;
        bool orderMatters = false;
        CopyList held;
        held.reserve(copies.size());
        for (const RecordItem &copy : copies)
            held.append(&copy);
        std::optional<OwnedArtistGroup> artist = artistGroup(key, held, links, keys, {}, &orderMatters);
        // The first written form among those composing alike is the library order's.
        if (!artist || orderMatters)
            return std::nullopt;
        insertByKeys(result, std::move(*artist), artistOrderKey, artistTie);
    }
    return result;
}

} // namespace sleevebox
