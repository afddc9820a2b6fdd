#pragma once

#include "core/query/collection_vocabularies.h"

#include <QByteArray>

#include <compare>

namespace sleevebox {

class RecordItem;

// What a copy is sorted by under one sort field, as one byte string whose
// plain byte order (memcmp) is the list order: the field (reversed for a
// descending sort, with absent years, amounts and dates last either way),
// then the artist sort name, then the title. Texts enter as collation keys of
// the localized case-insensitive comparison. Comparing two keys is a strict
// weak ordering by construction, and a sort compares bytes instead of
// collating texts again and again.
class RecordSortKey {
public:
    static RecordSortKey make(const RecordItem &record, CollectionSort field);

    // The key for one direction.
    QByteArray bytes(bool ascending) const;

private:
    QByteArray m_ascending;
    // The bytes a descending sort inverts.
    qsizetype m_directedStart = 0;
    qsizetype m_directedEnd = 0;
};

inline std::weak_ordering compareSortKeys(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b) <=> 0;
}

} // namespace sleevebox
