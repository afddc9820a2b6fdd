/*
 * Turns a list of record copies into a printable PDF, in steps small enough to keep the event loop
 * turning. The CollectionReport functions format amounts and entries and draw them through a
 * ReportPdfWriter; the CollectionReportGeneration functions own the temporary file, the canvas and
 * the order of the run. Control goes from start through begin to drawNext, which runs again until
 * the last copy is drawn, then to complete and end. Workers prepare covers and text measures in a
 * queue that drawNext empties from the front, in copy order. The main thread and the committing
 * worker share one Output, whose atomic decision settles whether a cancel or the rename came
 * first.
 */
#include "app/reports/collection_report.h"

#include "core/base/main_thread.h"
#include "core/covers/cover_art_cache.h"
#include "core/covers/cover_image.h"
#include "core/currency/converted_collection_totals.h"
#include "core/currency/currency_format.h"
#include "core/exports/copy_export_text.h"
#include "core/lookup/edition_display_title.h"
#include "core/lookup/release_country_preference.h"
#include "core/model/artist_name_preference.h"
#include "core/query/collection_insights.h"
#include "core/store/atomic_file.h"
#include "core/values/text.h"
#include "platform/report_pdf_writer.h"

#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <set>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The summary has no cover beside it and starts at the left margin; entry texts start further
// right, at entryX.
constexpr double summaryX = ReportPdfWriter::left;
// A Discogs value checked at most this long before the report counts as fresh.
constexpr double discogsFreshSeconds = 21600;
// The text column never ends beside the cover box.
constexpr double entryMinimumHeight = 110;
// Used twice per entry, once above and once below the closing rule.
constexpr double entryGap = 16;

// Replaces the whole amount, currency code included, so a rejected figure is not printed as if it
// were a sum.
QString invalidAmount()
{
    return u"INVALID - excluded from totals"_s;
}

QString notRecorded()
{
    return u"NOT RECORDED"_s;
}

// The words carry their own leading space. Only exactly 1 takes the singular, so an empty report
// reads "0 owned copies".
QString plural(qsizetype count, const QString &one, const QString &many)
{
    return QString::number(count) + (count == 1 ? one : many);
}

QString sourceName(const std::optional<LookupSource> &source)
{
    return source ? toString(*source) : u"Unverified"_s;
}

// Returns nothing for rates downloaded after the report's creation time: the report speaks for
// that moment, and later rates were not held then.
std::optional<ExchangeRates> usableRates(const CollectionReport &report)
{
    if (!report.rates || report.rates->fetchedAt().secondsSince(report.createdAt) > 0)
        return std::nullopt;
    // Building the rates anew from their parts puts them through make's checks once more. A
    // failure there counts as having no rates, and drawConversion then prints its "No usable
    // exchange-rate snapshot" text.
    auto checked = ExchangeRates::make(report.rates->date(), report.rates->fetchedAt(), report.rates->perEuro());
    if (!checked)
        return std::nullopt;
    return std::move(checked).value();
}

