/*
 * Explains why one record matches a search by testing its fields in turn and collecting a category
 * and a text for each hit. searchMatches trims the query, lets a Matches object prepare it once,
 * then feeds that object the artist, title, tracks, credits and remaining fields in the order the
 * results should appear. The record's combined searchable text is tried only when none of those
 * hits. Repeats are dropped through the equality of CollectionSearchMatch.
 */
#include "core/query/collection_search_match.h"

#include "core/model/artist_name_preference.h"
#include "core/model/record_item.h"
#include "core/values/enum_text.h"
#include "core/values/text.h"

#include <QHashFunctions>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(CollectionSearchCategory category)
{
    switch (category) {
    case CollectionSearchCategory::artist:
        return u"Artist"_s;
    case CollectionSearchCategory::albumTitle:
        return u"Album title"_s;
    case CollectionSearchCategory::tracks:
        return u"Tracks"_s;
    case CollectionSearchCategory::credits:
        return u"Credits"_s;
    case CollectionSearchCategory::other:
        return u"Other"_s;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return {};
}

std::optional<CollectionSearchCategory> collectionSearchCategoryFromString(QStringView text)
{
    return enumFromText<CollectionSearchCategory>(text, allCollectionSearchCategories);
}

QString CollectionSearchMatch::summary() const
{
    return toString(category) + u": "_s + detail;
}

size_t qHash(const CollectionSearchMatch &match, size_t seed)
{
    // Takes in both fields that the defaulted operator== compares, so equal matches hash alike.
    return qHashMulti(seed, int(match.category), match.detail);
}

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Holds the query in its prepared forms and the matches found so far. m_query is a reference, so
// the string passed to the constructor must outlive the object.
class Matches {
public:
    explicit Matches(const QString &query)
        : m_query(query)
        , m_queryKey(Text::searchKey(query))
        , m_asciiQuery(isAscii(query))
    { }

    // Text::contains, with the query folded once instead of once per field.
    bool contains(const QString &text) const
    {
        if (text.isEmpty())
            return false;
        // When both sides are plain ASCII, ignoring case is enough and the field needs no search
        // key: "abbey" finds "Abbey Road" here. One non-ASCII character on either side, such as
        // the ö in a field, sends the pair to the key comparison below.
        if (m_asciiQuery && isAscii(text))
            return QStringView(text).contains(QStringView(m_query), Qt::CaseInsensitive);
        return Text::containsSearchKey(Text::searchKey(text), m_queryKey);
    }

    void add(CollectionSearchCategory category, const QString &detail)
    {
        const CollectionSearchMatch match { category, detail };
        // A linear scan that keeps the first occurrence, so the order of the calls is the order of
        // the result. Two tracks with the same title give one match.
        if (!m_result.contains(match))
            m_result.append(match);
    }
    void addIfContains(CollectionSearchCategory category, const QString &text, const QString &detail)
    {
        if (contains(text))
            add(category, detail);
    }

    // Moves the list out, so call it last, after isEmpty.
    QList<CollectionSearchMatch> take() { return std::move(m_result); }
    bool isEmpty() const { return m_result.isEmpty(); }

private:
    const QString &m_query;
    const QString m_queryKey;
    const bool m_asciiQuery;
    QList<CollectionSearchMatch> m_result;
};

QString joined(const QStringList &texts)
{
    // The space lets a query run across neighbouring entries: tags "jazz" and "live" become "jazz
    // live", which that whole phrase finds.
    return texts.join(QLatin1Char(' '));
}

} // namespace

QList<CollectionSearchMatch> searchMatches(const RecordItem &record, const QString &text)
{
    const QString query = Text::trimmed(text);
    // Without this exit an empty query would count as contained in every non-empty field.
    if (query.isEmpty())
        return {};
    using C = CollectionSearchCategory;
    Matches matches(query);

    const bool artistMatches = matches.contains(record.artist());
    if (artistMatches)
        matches.add(C::artist, record.artist());
    const QString displayed = ArtistNamePreference::effectiveArtistName(record);
    // Tested only when it differs from the stored artist, which has already been tried above.
    if (displayed != record.artist())
        matches.addIfContains(C::artist, displayed, u"Preferred name: "_s + displayed);
    // A hit on the stored artist makes the sort name redundant. A hit on the preferred name alone
    // does not suppress it.
    if (!artistMatches) {
        const QString sortName = record.effectiveArtistSortName();
        matches.addIfContains(C::artist, sortName, u"Sort name: "_s + sortName);
    }
    matches.addIfContains(C::albumTitle, record.title(), record.title());

    const MusicMetadata &music = record.music();
    for (const RecordTrackView &track : music.packedTracks()) {
        if (matches.contains(track.rawTitle()))
            matches.add(C::tracks, track.title.toString());
    }
    for (const MusicCredit &credit : music.allCredits()) {
        const QString role = Text::trimmed(credit.role);
        // Only the name is searched; the role just labels the hit, as in "Name (producer)". One
        // name credited with two roles therefore gives two matches, because the details differ.
        const QString detail = role.isEmpty() ? credit.name : credit.name + u" ("_s + role + u')';
        matches.addIfContains(C::credits, credit.name, detail);
    }

    QStringList labelNames;
    if (music.labels()) {
        for (const MusicEntity &label : *music.labels())
            labelNames.append(label.name());
    }
    // The order here is the order of the matches. Barcode and Label each appear twice: equal texts
    // collapse into one match in add, differing ones stay separate. Empty values need no guard,
    // since contains rejects them.
    const std::pair<QString, QString> others[] = {
        { u"Barcode"_s, record.barcodeOriginal() },
        { u"Barcode"_s, record.barcodeNormalized() },
        { u"Label"_s, record.label() },
        { u"Catalog number"_s, record.catalogNumber() },
        { u"Country"_s, record.country() },
        { u"Location"_s, record.location() },
        { u"Tags"_s, joined(record.tags()) },
        { u"Notes"_s, record.notes() },
        { u"Currency"_s, record.purchaseCurrency().value_or(QString()) },
        { u"Format"_s, toString(record.format()) },
        { u"Matrix/runout"_s, record.matrixRunout() },
        { u"Edition notes"_s, record.editionNotes() },
        { u"Vinyl color"_s, record.vinylColor() },
        { u"Genres"_s, joined(music.genres()) },
        { u"Styles"_s, joined(music.styles()) },
        { u"Label"_s, joined(labelNames) },
        { u"Pressing"_s, record.pressing().searchableText() },
    };
    for (const auto &[label, value] : others)
        matches.addIfContains(C::other, value, label + u": "_s + value);

    if (!matches.isEmpty())
        return matches.take();
    // The hit cannot be tied to one field here, so the detail repeats the trimmed query instead of
    // a field's value.
    if (Text::contains(record.searchableText(), query))
        return { CollectionSearchMatch { C::other, u"Across metadata fields: "_s + query } };
    return {};
}

} // namespace sleevebox
