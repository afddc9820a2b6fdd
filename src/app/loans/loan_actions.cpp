/*
 * Reads, filters, sorts and changes the library's loans. The listing methods walk the model's loan
 * list and keep nothing between calls. A change works on its own copy of the library document: it
 * checks the caller's loan against the loans stored there, edits the list, puts it back and hands
 * the document to `commitDocument` under an action name. A refused change goes through `finish`
 * instead and drops that copy, so the model's library is left as it was.
 */
#include "app/loans/loan_actions.h"

#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/document_commit.h"
#include "core/library/library_document.h"
#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

namespace {

// A caller may leave `done` out, which makes it empty, so it is tested before the call.
void finish(const LoanActions::Done &done, const ChangeOutcome &outcome)
{
    if (done)
        done(outcome);
}

// The unreturned loan of a copy in `loans`, as `AppModel::activeLoan` finds it.
const RecordLoan *activeLoanIn(const QList<RecordLoan> &loans, const QUuid &recordID)
{
    for (const RecordLoan &loan : loans) {
        if (loan.recordID == recordID && !loan.returnedAt)
            return &loan;
    }
    return nullptr;
}

// The segments overlap: `active` looks only at the return date, so an unreturned loan stays listed
// there after its due date has passed.
bool passes(const RecordLoan &loan, LoanFilter filter, Timestamp now, const QTimeZone &zone)
{
    switch (filter) {
    case LoanFilter::active:
        return !loan.returnedAt;
    case LoanFilter::overdue:
        return loan.isOverdue(now, zone);
    case LoanFilter::returned:
        return loan.returnedAt.has_value();
    }
    return false;
}

} // namespace

QString toString(LoanFilter filter)
{
    switch (filter) {
    case LoanFilter::active:
        return QObject::tr("On Loan");
    case LoanFilter::overdue:
        return QObject::tr("Overdue");
    case LoanFilter::returned:
        return QObject::tr("Returned");
    }
    return {};
}

LoanActions::LoanActions(AppModel &model)
    : m_model(model)
{
}

QList<RecordLoan> LoanActions::activeLoans() const
{
    QList<RecordLoan> result;
    for (const RecordLoan &loan : m_model.loans()) {
        if (!loan.returnedAt)
            result.append(loan);
    }
    return result;
}

qsizetype LoanActions::activeLoanCount() const
{
    const QList<RecordLoan> &loans = m_model.loans();
    return std::count_if(loans.cbegin(), loans.cend(), [](const RecordLoan &loan) { return !loan.returnedAt; });
}

QList<RecordLoan> LoanActions::shownLoans(
    LoanFilter filter, const QString &search, Timestamp now, const QTimeZone &zone) const
{
    QList<RecordLoan> result;
    for (const RecordLoan &loan : m_model.loans()) {
        if (passes(loan, filter, now, zone) && (search.isEmpty() || Text::contains(loan.searchableText(), search)))
            result.append(loan);
    }
    // `passes` let only loans with a return date through for this filter, so the comparison may
    // dereference both dates. The latest return comes first.
    if (filter == LoanFilter::returned) {
        std::stable_sort(result.begin(), result.end(),
            [](const RecordLoan &a, const RecordLoan &b) { return *b.returnedAt < *a.returnedAt; });
    } else {
        // Loans due on 10 May, never and on 3 May come out as 3 May, 10 May, never. Two undated
        // loans, or two with the same due time, fall through to the loan date, earliest first.
        std::stable_sort(result.begin(), result.end(), [](const RecordLoan &a, const RecordLoan &b) {
            // Dated loans first, by due date; then by loan date.
            if (a.dueAt.has_value() != b.dueAt.has_value())
                return a.dueAt.has_value();
            if (a.dueAt && *a.dueAt != *b.dueAt)
                return *a.dueAt < *b.dueAt;
            return a.loanedAt < b.loanedAt;
        });
    }
    return result;
}

void LoanActions::commit(const LibraryDocument &document, const QString &actionName, Done done)
{
    commitDocument(m_model, document, actionName, std::move(done));
}

void LoanActions::saveLoan(const RecordLoan &loan, const std::optional<RecordItem> &copy,
    const std::optional<RecordLoan> &replacing, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    // Only the dates the user changed are held to the order of days, so a loan
    // made in another zone never blocks an edit of its notes.
    if (auto error = loan.validationError(replacing)) {
        return finish(done, m_model.refuse(tr("Loan could not be saved"), *error));
    }
    RecordLoan stored = loan;
    stored.borrower = Text::trimmed(loan.borrower);
    QList<RecordLoan> loans = document.loans();

    if (!replacing) {
        // The copy need only still exist and be free: a background write into
        // it (a value lookup, a sync) must not lose the loan the user typed.
        const RecordItem *current = nullptr;
        // Without a copy `current` stays null, and the check below refuses the loan.
        if (copy) {
            for (const RecordItem &record : document.records()) {
                if (record.id() == copy->id()) {
                    current = &record;
                    break;
                }
            }
        }
        const bool idTaken = std::any_of(
            loans.cbegin(), loans.cend(), [&](const RecordLoan &entry) { return entry.id == stored.id; });
        if (!current || stored.recordID != current->id() || stored.returnedAt
            || activeLoanIn(loans, current->id()) || idTaken) {
            return finish(done,
                m_model.refuse(tr("Copy unavailable"),
                    tr("The copy changed or is already on loan. Open it again before continuing.")));
        }
        // These come from the record as stored now, not from the caller's loan, which may carry a
        // title from before a later edit.
        stored.title = current->title();
        stored.artist = current->artist();
        stored.format = current->format();
        loans.prepend(stored);
        document.setLoans(loans);
        return commit(document, tr("Lend Copy"), std::move(done));
    }

    // Searches by the whole value, not by id: if the stored loan no longer equals what the user
    // opened, the edit is refused rather than written over the newer state.
    const auto entry = std::find(loans.begin(), loans.end(), *replacing);
    bool valid = entry != loans.end() && stored.id == replacing->id && stored.recordID == replacing->recordID;
    // `loans` still holds the old entry here, so a returned loan cannot be reopened by clearing
    // its date: the search finds another loan of the copy or none, and either is refused.
    if (valid && !stored.returnedAt) {
        const RecordLoan *active = activeLoanIn(loans, stored.recordID);
        valid = active && active->id == replacing->id;
    }
    if (!valid) {
        return finish(done, m_model.refuse(tr("Loan changed"), tr("Open the loan again before saving your changes.")));
    }
    // Only a return date added to an open loan counts as returning; moving an existing one is
    // named "Edit Loan".
    const bool returning = !replacing->returnedAt && stored.returnedAt;
    *entry = stored;
    document.setLoans(loans);
    commit(document, returning ? tr("Return Loan") : tr("Edit Loan"), std::move(done));
}

void LoanActions::removeLoan(const RecordLoan &loan, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordLoan> loans = document.loans();
    if (!loans.contains(loan))
        return finish(done, false);
    // The check above compared the whole entry, so the id is enough to pick it out here.
    loans.removeIf([&loan](const RecordLoan &entry) { return entry.id == loan.id; });
    document.setLoans(loans);
    commit(document, tr("Remove Loan"), std::move(done));
}

} // namespace sleevebox