void drawConversion(ReportPdfWriter &writer, const CollectionReport &report, const CollectionInsights &insights)
{
    if (!report.conversionCurrency) {
        writer.text(u"Currency basis: original recorded amounts; no currency conversion."_s, summaryX, 10, false);
        return;
    }
    const QString &currency = *report.conversionCurrency;
    const std::optional<ExchangeRates> rates = usableRates(report);
    // The totals are built even without rates, since amounts already in the chosen currency need
    // no conversion.
    const ConvertedCollectionTotals totals(insights, currency, rates);
    // A sum that nothing contributed to would read as a real zero, so the count decides: with a
    // count of 0 the text is "NOT AVAILABLE", whatever the sum holds.
    const auto total = [&](const Decimal &amount, qsizetype count) {
        return count != 0 ? CollectionReport::amount(amount, currency) : u"NOT AVAILABLE"_s;
    };
    writer.moveDown(16);
    writer.text(u"Approximate totals in "_s + currency, summaryX, 15, true);
    writer.text(
        u"Paid: "_s + total(totals.paid, totals.paidCount) + u" | Value: "_s + total(totals.value, totals.valueCount),
        summaryX, 10, false);
    writer.text(
        u"Included paid: %1; excluded: %2. Included values: %3; excluded: %4. Missing amounts are counted above."_s
            .arg(totals.paidCount)
            .arg(totals.excludedPaidCount)
            .arg(totals.valueCount)
            .arg(totals.excludedValueCount),
        summaryX, 10, false);
    if (!rates) {
        writer.text(
            u"No usable exchange-rate snapshot. Only amounts already in the selected currency can contribute."_s,
            summaryX, 10, false);
    } else {
        // Staleness is judged at the report's creation time, not at the moment of drawing, so a
        // slow run cannot change the wording.
        writer.text(u"ECB reference date: "_s + CollectionReport::date(rates->date()) + u"; downloaded: "_s
                + CollectionReport::date(rates->fetchedAt()) + u"."_s
                + (rates->isStale(report.createdAt) ? u" OLD RATES."_s : QString()),
            summaryX, 10, false);
        // The set drops duplicates and sorts the codes: GBP as the chosen currency with copies in
        // USD and EUR gives EUR, GBP, USD, one line each.
        std::set<QString> codes { currency, u"EUR"_s };
        for (const InsightCurrency &entry : insights.currencies)
            codes.insert(entry.currency);
        for (const QString &code : codes) {
            const auto rate = rates->perEuro().constFind(code);
            // Both branches are made QString explicitly, because string concatenation may yield a
            // builder type that differs between them. A code without a rate still gets its line,
            // so the reader sees why its amounts were left out.
            const QString line = rate != rates->perEuro().cend()
                ? QString(u"1 EUR = "_s + rate->toString() + u' ' + code)
                : QString(u"No ECB rate for "_s + code);
            writer.text(line, summaryX, 9, false);
        }
        writer.text(u"Source: "_s + report.rateSource.toString(), summaryX, 9, false);
    }
    writer.text(
        u"Reference rates are approximate, not transaction rates or historical purchase rates."_s, summaryX, 10, false);
}

} // namespace

// The missing amount is tested before the currency, so a copy without a price reads "NOT RECORDED"
// even when its currency is invalid too.
QString CollectionReport::amount(const std::optional<Decimal> &amount, const QString &currency)
{
    if (!amount)
        return notRecorded();
    const std::optional<QString> code = CollectionInsights::currencyCode(currency);
    // Zero is accepted and printed as an amount; only a negative or NaN amount, or a currency
    // without a valid code, is refused.
    if (!code || amount->isNaN() || amount->isNegative())
        return invalidAmount();
    const std::optional<QString> digits = CurrencyFormat::fixed(*amount, "en_GB", 2);
    if (!digits)
        return invalidAmount();
    // Prints the code that currencyCode returned, not the text passed in.
    return *code + u' ' + *digits;
}

QString CollectionReport::date(Timestamp date)
{
    return ReportPdfWriter::dateText(date);
}

std::optional<QImage> CollectionReport::thumbnail(const QByteArray &bytes)
{
    // Tested before decoding, so an oversized cover costs no decoding work. Exactly 20,971,520
    // bytes (20 MiB) still passes.
    if (bytes.size() > maximumCoverBytes)
        return std::nullopt;
    return CoverImage::thumbnail(bytes, thumbnailPixels);
}

