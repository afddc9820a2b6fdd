// The collection statistics at 50,000 copies. BM_InsightsAgainstTotals times
// the whole statistics and, in the same run, the pass that only totals the
// paid prices and values per currency and converts them (what the converted
// totals need from the copies); goal: the statistics within 3 times that pass
// ("ratio"). BM_InsightsPageKeystroke types into the search with the insights
// page shown over the library: the statistics are worked out off the main
// thread, so the longest main-thread stretch ("stall_ms") stays under 16 ms.

#include "app/browser/browse_state.h"
#include "app/insights/collection_insights_view.h"
#include "app/model/app_model.h"
#include "app/model/collection_workspace.h"
#include "app_bench_support.h"
#include "core/currency/converted_collection_totals.h"
#include "core/currency/exchange_rates.h"
#include "core/query/collection_insights.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// Some copies of the realistic library in other currencies, without a price
// or with amounts that cannot be counted, as collections have them.
const QList<RecordItem> &mixedLibrary(int copies)
{
    static QHash<int, QList<RecordItem>> made;
    if (!made.contains(copies)) {
        QList<RecordItem> records = realisticRecords(copies);
        for (qsizetype n = 0; n < records.size(); ++n) {
            RecordItem &record = records[n];
            PriceRange value = record.value();
            if (n % 5 == 0)
                value.currency = u"USD"_s;
            if (n % 7 == 0)
                value.source = LookupSource::manual;
            if (n % 31 == 0)
                value.median = Decimal::nan();
            if (n % 9 == 0)
                record.setPurchasePrice(std::nullopt);
            if (n % 13 == 0)
                record.setPurchaseCurrency(u"gbp "_s);
            record.setValue(value);
        }
        made.insert(copies, records);
    }
    return made[copies];
}

// The per-currency totals alone, converted into one currency.
ConvertedCollectionTotals totalsPass(const QList<RecordItem> &records, const std::optional<ExchangeRates> &rates)
{
    QHash<QString, qsizetype> index;
    CollectionInsights totals;
    auto entry = [&](const QString &code) -> InsightCurrency & {
        auto found = index.constFind(code);
        if (found == index.cend()) {
            found = index.insert(code, totals.currencies.size());
            totals.currencies.append(InsightCurrency { code, {}, {} });
        }
        return totals.currencies[*found];
    };
    for (const RecordItem &record : records) {
        if (const std::optional<Decimal> &price = record.purchasePrice()) {
            const std::optional<QString> code = CollectionInsights::currencyCode(record.effectivePurchaseCurrency());
            if (code && !price->isNaN() && !price->isNegative()) {
                InsightCurrency &paid = entry(*code);
                paid.paid += *price;
                ++paid.paidCount;
            } else {
                ++totals.invalidPaidCount;
            }
        }
        if (const std::optional<Decimal> amount = record.value().bestValue()) {
            const std::optional<QString> code = CollectionInsights::currencyCode(record.value().currency);
            if (code && !amount->isNaN() && !amount->isNegative()) {
                InsightCurrency &value = entry(*code);
                value.value += *amount;
                ++value.valueCount;
            } else {
                ++totals.invalidValueCount;
            }
        }
    }
    return ConvertedCollectionTotals(totals, u"EUR"_s, rates);
}

void BM_InsightsAgainstTotals(benchmark::State &state)
{
    const QList<RecordItem> &records = mixedLibrary(int(state.range(0)));
    const Timestamp at(720000300);
    const ExchangeRates::Checked made = ExchangeRates::make(Timestamp(720000000), Timestamp(720000000),
        { { u"EUR"_s, Decimal(1) }, { u"USD"_s, *Decimal::fromString(u"1.1") },
            { u"GBP"_s, *Decimal::fromString(u"0.85") } });
    const std::optional<ExchangeRates> rates = made.ok() ? std::optional(made.value()) : std::nullopt;
    double insightsSeconds = 0;
    double totalsSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const CollectionInsights insights(records, at);
        benchmark::DoNotOptimize(insights.copyCount);
        insightsSeconds += double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        timer.restart();
        const ConvertedCollectionTotals totals = totalsPass(records, rates);
        benchmark::DoNotOptimize(totals.valueCount);
        totalsSeconds += double(timer.nsecsElapsed()) / 1e9;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["insights_ms"] = insightsSeconds * 1000 / n;
    state.counters["totals_ms"] = totalsSeconds * 1000 / n;
    state.counters["ratio"] = insightsSeconds / totalsSeconds;
    state.counters["vs_goal"] = insightsSeconds / totalsSeconds / 3.0;
}
BENCHMARK(BM_InsightsAgainstTotals)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(10);

// A model over the realistic library on disk with the insights page shown.
struct ShownPage {
    std::unique_ptr<LibraryFolder> folder;
    std::unique_ptr<AppModelEnvironment> environment;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CollectionInsightsView> page;

    explicit ShownPage(int copies)
    {
        folder = std::make_unique<LibraryFolder>(copies);
        environment = std::make_unique<AppModelEnvironment>(folder->dir.path());
        model = environment->makeModel();
        if (model->alert())
            throw std::runtime_error(model->alert()->message.toStdString());
        model->browse().setStorageFilter(CollectionStorageFilter::all);
        model->browse().setWorkspace(CollectionWorkspace::insights);
        page = std::make_unique<CollectionInsightsView>(*model);
        page->resize(1200, 1000);
        page->show();
        settle();
    }

    void settle()
    {
        QDeadlineTimer deadline(120000);
        while ((!page->isUpToDate() || !model->browse().isShownListReady()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(1); // waits without spinning on the main thread
        }
        QCoreApplication::processEvents();
    }
};

void BM_InsightsPageKeystroke(benchmark::State &state)
{
    ShownPage shown(int(state.range(0)));
    const QStringList steps = { u"g"_s, u"ga"_s, u"gar"_s, u"gard"_s, u"garde"_s, u"garden"_s, QString() };
    MainThreadBusyTime busy;
    int step = 0;
    double typing = 0;
    for (auto _ : state) {
        busy.start();
        const double cpu = threadCpuSeconds();
        shown.model->browse().setSearchText(steps[step++ % steps.size()]);
        typing = std::max(typing, threadCpuSeconds() - cpu);
        shown.settle();
        busy.stop();
    }
    // The keystroke's own handlers (the filter bar's and the page's header).
    state.counters["keystroke_ms"] = typing * 1000;
    state.counters["cpu_ms"] = busy.seconds() * 1000 / double(state.iterations());
    state.counters["stall_ms"] = busy.longestSeconds() * 1000;
    state.counters["computations"] = shown.page->worker().startedCount();
}
BENCHMARK(BM_InsightsPageKeystroke)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(14);

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runWindowBenchmarks(argc, argv);
}
