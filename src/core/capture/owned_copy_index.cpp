/*
 * Answers which copies share a barcode, release, album or artist without scanning the library.
 * Posting maps lead from a key to copy ids, and m_entries leads from an id to the copy and its
 * order number; lookups gather ids, and inOrder() turns them into copies in library order.
 * follow() moves the index to a new list by working on the changed middle, and falls back to
 * rebuild() where that can't work. A list with a repeated id can't be indexed by id, so
 * m_passesOnly then sends lookups over the whole list.
 */
#include "core/capture/owned_copy_index.h"

#include "core/judgement/shopping_check.h"
#include "core/model/changed_span.h"
#include "core/model/related_albums.h"
#include "core/values/text.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace sleevebox {

namespace {

// Room between neighbours' order numbers, so copies added between them rarely
// make the whole list be numbered again.
constexpr qint64 kOrderGap = qint64(1) << 32;

// A new key's ids start out holding this one id, so add() is for known keys alone. Nothing here
// looks for repeats: posting an id twice under a key would store it twice.
template <typename Key, typename Ids> void post(QHash<Key, Ids> &postings, const Key &key, const QUuid &id)
{
    const auto found = postings.find(key);
    if (found == postings.end())
        postings.emplace(key, id);
    else
        found->add(id);
}

// remove() returns false when the last id goes, and the key goes with it. No key stays without a
// copy, so contains() on a map is enough of an answer for holdsRelease().
template <typename Key, typename Ids> void unpost(QHash<Key, Ids> &postings, const Key &key, const QUuid &id)
{
    const auto found = postings.find(key);
    if (found != postings.end() && !found->remove(id))
        postings.erase(found);
}

// Appends without looking for repeats: a copy found through several keys stands in `ids` several
// times until inOrder() drops the extras.
template <typename Key, typename Ids>
void gather(std::vector<QUuid> &ids, const QHash<Key, Ids> &postings, const Key &key)
{
    const auto found = postings.constFind(key);
    if (found != postings.cend())
        ids.insert(ids.end(), found->ids().begin(), found->ids().end());
}

// The barcode key's 14 digits as a number: the same key in a quarter of the room.
std::optional<qint64> barcodeNumber(const QString &barcode)
{
    const std::optional<QString> key = ShoppingCheck::barcodeKey(barcode);
    if (!key)
        return std::nullopt;
    // Fourteen digits stay below 10^14, well within a qint64. Leading zeros are lost without two
    // keys becoming one, since the keys have the same length.
    qint64 number = 0;
    for (const QChar digit : *key)
        number = number * 10 + (digit.unicode() - u'0');
    return number;
}

// A missing, zero or negative id counts as none; otherwise copies carrying 0 would all be posted
// as one release.
bool positive(std::optional<qint64> id)
{
    return id && *id > 0;
}

// Text that is no UUID gives nothing, so such a copy gets no release posting and holdsRelease()
// has to look for it by a pass.
std::optional<QUuid> releaseUuid(const std::optional<QString> &id)
{
    return id ? Text::parseUuid(*id) : std::nullopt;
}

// One barcode stands for the copy in m_byBarcodeKey, the normalized one where there is one;
// m_byText takes both texts.
const QString &copyBarcode(const RecordItem &record)
{
    return record.barcodeNormalized().isEmpty() ? record.barcodeOriginal() : record.barcodeNormalized();
}

} // namespace

OwnedCopyIndex::OwnedCopyIndex(const QList<RecordItem> &library)
{
    rebuild(library);
}

// The vector is cloned, not shared: a unique_ptr can't be copied, and two sets changing one vector
// would corrupt each other.
OwnedCopyIndex::Ids::Ids(const Ids &other)
    : m_one(other.m_one)
    , m_more(other.m_more ? std::make_unique<std::vector<QUuid>>(*other.m_more) : nullptr)
{ }

OwnedCopyIndex::Ids &OwnedCopyIndex::Ids::operator=(const Ids &other)
{
    if (this != &other)
        *this = Ids(other);
    return *this;
}

void OwnedCopyIndex::Ids::add(const QUuid &id)
{
    // A single id needs no allocation of its own. The second one creates the vector with m_one in
    // front, and from then on remove() looks at the vector alone.
    if (!m_more)
        m_more = std::make_unique<std::vector<QUuid>>(std::vector<QUuid> { m_one });
    m_more->push_back(id);
}

