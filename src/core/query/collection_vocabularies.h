#pragma once

#include "core/model/media_format.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The names of the list filters and sort fields. Each is stored (smart
// collections) and shown as its raw text; reading accepts exactly those texts.

namespace sleevebox {

class RecordItem;

// Which format a copy must have; the nine formats follow `all` in MediaFormat order.
enum class CollectionFormatFilter {
    all,
    vinyl,
    cd,
    sacd,
    miniDisc,
    dvdAudio,
    bluRayAudio,
    cassette,
    digital,
    other,
};

// Whether a copy has a recorded value (any of low, median, high; zero counts).
enum class CollectionValueFilter {
    all,
    valued,
    missing,
};

enum class CollectionCopyFilter {
    all,
    multiple, // copies sharing a release key with another copy of the list
    hideDuplicates, // one copy per release group
};

enum class CollectionCoverFilter {
    all,
    present,
    missing,
};

enum class CollectionSort {
    artist,
    title,
    year,
    originalYear,
    format,
    barcode,
    location,
    value,
    dateAdded,
};

// The storage scope a list shows.
enum class CollectionStorageFilter {
    active,
    inStorage,
    all,
};

QString toString(CollectionFormatFilter filter);
QString toString(CollectionValueFilter filter);
QString toString(CollectionCopyFilter filter);
QString toString(CollectionCoverFilter filter);
QString toString(CollectionSort sort);
QString toString(CollectionStorageFilter filter);

std::optional<CollectionFormatFilter> collectionFormatFilterFromString(QStringView text);
std::optional<CollectionValueFilter> collectionValueFilterFromString(QStringView text);
std::optional<CollectionCopyFilter> collectionCopyFilterFromString(QStringView text);
std::optional<CollectionCoverFilter> collectionCoverFilterFromString(QStringView text);
std::optional<CollectionSort> collectionSortFromString(QStringView text);
std::optional<CollectionStorageFilter> collectionStorageFilterFromString(QStringView text);

// The format a filter asks for; nothing for `all`.
std::optional<MediaFormat> mediaFormat(CollectionFormatFilter filter);

// `all` includes every copy; the other two the copies whose storage status has
// the same name.
bool includes(CollectionStorageFilter filter, const RecordItem &record);

inline constexpr std::array<CollectionFormatFilter, 10> allCollectionFormatFilters = {
    CollectionFormatFilter::all,
    CollectionFormatFilter::vinyl,
    CollectionFormatFilter::cd,
    CollectionFormatFilter::sacd,
    CollectionFormatFilter::miniDisc,
    CollectionFormatFilter::dvdAudio,
    CollectionFormatFilter::bluRayAudio,
    CollectionFormatFilter::cassette,
    CollectionFormatFilter::digital,
    CollectionFormatFilter::other,
};
inline constexpr std::array<CollectionValueFilter, 3> allCollectionValueFilters
    = { CollectionValueFilter::all, CollectionValueFilter::valued, CollectionValueFilter::missing };
inline constexpr std::array<CollectionCopyFilter, 3> allCollectionCopyFilters
    = { CollectionCopyFilter::all, CollectionCopyFilter::multiple, CollectionCopyFilter::hideDuplicates };
inline constexpr std::array<CollectionCoverFilter, 3> allCollectionCoverFilters
    = { CollectionCoverFilter::all, CollectionCoverFilter::present, CollectionCoverFilter::missing };
inline constexpr std::array<CollectionSort, 9> allCollectionSorts = {
    CollectionSort::artist,
    CollectionSort::title,
    CollectionSort::year,
    CollectionSort::originalYear,
    CollectionSort::format,
    CollectionSort::barcode,
    CollectionSort::location,
    CollectionSort::value,
    CollectionSort::dateAdded,
};
inline constexpr std::array<CollectionStorageFilter, 3> allCollectionStorageFilters
    = { CollectionStorageFilter::active, CollectionStorageFilter::inStorage, CollectionStorageFilter::all };

} // namespace sleevebox
