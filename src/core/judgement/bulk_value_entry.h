#pragma once

#include "core/base/result.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/values/price_range.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// The two failures of the value rules, with the sentence the user reads.
enum class BulkValueError {
    changed,
    invalidResult,
};
QString toString(BulkValueError error);

// The outcome of one marketplace lookup.
struct BulkValueResult {
    enum class Kind {
        found, // a release id with a price
        noRelease,
        // Releases were found but none matched safely; `candidates` holds the
        // Discogs releases to choose from when the caller offers a choice.
        severalReleases,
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
    static BulkValueResult ambiguous() { return severalReleases({}); }
    static BulkValueResult noPrice(qint64 releaseID) { return {Kind::noPrice, releaseID, {}, {}}; }

    friend bool operator==(const BulkValueResult &, const BulkValueResult &) = default;
};

// One copy waiting for a marketplace value: a reduced snapshot of the copy as
// it was when the lookup was asked for (so a result is only saved on the same
// edition and recorded value), where its lookup stands and the fetched value.
struct BulkValueEntry {
    enum class Status {
        pending,
        ready,
        applied,
        protectedValue,
        noIdentifier,
        noRelease,
        ambiguous,
        noPrice,
        failed,
        changed,
    };

    RecordItem record;
    Status status = Status::pending;
    bool selected = true;
    std::optional<qint64> releaseID;
    std::optional<PriceRange> preview;
    std::optional<Timestamp> attemptedAt;
    QString message;

    // Keeps only the members the edition fingerprint and the value rules read;
    // the status follows from the copy's value and identifiers.
    explicit BulkValueEntry(const RecordItem &copy);

    QUuid id() const { return record.id(); }

    // The stored and shown text of a status, and its exact inverse.
    static QString toString(Status status);
    static std::optional<Status> statusFromString(QStringView text);

    // The Discogs page of the release of the last result.
    std::optional<QUrl> sourceURL(const QUrl &discogsWebsite) const;

    // The copy still has the snapshot's edition fingerprint and recorded value.
    bool isCurrent(const RecordItem &current) const;

    // Records one lookup result received at `at`; `attemptedAt` is set even
    // when the result is refused, nothing else then changes.
    std::optional<BulkValueError> receive(const BulkValueResult &result, Timestamp at);

    // The current copy with this entry's value saved into it (updatedAt `now`),
    // or the copy unchanged when it already holds exactly that value.
    Result<RecordItem, BulkValueError> applying(const RecordItem &current, Timestamp now) const;

    // A recorded value the bulk review never replaces: a manual one, or
    // amounts from a source other than Discogs.
    static bool isProtected(const PriceRange &value);

    // The Discogs release that safely matches a copy among barcode search
    // results: the matcher's best, with no assessment issue, the same country,
    // year and a shared catalogue number.
    static std::optional<qint64> matchingRelease(const RecordItem &copy, const QList<LookupCandidate> &candidates);

    // Whether a fetched value may be kept, checked at `at`.
    static std::optional<BulkValueError> validate(const PriceRange &price, const QString &currency, Timestamp at);

    // Keys in declared order; the record in its library form.
    void encode(JsonWriter &writer) const;
    static BulkValueEntry decode(const JsonObjectReader &reader);

    friend bool operator==(const BulkValueEntry &, const BulkValueEntry &) = default;

    // An empty entry for decoders to fill.
    BulkValueEntry() = default;
};

} // namespace sleevebox