// Draws from the writer's current position downwards, so the order of the calls is the order on
// paper. The caller must have opened a page first.
void CollectionReport::drawSummary(ReportPdfWriter &writer, const CollectionInsights &insights) const
{
    writer.text(u"ZQ8 SLEEVEBOX"_s, summaryX, 11, true);
    writer.text(u"Collection Report"_s, summaryX, 30, true);
    writer.moveDown(14);
    writer.text(scope, summaryX, 15, true);
    writer.text(u"Created: "_s + date(createdAt), summaryX, 10, false);
    writer.text(plural(records.size(), u" owned copy"_s, u" owned copies"_s) + u" | "_s
            + plural(insights.artistCount, u" artist"_s, u" artists"_s),
        summaryX, 10, false);
    writer.moveDown(18);
    writer.text(u"Recorded amounts"_s, summaryX, 18, true);
    writer.text(u"Original currencies are kept separate. Every included physical copy counts, including copies "
                "hidden by Hide duplicates."_s,
        summaryX, 10, false);
    for (const InsightCurrency &entry : insights.currencies) {
        writer.moveDown(10);
        writer.text(entry.currency, summaryX, 12, true);
        // The count tells "nothing recorded" apart from a sum of zero: with paidCount 0 the text
        // is "NOT RECORDED", with a higher count the sum is printed even if it is zero.
        const QString paid = entry.paidCount != 0 ? amount(entry.paid, entry.currency) : notRecorded();
        const QString value = entry.valueCount != 0 ? amount(entry.value, entry.currency) : notRecorded();
        writer.text(u"Paid: "_s + paid + u"  |  Recorded value: "_s + value, summaryX, 10, false);
        writer.text(u"Copies with paid price: %1; with recorded value: %2"_s.arg(entry.paidCount).arg(entry.valueCount),
            summaryX, 9, false);
    }
    writer.moveDown(12);
    writer.text(
        u"Missing paid price: %1 | Missing value: %2"_s.arg(insights.missingPaidCount).arg(insights.missingValueCount),
        summaryX, 10, true);
    writer.text(u"Invalid amounts/currencies excluded: paid %1, value %2. Missing amounts are not zero."_s
                    .arg(insights.invalidPaidCount)
                    .arg(insights.invalidValueCount),
        summaryX, 10, false);

    // Must come after the lines with the missing counts, because the conversion text refers to
    // them as "counted above".
    drawConversion(writer, *this, insights);

    writer.moveDown(16);
    writer.text(u"About this report"_s, summaryX, 15, true);
    for (const QString &note :
        { u"Not a professional appraisal, proof of ownership or guaranteed sale, replacement or insurance value. "
          "Conditions and locations are user-recorded, not independently verified."_s,
            u"Recorded value uses median, otherwise low, otherwise high. Discogs figures are stored snapshots, not "
            "live prices. No price refresh is performed."_s,
            u"Covers use custom images or the local cache; unavailable images are marked. This PDF is not a "
            "recoverable collection backup."_s,
            u"Data provided by Discogs where indicated. Sleevebox is not affiliated with or endorsed by Discogs."_s })
        writer.text(note, summaryX, 9, false);
}

// Runs twice for a copy when the canvas measures ahead: schedule sends the lines to a worker for
// measuring, and drawEntry draws them. Both calls need the same texts, sizes and weights, or the
// measures are of no use. `index` must lie within the records.
QList<CollectionReport::Line> CollectionReport::entryLines(qsizetype index) const
{
    const RecordItem &record = records[index];
    QList<Line> lines;
    const auto add = [&](QString text, double size, bool bold) { lines.append({ std::move(text), size, bold }); };

    // The index counts from zero, the printed number from one: index 0 without a title gives "1.
    // Untitled".
    add(QString::number(index + 1) + u". "_s + (record.title().isEmpty() ? u"Untitled"_s : editionDisplayTitle(record)),
        15, true);
    const QString artist = ArtistNamePreference::effectiveArtistName(record);
    add(artist.isEmpty() ? u"Artist not recorded"_s : artist, 12, true);
    const QString country = ReleaseCountryPreference::shortName(record.country());
    add(toString(record.format()) + u" | "_s + (country.isEmpty() ? u"Country not recorded"_s : country) + u" | "_s
            + (record.releaseYear() ? QString::number(*record.releaseYear()) : u"Year not recorded"_s),
        10, false);
    add(u"Media: "_s + toString(record.condition()) + u" | Sleeve: "_s + toString(record.sleeveCondition()), 10, false);
    // A location made only of spaces counts as not recorded; trimming serves the test alone, and
    // any other location is printed as stored.
    add(u"Location: "_s + (record.location().trimmed().isEmpty() ? notRecorded() : record.location()), 10, false);
    if (record.storageStatus() == RecordStorageStatus::inStorage)
        add(u"In Storage"_s, 10, false);
    add(u"Paid: "_s + amount(record.purchasePrice(), record.effectivePurchaseCurrency()), 10, true);

    const PriceRange &value = record.value();
    const std::optional<Decimal> best = value.bestValue();
    QString recorded = amount(best, value.currency);
    // Names the figure behind the amount. The tests must keep the order of bestValue (median, then
    // low, then high), or the label would name the wrong figure. Without a best value there is no
    // suffix.
    if (best)
        recorded += value.median ? u" (median)"_s : value.low ? u" (low)"_s : u" (high)"_s;
    add(u"Recorded value: "_s + recorded, 10, true);
    add(u"Value source: "_s + sourceName(value.source), 9, false);
    if (value.source == LookupSource::discogs) {
        // A missing check time, or one later than the report's creation, does not count as fresh.
        // A value checked 3,600 seconds before creation does, being within the 21,600 allowed.
        const bool fresh = value.checkedAt && value.checkedAt->secondsSince(createdAt) <= 0
            && !value.isStale(createdAt, discogsFreshSeconds);
        add(u"STORED Discogs estimate. Checked: "_s + (value.checkedAt ? date(*value.checkedAt) : notRecorded())
                + u". "_s
                + (fresh ? u"Under six hours old at report creation."_s : u"Age over six hours or unverified."_s),
            9, false);
        add(u"Data provided by Discogs"_s, 9, false);
        const std::optional<qint64> release = record.discogsReleaseID();
        // A link is built only from a positive release number; zero and negative ones are reported
        // like a missing one.
        add(release && *release > 0 ? CopyExportText::discogsReleasePage(*release).toString()
                                    : u"Discogs release link not recorded"_s,
            9, false);
    }
    add(u"Barcode: "_s + (record.barcodeNormalized().isEmpty() ? u"Not recorded"_s : record.barcodeNormalized())
            + u" | Catalog: "_s + (record.catalogNumber().isEmpty() ? u"Not recorded"_s : record.catalogNumber()),
        9, false);
    if (!record.label().isEmpty())
        add(u"Label: "_s + record.label(), 9, false);
    add(u"Copy ID: "_s + Text::uuidString(record.id()), 8, false);
    return lines;
}

