#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/values/price_range.h"

#include <QList>

#include <optional>

namespace sleevebox {

// One copy waiting for a marketplace value: the copy as it was when the lookup
// was asked for, so a result is only saved on the same edition.
struct BulkValueEntry {
    RecordItem record;

    explicit BulkValueEntry(const RecordItem &record)
        : record(record)
    { }

    // The current copy still has the snapshot's edition data (id, artist,
    // title, format, both barcodes, label, catalogue number, country, year and
    // both release ids) and the same recorded value.
    bool isCurrent(const RecordItem &current) const;

    friend bool operator==(const BulkValueEntry &, const BulkValueEntry &) = default;
};

// The outcome of one marketplace lookup.
struct BulkValueResult {
    enum class Kind {
        found, // a release id with a price
        noRelease,
        severalReleases, // `candidates` holds the Discogs releases to choose from
        noPrice,
    };
    Kind kind = Kind::noRelease;
    qint64 releaseID = 0;
    PriceRange price;
    QList<LookupCandidate> candidates;

    static BulkValueResult found(qint64 releaseID, const PriceRange &price)
    {
        return {Kind::found, releaseID, price, {}};
    }
    static BulkValueResult noRelease() { return {Kind::noRelease, 0, {}, {}}; }
    static BulkValueResult severalReleases(const QList<LookupCandidate> &candidates)
    {
        return {Kind::severalReleases, 0, {}, candidates};
    }
    static BulkValueResult noPrice(qint64 releaseID) { return {Kind::noPrice, releaseID, {}, {}}; }
};

} // namespace sleevebox
