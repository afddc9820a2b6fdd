// The owned-copy comparison window, offscreen: 20 copies side by side on the
// Photos tab, with 10 photos each (200 in all) and without photos, in the same
// run. "open_ms" is the time from building the window until it is idle and
// painted; the photo grid's goal is at most twice the plain one
// ("photos_vs_goal", the ratio over 2, <= 1). Then every column is scrolled
// into view and the run waits for all thumbnails: "longest_main_thread_ms" is
// the longest stretch of the main thread without a return to the event loop
// while they decode; goal at most 50 ms ("main_thread_vs_goal" <= 1).

#include "app/comparison/comparison_actions.h"
#include "app/comparison/owned_copy_comparison_view.h"
#include "app/widgets/photo_pixels.h"
#include "app_bench_support.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int copies = 20;
constexpr int photosPerCopy = 10;

// A camera-sized photo with some detail, so decoding costs what a real one does.
QByteArray photoBytes(int n)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QPainter painter(&image);
    for (int i = 0; i < 60; ++i)
        painter.fillRect(
            (i * 97 + n * 13) % 1500, (i * 53 + n * 7) % 1100, 100, 80, QColor::fromHsv((i * 29) % 360, 200, 150));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QList<RecordItem> library(bool withPhotos)
{
    QList<RecordItem> records;
    for (int c = 0; c < copies; ++c) {
        RecordItem::Init init;
        init.id = QUuid::createUuid();
        init.title = u"Kind of Blue"_s;
        init.artist = u"Miles Davis"_s;
        init.catalogNumber = u"CL 1355"_s;
        init.notes = u"Copy "_s + QString::number(c);
        init.value.currency = u"EUR"_s;
        RecordItem record(init);
        if (withPhotos) {
            QList<RecordPhoto> photos;
            for (int p = 0; p < photosPerCopy; ++p)
                photos.append(RecordPhoto(QUuid::createUuid(), RecordPhotoCategory::front, u"Photo"_s, Timestamp(p),
                    photoBytes(c * photosPerCopy + p)));
            record.setPhotos(photos);
        }
        records.append(record);
    }
    return records;
}

void waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(120000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done())
        throw std::runtime_error("timed out");
}

struct Library {
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model = environment.makeModel();

    explicit Library(bool withPhotos)
    {
        LibraryDocument document = model->libraryDocument();
        document.setRecords(library(withPhotos));
        std::optional<bool> saved;
        model->prepareRecordChange(document, u"Seed"_s, false, [&](bool ok) { saved = ok; });
        waitFor([&] { return saved.has_value(); });
        if (!*saved)
            throw std::runtime_error("the library was not saved");
    }

    OwnedCopyComparison comparison() const
    {
        QSet<QUuid> ids;
        for (const RecordItem &record : model->records())
            ids.insert(record.id());
        return *model->comparisons().ownedCopyComparison(ids);
    }
};

bool decoding(const OwnedCopyComparisonView &view)
{
    const QList<PhotoPixels *> pixels = view.findChildren<PhotoPixels *>();
    return std::any_of(pixels.cbegin(), pixels.cend(), [](const PhotoPixels *p) { return p->isDecoding(); });
}

// Builds, shows and paints the window on the Photos tab; the seconds it took.
double open(Library &library, std::unique_ptr<OwnedCopyComparisonView> &view)
{
    const OwnedCopyComparison comparison = library.comparison();
    return timed([&] {
        view = std::make_unique<OwnedCopyComparisonView>(*library.model, comparison);
        view->setTab(OwnedCopyComparisonView::Tab::photos);
        view->resize(1400, 900);
        view->show();
        view->grab();
        QCoreApplication::processEvents();
    });
}

void BM_OwnedComparisonPhotos(benchmark::State &state)
{
    Library plain(false);
    Library photos(true);
    double plainSeconds = 0, photoSeconds = 0, longest = 0;
    for (auto _ : state) {
        std::unique_ptr<OwnedCopyComparisonView> view;
        plainSeconds += open(plain, view);
        view.reset();

        MainThreadBusyTime busy;
        busy.start();
        const double seconds = open(photos, view);
        // Every column in turn, then until the last thumbnail landed.
        QScrollBar *bar = view->columnsArea()->horizontalScrollBar();
        for (int x = 0; x <= bar->maximum(); x += 200) {
            bar->setValue(x);
            QCoreApplication::processEvents();
        }
        bar->setValue(bar->maximum());
        waitFor([&] { return !decoding(*view); });
        busy.stop();
        if (view->builtColumnCount() != copies)
            throw std::runtime_error("not every column was built");
        photoSeconds += seconds;
        state.SetIterationTime(seconds);
        longest = std::max(longest, busy.longestSeconds());
        view.reset();
    }
    const double n = double(state.iterations());
    state.counters["open_ms_photos"] = photoSeconds * 1000 / n;
    state.counters["open_ms_plain"] = plainSeconds * 1000 / n;
    state.counters["photos_vs_plain"] = plainSeconds > 0 ? photoSeconds / plainSeconds : 0;
    state.counters["photos_vs_goal"] = plainSeconds > 0 ? photoSeconds / plainSeconds / 2.0 : 0;
    state.counters["longest_main_thread_ms"] = longest * 1000;
    state.counters["main_thread_vs_goal"] = longest * 1000 / 50.0;
}
BENCHMARK(BM_OwnedComparisonPhotos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