// Draws one copy and leaves the cursor below its closing rule, ready for the next. Entries must be
// drawn in index order, since each starts where the previous one ended.
void CollectionReport::drawEntry(ReportPdfWriter &writer, qsizetype index, const std::optional<PdfImage> &cover) const
{
    // The first entry does not share page 1 with the summary. If the summary ran on to a later
    // page, the entry may follow it there, provided at least entryRoom (230) is left.
    if ((index == 0 && writer.pageNumber() == 1) || writer.roomLeft() < entryRoom)
        writer.page();
    // Position and page are taken before anything is drawn, to tell afterwards where the entry
    // began and whether its text crossed to another page.
    const double top = writer.y();
    const int page = writer.pageNumber();
    writer.cover(cover);
    for (const Line &line : entryLines(index))
        writer.text(line.text, entryX, line.size, line.bold);
    // Short text is pushed down past the cover: from a top of 100, text ending at 180 moves on to
    // 210, while text ending at 260 stays. After a page break `top` belongs to the earlier page,
    // so the minimum no longer applies.
    if (writer.pageNumber() == page)
        writer.moveTo(std::max(writer.y(), top + entryMinimumHeight));
    writer.moveDown(entryGap);
    writer.rule();
    writer.moveDown(entryGap);
}

// The temporary file, the canvas drawing into it and the writer, destroyed in
// reverse: the writer, the canvas, then the file (removed unless committed).
struct CollectionReportGeneration::Output {
    // The report lists what was paid and what the copies are worth: private.
    explicit Output(const QString &destination)
        : file(destination, AtomicFile::Access::Private)
    { }
    AtomicFileStream file;
    // A cancelled canvas's last bytes are not worth writing; the canvas may
    // write from a thread of its own.
    std::atomic<bool> closed = false;
    // The canvas hands the document over in pieces of a few bytes: gathered
    // here, they reach the file in large writes.
    QByteArray pending;
    // 262,144 bytes. This is a threshold, not a cap: the piece that reaches it is written along
    // with the rest.
    static constexpr qsizetype writeSize = 1 << 18;

