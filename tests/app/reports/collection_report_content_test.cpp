/*
 * Checks the wording, layout and file handling of the collection report. The text tests build a
 * report with reportOf, then either read an entry's lines directly or draw the report on a fake
 * canvas through Drawn and search for exact lines. The generation tests use temporary directories
 * and pump the event loop while a canvas or a worker is held at a chosen point, so that a cancel,
 * a failure or a destruction lands at a known moment. The last test blocks the thread pool to see
 * where the copies are released. Ages and dates are counted from one fixed creation time.
 */
#include "app/reports/collection_report.h"
#include "held_commit.h"
#include "core/query/collection_insights.h"
#include "platform/fake_pdf_canvas.h"
#include "platform/report_pdf_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

using Kind = FakePdfCanvas::Kind;

// Ages in the tests are subtracted from this time, so 21600 seconds earlier prints as 08:07 on the
// same day.
const Timestamp created = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::utc()));

// Dereferences the parse result unchecked, so it takes only text that parses. Negative amounts
// such as -0.01 do parse and are rejected later by the report.
Decimal amount(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Pads the number to twelve decimal digits, so 7 ends in 000000000007 and different small numbers
// give different ids.
QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QChar(u'0')));
}

// Copies differ only in id and artist, so drawn entries are told apart by their leading number.
// The value has a currency but no amount, and no purchase price is set; tests add what they need.
RecordItem copy(int n, const QString &artist = u"Miles Davis"_s)
{
    RecordItem::Init fields;
    fields.id = uuid(n);
    fields.title = u"Kind of Blue"_s;
    fields.artist = artist;
    fields.format = MediaFormat::vinyl;
    fields.country = u"US"_s;
    fields.releaseYear = 1959;
    fields.condition = MediaCondition::nearMint;
    fields.sleeveCondition = MediaCondition::veryGoodPlus;
    fields.location = u"Shelf A"_s;
    fields.value.currency = u"EUR"_s;
    return RecordItem(fields);
}

// Amounts are units per euro: 1.0812 dollars or 0.8425 pounds buy one. No other currency is in the
// snapshot, which the missing-rate test relies on.
ExchangeRates rates(Timestamp date, Timestamp fetchedAt)
{
    return ExchangeRates::make(date, fetchedAt,
        { { u"EUR"_s, amount("1") }, { u"USD"_s, amount("1.0812") }, { u"GBP"_s, amount("0.8425") } })
        .value();
}

// Draws the report as a generation does, onto a fake canvas.
struct Drawn {
    // Kept as a member so that tests can inspect pages, images and fills after the writer has
    // finished.
    FakePdfCanvas canvas;
    explicit Drawn(const CollectionReport &report, double lineFactor = 1)
    {
        canvas.lineFactor = lineFactor;
        ReportPdfWriter writer(canvas, report.createdAt);
        // A page must be open before the summary is drawn.
        writer.page();
        report.drawSummary(writer, CollectionInsights(report.records, report.createdAt));
        // Entries are drawn without a cover image, so each gets a placeholder. It is recorded as
        // Kind::Text, not Kind::Line, and so stays out of body().
        for (qsizetype i = 0; i < report.records.size(); ++i)
            report.drawEntry(writer, i, std::nullopt);
        writer.finish();
    }
    // The body's lines (header and footer left out).
    QList<FakePdfCanvas::Drawing> body() const
    {
        // A line counts by its top edge, from contentTop inclusive to contentBottom exclusive.
        QList<FakePdfCanvas::Drawing> lines;
        for (const auto &drawing : canvas.of(Kind::Line))
            if (drawing.rect.top() >= ReportPdfWriter::contentTop && drawing.rect.top() < ReportPdfWriter::contentBottom)
                lines.append(drawing);
        return lines;
    }
    QStringList texts() const
    {
        QStringList found;
        for (const auto &line : body())
            found.append(line.text);
        return found;
    }
    // Returns the first match in drawing order and needs the whole text to be equal. Nothing found
    // gives nullopt, so callers assert before they dereference.
    std::optional<FakePdfCanvas::Drawing> line(const QString &text) const
    {
        for (const auto &drawing : body())
            if (drawing.text == text)
                return drawing;
        return std::nullopt;
    }
};

