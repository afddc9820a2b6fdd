/*
 * Tells a shopper whether a scanned album is already owned. The constructor matches the barcode
 * against the copies, turns to the looked-up candidates only when that finds nothing, and then
 * picks one title, detail and symbol from the kinds of match found. The choice is a ranking in
 * which the first condition that holds decides the text, so the order of the branches matters.
 */
#include "core/phone/phone_shopping_result.h"

#include "core/judgement/shopping_check.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using Kind = ShoppingMatch::Kind;

// The copies matched through the scan's candidates, in collection order; a
// copy keeps its kind only when every candidate found it so.
QList<ShoppingMatch> candidateMatches(const PhoneScan &scan, const QList<RecordItem> &records)
{
    QHash<QUuid, QList<Kind>> kinds; // per copy, one kind per candidate list that names it
    for (const LookupCandidate &candidate : scan.candidates) {
        const QList<ShoppingMatch> found = ShoppingCheck::matches(candidate.makeRecord(scan.barcode), records);
        // Each copy counts once per candidate, with the first kind found. Without this the list
        // length could not be compared with the number of candidates below.
        QSet<QUuid> seen;
        for (const ShoppingMatch &match : found) {
            if (!seen.contains(match.record.id())) {
                seen.insert(match.record.id());
                kinds[match.record.id()].append(match.kind);
            }
        }
    }
    // Walks the records rather than the hash, whose order is unspecified, to keep collection
    // order.
    QList<ShoppingMatch> result;
    for (const RecordItem &record : records) {
        const auto found = kinds.constFind(record.id());
        if (found == kinds.constEnd())
            continue;
        const QList<Kind> &list = *found;
        // With three candidates, a copy that all three find as otherEdition keeps that kind. Found
        // by only two of them, or by one as linkedEdition, it falls back to album.
        const bool agreed = list.size() == scan.candidates.size()
            && std::all_of(list.begin(), list.end(), [&list](Kind kind) { return kind == list.first(); });
        result.append(ShoppingMatch { record, agreed ? list.first() : Kind::album });
    }
    return result;
}

} // namespace

PhoneShoppingResult::PhoneShoppingResult(const PhoneScan &scan, const QList<RecordItem> &records)
{
    // A barcode match settles the matter: the candidates are then not consulted, even if they
    // would name further copies.
    m_matches = ShoppingCheck::matchesForBarcode(scan.barcode, records);
    if (m_matches.isEmpty() && !scan.candidates.isEmpty())
        m_matches = candidateMatches(scan, records);
    const auto any = [this](Kind kind) {
        return std::any_of(
            m_matches.begin(), m_matches.end(), [kind](const ShoppingMatch &match) { return match.kind == kind; });
    };
    const auto set = [this](QString title, QString detail, QString symbol) {
        m_title = std::move(title);
        m_detail = std::move(detail);
        m_symbol = std::move(symbol);
    };
    // One conflicting copy is enough for the warning, even beside a plain barcode match. The empty
    // cases must come before the all_of test, which is true for an empty list and would claim
    // another edition is owned. A single album match among other editions leads to the last,
    // weaker wording.
    if (any(Kind::conflictingBarcode))
        set(u"Barcode found, album uncertain"_s, u"Your copies with this barcode have conflicting album details."_s,
            u"exclamationmark.triangle"_s);
    else if (m_matches.isEmpty() && scan.candidates.isEmpty())
        set(u"No barcode match in your collection"_s, u"Another edition may have a different barcode."_s,
            u"magnifyingglass"_s);
    else if (m_matches.isEmpty())
        set(u"No matching album in your collection"_s,
            u"No match for the returned editions in the collection on this phone."_s, u"magnifyingglass"_s);
    else if (any(Kind::barcode))
        set(u"You own a copy with this barcode"_s, u"The barcode alone does not verify the pressing."_s,
            u"checkmark.circle"_s);
    else if (any(Kind::linkedEdition))
        set(u"You own this linked edition"_s, u"The source release matches; check the physical pressing."_s,
            u"checkmark.circle"_s);
    else if (std::all_of(m_matches.begin(), m_matches.end(),
                 [](const ShoppingMatch &match) { return match.kind == Kind::otherEdition; }))
        set(u"You own another edition of this album"_s, u"Compare the format and edition before buying."_s,
            u"square.stack"_s);
    else
        set(u"Possible album match in your collection"_s, u"Compare the format and edition before buying."_s,
            u"square.stack"_s);
}

} // namespace sleevebox