    // The canvas's sink; false tells the canvas that its bytes were not taken. `pending` has no
    // lock, so this must not run beside flush from another thread: commit flushes only after the
    // canvas has closed the document.
    bool append(QByteArrayView bytes)
    {
        if (closed)
            return false;
        pending.append(bytes);
        return pending.size() < writeSize || flush();
    }
    // Empties `pending` even when the write failed, so those bytes cannot be retried and a false
    // result means the document is lost.
    bool flush()
    {
        const bool written = file.append(pending);
        pending.clear();
        return written;
    }
    std::unique_ptr<PdfCanvas> canvas;
    std::unique_ptr<ReportPdfWriter> writer;

    // Whether the file may replace the destination, decided once: by a
    // cancel, or by the worker just before it renames the file.
    enum class Replace { undecided, refused, begun };
    std::atomic<Replace> replace = Replace::undecided;
    // True when this call made the decision or the same one already stood. After `begun`, asking
    // for `refused` fails the exchange, loads `begun` into `expected` and returns false; asking
    // for `refused` twice returns true both times.
    bool decide(Replace decision)
    {
        Replace expected = Replace::undecided;
        return replace.compare_exchange_strong(expected, decision) || expected == decision;
    }

    // What the worker hands back to the main thread. The error text is filled in only for a
    // failure.
    struct Committed {
        Outcome outcome = Outcome::failed;
        QString error;
    };
    // On a worker, once the canvas closed the document (`drawn` false when
    // that failed): the file synced and renamed, or removed.
    Committed commit(bool drawn)
    {
        // A cancel that is already decided saves the cost of syncing the file.
        if (replace == Replace::refused) {
            file.discard();
            return { Outcome::cancelled, {} };
        }
        // The remaining bytes are flushed only for a document that closed properly. On failure,
        // commit is still called, but with a callback that refuses the rename: it serves to fetch
        // the file's error.
        if (!drawn || !flush()) {
            // The file's own error when writing it failed, else the drawing's.
            if (const FileStatus status = file.commit([] { return false; });
                status && status->kind() != FileError::Kind::Cancelled)
                return { Outcome::failed, status->message() };
            return { Outcome::failed, CollectionReportGeneration::tr("The PDF document could not be drawn.") };
        }
        // The callback settles the race with cancel. If it gets `begun` in first, cancel returns
        // false from then on; if a cancel was quicker, it returns false and the file does not
        // replace the destination.
        if (const FileStatus status = file.commit([this] { return decide(Replace::begun); })) {
            if (status->kind() == FileError::Kind::Cancelled)
                return { Outcome::cancelled, {} };
            return { Outcome::failed, status->message() };
        }
        return { Outcome::saved, {} };
    }
};

// Only stores what the run needs; no file is touched before start. The Cairo canvas is the
// default, and another factory has to be set before start, since begin calls it.
CollectionReportGeneration::CollectionReportGeneration(
    CollectionReport report, CoverArtCache *cache, QString destination, QObject *parent)
    : QObject(parent)
    , m_report(std::move(report))
    , m_cache(cache)
    , m_destination(std::move(destination))
    , m_canvasFactory(makeCairoPdfCanvas)
{ }

CollectionReportGeneration::~CollectionReportGeneration()
{
    // `closed` makes the sink turn away further bytes. The refusal may come too late, in which
    // case the worker, which holds the Output itself, finishes the rename. No finished signal is
    // sent from here.
    if (m_output) {
        m_output->closed = true;
        m_output->decide(Output::Replace::refused);
    }
    // Often the last hold on tens of thousands of copies, each touched as it
    // is let go (after the viewer's start forked the app, a page copied each).
    releaseOffMainThread(std::move(m_report.records));
}

void CollectionReportGeneration::start()
{
    // A second call during a run is ignored, so two runs cannot share the output and the queue.
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    begin();
}

// Only marks the run; it does not end it. The finished signal follows later, when drawNext,
// complete or the commit's callback sees the mark. Before an output exists there is nothing to
// decide, and the cancel is accepted.
bool CollectionReportGeneration::cancel()
{
    if (m_output && !m_output->decide(Output::Replace::refused))
        return false;
    m_cancelled = true;
    return true;
}