// Leaves the conversion currency and the rates unset; the conversion tests fill them in. The scope
// text is fixed and does not follow the number of records.
CollectionReport reportOf(QList<RecordItem> records)
{
    CollectionReport report;
    report.records = std::move(records);
    report.scope = u"1 copy \u00b7 Entire collection"_s;
    report.createdAt = created;
    report.rateSource = QUrl(u"https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml"_s);
    return report;
}

struct AmountCase {
    std::optional<Decimal> amount;
    QString currency;
    QString text;
};

TEST(CollectionReportTexts, AmountTexts)
{
    // The table pins the order of checks: a missing amount reads NOT RECORDED even when the
    // currency is bad, while a present amount with a bad currency, a negative or a NaN is invalid.
    // Zero is a valid amount. Currency text is trimmed and upper-cased, and 1234567.125 prints as
    // .12, so this exact half is not rounded up.
    const AmountCase cases[] = {
        { std::nullopt, u"EUR"_s, u"NOT RECORDED"_s },
        { amount("1234.5"), u"EUR"_s, u"EUR 1,234.50"_s },
        { amount("0"), u"GBP"_s, u"GBP 0.00"_s },
        { amount("12"), u" usd "_s, u"USD 12.00"_s },
        { amount("1234567.125"), u"EUR"_s, u"EUR 1,234,567.12"_s },
        { amount("-0.01"), u"EUR"_s, u"INVALID - excluded from totals"_s },
        { Decimal::nan(), u"EUR"_s, u"INVALID - excluded from totals"_s },
        { amount("12"), u"Euro"_s, u"INVALID - excluded from totals"_s },
        { std::nullopt, u"Euro"_s, u"NOT RECORDED"_s },
    };
    for (const AmountCase &c : cases)
        EXPECT_EQ(CollectionReport::amount(c.amount, c.currency), c.text) << c.text.toStdString();
}

TEST(CollectionReportTexts, DateIsBritishInUtc)
{
    EXPECT_EQ(CollectionReport::date(created), u"5 Mar 2026, 14:07 UTC"_s);
}

TEST(CollectionReportTexts, NoCopiesGiveOneSummaryPage)
{
    // The summary is drawn even for an empty library, and no entry page follows it.
    const Drawn drawn(reportOf({}));
    const QStringList texts = drawn.texts();
    EXPECT_TRUE(texts.contains(u"0 owned copies | 0 artists"_s));
    EXPECT_TRUE(texts.contains(u"Missing paid price: 0 | Missing value: 0"_s));
    EXPECT_TRUE(texts.contains(u"Currency basis: original recorded amounts; no currency conversion."_s));
    EXPECT_TRUE(texts.contains(u"About this report"_s));
    EXPECT_EQ(drawn.canvas.pages, 1);
    EXPECT_TRUE(drawn.canvas.of(Kind::Image).isEmpty());
    EXPECT_TRUE(drawn.canvas.of(Kind::Text).isEmpty()); // no cover placeholder
}

TEST(CollectionReportTexts, OneCopyStartsOnPageTwoNumberedOne)
{
    RecordItem record = copy(1);
    record.setPurchasePrice(amount("12"));
    record.setPurchaseCurrency(u"EUR"_s);
    const Drawn drawn(reportOf({ record }));
    EXPECT_TRUE(drawn.texts().contains(u"1 owned copy | 1 artist"_s));
    EXPECT_TRUE(drawn.texts().contains(u"Paid: EUR 12.00  |  Recorded value: NOT RECORDED"_s));
    EXPECT_TRUE(drawn.texts().contains(u"Copies with paid price: 1; with recorded value: 0"_s));
    // Entries start after the summary's page even though this summary is short. The title's left
    // edge at 158 leaves the space beside it to the cover.
    const auto title = drawn.line(u"1. Kind of Blue (US)"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->page, 2);
    EXPECT_DOUBLE_EQ(title->rect.top(), 58);
    EXPECT_DOUBLE_EQ(title->rect.left(), 158);
    EXPECT_DOUBLE_EQ(title->font.size, 15);
    EXPECT_TRUE(title->font.bold);
    EXPECT_EQ(drawn.canvas.of(Kind::Text).size(), 1); // the placeholder of the one cover
}

