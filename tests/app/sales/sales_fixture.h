/*
 * Builds listed copies and sales with fixed values and commits them to the library of a started
 * model, so that a test begins from stored data. SalesFixture starts its harness, replaces the
 * document's records, sales and loans, commits it and keeps the outcome in ok, which a test should
 * assert before it goes on. Actions that answer through a callback go through run, which leaves
 * the waiting to runAction.
 */
#pragma once

#include "app/model/app_model_edits_support.h"
#include "app/sales/sales_actions.h"
#include "core/library/record_loan.h"
#include "core/library/sold_record.h"

namespace sleevebox::test {

inline SaleListing listing(int asking, const QString &channel = QStringLiteral("Market"))
{
    return SaleListing(Decimal(asking), QStringLiteral("EUR"), Timestamp(700000000), channel, {});
}

inline RecordItem listedRecord(int n, const QString &title, const QString &artist, std::optional<SaleListing> l)
{
    RecordItem record = makeRecord(n, title, artist);
    record.setSaleListing(l);
    // The tag goes on only together with a listing, so a copy given std::nullopt comes out as
    // makeRecord built it.
    if (l)
        record.setTags({ QStringLiteral("For Sale") });
    return record;
}

inline SoldRecord saleOf(const RecordItem &record, int price, int fees = 0, const QString &currency = QStringLiteral("EUR"))
{
    SoldRecord sale;
    sale.record = record;
    sale.price = Decimal(price);
    sale.fees = Decimal(fees);
    sale.currency = currency;
    sale.soldAt = Timestamp(790000000);
    sale.channel = QStringLiteral("Fair");
    return sale;
}

// A model whose library holds the given copies, sales and loans (saved).
struct SalesFixture {
    ModelHarness h;
    explicit SalesFixture(const QList<RecordItem> &records, const QList<SoldRecord> &sales = {},
        const QList<RecordLoan> &loans = {})
    {
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        // The three lists are set before the one commit, so sales and loans reach the model
        // together with the records they refer to.
        document.setRecords(records);
        document.setSales(sales);
        document.setLoans(loans);
        ok = commit(h, document);
    }
    AppModel &model() { return *h.model; }
    SalesActions &sales() { return h.model->salesActions(); }

    // Runs one action and waits for its answer.
    bool run(const std::function<void(SalesActions::Done)> &action) { return runAction(h, action); }
    QString alertTitle() const { return test::alertTitle(*h.model); }
    QString alertMessage() const { return test::alertMessage(*h.model); }

    bool ok = false;
};

} // namespace sleevebox::test
