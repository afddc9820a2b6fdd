#pragma once

#include "core/model/media_format.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace sleevebox {

class RecordItem;

// One copy lent to someone. Open while it has no return date; returning sets
// `returnedAt` and keeps the loan. Title, artist and format are copied from the
// copy when it is lent, so lists and searches need not look it up.
struct RecordLoan {
    QUuid id;
    QUuid recordID;
    QString title;
    QString artist; // the stored artist text, not a preferred name
    MediaFormat format = MediaFormat::vinyl;
    QString borrower;
    Timestamp loanedAt;
    std::optional<Timestamp> dueAt;
    std::optional<Timestamp> returnedAt;
    QString notes; // kept exactly as given

    RecordLoan() = default;
    // Takes the copy's id, title, artist and format; trims the borrower; stores
    // the dates and notes as given. Does not validate.
    RecordLoan(const QUuid &id, const RecordItem &record, const QString &borrower, Timestamp loanedAt,
        std::optional<Timestamp> dueAt, std::optional<Timestamp> returnedAt, const QString &notes);

    // The first failing check, or nothing. Days are compared in `zone`.
    std::optional<QString> validationError(const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // The checks of an edit of `original`: the order of days only where a date
    // changed, so a loan made in another zone never blocks an unrelated edit.
    // Without an original every check applies.
    std::optional<QString> validationError(
        const std::optional<RecordLoan> &original, const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // The same checks without the day order, which depends on the zone: what a
    // stored loan must pass, so a library valid when saved loads in every zone.
    std::optional<QString> storedValidationError() const;
    // Open, with a due date on an earlier calendar day than `now`.
    bool isOverdue(Timestamp now, const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // Title, artist, format, borrower and notes joined by single spaces.
    QString searchableText() const;

    // "dueAt" and "returnedAt" only when present.
    void encode(JsonWriter &writer) const;
    static RecordLoan decode(const JsonObjectReader &reader);

    // All ten fields; texts exactly.
    friend bool operator==(const RecordLoan &, const RecordLoan &) = default;
};

} // namespace sleevebox