TEST(CollectionReportTexts, EntryLinesInOrder)
{
    RecordItem record = copy(7);
    record.setLabel(u"Columbia"_s);
    record.setBarcodeNormalized(u"012345678905"_s);
    // A location of only spaces counts as missing, unlike a title of only spaces, which is kept.
    record.setLocation(u"   "_s);
    record.setStorageStatus(RecordStorageStatus::inStorage);
    record.setPurchasePrice(amount("20"));
    // This is not a usable currency code, so the price of 20 must appear as invalid instead of
    // being dropped or printed.
    record.setPurchaseCurrency(u"Dollars"_s);
    PriceRange value;
    value.currency = u"EUR"_s;
    // With low and high set but no median, the entry reports the low of 10 and names it as such;
    // it neither averages the two nor uses the 30.
    value.low = amount("10");
    value.high = amount("30");
    value.source = LookupSource::discogs;
    value.checkedAt = Timestamp(created.secondsSinceReferenceDate() - 21600);
    record.setValue(value);
    record.setDiscogsReleaseID(42);
    const CollectionReport report = reportOf({ record });
    QStringList texts;
    for (const auto &line : report.entryLines(0))
        texts.append(line.text);
    // The whole list is compared, so a line that is added, lost or moved fails the test.
    EXPECT_EQ(texts,
        (QStringList { u"1. Kind of Blue (US)"_s, u"Miles Davis"_s, u"Vinyl | US | 1959"_s,
            u"Media: Near Mint | Sleeve: Very Good+"_s, u"Location: NOT RECORDED"_s, u"In Storage"_s,
            u"Paid: INVALID - excluded from totals"_s, u"Recorded value: EUR 10.00 (low)"_s,
            u"Value source: Discogs"_s,
            u"STORED Discogs estimate. Checked: 5 Mar 2026, 08:07 UTC. Under six hours old at report creation."_s,
            u"Data provided by Discogs"_s, u"https://www.discogs.com/release/42"_s,
            u"Barcode: 012345678905 | Catalog: Not recorded"_s, u"Label: Columbia"_s,
            u"Copy ID: 00000000-0000-4000-8000-000000000007"_s }));
}

struct DiscogsCase {
    const char *name;
    // Nullopt leaves the check time unset; a negative number puts it after the report.
    std::optional<double> checkedBefore; // seconds before the report
    std::optional<qint64> release;
    QString ageLine;
    QString linkLine;
};

TEST(CollectionReportTexts, DiscogsAgeAndLink)
{
    // Six hours exactly still counts as under six. One second more is 08:06:59, which prints as
    // 08:06 because seconds are cut off, and is too old. A check time after the report, or none,
    // is unverified. Release numbers of 0 and -5 give no link, just like a missing one.
    const DiscogsCase cases[] = {
        { "SixHoursExactly", 21600, 42,
            u"STORED Discogs estimate. Checked: 5 Mar 2026, 08:07 UTC. Under six hours old at report creation."_s,
            u"https://www.discogs.com/release/42"_s },
        { "OneSecondOlder", 21601, 0,
            u"STORED Discogs estimate. Checked: 5 Mar 2026, 08:06 UTC. Age over six hours or unverified."_s,
            u"Discogs release link not recorded"_s },
        { "AfterTheReport", -60, std::nullopt,
            u"STORED Discogs estimate. Checked: 5 Mar 2026, 14:08 UTC. Age over six hours or unverified."_s,
            u"Discogs release link not recorded"_s },
        { "NeverChecked", std::nullopt, -5,
            u"STORED Discogs estimate. Checked: NOT RECORDED. Age over six hours or unverified."_s,
            u"Discogs release link not recorded"_s },
    };
    for (const DiscogsCase &c : cases) {
        RecordItem record = copy(1);
        PriceRange value;
        value.currency = u"USD"_s;
        // Only the median is set, so the amount line must name it.
        value.median = amount("25");
        value.source = LookupSource::discogs;
        if (c.checkedBefore)
            value.checkedAt = Timestamp(created.secondsSinceReferenceDate() - *c.checkedBefore);
        record.setValue(value);
        record.setDiscogsReleaseID(c.release);
        QStringList texts;
        for (const auto &line : reportOf({ record }).entryLines(0))
            texts.append(line.text);
        EXPECT_TRUE(texts.contains(u"Recorded value: USD 25.00 (median)"_s)) << c.name;
        EXPECT_TRUE(texts.contains(c.ageLine)) << c.name << texts.join(u'\n').toStdString();
        EXPECT_TRUE(texts.contains(c.linkLine)) << c.name;
    }
}