void CollectionReportGeneration::begin()
{
    if (m_cancelled)
        return end(Outcome::cancelled);
    // A write killed earlier left its temporary file; this one replaces it.
    AtomicFile::removeStaleTemporaryFiles(m_destination);
    m_output = std::make_shared<Output>(m_destination);
    if (const FileStatus opened = m_output->file.open())
        return end(Outcome::failed, opened->message());
    // The sink gets a plain pointer because the Output owns the canvas that holds the sink. A
    // shared pointer here would form a cycle and keep the Output, with its temporary file, alive.
    Output *output = m_output.get();
    m_output->canvas = m_canvasFactory(
        ReportPdfWriter::documentInfo(), [output](QByteArrayView bytes) { return output->append(bytes); });
    if (!m_output->canvas)
        return end(Outcome::failed, tr("The PDF document could not be created."));
    // May be empty, when the canvas does not measure ahead. It has to be set before schedule,
    // which reads it to decide whether to send texts along.
    m_measure = m_output->canvas->aheadMeasure();
    m_output->writer = std::make_unique<ReportPdfWriter>(*m_output->canvas, m_report.createdAt);
    // Queued before the statistics, so the first covers are being prepared while the summary is
    // still waiting for its numbers.
    schedule();
    // The statistics walk every copy: a worker makes them. The first amount
    // written loads the number formatter's locale data, shared by every
    // thread: loaded there too, so the main thread finds it ready.
    deliverToMainThread(
        QtConcurrent::run([records = m_report.records, at = m_report.createdAt] {
            CollectionReport::amount(Decimal(0), u"EUR"_s);
            return CollectionInsights(records, at);
        }),
        this,
        [this](const CollectionInsights &insights) {
            // end lets go of m_output, so a result delivered after it must not reach the writer.
            if (!m_running)
                return;
            // Opens page 1 for the summary; drawEntry relies on this when it moves the first entry
            // off that page.
            m_output->writer->page();
            m_report.drawSummary(*m_output->writer, insights);
            // The first entry in a turn of its own: the summary's first texts load the fonts.
            QTimer::singleShot(0, this, &CollectionReportGeneration::drawNext);
        },
        [this](const QString &message) {
            if (m_running)
                end(Outcome::failed, message);
        });
}

void CollectionReportGeneration::schedule()
{
    // Twice the thread count, but at least 4: eight threads give 16 entries, one gives 4. The
    // limit keeps the prepared covers of a large collection from all being in memory at once.
    const qsizetype ahead = std::max(4, QThread::idealThreadCount() * 2);
    while (m_scheduled < m_report.records.size() && qsizetype(m_prepared.size()) < ahead) {
        std::vector<CollectionReport::Line> lines;
        // The lines are built here on the main thread and only measured on the worker. Without a
        // measure they stay empty, and the texts are laid out when drawn.
        if (m_measure) {
            const QList<CollectionReport::Line> entry = m_report.entryLines(m_scheduled);
            lines.assign(entry.cbegin(), entry.cend());
        }
        // The index moves on only here, after entryLines has used the same one.
        const RecordItem &record = m_report.records[m_scheduled++];
        std::optional<QByteArray> custom = record.customCoverData();
        std::optional<QByteArray> cached;
        QString cacheFile;
        // The cache object is asked on the main thread only; the worker gets either the bytes or a
        // file path. The path is looked up only when memory has no copy.
        if (const std::optional<QUrl> url = record.coverArtURL(); url && m_cache) {
            cached = m_cache->memoryData(*url);
            if (!cached)
                cacheFile = m_cache->cacheFilePath(*url);
        }
        // Captures values and not `this`: dropping the future does not stop a running task, which
        // may therefore outlive the generation.
        m_prepared.push_back(QtConcurrent::run([custom = std::move(custom), cached = std::move(cached), cacheFile,
                                                   lines = std::move(lines), measure = m_measure] {
            // A custom cover that cannot be decoded falls through to the cached one. Memory data
            // and a cache file exclude each other here, so a failed decode of either leaves the
            // entry without an image.
            const std::optional<QImage> image = [&] {
                if (custom)
                    if (auto image = CollectionReport::thumbnail(*custom))
                        return image;
                if (cached)
                    return CollectionReport::thumbnail(*cached);
                if (!cacheFile.isEmpty())
                    if (const auto bytes = CoverArtCache::fileData(cacheFile))
                        return CollectionReport::thumbnail(*bytes);
                return std::optional<QImage>();
            }();
            Prepared prepared;
            // Encoded here, the page's image is embedded as it is: compressing
            // its pixels would cost the main thread most of the report.
            if (image)
                prepared.cover = PdfImage::withJpeg(*image);
            // Measured here, the entry's texts cost the main thread no layout.
            for (const CollectionReport::Line &line : lines)
                prepared.texts.push_back(
                    measure(line.text, ReportPdfWriter::right - CollectionReport::entryX, { line.size, line.bold }));
            return prepared;
        }));
    }
}

