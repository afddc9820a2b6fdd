/*
 * Finds the copies in a collection that resemble a record or a scanned barcode, and says in what
 * way. Barcodes, countries and albums are reduced to keys, where an absent key means unknown and
 * never counts as a match. classify() compares two copies and returns the first relation that
 * holds, from barcode through linked release to album. matches() applies it to every record, while
 * matchesForBarcode() first finds the copies with the code and then adds other copies of their
 * album. An AlbumKeyCache can carry album keys from one check to the next.
 */
#include "core/judgement/shopping_check.h"

#include "core/lookup/release_country_preference.h"
#include "core/model/related_albums.h"
#include "core/values/text.h"

#include <QSet>

#include <unicode/uenum.h>
#include <unicode/uregion.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox::ShoppingCheck {

namespace {

// The region codes of ICU's region data (territories and the numeric world,
// continent and grouping codes), without the unknown and pseudo regions.
// Built once; read-only afterwards.
const QSet<QString> &knownRegionCodes()
{
    // Initialising a function-local static is thread-safe in C++, so concurrent first calls still
    // build the set once.
    static const QSet<QString> codes = [] {
        QSet<QString> result;
        for (URegionType type : { URGN_WORLD, URGN_CONTINENT, URGN_SUBCONTINENT, URGN_TERRITORY, URGN_GROUPING }) {
            // Starts fresh for each type, because ICU functions do nothing when handed a status
            // that already reports failure. A type that fails is skipped and the others still
            // contribute.
            UErrorCode status = U_ZERO_ERROR;
            UEnumeration *regions = uregion_getAvailable(type, &status);
            if (U_FAILURE(status))
                continue;
            while (const char *code = uenum_next(regions, nullptr, &status)) {
                if (U_FAILURE(status))
                    break;
                // The text is copied before the next uenum_next() call, which may invalidate the
                // pointer. Upper case matches the names countryKey() looks up.
                result.insert(QString::fromLatin1(code).toUpper());
            }
            uenum_close(regions);
        }
        for (const char16_t *excluded : { u"ZZ", u"XA", u"XB" })
            result.remove(QString::fromUtf16(excluded));
        return result;
    }();
    return codes;
}

const QString &copyBarcode(const RecordItem &record)
{
    return record.barcodeNormalized().isEmpty() ? record.barcodeOriginal() : record.barcodeNormalized();
}

std::optional<QUuid> releaseUuid(const std::optional<QString> &id)
{
    // Comparing parsed UUIDs makes letter case irrelevant; a missing ID or one that does not parse
    // counts as unknown.
    return id ? Text::parseUuid(*id) : std::nullopt;
}

// The keys of one copy, each computed on first use: folding titles is the
// costly part of a check over a whole collection.
class CopyKeys {
public:
    explicit CopyKeys(const RecordItem &record, AlbumKeyCache *cache = nullptr)
        : m_record(record)
        , m_cache(cache)
    { }

    const RecordItem &record() const { return m_record; }

    const std::optional<QString> &barcode()
    {
        if (!m_barcode)
            m_barcode = barcodeKey(copyBarcode(m_record));
        return *m_barcode;
    }