TEST(CollectionReportTexts, ValueWithoutAmountsAndSources)
{
    // With the fields emptied below, each gap needs its own wording, while a missing label drops
    // its line altogether. The Discogs credit must not appear for a value without that source.
    RecordItem record = copy(1, QString());
    record.setTitle(QString());
    record.setCountry(QString());
    record.setReleaseYear(std::nullopt);
    QStringList texts;
    for (const auto &line : reportOf({ record }).entryLines(0))
        texts.append(line.text);
    EXPECT_EQ(texts.mid(0, 3),
        (QStringList { u"1. Untitled"_s, u"Artist not recorded"_s, u"Vinyl | Country not recorded | Year not recorded"_s }));
    EXPECT_TRUE(texts.contains(u"Paid: NOT RECORDED"_s));
    EXPECT_TRUE(texts.contains(u"Recorded value: NOT RECORDED"_s));
    EXPECT_TRUE(texts.contains(u"Value source: Unverified"_s));
    EXPECT_FALSE(texts.contains(u"Data provided by Discogs"_s));
    EXPECT_FALSE(std::any_of(texts.cbegin(), texts.cend(), [](const QString &t) { return t.startsWith(u"Label: "_s); }));
    // A title of only spaces is not empty.
    record.setTitle(u"  "_s);
    EXPECT_EQ(reportOf({ record }).entryLines(0).first().text, u"1.   "_s);
}

TEST(CollectionReportTexts, ShortEntriesKeepTheCoverBoxClear)
{
    // Fake lines of 0.3 times their font size end the text column above 110.
    const Drawn drawn(reportOf({ copy(1), copy(2) }), 0.3);
    const auto first = drawn.line(u"1. Kind of Blue (US)"_s);
    const auto second = drawn.line(u"2. Kind of Blue (US)"_s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->page, second->page);
    // The text is shorter than the cover here, so the cover's 110 points set the entry's height.
    // The next entry starts 32 points below that, at 142 from the first title, and the dividing
    // rule lies halfway, at 126.
    EXPECT_DOUBLE_EQ(second->rect.top(), first->rect.top() + 110 + 32);
    const auto rules = drawn.canvas.of(Kind::Fill);
    EXPECT_TRUE(std::any_of(rules.cbegin(), rules.cend(),
        [&](const auto &fill) { return fill.rect == QRectF(44, first->rect.top() + 110 + 16, 507, 0.5); }));
}

struct RatesCase {
    const char *name;
    // A negative number means the rates were downloaded after the report was created, which makes
    // them unusable.
    double dateBefore; // seconds before the report
    double fetchedBefore;
    QString referenceLine; // empty: no usable rates
};