void CollectionReportGeneration::drawNext()
{
    if (!m_running)
        return;
    if (m_cancelled)
        return end(Outcome::cancelled);
    // Also true at once for an empty list, which gives a document with the summary alone.
    if (m_next == m_report.records.size()) {
        // The last pages are written meanwhile; the window stays answering.
        whenFinishedOnMainThread(m_output->writer->finishInBackground(), this,
            [this](const QFuture<bool> &closed) { complete(closed.resultCount() > 0 && closed.result()); });
        return;
    }
    // The queue cannot be empty here: schedule runs after each removal and keeps at least one
    // entry ahead while copies remain. Copying the future shares its state and is cheap.
    QFuture<Prepared> next = m_prepared.front();
    // Comes back when the worker is done instead of blocking on the result, which would freeze the
    // window.
    if (!next.isFinished()) {
        whenFinishedOnMainThread(next, this, [this](const auto &) { drawNext(); });
        return;
    }
    // Removing the entry first frees a place, which schedule then fills with a later copy.
    m_prepared.pop_front();
    schedule();
    // A future that ended without a result gives an empty entry: the copy is still drawn, without
    // its cover.
    Prepared prepared = next.resultCount() > 0 ? next.result() : Prepared {};
    // The measures must reach the canvas before drawEntry asks for these texts to be drawn.
    for (PdfMeasuredText &text : prepared.texts)
        m_output->canvas->remember(std::move(text));
    m_report.drawEntry(*m_output->writer, m_next, prepared.cover);
    // Advanced before the signal, so progress carries the number of finished entries: 1 after the
    // first.
    ++m_next;
    Q_EMIT progress(m_next);
    // One turn of the event loop per entry: the sheet redraws and its buttons answer.
    QTimer::singleShot(0, this, &CollectionReportGeneration::drawNext);
}

void CollectionReportGeneration::complete(bool closed)
{
    if (!m_running)
        return;
    // Catches a cancel made while the last pages were being written. One that comes later is
    // settled inside commit by decide.
    if (m_cancelled)
        return end(Outcome::cancelled);
    // Syncing and renaming a large file would hold the window for frames: a
    // worker does it, holding the file even if the generation goes meanwhile.
    deliverToMainThread(
        QtConcurrent::run([output = m_output, closed] { return output->commit(closed); }), this,
        [this](const Output::Committed &committed) {
            // An accepted cancel outranks the worker's result, so a run whose commit failed
            // meanwhile is still reported as cancelled.
            if (m_cancelled)
                return end(Outcome::cancelled);
            end(committed.outcome, committed.error);
        },
        [this](const QString &message) { end(Outcome::failed, message); });
}

// The common exit for every outcome. m_running is cleared first, so callbacks that arrive later
// return early.
void CollectionReportGeneration::end(Outcome outcome, const QString &error)
{
    m_running = false;
    // Set before the Output is let go, so that bytes a canvas still hands over while being
    // destroyed are turned away.
    if (m_output)
        m_output->closed = outcome != Outcome::saved;
    // A saved document's file is in place: what is left is memory (the
    // canvas's fonts and measures), let go on a worker. Otherwise the
    // temporary file goes before the outcome is told.
    if (outcome == Outcome::saved)
        releaseOffMainThread(std::move(m_output));
    else
        m_output.reset();
    m_prepared.clear();
    // Comes last, so that a slot already finds isRunning false and the output and queue let go.
    Q_EMIT finished(outcome, error);
}

} // namespace sleevebox
