/*
 * Builds, checks, searches and stores the loan of one copy. The constructor takes a snapshot of
 * the copy, after which the loan no longer refers to the RecordItem itself. Checks come in two
 * layers: the stored check looks at the borrower alone, and the full check runs it first and then
 * compares calendar days in a given zone. Neither construction nor decoding runs a check, so
 * callers must ask for one.
 */
#include "core/library/record_loan.h"

#include "core/library/calendar_day.h"
#include "core/model/record_item.h"
#include "core/values/text.h"

namespace sleevebox {

RecordLoan::RecordLoan(const QUuid &loanID, const RecordItem &record, const QString &loanBorrower,
    Timestamp loanLoanedAt, std::optional<Timestamp> loanDueAt, std::optional<Timestamp> loanReturnedAt,
    const QString &loanNotes)
    : id(loanID)
    , recordID(record.id())
    , title(record.title())
    , artist(record.artist())
    , format(record.format())
    , borrower(Text::trimmed(loanBorrower))
    , loanedAt(loanLoanedAt)
    , dueAt(loanDueAt)
    , returnedAt(loanReturnedAt)
    , notes(loanNotes)
{ }

std::optional<QString> RecordLoan::validationError(const QTimeZone &zone) const
{
    // With no original nothing counts as kept, so both day checks run.
    return validationError(std::nullopt, zone);
}

std::optional<QString> RecordLoan::validationError(const std::optional<RecordLoan> &original, const QTimeZone &zone) const
{
    if (auto error = storedValidationError())
        return error;
    // Both day checks compare against the loan date, so moving it reopens them even where the
    // other date is untouched. A loan of 10 May due 20 May that is edited to start on 25 May is
    // refused, although the due date did not change.
    const bool loanDayKept = original && original->loanedAt == loanedAt;
    const bool dueKept = loanDayKept && original->dueAt == dueAt;
    const bool returnKept = loanDayKept && original->returnedAt == returnedAt;
    if (!dueKept && dueAt && CalendarDay::isEarlierDay(*dueAt, loanedAt, zone))
        return QStringLiteral("The due date cannot precede the loan date.");
    if (!returnKept && returnedAt && CalendarDay::isEarlierDay(*returnedAt, loanedAt, zone))
        return QStringLiteral("The return date cannot precede the loan date.");
    return std::nullopt;
}

std::optional<QString> RecordLoan::storedValidationError() const
{
    if (Text::isBlank(borrower))
        return QStringLiteral("Enter a borrower.");
    return std::nullopt;
}

bool RecordLoan::isOverdue(Timestamp now, const QTimeZone &zone) const
{
    // A returned loan is not overdue, even when it came back late.
    if (returnedAt || !dueAt)
        return false;
    // Whole days are compared, so a copy due on 5 May becomes overdue when 6 May begins in the
    // zone.
    return CalendarDay::isEarlierDay(*dueAt, now, zone);
}

QString RecordLoan::searchableText() const
{
    return QStringList { title, artist, toString(format), borrower, notes }.join(u' ');
}

void RecordLoan::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("recordID", recordID);
    writer.field("title", title);
    writer.field("artist", artist);
    writer.field("format", toString(format));
    writer.field("borrower", borrower);
    writer.field("loanedAt", loanedAt);
    writer.optionalField("dueAt", dueAt);
    writer.optionalField("returnedAt", returnedAt);
    writer.field("notes", notes);
    writer.endObject();
}

RecordLoan RecordLoan::decode(const JsonObjectReader &reader)
{
    // The fields are set directly, bypassing the constructor, so the borrower is kept as read and
    // is not trimmed again.
    RecordLoan loan;
    loan.id = reader.required<QUuid>("id");
    loan.recordID = reader.required<QUuid>("recordID");
    loan.title = reader.required<QString>("title");
    loan.artist = reader.required<QString>("artist");
    loan.format = reader.requiredEnum("format", mediaFormatFromString);
    loan.borrower = reader.required<QString>("borrower");
    loan.loanedAt = reader.required<Timestamp>("loanedAt");
    loan.dueAt = reader.optional<Timestamp>("dueAt");
    loan.returnedAt = reader.optional<Timestamp>("returnedAt");
    loan.notes = reader.required<QString>("notes");
    return loan;
}

} // namespace sleevebox
