/*
 * Turns the filter and sort enums into their texts and back, and applies the format and storage
 * filters to a format or a record. Format texts are borrowed from MediaFormat, while the other
 * enums spell theirs out here. Since these texts are stored as well as shown, rewording one also
 * changes which saved text can be read back.
 */
#include "core/query/collection_vocabularies.h"

#include "core/model/record_item.h"
#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(CollectionFormatFilter filter)
{
    // mediaFormat is empty only for `all`. For the rest the argument below is a MediaFormat, so
    // the call goes to that type's toString and does not recurse into this one.
    if (const std::optional<MediaFormat> format = mediaFormat(filter))
        return toString(*format);
    return u"All formats"_s;
}

QString toString(CollectionValueFilter filter)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when one is added. The return after the switch covers values outside the enum.
    switch (filter) {
    case CollectionValueFilter::all:
        return u"Any value"_s;
    case CollectionValueFilter::valued:
        return u"Has value"_s;
    case CollectionValueFilter::missing:
        return u"Missing value"_s;
    }
    return {};
}

QString toString(CollectionCopyFilter filter)
{
    switch (filter) {
    case CollectionCopyFilter::all:
        return u"All copies"_s;
    case CollectionCopyFilter::multiple:
        return u"2 or more"_s;
    case CollectionCopyFilter::hideDuplicates:
        return u"Hide duplicates"_s;
    }
    return {};
}

QString toString(CollectionCoverFilter filter)
{
    switch (filter) {
    case CollectionCoverFilter::all:
        return u"Any cover"_s;
    case CollectionCoverFilter::present:
        return u"Has cover"_s;
    case CollectionCoverFilter::missing:
        return u"Missing cover"_s;
    }
    return {};
}

QString toString(CollectionSort sort)
{
    switch (sort) {
    case CollectionSort::artist:
        return u"Artist"_s;
    case CollectionSort::title:
        return u"Title"_s;
    case CollectionSort::year:
        return u"Year"_s;
    case CollectionSort::originalYear:
        return u"Original year"_s;
    case CollectionSort::format:
        return u"Format"_s;
    case CollectionSort::barcode:
        return u"Barcode"_s;
    case CollectionSort::location:
        return u"Location"_s;
    case CollectionSort::value:
        return u"Value"_s;
    case CollectionSort::dateAdded:
        return u"Date added"_s;
    }
    return {};
}

QString toString(CollectionStorageFilter filter)
{
    switch (filter) {
    case CollectionStorageFilter::active:
        return u"Active Records"_s;
    case CollectionStorageFilter::inStorage:
        return u"Storage"_s;
    case CollectionStorageFilter::all:
        return u"All Records"_s;
    }
    return {};
}

std::optional<CollectionFormatFilter> collectionFormatFilterFromString(QStringView text)
{
    // The array lists the values to choose from, so a new enumerator has to be added there as well
    // as to the enum.
    return enumFromText<CollectionFormatFilter>(text, allCollectionFormatFilters);
}

std::optional<CollectionValueFilter> collectionValueFilterFromString(QStringView text)
{
    return enumFromText<CollectionValueFilter>(text, allCollectionValueFilters);
}

std::optional<CollectionCopyFilter> collectionCopyFilterFromString(QStringView text)
{
    return enumFromText<CollectionCopyFilter>(text, allCollectionCopyFilters);
}

std::optional<CollectionCoverFilter> collectionCoverFilterFromString(QStringView text)
{
    return enumFromText<CollectionCoverFilter>(text, allCollectionCoverFilters);
}

std::optional<CollectionSort> collectionSortFromString(QStringView text)
{
    return enumFromText<CollectionSort>(text, allCollectionSorts);
}

std::optional<CollectionStorageFilter> collectionStorageFilterFromString(QStringView text)
{
    return enumFromText<CollectionStorageFilter>(text, allCollectionStorageFilters);
}

std::optional<MediaFormat> mediaFormat(CollectionFormatFilter filter)
{
    // This test must come before the subtraction: `all` is 0, and 0 - 1 as size_t wraps to a huge
    // index far past the array. With it gone, vinyl (1) maps to index 0 and other (9) to index 8,
    // so inserting a format in only one of the two lists would shift the results.
    if (filter == CollectionFormatFilter::all)
        return std::nullopt;
    // The format cases follow `all` in MediaFormat's order.
    return allMediaFormats[std::size_t(filter) - 1];
}

bool includes(CollectionStorageFilter filter, const RecordItem &record)
{
    // `all` answers without looking at the record. A value outside the enum includes nothing.
    switch (filter) {
    case CollectionStorageFilter::all:
        return true;
    case CollectionStorageFilter::active:
        return record.storageStatus() == RecordStorageStatus::active;
    case CollectionStorageFilter::inStorage:
        return record.storageStatus() == RecordStorageStatus::inStorage;
    }
    return false;
}

} // namespace sleevebox
