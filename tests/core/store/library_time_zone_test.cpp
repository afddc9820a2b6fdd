/*
 * Checks that the rule about the order of days depends on the current time zone where a date is
 * entered, but not where a stored library is read back. The first test builds a loan and a sale
 * that are valid in Berlin, saves them, then switches zones and expects validationError() to
 * object while loading still gives equal data. The second calls storedValidationError() directly,
 * to show that the remaining checks of loans and sales stay in force.
 */
#include "core/library/record_loan.h"
#include "core/library/sold_record.h"
#include "core/store/library_store.h"
#include "support/manual_clock.h"
#include "support/scoped_time_zone.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

using test::ScopedTimeZone;

// Days are in March 2024, when Berlin is one hour ahead of UTC on the dates used here: berlin(5,
// 0, 30) is 23:30 UTC on 4 March, and berlin(5, 10, 0) is 09:00 UTC on 5 March.
Timestamp berlin(int day, int hour, int minute)
{
    return Timestamp::fromDateTime(
        QDateTime(QDate(2024, 3, day), QTime(hour, minute), QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
}

RecordItem copy(const QString &title)
{
    RecordItem::Init init;
    init.id = QUuid::createUuid();
    init.createdAt = Timestamp(700000000);
    init.updatedAt = Timestamp(700000000);
    init.title = title;
    init.artist = u"Artist"_s;
    init.value.currency = u"EUR"_s;
    return RecordItem(init);
}

} // namespace

TEST(LibraryTimeZones, ALibrarySavedInBerlinLoadsInEveryZone)
{
    // Berlin must be in force for the first validations; the loop below moves this same object on
    // to the other zones.
    ScopedTimeZone zone("Europe/Berlin");

    // Lent at 10:00 and due back at 00:30 of the same Berlin day: valid there,
    // but the due date falls on the day before in UTC and New York.
    const RecordItem lent = copy(u"Lent"_s);
    const RecordLoan loan(
        QUuid::createUuid(), lent, u"Ada"_s, berlin(5, 10, 0), berlin(5, 0, 30), std::nullopt, QString());
    ASSERT_EQ(loan.validationError(), std::nullopt);

    // Listed at 23:30 and sold at 00:30 of the same Berlin day.
    RecordItem sold = copy(u"Sold"_s);
    sold.setSaleListing(SaleListing(Decimal(20), u"EUR"_s, berlin(5, 23, 30), QString(), QString()));
    const SoldRecord sale { sold, Decimal(20), Decimal(1), u"EUR"_s, berlin(5, 0, 30), QString(), QString() };
    ASSERT_EQ(sale.validationError(), std::nullopt);

    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords({ lent });
    document.setLoans({ loan });
    document.setSales({ sale });

    QTemporaryDir folder;
    test::ManualClock clock { QDateTime(QDate(2024, 3, 6), QTime(12, 0), Qt::UTC) };
    const QString path = folder.filePath(u"collection.json"_s);
    // A false result means that save() reported no error.
    ASSERT_FALSE(LibraryStore(path, std::nullopt, 10, 3600, 30, std::nullopt, &clock).save(document, false));

    for (const char *elsewhere : { "UTC", "America/New_York" }) {
        zone.set(elsewhere);
        // Where a date is entered the day rule still holds in the user's zone.
        EXPECT_EQ(loan.validationError(), u"The due date cannot precede the loan date."_s) << elsewhere;
        EXPECT_EQ(sale.validationError(), u"The sale date cannot precede the listing date."_s) << elsewhere;

        // A new store for each zone reads the file again, so nothing kept by the store that saved
        // it can hide a failed load.
        LibraryStore store(path, std::nullopt, 10, 3600, 30, std::nullopt, &clock);
        const auto loaded = store.loadDocument();
        ASSERT_TRUE(loaded.ok()) << elsewhere << ": " << qPrintable(loaded.error().message());
        EXPECT_EQ(loaded.value().loans(), document.loans()) << elsewhere;
        EXPECT_EQ(loaded.value().sales(), document.sales()) << elsewhere;
    }
}

TEST(LibraryTimeZones, StoredChecksWithoutTheDayOrderStillRefuseBadLoansAndSales)
{
    const RecordItem lent = copy(u"Lent"_s);
    // Due 1000 seconds before it was lent, which the stored check accepts.
    RecordLoan loan(QUuid::createUuid(), lent, u"Ada"_s, Timestamp(1000), Timestamp(0), std::nullopt, QString());
    EXPECT_EQ(loan.storedValidationError(), std::nullopt);
    loan.borrower = u"  "_s;
    EXPECT_EQ(loan.storedValidationError(), u"Enter a borrower."_s);

    SoldRecord sale { copy(u"Sold"_s), Decimal(-1), Decimal(0), u"EUR"_s, Timestamp(0), QString(), QString() };
    EXPECT_EQ(sale.storedValidationError(), u"Enter a sale price of zero or more."_s);
    sale.price = Decimal(5);
    // The listing is three days after the sale, yet the error expected is the one about the asking
    // price.
    sale.record.setSaleListing(SaleListing(Decimal(-2), u"EUR"_s, Timestamp(86400 * 3), QString(), QString()));
    EXPECT_EQ(sale.storedValidationError(), u"Enter an asking price of zero or more."_s);
}
