#pragma once

#include "core/currency/exchange_rates.h"
#include "core/model/record_item.h"
#include "core/store/file_error.h"
#include "core/values/timestamp.h"
#include "platform/pdf_canvas.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class CoverArtCache;
class ReportPdfWriter;
struct CollectionInsights;

// One run of the printable collection report: the copies (their entries in this
// order), the caption of where they came from, the moment of creation (printed,
// and the reference of every age test), the currency of the approximate totals
// and the reference rates held at that moment.
struct CollectionReport {
    QList<RecordItem> records;
    QString scope;
    Timestamp createdAt;
    std::optional<QString> conversionCurrency;
    std::optional<ExchangeRates> rates;
    // The reference-rate file the currency service downloads, named as the rates' source.
    QUrl rateSource;

    static constexpr qsizetype maximumCoverBytes = 20'971'520;
    static constexpr int thumbnailPixels = 400;
    // Room an entry needs below the cursor before a new page begins.
    static constexpr double entryRoom = 230;
    static constexpr double entryX = 158;

    // "NOT RECORDED", "INVALID - excluded from totals", or the code and the
    // amount in two decimals grouped the British way ("EUR 1,234.50").
    static QString amount(const std::optional<Decimal> &amount, const QString &currency);
    static QString date(Timestamp date);
    // Bounded decoding of cover bytes, upright, at most 400 pixels on the longer side.
    static std::optional<QImage> thumbnail(const QByteArray &bytes);

    // The summary, the conversion section and the notes, from page 1 on.
    void drawSummary(ReportPdfWriter &writer, const CollectionInsights &insights) const;
    // The entry of the copy at `index`, on a page of its own when too little room is left.
    void drawEntry(ReportPdfWriter &writer, qsizetype index, const std::optional<PdfImage> &cover) const;
    // The entry's text lines, in order, with their sizes and weights.
    struct Line {
        QString text;
        double size;
        bool bold;
    };
    QList<Line> entryLines(qsizetype index) const;
};

using PdfCanvasFactory = std::function<std::unique_ptr<PdfCanvas>(const PdfDocumentInfo &, PdfSink)>;

// Draws a report into a hidden temporary file beside `destination`, on the main
// thread, one entry per turn of the event loop; the canvas may write the file
// from a thread of its own meanwhile, and a worker syncs it and renames it over
// the destination when complete. Covers come from the copy or the local cover
// cache (never the network) and are decoded, and encoded for the document, on
// worker threads a few entries ahead, where the entries' texts are measured too.
class CollectionReportGeneration : public QObject {
    Q_OBJECT
public:
    enum class Outcome { saved, cancelled, failed };

    CollectionReportGeneration(CollectionReport report, CoverArtCache *cache, QString destination,
        QObject *parent = nullptr);
    ~CollectionReportGeneration() override;

    // The canvas made says whether its texts are measured ahead (tests draw
    // onto a fake canvas).
    void setCanvasFactory(PdfCanvasFactory factory) { m_canvasFactory = std::move(factory); }

    void start();
    // Stops at the next check (before an entry, before finishing or before the
    // rename); no file is written. False when it comes too late: the file is
    // already replacing the destination, and the generation ends saved.
    // Destroying a generation cancels it the same way.
    bool cancel();
    bool isRunning() const { return m_running; }
    qsizetype total() const { return m_report.records.size(); }

Q_SIGNALS:
    void progress(qsizetype completed);
    // `error` is set only for `failed`.
    void finished(sleevebox::CollectionReportGeneration::Outcome outcome, const QString &error);

private:
    void begin();
    void drawNext();
    void schedule();
    // After the canvas closed the document (`closed` false when that failed).
    void complete(bool closed);
    void end(Outcome outcome, const QString &error = {});

    CollectionReport m_report;
    QPointer<CoverArtCache> m_cache;
    QString m_destination;
    PdfCanvasFactory m_canvasFactory;
    PdfTextMeasure m_measure; // the canvas's, once made
    struct Output;
    // Shared with the worker that commits the file, which may outlive the generation.
    std::shared_ptr<Output> m_output;
    // An entry made ready on a worker: its cover and its measured texts.
    struct Prepared {
        std::optional<PdfImage> cover;
        std::vector<PdfMeasuredText> texts;
    };
    std::deque<QFuture<Prepared>> m_prepared; // entries m_next.. in order
    qsizetype m_next = 0;
    qsizetype m_scheduled = 0;
    bool m_running = false;
    bool m_cancelled = false;
};

} // namespace sleevebox