    const std::optional<QString> &album()
    {
        if (!m_album)
            m_album = m_cache ? m_cache->key(m_record) : RelatedAlbums::key(m_record);
        return *m_album;
    }

private:
    // Only a reference is held, so the record must outlive this object.
    const RecordItem &m_record;
    AlbumKeyCache *m_cache;
    // The outer optional tells whether the key was computed, the inner one whether the copy has a
    // key. A copy without a key is therefore not computed again on each call.
    std::optional<std::optional<QString>> m_barcode;
    std::optional<std::optional<QString>> m_album;
};

bool positive(std::optional<qint64> id)
{
    // Zero and negative numbers count as unknown, just like an absent one.
    return id && *id > 0;
}

// Only data known on both sides can prove a difference; with a year on one copy alone, the years
// do not set the editions apart.
bool editionDiffers(const RecordItem &q, const RecordItem &c)
{
    if (positive(q.discogsReleaseID()) && positive(c.discogsReleaseID())
        && q.discogsReleaseID() != c.discogsReleaseID())
        return true;
    const std::optional<QUuid> qRelease = releaseUuid(q.musicBrainzReleaseID());
    const std::optional<QUuid> cRelease = releaseUuid(c.musicBrainzReleaseID());
    if (qRelease && cRelease && *qRelease != *cRelease)
        return true;
    // The format other is treated as unknown here, so it differs from nothing.
    if (q.format() != c.format() && q.format() != MediaFormat::other && c.format() != MediaFormat::other)
        return true;
    // Equal texts skip the key lookup. Different texts may still name one country: "UK" and "GB"
    // share the key GB.
    if (q.country() != c.country()) {
        const std::optional<QString> qCountry = countryKey(q.country());
        const std::optional<QString> cCountry = countryKey(c.country());
        if (qCountry && cCountry && *qCountry != *cCountry)
            return true;
    }
    return positive(q.releaseYear()) && positive(c.releaseYear()) && q.releaseYear() != c.releaseYear();
}

std::optional<ShoppingMatch::Kind> classify(CopyKeys &query, CopyKeys &candidate)
{
    const RecordItem &q = query.record();
    const RecordItem &c = candidate.record();

    // The query's key must exist first, since two empty optionals compare equal and copies without
    // barcodes would all match.
    if (query.barcode() && candidate.barcode() == query.barcode()) {
        // A conflict needs two known albums that differ; if either key is missing, the match stays
        // a plain barcode match.
        const bool conflicting = query.album() && candidate.album() && *query.album() != *candidate.album();
        return conflicting ? ShoppingMatch::Kind::conflictingBarcode : ShoppingMatch::Kind::barcode;
    }

    // Tested before the album, so a shared release ID counts even when the titles give different
    // album keys.
    if (positive(q.discogsReleaseID()) && c.discogsReleaseID() == q.discogsReleaseID())
        return ShoppingMatch::Kind::linkedEdition;
    if (const std::optional<QUuid> release = releaseUuid(q.musicBrainzReleaseID())) {
        if (releaseUuid(c.musicBrainzReleaseID()) == release)
            return ShoppingMatch::Kind::linkedEdition;
    }

    // Same album: a proven difference makes it another edition, otherwise the weaker kind album is
    // reported.
    if (query.album() && candidate.album() == query.album())
        return editionDiffers(q, c) ? ShoppingMatch::Kind::otherEdition : ShoppingMatch::Kind::album;
    return std::nullopt;
}

} // namespace

std::optional<QString> barcodeKey(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Joins a surrogate pair into one code point and skips its second half, so the tests below
        // see whole characters.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (c == U'-' || Text::isWhitespaceOrNewline(c))
            continue;
        // Any other character rejects the whole text; digits are not picked out of mixed input.
        if (c < U'0' || c > U'9')
            return std::nullopt;
        digits.append(QChar(char16_t(c)));
    }
    const qsizetype length = digits.size();
    if (length != 8 && length != 12 && length != 13 && length != 14)
        return std::nullopt;
    // Padding to 14 makes the lengths comparable: "012345678905" and "0012345678905" both become
    // "00012345678905". The check digit is not verified here.
    return QString(14 - length, u'0') + digits;
}

std::optional<QString> countryKey(const QString &country)
{
    const QString name = Text::uppercased(ReleaseCountryPreference::shortName(country));
    if (name == u"UK"_s || name == u"GB"_s)
        return u"GB"_s;
    // These names share one key, so "EU" and "Europe" do not make two editions different.
    if (name == u"EU"_s || name == u"EUROPEAN UNION"_s || name == u"EUROPE"_s)
        return u"XE"_s;
    if (name == u"WORLDWIDE"_s)
        return u"XW"_s;
    if (name == u"SCANDINAVIA"_s)
        return name;
    if (knownRegionCodes().contains(name))
        return name;
    // An unrecognised name has no key, so editionDiffers() does not take it as a different
    // country.
    return std::nullopt;
}

namespace {

QList<ShoppingMatch> matchesWith(const RecordItem &query, const QList<RecordItem> &records, AlbumKeyCache *cache)
{
    // The query is created without the cache and keeps its keys for the whole loop; only the
    // candidates go through the cache.
    CopyKeys queryKeys(query);
    QList<ShoppingMatch> result;
    for (const RecordItem &record : records) {
        CopyKeys candidate(record, cache);
        if (const std::optional<ShoppingMatch::Kind> kind = classify(queryKeys, candidate))
            result.append({ record, *kind });
    }
    return result;
}

} // namespace