TEST(CollectionReportTexts, ConversionSection)
{
    const QString day = u"ECB reference date: "_s;
    // Four days are 345600 seconds. At exactly that age the rates carry no warning; one second
    // more marks them as old but still uses them.
    const RatesCase cases[] = {
        { "FourDaysExactly", 345600, 60,
            u"ECB reference date: 1 Mar 2026, 14:07 UTC; downloaded: 5 Mar 2026, 14:06 UTC."_s },
        { "FourDaysAndASecond", 345601, 60,
            u"ECB reference date: 1 Mar 2026, 14:06 UTC; downloaded: 5 Mar 2026, 14:06 UTC. OLD RATES."_s },
        { "DownloadedAfterTheReport", 3600, -60, QString() },
    };
    RecordItem euro = copy(1);
    euro.setPurchasePrice(amount("10"));
    euro.setPurchaseCurrency(u"EUR"_s);
    RecordItem dollar = copy(2, u"John Coltrane"_s);
    // Divided by the rate of 1.0812, this is exactly 1000 euros. With the other copy's 10 the
    // total is 1,010.00 when rates are usable.
    dollar.setPurchasePrice(amount("1081.2"));
    dollar.setPurchaseCurrency(u"USD"_s);
    for (const RatesCase &c : cases) {
        CollectionReport report = reportOf({ euro, dollar });
        report.conversionCurrency = u"EUR"_s;
        report.rates = rates(Timestamp(created.secondsSinceReferenceDate() - c.dateBefore),
            Timestamp(created.secondsSinceReferenceDate() - c.fetchedBefore));
        const QStringList texts = Drawn(report).texts();
        EXPECT_TRUE(texts.contains(u"Approximate totals in EUR"_s)) << c.name;
        const bool usable = !c.referenceLine.isEmpty();
        // The warning must appear exactly when no reference line is expected, so its absence is
        // checked as well.
        EXPECT_EQ(texts.contains(u"No usable exchange-rate snapshot. Only amounts already in the selected currency "
                                 "can contribute."_s),
            !usable)
            << c.name;
        EXPECT_TRUE(texts.contains(
            u"Reference rates are approximate, not transaction rates or historical purchase rates."_s));
        if (!usable) {
            // Without rates only the copy already in euros counts, so the total stays at 10 and no
            // rate, source or date line may follow.
            EXPECT_TRUE(texts.contains(u"Paid: EUR 10.00 | Value: NOT AVAILABLE"_s)) << c.name;
            EXPECT_FALSE(std::any_of(texts.cbegin(), texts.cend(), [](const QString &t) {
                return t.startsWith(u"1 EUR = "_s) || t.startsWith(u"Source: "_s) || t.startsWith(u"ECB "_s);
            })) << c.name;
            continue;
        }
        EXPECT_TRUE(texts.contains(c.referenceLine)) << c.name << texts.join(u'\n').toStdString();
        EXPECT_TRUE(texts.contains(u"Paid: EUR 1,010.00 | Value: NOT AVAILABLE"_s)) << c.name;
        EXPECT_TRUE(texts.contains(u"Included paid: 2; excluded: 0. Included values: 0; excluded: 0. Missing amounts "
                                   "are counted above."_s))
            << c.name;
        // The positions are compared because the rate lines must stand together: euro first, then
        // dollar, then the source. Reading with value() gives an empty string past the end, so a
        // missing line fails the comparison and does not crash.
        const qsizetype eur = texts.indexOf(u"1 EUR = 1 EUR"_s);
        const qsizetype usd = texts.indexOf(u"1 EUR = 1.0812 USD"_s);
        EXPECT_GE(eur, 0);
        EXPECT_EQ(usd, eur + 1) << c.name;
        EXPECT_EQ(texts.value(usd + 1),
            u"Source: https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml"_s);
        // The snapshot has a pound rate, but neither a copy nor the chosen currency uses it, so it
        // is not listed.
        EXPECT_FALSE(texts.contains(u"1 EUR = 0.8425 GBP"_s));
        EXPECT_FALSE(texts.contains(day));
    }
}

TEST(CollectionReportTexts, RateMissingForACurrency)
{
    // The yen has no rate, so this price is excluded from the total. The pound is listed because
    // it is the target currency. The copy has no recorded value, and that counts as missing, not
    // as an excluded value.
    RecordItem record = copy(1);
    record.setPurchasePrice(amount("100"));
    record.setPurchaseCurrency(u"JPY"_s);
    CollectionReport report = reportOf({ record });
    report.conversionCurrency = u"GBP"_s;
    // Rates downloaded at the very moment of the report are still usable.
    report.rates = rates(Timestamp(created.secondsSinceReferenceDate() - 3600), created);
    const QStringList texts = Drawn(report).texts();
    const qsizetype eur = texts.indexOf(u"1 EUR = 1 EUR"_s);
    ASSERT_GE(eur, 0);
    EXPECT_EQ(texts.mid(eur, 3),
        (QStringList { u"1 EUR = 1 EUR"_s, u"1 EUR = 0.8425 GBP"_s, u"No ECB rate for JPY"_s }));
    EXPECT_TRUE(texts.contains(u"Included paid: 0; excluded: 1. Included values: 0; excluded: 0. Missing amounts are "
                               "counted above."_s));
}

