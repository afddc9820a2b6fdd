#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace sleevebox {

class RecordItem;

// The groups of search results, in the order they are shown; the raw text is
// the group's title.
enum class CollectionSearchCategory {
    artist,
    albumTitle,
    tracks,
    credits,
    other,
};

QString toString(CollectionSearchCategory category);
std::optional<CollectionSearchCategory> collectionSearchCategoryFromString(QStringView text);

inline constexpr std::array<CollectionSearchCategory, 5> allCollectionSearchCategories = {
    CollectionSearchCategory::artist,
    CollectionSearchCategory::albumTitle,
    CollectionSearchCategory::tracks,
    CollectionSearchCategory::credits,
    CollectionSearchCategory::other,
};

// One reason why a copy matches a search: where the text was found and what
// that field holds.
struct CollectionSearchMatch {
    CollectionSearchCategory category = CollectionSearchCategory::other;
    QString detail;

    // "Album title: Abbey Road".
    QString summary() const;

    friend bool operator==(const CollectionSearchMatch &a, const CollectionSearchMatch &b) = default;
};

size_t qHash(const CollectionSearchMatch &match, size_t seed = 0);

// Why a copy matches the search text, artist matches first, then the title,
// tracks, credits and the other fields, each match once; empty when it does not
// match or the text is blank. A copy found only through a text outside the
// listed fields gives the single match "Across metadata fields: <query>".
// Keeps no cache: callers cache the result per copy.
QList<CollectionSearchMatch> searchMatches(const RecordItem &record, const QString &text);

} // namespace sleevebox
