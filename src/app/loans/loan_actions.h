#pragma once

#include "app/model/app_model.h"
#include "core/library/record_loan.h"
#include "core/model/record_item.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace sleevebox {


// The status segments of the loans workspace; the text is the segment's label.
enum class LoanFilter { active, overdue, returned };
QString toString(LoanFilter filter);

// The loans of the library: which copies are lent out, lending, editing,
// returning and removing loan entries, each one undoable change through the app
// model's pipeline after checking that what the user saw is still stored.
class LoanActions : public QObject {
    Q_OBJECT

public:
    using Done = AppModel::Completion;

    explicit LoanActions(AppModel &model);

    // The loans without a return date, in stored order, read afresh each time.
    QList<RecordLoan> activeLoans() const;
    // How many there are, without copying them (the sidebar counts them at every refresh).
    qsizetype activeLoanCount() const;
    // The loans the workspace lists under `filter` at `now`, searched with
    // `search` as typed and stably sorted.
    QList<RecordLoan> shownLoans(LoanFilter filter, const QString &search, Timestamp now,
        const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

    // Every `done` learns whether the change was committed and, when refused,
    // the alert this change posted; it is always called, possibly before the
    // action returns.
    // Lends `copy` when `replacing` is none (`copy` is the copy as the caller
    // read it); else stores `loan` in the place of `replacing`.
    void saveLoan(const RecordLoan &loan, const std::optional<RecordItem> &copy,
        const std::optional<RecordLoan> &replacing, Done done = {});
    // Removes the entry; false without a message when it changed meanwhile.
    void removeLoan(const RecordLoan &loan, Done done = {});

private:
    void commit(const LibraryDocument &document, const QString &actionName, Done done);

    AppModel &m_model;
};

} // namespace sleevebox