// Returns whether any id is left. With a single id nothing is changed here: false tells the caller
// to drop the whole set.
bool OwnedCopyIndex::Ids::remove(const QUuid &id)
{
    if (!m_more)
        return m_one != id;
    const auto at = std::find(m_more->begin(), m_more->end(), id);
    // Filling the hole with the last id saves moving the others. The order this loses doesn't
    // matter, as inOrder() sorts. From A, B, C, removing A leaves C, B.
    if (at != m_more->end()) {
        *at = m_more->back();
        m_more->pop_back();
    }
    // Back to the form without a vector: once B leaves C, B as well, C moves to m_one and the
    // vector is freed.
    if (m_more->size() == 1) {
        m_one = m_more->front();
        m_more.reset();
    }
    return !m_more || !m_more->empty();
}

OwnedCopyIndex::Keys OwnedCopyIndex::keyed(const RecordItem &record)
{
    Keys keys;
    keys.barcode = barcodeNumber(copyBarcode(record));
    keys.album = RelatedAlbums::key(record);
    keys.artist = RelatedAlbums::artistKey(record.artist());
    keys.musicBrainzRelease = releaseUuid(record.musicBrainzReleaseID());
    return keys;
}

// The single place that decides which keys a copy is posted under. link() and unlink() both go
// through it, so a key added here is posted and taken away alike. `visit` is generic because the
// maps differ in key type.
template <typename Visit> void OwnedCopyIndex::eachPosting(const RecordItem &record, const Keys &keys, Visit visit)
{
    if (!record.barcodeNormalized().isEmpty())
        visit(m_byText, record.barcodeNormalized());
    // Equal texts are visited once, so the copy's id stands once under that text.
    if (!record.barcodeOriginal().isEmpty() && record.barcodeOriginal() != record.barcodeNormalized())
        visit(m_byText, record.barcodeOriginal());
    if (keys.barcode)
        visit(m_byBarcodeKey, *keys.barcode);
    if (positive(record.discogsReleaseID()))
        visit(m_byDiscogsRelease, *record.discogsReleaseID());
    if (keys.musicBrainzRelease)
        visit(m_byMusicBrainzRelease, *keys.musicBrainzRelease);
    if (keys.album)
        visit(m_byAlbum, *keys.album);
    if (!keys.artist.isEmpty())
        visit(m_byArtist, keys.artist);
}

void OwnedCopyIndex::link(const RecordItem &record)
{
    eachPosting(
        record, keyed(record), [&id = record.id()](auto &postings, const auto &key) { post(postings, key, id); });
}

// The keys are worked out again from the record, so it has to be the record as it was linked:
// given a version with a new barcode, this would leave the old barcode's posting behind.
void OwnedCopyIndex::unlink(const RecordItem &record)
{
    eachPosting(
        record, keyed(record), [&id = record.id()](auto &postings, const auto &key) { unpost(postings, key, id); });
}

void OwnedCopyIndex::rebuild(const QList<RecordItem> &library)
{
    m_library = library;
    m_entries.clear();
    m_byText.clear();
    m_byBarcodeKey.clear();
    m_byDiscogsRelease.clear();
    m_byMusicBrainzRelease.clear();
    m_byAlbum.clear();
    m_byArtist.clear();
    // Cleared on each rebuild, so a list whose repeated id is gone is indexed again.
    m_passesOnly = false;
    m_entries.reserve(library.size());
    qint64 order = 0;
    for (const RecordItem &record : library) {
        // An entry can stand for one copy only, so a repeated id ends the indexing. The maps
        // filled so far are emptied, while m_library stays for the passes.
        if (m_entries.contains(record.id())) {
            m_passesOnly = true;
            m_entries.clear();
            m_byText.clear();
            m_byBarcodeKey.clear();
            m_byDiscogsRelease.clear();
            m_byMusicBrainzRelease.clear();
            m_byAlbum.clear();
            m_byArtist.clear();
            return;
        }
        link(record);
        // Orders run 0, 2^32, 2^33 and so on, which leaves room for follow() to number later
        // arrivals in between.
        m_entries.insert(record.id(), Entry { record, order });
        order += kOrderGap;
    }
}

// Walks m_library, so follow() has to set the new list first. Each of its ids must have an entry
// already, since operator[] would create an empty one for an unknown id.
void OwnedCopyIndex::renumber()
{
    qint64 order = 0;
    for (const RecordItem &record : std::as_const(m_library)) {
        m_entries[record.id()].order = order;
        order += kOrderGap;
    }
}

std::pair<qsizetype, qsizetype> OwnedCopyIndex::sharedEnds(const QList<RecordItem> &library) const
{
    // The scan the other followers of the same change share while the change is announced.
    const ChangedSpan span = ChangedSpan::between(m_library, library);
    return { span.head, span.tail };
}