TEST(CollectionReportTexts, SummaryOverflowPutsTheFirstEntryWhereRoomIs)
{
    // Many currencies push the summary onto page 2; the first entry follows on
    // page 2 only when 230 points remain there.
    const QStringList codes { u"AUD"_s, u"BGN"_s, u"BRL"_s, u"CAD"_s, u"CHF"_s, u"CNY"_s, u"CZK"_s, u"DKK"_s,
        u"EUR"_s, u"GBP"_s, u"HKD"_s, u"HUF"_s, u"IDR"_s, u"ILS"_s, u"INR"_s, u"ISK"_s, u"JPY"_s, u"KRW"_s };
    // One copy per currency, so this number controls how long the summary grows. The two sizes are
    // chosen to fall on either side of the space limit.
    for (const int currencies : { 14, 18 }) {
        QList<RecordItem> records;
        for (int i = 0; i < currencies; ++i) {
            RecordItem record = copy(i + 1);
            record.setPurchasePrice(amount("5"));
            record.setPurchaseCurrency(codes[i]);
            records.append(record);
        }
        const Drawn drawn(reportOf(records));
        const auto notes = drawn.line(u"About this report"_s);
        const auto first = drawn.line(u"1. Kind of Blue (US)"_s);
        ASSERT_TRUE(notes && first);
        // Without a summary on page 2, summaryEnd below would stay 0 and the space calculation
        // would mean nothing.
        ASSERT_EQ(notes->page, 2) << currencies;
        const auto last = drawn.body();
        double summaryEnd = 0;
        // Summary lines start at 44 and entry text at 158, so the left edge keeps an entry already
        // on page 2 out of the measurement. The largest bottom edge wins.
        for (const auto &line : last)
            if (line.page == 2 && line.rect.left() == 44)
                summaryEnd = std::max(summaryEnd, line.rect.bottom() + 2 + 4);
        // There is room when the summary ends at 545 or higher up the page, since 775 - 545 is
        // 230.
        const bool room = 775 - summaryEnd >= 230;
        EXPECT_EQ(first->page, room ? 2 : 3) << currencies << " ends at " << summaryEnd;
        // Pins the expected page for each size, so both outcomes stay covered even if the measured
        // end moves.
        EXPECT_EQ(first->page, currencies == 14 ? 2 : 3);
    }
}

// While the canvas writes its last pages the generation waits without
// blocking; a cancel meanwhile, or a canvas that failed, leaves no file.
TEST(CollectionReportGeneration, TheDocumentClosesInTheBackground)
{
    // The closed flag is the result the test hands to the waiting canvas. A cancel must win even
    // when that result is a success, as the second case shows.
    struct Case {
        bool cancel;
        bool closed;
        CollectionReportGeneration::Outcome outcome;
    };
    using enum CollectionReportGeneration::Outcome;
    for (const Case &c : { Case { false, true, saved }, Case { true, true, cancelled }, Case { false, false, failed } }) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"report.pdf"_s);
        CollectionReport report = reportOf({ copy(1), copy(2) });
        CollectionReportGeneration run(report, nullptr, path);
        // Ownership of the canvas passes to the generation; this pointer only watches it and is
        // valid only while the generation keeps the canvas alive.
        FakePdfCanvas *canvas = nullptr;
        run.setCanvasFactory([&](const PdfDocumentInfo &, PdfSink sink) {
            auto made = std::make_unique<FakePdfCanvas>();
            made->closesLater = true;
            canvas = made.get();
            // Sends some bytes before the close, so the cancelled and failed cases have output to
            // clean up.
            sink("%PDF-");
            return made;
        });
        std::optional<CollectionReportGeneration::Outcome> outcome;
        QString error;
        QObject::connect(&run, &CollectionReportGeneration::finished,
            [&](CollectionReportGeneration::Outcome ended, const QString &message) {
                outcome = ended;
                error = message;
            });
        run.start();
        // Runs events in slices of up to 50 ms for at most 20 seconds, then asks once more, so a
        // condition met just at the deadline still counts.
        const auto spinUntil = [](const std::function<bool()> &done) {
            QDeadlineTimer deadline(20000);
            while (!done() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return done();
        };
        ASSERT_TRUE(spinUntil([&] { return canvas && canvas->closing; }));
        // A few extra turns give a generation that doesn't wait for the close the chance to finish
        // early and be caught by the next checks.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(outcome);
        EXPECT_TRUE(run.isRunning());
        if (c.cancel)
            run.cancel();
        // The result goes in before finish(), because a future that is already finished takes no
        // more results.
        canvas->closing->addResult(c.closed);
        canvas->closing->finish();
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, c.outcome) << c.cancel << c.closed;
        EXPECT_EQ(QFile::exists(path), c.outcome == saved);
        // A message accompanies a failure only; a cancel ends with an empty one.
        EXPECT_EQ(error.isEmpty(), c.outcome != failed);
        // Hidden files are listed too, so a leftover temporary file would show up.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.outcome == saved ? QStringList { u"report.pdf"_s } : QStringList()) << left.join(u' ').toStdString();
    }
}

