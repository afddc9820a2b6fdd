// Phone edit actions arriving at a large library: validating and applying
// 10,000 edit actions in turn to a 20,000-copy library (each leaving its
// receipt) costs at most three times the floor of 10,000 three-way merges of
// the same copies by RecordFieldMerge.

#include "bench_support.h"
#include "realistic_library.h"

#include "core/editing/record_field_merge.h"
#include "core/library/mobile_mutation.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int libraryCopies = 20'000;
constexpr int actions = 10'000;

struct EditFixture {
    LibraryDocument document;
    QList<MobileMutation> edits;
    QList<RecordItem> edited; // each action's copy as the phone left it, for the merges
    Timestamp at = Timestamp::fromUnixSeconds(1'767'225'600.0);

    EditFixture()
    {
        document = LibraryDocument::newLibrary();
        document.setRecords(libraryOf(libraryCopies));
        const QList<RecordItem> &records = document.records();
        for (int i = 0; i < actions; ++i) {
            // Every other copy, so each action names another one.
            const RecordItem &copy = records.at(qsizetype(i) * 2);
            MobileCopyFields values(copy);
            values.location = u"Phone shelf "_s + QString::number(i % 50);
            values.notes = u"Checked on the phone"_s;
            MobileMutation edit;
            edit.id = numberedUuid(77, i);
            edit.createdAtMs = 1'767'225'600'000;
            edit.kind = MobileMutationKind::edit;
            edit.edit = MobileCopyEdit::of(copy, values);
            edits.append(edit);
            RecordItem after = copy;
            after.setLocation(values.location);
            after.setNotes(values.notes);
            edited.append(after);
        }
    }
};

const EditFixture &fixture()
{
    static const EditFixture made;
    return made;
}

template <class F> double secondsOf(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor and the actions in turn in one run, so both see the same machine.
void BM_EditActionsAgainstFieldMerges(benchmark::State &state)
{
    const EditFixture &f = fixture();
    const QList<RecordItem> &records = f.document.records();
    QList<MobileMutation::Delivery> deliveries;
    for (const MobileMutation &edit : f.edits)
        deliveries.append({ edit, std::nullopt });
    double floor = 0;
    double actions = 0;
    for (auto _ : state) {
        floor += secondsOf([&] {
            for (qsizetype i = 0; i < f.edits.size(); ++i) {
                const RecordItem &copy = records.at(i * 2);
                auto merged = RecordFieldMerge::merge(copy, f.edited.at(i), copy, {});
                if (!merged)
                    state.SkipWithError("a merge failed");
                benchmark::DoNotOptimize(merged);
            }
        });
        actions += secondsOf([&] {
            const auto applied = MobileMutation::applyingEach(deliveries, f.document, numberedUuid(78, 1), {}, f.at);
            if (applied.document.mobileReceipts().size() != f.edits.size())
                state.SkipWithError("an action was refused");
            benchmark::DoNotOptimize(applied);
        });
    }
    state.counters["merges_ms"] = floor * 1000 / double(state.iterations());
    state.counters["actions_ms"] = actions * 1000 / double(state.iterations());
    state.counters["vs_goal"] = actions / (3 * floor);
}

} // namespace

BENCHMARK(BM_EditActionsAgainstFieldMerges)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
