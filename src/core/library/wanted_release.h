#pragma once

#include "core/model/record_item.h"
#include "core/values/decimal.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// One entry of the wantlist: a release described by a full copy record that is
// not part of the collection, with a preferred pressing, a target price and notes.
struct WantedRelease {
    QUuid id;
    RecordItem release;
    QString pressingPreference;
    std::optional<Decimal> targetPrice;
    QString currency;
    QString notes;
    Timestamp createdAt;

    // The release of a new entry: a new id, created and updated `now`, empty
    // texts, vinyl, unknown grades, a value in "EUR" without amounts.
    static RecordItem blankRelease(Timestamp now);

    // The first failing check ("Enter a title.", "Choose a valid currency.",
    // "Enter a target price of zero or more."), or nothing.
    std::optional<QString> validationError() const;

    // The one parser of typed money amounts: digits with at most one point or
    // comma between digits, blanks around allowed; anything else gives nothing.
    // "12,50" and "12.50" both give 12.5; more than 38 significant digits
    // give nothing.
    static std::optional<Decimal> amount(const QString &text);

    // The release's search text, the pressing preference and the notes.
    QString searchableText() const;

    // The owned copies that are this release, in input order: same Discogs or
    // MusicBrainz release id, else same artist, title and format compared
    // trimmed and folded (a blank wanted artist matches nothing).
    QList<RecordItem> ownedMatches(const QList<RecordItem> &copies) const;

    // The release as a new owned copy: new id, dates `now`, unknown grades,
    // the given location, price and currency, nothing copy-specific.
    RecordItem acquiredCopy(
        const QString &location, const std::optional<Decimal> &paid, const QString &currency, Timestamp now) const;

    // "targetPrice" only when present.
    void encode(JsonWriter &writer) const;
    static WantedRelease decode(const JsonObjectReader &reader);

    friend bool operator==(const WantedRelease &a, const WantedRelease &b);
};

} // namespace sleevebox
