/*
 * Builds the stage for the loan tests: a model whose library already holds the given copies and
 * loans, on a clock and scheduler that move only when a test moves them. Small builders make days,
 * copies and loans with numbered ids, so a test can name what it expects by number. The fixture
 * commits everything in its constructor, and a test checks ok before it relies on the result.
 */
#pragma once

#include "app/loans/loan_actions.h"
#include "app/model/app_model_edits_support.h"
#include "core/library/calendar_day.h"
#include "core/library/record_loan.h"
#include "core/remote/manual_scheduler.h"
#include "support/manual_clock.h"

#include <QWidget>

namespace sleevebox::test {

// 15:00 local time on 10 March 2026: the loans' "today".
inline QDateTime loansNow()
{
    return QDateTime(QDate(2026, 3, 10), QTime(15, 0));
}

inline Timestamp dayAt(int day, int month = 3)
{
    return CalendarDay::noon(QDate(2026, month, day));
}

inline RecordItem formatRecord(int n, const QString &title, MediaFormat format)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = title;
    fields.artist = QStringLiteral("Artist %1").arg(n);
    fields.format = format;
    return RecordItem(fields);
}

inline RecordLoan loanOf(int id, const RecordItem &record, const QString &borrower, Timestamp loaned,
    std::optional<Timestamp> due = std::nullopt, std::optional<Timestamp> returned = std::nullopt)
{
    return RecordLoan(samples::uuid(id), record, borrower, loaned, due, returned, {});
}

// A model on a manual clock and scheduler whose library holds the given copies
// and loans (saved).
struct LoansFixture {
    // The scheduler is built from the clock and the harness gets pointers to both, so they are
    // declared first and destroyed last.
    ManualClock clock { loansNow() };
    ManualScheduler scheduler { clock };
    ModelHarness h;

    explicit LoansFixture(const QList<RecordItem> &records, const QList<RecordLoan> &loans = {})
    {
        // Both pointers are in place before start(), so the model never begins on another clock.
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords(records);
        document.setLoans(loans);
        // A constructor cannot use gtest's ASSERT macros, so the result is kept for the test to
        // assert.
        ok = commit(h, document);
    }
    AppModel &model() { return *h.model; }
    LoanActions &loans() { return h.model->loanActions(); }

    // Runs one action and waits for its answer.
    bool run(const std::function<void(LoanActions::Done)> &action) { return runAction(h, action); }
    QString alertTitle() const { return test::alertTitle(*h.model); }
    QString alertMessage() const { return test::alertMessage(*h.model); }
    // A copy that is not in the library gives a default-constructed record.
    RecordItem stored(int n) const
    {
        for (const RecordItem &record : h.model->records()) {
            if (record.id() == samples::uuid(n))
                return record;
        }
        return {};
    }

    bool ok = false;
};

inline QList<QUuid> ids(const QList<RecordLoan> &loans)
{
    QList<QUuid> result;
    for (const RecordLoan &loan : loans)
        result.append(loan.id);
    return result;
}

template <typename T = QWidget> T *find(QObject *root, const QString &name)
{
    return root->findChild<T *>(name);
}

} // namespace sleevebox::test