std::optional<QString> AlbumKeyCache::key(const RecordItem &record)
{
    auto found = m_keys.find(record.id());
    // Shared data means the copy is unchanged since its key was taken.
    if (found != m_keys.end() && found->first.sharesDataWith(record))
        return found->second;
    std::optional<QString> albumKey = RelatedAlbums::key(record);
    // Replaces any older entry for this ID. The record is stored with its key because the sharing
    // test above needs it, and an absent key is remembered too.
    m_keys.insert(record.id(), {record, albumKey});
    return albumKey;
}

QList<ShoppingMatch> matches(const RecordItem &query, const QList<RecordItem> &records)
{
    return matchesWith(query, records, nullptr);
}

QList<ShoppingMatch> matches(const RecordItem &query, const QList<RecordItem> &records, AlbumKeyCache &cache)
{
    return matchesWith(query, records, &cache);
}


QList<ShoppingMatch> matchesForBarcode(const QString &barcode, const QList<RecordItem> &records)
{
    const std::optional<QString> scanned = barcodeKey(barcode);
    // Also keeps copies without a usable barcode out, as two absent keys would compare equal
    // below.
    if (!scanned)
        return {};

    QList<qsizetype> barcodeMatches;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (barcodeKey(copyBarcode(records[i])) == scanned)
            barcodeMatches.append(i);
    }
    if (barcodeMatches.isEmpty())
        return {};

    QSet<QString> albums;
    bool everyMatchHasAlbum = true;
    QList<std::optional<QString>> matchAlbums;
    for (qsizetype i : barcodeMatches) {
        matchAlbums.append(RelatedAlbums::key(records[i]));
        if (matchAlbums.last())
            albums.insert(*matchAlbums.last());
        else
            everyMatchHasAlbum = false;
    }

    QList<ShoppingMatch> result;
    // One disagreement marks every match: albums X, X and Y are 2 distinct keys, so all three are
    // conflicting. Copies without an album key do not count towards this.
    const ShoppingMatch::Kind barcodeKind
        = albums.size() >= 2 ? ShoppingMatch::Kind::conflictingBarcode : ShoppingMatch::Kind::barcode;
    for (qsizetype i : barcodeMatches)
        result.append({ records[i], barcodeKind });
    // Other copies are added only when all matches are known to be one and the same album;
    // otherwise it is unclear which album was scanned.
    if (albums.size() != 1 || !everyMatchHasAlbum)
        return result;

    const QString album = *albums.cbegin();
    QSet<QUuid> matchedIDs;
    for (qsizetype i : barcodeMatches)
        matchedIDs.insert(records[i].id());
    for (const RecordItem &record : records) {
        // Skips copies already listed by their barcode, then everything outside the album.
        if (matchedIDs.contains(record.id()) || RelatedAlbums::key(record) != album)
            continue;
        CopyKeys candidate(record);
        QList<ShoppingMatch::Kind> kinds;
        for (qsizetype i : barcodeMatches) {
            CopyKeys matched(records[i]);
            // The album keys are equal here, so classify() finds a kind for every match and kinds
            // is never empty. That matters because std::all_of is true for an empty list.
            if (const std::optional<ShoppingMatch::Kind> kind = classify(matched, candidate))
                kinds.append(*kind);
        }
        const auto all = [&kinds](ShoppingMatch::Kind kind) {
            return std::all_of(kinds.cbegin(), kinds.cend(), [kind](ShoppingMatch::Kind k) { return k == kind; });
        };
        // A specific kind needs agreement from all matches: linked to one and another edition of
        // the next gives plain album.
        ShoppingMatch::Kind kind = ShoppingMatch::Kind::album;
        if (all(ShoppingMatch::Kind::linkedEdition))
            kind = ShoppingMatch::Kind::linkedEdition;
        else if (all(ShoppingMatch::Kind::otherEdition))
            kind = ShoppingMatch::Kind::otherEdition;
        result.append({ record, kind });
    }
    return result;
}

} // namespace sleevebox::ShoppingCheck