// Tells how many copies follow() would have to work through, and changes nothing. With 10 copies
// held and one added between a head of 4 and a tail of 6, that is 11 - 4 - 6 = 1.
qsizetype OwnedCopyIndex::changedBy(const QList<RecordItem> &library) const
{
    if (m_library.isSharedWith(library))
        return 0;
    // follow() would rebuild in these cases, so the whole list counts as changed.
    if (m_passesOnly || m_entries.isEmpty())
        return library.size();
    const auto [head, tail] = sharedEnds(library);
    return std::max(m_library.size(), library.size()) - head - tail;
}

void OwnedCopyIndex::follow(const QList<RecordItem> &library)
{
    // Lists sharing one buffer are equal without a look at any copy: a write to either would have
    // detached it first.
    if (m_library.isSharedWith(library))
        return;
    // Without entries there are no neighbours to number between, and only rebuild() finds out
    // whether a repeated id has gone.
    if (m_passesOnly || m_entries.isEmpty()) {
        rebuild(library);
        return;
    }

    // What changed lies between the longest shared head and tail. Read through
    // a const list: a write access would copy the list shared with the model.
    const QList<RecordItem> &previous = m_library;
    const qsizetype before = m_library.size();
    const qsizetype after = library.size();
    const auto [head, tail] = sharedEnds(library);

    // The copies that left the middle keep their postings for the ones that
    // come back unchanged (a move); the others' are taken away.
    QHash<QUuid, RecordItem> leaving;
    for (qsizetype i = head; i < before - tail; ++i) {
        const auto found = m_entries.find(previous[i].id());
        // The postings were made from the entry's record. If that is missing or isn't the data the
        // old list holds, they can't be taken away reliably, so the index starts over.
        if (found == m_entries.end() || !found->record.sharesDataWith(previous[i])) {
            rebuild(library);
            return;
        }
        // The record is kept for a later unlink(), and the key is read before erase() makes the
        // iterator invalid.
        leaving.insert(found.key(), found->record);
        m_entries.erase(found);
    }

    // Order numbers for the new middle, between its neighbours'.
    const qsizetype added = after - tail - head;
    // Valid for the head and tail only, whose entries are still in place: the middle's are erased
    // or not yet made, and the result of constFind() is used unchecked.
    const auto orderAt
        = [&](qsizetype i) -> std::optional<qint64> { return m_entries.constFind(library[i].id())->order; };
    const std::optional<qint64> low = head > 0 ? orderAt(head - 1) : std::nullopt;
    const std::optional<qint64> high = tail > 0 ? orderAt(after - tail) : std::nullopt;
    qint64 first = 0;
    qint64 step = kOrderGap;
    bool crowded = false;
    // Spreads the new copies evenly: three between 0 and 2^32 get a step of 2^30, so 2^30, 2^31
    // and 3 * 2^30. Single additions at one spot halve the gap each time, so the 33rd finds a step
    // of 0 and equal numbers; `crowded` then has the list numbered again.
    if (low && high) {
        step = (*high - *low) / (added + 1);
        first = *low + step;
        crowded = step < 1;
    } else if (low) {
        first = *low + kOrderGap;
        // Copies added at the end go on in full gaps. Past half the range the list is numbered
        // again, long before a sum could overflow.
        crowded = *low > std::numeric_limits<qint64>::max() / 2;
    } else if (high) {
        // Copies put in front count down from the first one kept, below zero if need be: two
        // before order 0 get -2^33 and -2^32.
        first = *high - kOrderGap * added;
        crowded = *high < std::numeric_limits<qint64>::min() / 2;
    }

    for (qsizetype i = head; i < after - tail; ++i) {
        const RecordItem &record = library[i];
        // The entries now hold the head, the tail and the middle so far, so an id found here
        // stands twice in the new list. rebuild() meets it too and switches to passes.
        if (m_entries.contains(record.id())) {
            rebuild(library);
            return;
        }
        if (const auto kept = leaving.constFind(record.id()); kept != leaving.cend()) {
            // A copy that merely moved gets a new order number and keeps its postings. Any other
            // is unlinked by its old record before its new one is linked, as its keys may differ.
            const bool moved = kept->sharesDataWith(record);
            if (!moved)
                unlink(*kept);
            // Erased only after unlink() has read the old record. Left in `leaving`, the copy
            // would lose its postings in the loop below.
            leaving.erase(kept);
            if (!moved)
                link(record);
        } else {
            link(record);
        }
        m_entries.insert(record.id(), Entry { record, first + step * (i - head) });
    }
    for (const RecordItem &gone : std::as_const(leaving))
        unlink(gone);
    // Comes before renumber(), which numbers by this list.
    m_library = library;
    if (crowded)
        renumber();
}