// The file is synced and renamed on a worker while the window answers. Until
// the rename a cancel, or the generation's end, leaves the old file and
// removes the new one; after it the report is saved.
TEST(CollectionReportGeneration, AWorkerCommitsTheFileAndTheRenameDecides)
{
    using Stage = AtomicFile::Stage;
    struct Case {
        Stage heldAt;
        bool destroy; // else cancelled
        // True when the commit is held after the rename, so the new file must stand whatever
        // happens next.
        bool replaced;
    };
    for (const Case &c : { Case { Stage::Written, false, false }, Case { Stage::Renamed, false, true },
             Case { Stage::Written, true, false }, Case { Stage::Renamed, true, true } }) {
        // Doubling the stage and adding the flag gives each case its own number in a failure
        // message.
        SCOPED_TRACE(int(c.heldAt) * 2 + c.destroy);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"report.pdf"_s);
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier report");
        old.close();
        // Set up before the run starts, so the commit stops at the chosen stage until release() is
        // called.
        test::HeldCommit commit(path, c.heldAt);
        auto run = std::make_unique<CollectionReportGeneration>(reportOf({ copy(1), copy(2) }), nullptr, path);
        run->setCanvasFactory([&](const PdfDocumentInfo &, PdfSink sink) {
            sink("%PDF-");
            return std::make_unique<FakePdfCanvas>();
        });
        std::optional<CollectionReportGeneration::Outcome> outcome;
        QObject::connect(run.get(), &CollectionReportGeneration::finished,
            [&](CollectionReportGeneration::Outcome ended, const QString &) { outcome = ended; });
        run->start();
        QDeadlineTimer deadline(20000);
        // Stops on an early outcome as well, so a generation that ends without reaching the hold
        // fails at the asserts below instead of using up the full 20 seconds.
        while (!test::HeldCommit::held() && !outcome && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_FALSE(test::HeldCommit::reachedOnMainThread());
        ASSERT_TRUE(test::HeldCommit::held());
        // The main thread runs on meanwhile.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(outcome);
        EXPECT_TRUE(run->isRunning());
        // The worker is still held at this point, so a destructor that waited for it would hang
        // here. A cancel reports whether it came in time: true before the rename, false after it.
        if (c.destroy)
            run.reset();
        else
            EXPECT_EQ(run->cancel(), !c.replaced);
        test::HeldCommit::release();
        // A destroyed generation can't signal its end, so the test waits for the pool to empty
        // instead. Otherwise the outcome arrives through the event loop, within the deadline set
        // before the hold.
        if (c.destroy) {
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        } else {
            while (!outcome && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            ASSERT_TRUE(outcome);
            using enum CollectionReportGeneration::Outcome;
            EXPECT_EQ(*outcome, c.replaced ? saved : cancelled);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The canvas factory sends only these five bytes, so a saved report is exactly that
        // content.
        EXPECT_EQ(file.readAll(), c.replaced ? QByteArray("%PDF-") : QByteArray("an earlier report"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"report.pdf"_s });
    }
}

// A generation is often the last holder of tens of thousands of copies:
// destroyed on the main thread, it leaves letting go of them to a worker.
TEST(CollectionReportGeneration, ItsCopiesAreLetGoOnAWorker)
{
    // This list shares its data with the report's list. While another holder exists isDetached()
    // is false, which lets the test see when the last one lets go.
    const QList<RecordItem> records { copy(1), copy(2) };
    // It is never started; only its destruction matters here.
    auto run = std::make_unique<CollectionReportGeneration>(reportOf(records), nullptr, QString());
    // Every worker of the pool held until the generation is gone.
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore started, released;
    // One blocking task for each thread the pool may run, so nothing queued later can start before
    // the release.
    for (int worker = 0; worker < pool->maxThreadCount(); ++worker)
        pool->start([&] {
            started.release();
            released.acquire();
        });
    // Waits until all the tasks are really running; otherwise a free worker could drop the copies
    // before the check below.
    started.acquire(pool->maxThreadCount());
    run.reset();
    // The generation is gone but the data is still shared, so the release is waiting in the pool
    // and was not done on this thread.
    EXPECT_FALSE(records.isDetached());
    released.release(pool->maxThreadCount());
    ASSERT_TRUE(pool->waitForDone(20000));
    // With the workers free and the pool drained, the test's own list is the last holder.
    EXPECT_TRUE(records.isDetached());
}

} // namespace
