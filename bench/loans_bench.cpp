// The loans workspace over 5,000 loans: its minute's tick and a search
// keystroke each rebuild the shown list (filter, search, sort) and the rows on
// the main thread, so each must stay within one frame (16 ms).
#include "app/loans/loans_view.h"
#include "app/model/app_model.h"
#include "app_bench_support.h"
#include "core/library/calendar_day.h"
#include "core/library/record_loan.h"
#include "core/remote/scheduler.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// Keeps the view's minute work so the benchmark runs it on demand.
class HeldScheduler final : public Scheduler {
public:
    // Ignores the delay, so nothing runs until runAll. Ids start at 1 and are not reused, so 0 is
    // never handed out.
    quint64 schedule(std::chrono::milliseconds, std::function<void()> work) override
    {
        m_work[++m_next] = std::move(work);
        return m_next;
    }
    void cancel(quint64 id) override { m_work.erase(id); }
    // Takes the held work out before running it, in the order it was scheduled. Work that
    // schedules itself again lands in m_work and waits for the next call, instead of extending
    // this loop. A cancel made during the run no longer reaches work already taken.
    void runAll()
    {
        auto work = std::move(m_work);
        m_work.clear();
        for (auto &[id, run] : work)
            run();
    }

private:
    quint64 m_next = 0;
    std::map<quint64, std::function<void()>> m_work;
};

// The member order matters: members are destroyed from last to first, so the view goes before its
// model, and the model before the environment, scheduler and folder.
struct LoansFixture {
    QTemporaryDir dir;
    HeldScheduler scheduler;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LoansView> view;

    explicit LoansFixture(int count)
    {
        // Must come before makeModel, so that the model is made with the held scheduler.
        environment.options.scheduler = &scheduler;
        model = environment.makeModel();
        const QList<RecordItem> &records = libraryOf(count);
        model->setRecords(records);
        // Every copy lent once: a third returned, a third overdue, a third due later.
        const QDate today = QDate::currentDate();
        QList<RecordLoan> loans;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const int kind = int(i % 3);
            // Lent 20 to 109 days ago, so each loan starts before the overdue date three days back
            // and before yesterday's return.
            const QDate lent = today.addDays(-int(i % 90) - 20);
            loans.append(RecordLoan(QUuid::createUuid(), records.at(i), u"Borrower %1"_s.arg(i % 400),
                CalendarDay::noon(lent),
                kind == 2 ? std::nullopt : std::optional(CalendarDay::noon(kind == 0 ? today.addDays(-3) : today.addDays(int(i % 30)))),
                kind == 2 ? std::optional(CalendarDay::noon(today.addDays(-1))) : std::nullopt,
                i % 7 == 0 ? u"Handle with care"_s : QString()));
        }
        model->setLoans(loans);
        view = std::make_unique<LoansView>(*model);
        view->resize(1200, 800);
        view->show();
        // Handles the events that showing the view has queued, so they do not fall into the first
        // timed iteration.
        QCoreApplication::processEvents();
    }
};

void BM_LoansTick(benchmark::State &state)
{
    LoansFixture fixture(int(state.range(0)));
    fixture.view->setSelectedID(fixture.view->items().value(0).id);
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        // Each call empties the held work, so a later iteration has a tick to measure only if the
        // previous one scheduled the next.
        fixture.scheduler.runAll();
        cpu += threadCpuSeconds() - start;
    }
    state.counters["shown"] = double(fixture.view->items().size());
    state.counters["main_cpu_ms"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
}
BENCHMARK(BM_LoansTick)->Arg(5000)->Unit(benchmark::kMillisecond);

// Typing words letter by letter into "Search loans", then clearing it.
void BM_LoansSearchKeystroke(benchmark::State &state)
{
    LoansFixture fixture(int(state.range(0)));
    // Makes 34 steps: 30 prefixes and an empty text after each of the four words. No step equals
    // the one before it, even on wrapping round, so each call really changes the search.
    QStringList steps;
    for (const QString &word : { u"borrower 12"_s, u"night"_s, u"cassette"_s, u"handle"_s }) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            steps.append(word.left(n));
        steps.append(QString());
    }
    qsizetype step = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        fixture.view->setSearch(steps[step]);
        cpu += threadCpuSeconds() - start;
        step = (step + 1) % steps.size();
    }
    // The mean over all steps, so cheap and costly searches are averaged together and a single
    // slow keystroke does not show.
    state.counters["main_cpu_ms"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
}
BENCHMARK(BM_LoansSearchKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt needs the application object before any widget exists, and it must outlive the fixtures
    // the benchmarks create.
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