// Needs an entry for each id, as the lookups are not checked. The entry pointers hold because
// m_entries doesn't change meanwhile.
QList<RecordItem> OwnedCopyIndex::inOrder(std::vector<QUuid> ids) const
{
    std::vector<const Entry *> found;
    found.reserve(ids.size());
    // Sorting by id only brings repeats together for unique(); the second sort, by order number,
    // restores the library's order.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const QUuid &id : ids)
        found.push_back(&*m_entries.constFind(id));
    std::sort(found.begin(), found.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    QList<RecordItem> records;
    records.reserve(qsizetype(found.size()));
    for (const Entry *entry : found)
        records.append(entry->record);
    return records;
}

QList<RecordItem> OwnedCopyIndex::withBarcodeText(const QStringList &codes) const
{
    // An empty code would match every copy without a barcode.
    if (m_passesOnly || codes.contains(QString()))
        return withBarcodeText(codes, m_library);
    std::vector<QUuid> ids;
    for (const QString &code : codes)
        gather(ids, m_byText, code);
    return inOrder(std::move(ids));
}

QList<RecordItem> OwnedCopyIndex::withBarcodeText(const QStringList &codes, const QList<RecordItem> &library)
{
    QList<RecordItem> owned;
    for (const RecordItem &record : library) {
        if (codes.contains(record.barcodeNormalized()) || codes.contains(record.barcodeOriginal()))
            owned.append(record);
    }
    return owned;
}

// The pointer leads into m_entries or m_library, so it must not be kept across a rebuild() or
// follow(). With repeated ids the first copy in the list is given.
const RecordItem *OwnedCopyIndex::record(const QUuid &id) const
{
    if (m_passesOnly) {
        for (const RecordItem &record : m_library) {
            if (record.id() == id)
                return &record;
        }
        return nullptr;
    }
    const auto found = m_entries.constFind(id);
    return found == m_entries.cend() ? nullptr : &found->record;
}

// Good only for telling which copy comes first: the number is a list position during passes and
// otherwise a spaced one that may be negative. A follow() can change it, so numbers from before
// and after one don't compare.
std::optional<qint64> OwnedCopyIndex::orderOf(const QUuid &id) const
{
    if (m_passesOnly) {
        for (qsizetype at = 0; at < m_library.size(); ++at) {
            if (m_library[at].id() == id)
                return at;
        }
        return std::nullopt;
    }
    const auto found = m_entries.constFind(id);
    return found == m_entries.cend() ? std::nullopt : std::optional(found->order);
}

QList<RecordItem> OwnedCopyIndex::sameAlbum(const RecordItem &relatedTo) const
{
    if (m_passesOnly)
        return RelatedAlbums::records(relatedTo, m_library);
    const std::optional<QString> album = RelatedAlbums::key(relatedTo);
    if (!album)
        return {};
    std::vector<QUuid> ids;
    gather(ids, m_byAlbum, *album);
    // The copy asked about is posted under its own album as well, and isn't related to itself.
    std::erase(ids, relatedTo.id());
    return inOrder(std::move(ids));
}

QList<RecordItem> OwnedCopyIndex::sameArtist(const QString &artist) const
{
    if (m_passesOnly)
        return sameArtist(artist, m_library);
    const QString key = RelatedAlbums::artistKey(artist);
    // Copies without an artist key are not posted, and the pass also returns nothing here, so they
    // never count as one artist's.
    if (key.isEmpty())
        return {};
    std::vector<QUuid> ids;
    gather(ids, m_byArtist, key);
    return inOrder(std::move(ids));
}

// Counts the posted ids directly, without building or sorting a list of copies. `other` is left
// out if it is among them and changes nothing if it isn't.
qsizetype OwnedCopyIndex::countSameArtist(const QString &artist, const QUuid &other) const
{
    if (m_passesOnly)
        return countSameArtist(artist, other, m_library);
    const auto isOther = [&](const QUuid &id) { return id != other; };
    const QString key = RelatedAlbums::artistKey(artist);
    const auto found = key.isEmpty() ? m_byArtist.cend() : m_byArtist.constFind(key);
    // Each copy is posted once under its own artist key.
    return found == m_byArtist.cend() ? 0 : std::count_if(found->ids().begin(), found->ids().end(), isOther);
}

qsizetype OwnedCopyIndex::countSameArtist(const QString &artist, const QUuid &other, const QList<RecordItem> &library)
{
    const QList<RecordItem> matching = sameArtist(artist, library);
    return std::count_if(
        matching.cbegin(), matching.cend(), [&](const RecordItem &record) { return record.id() != other; });
}

QList<RecordItem> OwnedCopyIndex::sameArtist(const QString &artist, const QList<RecordItem> &library)
{
    const QString key = RelatedAlbums::artistKey(artist);
    if (key.isEmpty())
        return {};
    QList<RecordItem> matching;
    for (const RecordItem &candidate : library) {
        if (RelatedAlbums::artistKey(candidate.artist()) == key)
            matching.append(candidate);
    }
    return matching;
}

bool OwnedCopyIndex::holdsRelease(
    std::optional<qint64> discogsReleaseID, const std::optional<QString> &musicBrainzReleaseID) const
{
    if (m_passesOnly)
        return holdsRelease(discogsReleaseID, musicBrainzReleaseID, m_library);
    if (discogsReleaseID && m_byDiscogsRelease.contains(*discogsReleaseID))
        return true;
    if (!musicBrainzReleaseID)
        return false;
    if (const std::optional<QUuid> release = releaseUuid(musicBrainzReleaseID))
        return m_byMusicBrainzRelease.contains(*release);
    // An id that is no UUID is not indexed; its copies are found by a pass.
    return holdsRelease(std::nullopt, musicBrainzReleaseID, m_library);
}

bool OwnedCopyIndex::holdsRelease(std::optional<qint64> discogsReleaseID,
    const std::optional<QString> &musicBrainzReleaseID, const QList<RecordItem> &library)
{
    // Case is ignored, so one id written in capitals and in small letters is the same release.
    const std::optional<QString> musicBrainz
        = musicBrainzReleaseID ? std::optional(Text::lowercased(*musicBrainzReleaseID)) : std::nullopt;
    return std::any_of(library.cbegin(), library.cend(), [&](const RecordItem &record) {
        // The given id is tested first because two empty optionals are equal: without that, a
        // query lacking an id would match each copy lacking one.
        if (discogsReleaseID && record.discogsReleaseID() == discogsReleaseID)
            return true;
        return musicBrainz && record.musicBrainzReleaseID()
            && Text::lowercased(*record.musicBrainzReleaseID()) == *musicBrainz;
    });
}

QList<ShoppingMatch> OwnedCopyIndex::matches(const RecordItem &query) const
{
    if (m_passesOnly)
        return ShoppingCheck::matches(query, m_library);
    // Every copy the check can match shares one of these keys with the query.
    std::vector<QUuid> ids;
    if (const std::optional<qint64> barcode = barcodeNumber(copyBarcode(query)))
        gather(ids, m_byBarcodeKey, *barcode);
    if (positive(query.discogsReleaseID()))
        gather(ids, m_byDiscogsRelease, *query.discogsReleaseID());
    if (const std::optional<QUuid> release = releaseUuid(query.musicBrainzReleaseID()))
        gather(ids, m_byMusicBrainzRelease, *release);
    if (const std::optional<QString> album = RelatedAlbums::key(query))
        gather(ids, m_byAlbum, *album);
    if (ids.empty())
        return {};
    // Sharing a key makes a copy a candidate only; the check decides, and gets the candidates in
    // library order, as in a pass.
    return ShoppingCheck::matches(query, inOrder(std::move(ids)));
}

QList<ShoppingMatch> OwnedCopyIndex::matchesForBarcode(const QString &barcode) const
{
    if (m_passesOnly)
        return ShoppingCheck::matchesForBarcode(barcode, m_library);
    const std::optional<qint64> scanned = barcodeNumber(barcode);
    if (!scanned)
        return {};
    std::vector<QUuid> ids;
    gather(ids, m_byBarcodeKey, *scanned);
    if (ids.empty())
        return {};
    // The check goes on to the other copies of the album the barcode names.
    QSet<QString> albums;
    // Loops over a copy, because gather() appends to `ids` and could move its storage under the
    // loop. The ids added need no visit of their own: their album is already in `albums`.
    for (const QUuid &id : std::vector<QUuid>(ids)) {
        const std::optional<QString> album = RelatedAlbums::key(m_entries.constFind(id)->record);
        // Two copies with the scanned barcode and the same album gather that album once.
        if (album && !albums.contains(*album)) {
            albums.insert(*album);
            gather(ids, m_byAlbum, *album);
        }
    }
    return ShoppingCheck::matchesForBarcode(barcode, inOrder(std::move(ids)));
}

} // namespace sleevebox
