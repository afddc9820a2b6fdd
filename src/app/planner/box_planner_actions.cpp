/*
 * Finds the copies a box plan may pack, makes plans from them, and saves or exports a plan. Lists,
 * counts, lent ids and the answers about the last plan sit in one cache, filled by const methods
 * too and dropped when the library, the loans or the browse state they came from change. Long
 * passes run on a worker over shared lists taken on the main thread. `m_generation` rises with
 * each drop, and a worker's result enters the cache only if the number is still the one it started
 * with. Saving refuses a plan that no longer fits the library.
 */
#include "app/planner/box_planner_actions.h"

#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/model/file_panels.h"
#include "app/loans/loan_actions.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/library/box_plan_library.h"
#include "core/query/collection_sort_cache.h"
#include "core/library/library_document.h"
#include "core/library/record_loan.h"
#include "core/library/smart_collection_query.h"
#include "core/model/media_format.h"
#include "core/store/atomic_file.h"
#include "core/values/timestamp.h"

#include <QtConcurrent/QtConcurrent>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Callers may leave `done` empty, so each answer goes through here.
void answerPlanner(const BoxPlannerActions::Done &done, const ChangeOutcome &outcome)
{
    if (done)
        done(outcome);
}

int plannerKey(CollectionReportScope scope, CollectionFormatFilter format)
{
    // One number for both, distinct as long as the format's value stays below 32: scope 2 with
    // format 5 gives 69.
    return int(scope) * 32 + int(format);
}

} // namespace

// Answers kept until what they were computed from changes.
struct BoxPlannerActions::Cache {
    QHash<int, QList<RecordItem>> lists;
    // Apart from the lists, because a count can be had without making and sorting its list.
    QHash<int, qsizetype> counts;
    std::optional<QSet<QUuid>> lent;
    // The last plan asked about, with its answers.
    std::optional<BoxPlan> plan;
    // Empty means not yet asked. Both answers belong to `plan` and must be cleared or set whenever
    // it is replaced.
    std::optional<bool> current;
    std::optional<bool> locationsMatch;
};

BoxPlannerActions::BoxPlannerActions(AppModel &model)
    : QObject(&model)
    , m_model(model)
    , m_savePanel([&model](const QString &suggestedName) {
        return model.filePanels().save(
            FilePanels::exportRequest(QObject::tr("Export Packing List"), suggestedName, true));
    })
    , m_cache(std::make_unique<Cache>())
    , m_sortCache(std::make_unique<CollectionSortCache>())
{
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::loans
            || member == AppModel::Member::historyRevision)
            forget();
    });
    connect(&m_model.browse(), &BrowseState::changed, this, [this](BrowseState::Member member) {
        // The scopes other than the whole collection follow the browse state.
        if (member != BrowseState::Member::workspace && member != BrowseState::Member::collectionNavigation
            && member != BrowseState::Member::insightsUseFilters) {
            // The lent ids and the plan's answers stay, as they depend on the library and the
            // loans but not on what is being browsed.
            m_cache->lists.clear();
            m_cache->counts.clear();
            ++m_generation;
        }
    });
}

// Defined where Cache is a complete type, which its unique_ptr needs in order to delete it.
BoxPlannerActions::~BoxPlannerActions() = default;

// Runs on the calling thread with the shared sort cache; makePlanInBackground() is the way for a
// large library.
Result<BoxPlan, BoxPlanError> BoxPlannerActions::makePlan(
    const QList<RecordItem> &records, const BoxPlanOptions &options) const
{
    return BoxPlan::make(records, options, m_sortCache.get());
}

void BoxPlannerActions::forget()
{
    // The kept lists and plan hold every eligible copy: freed on a worker.
    releaseOffMainThread(std::shared_ptr<Cache>(std::exchange(m_cache, std::make_unique<Cache>())));
    // Work begun on the old library now finds its number outdated and leaves the new cache alone.
    ++m_generation;
}

// Reads the cache and the browse state here, before the worker starts, and gives the worker only
// its own shares of the lists. Besides the plan, it works out the two answers that
// boxPlanIsCurrent() and boxLocationsMatch() would otherwise compute on the main thread.
void BoxPlannerActions::makePlanInBackground(CollectionReportScope scope, CollectionFormatFilter format,
    const BoxPlanOptions &options, QObject *context, PlanDone done)
{
    const int key = plannerKey(scope, format);
    const auto kept = m_cache->lists.constFind(key);
    // Optional rather than just empty, because a kept list with no copies is an answer too and
    // must not be computed again.
    std::optional<QList<RecordItem>> eligible;
    QList<RecordItem> scopeRecords;
    bool byArtist = false;
    if (kept != m_cache->lists.cend()) {
        eligible = *kept;
    } else {
        const BrowseState &browse = m_model.browse();
        scopeRecords = browse.reportRecords(scope);
        const SmartCollectionQuery query = browse.currentCollectionQuery();
        byArtist
            = scope == CollectionReportScope::filtered && query.sort() == CollectionSort::artist && query.ascending();
    }
    struct Made {
        QList<RecordItem> eligible;
        // Holds an error only until the worker assigns the real result.
        Result<BoxPlan, BoxPlanError> plan = BoxPlanError {};
        std::optional<bool> current;
        std::optional<bool> locationsMatch;
    };
    // Boxed, so the future's store (freed here) holds none of the copies.
    using Boxed = std::shared_ptr<std::optional<Made>>;
    // lentIDs() is evaluated in the capture, thus on the calling thread: it may fill the cache,
    // which the worker must not touch.
    QFuture<Boxed> work = QtConcurrent::run([records = m_model.records(), lent = lentIDs(), eligible,
                                                scopeRecords, byArtist, format, options] {
        auto boxed = std::make_shared<std::optional<Made>>(std::in_place);
        Made &made = **boxed;
        // A kept list is used as it is; otherwise a scope already in artist order is only
        // filtered, and the rest is sorted as well. The worker passes no sort cache, since
        // `m_sortCache` is used by the methods on the main thread.
        made.eligible = eligible ? *eligible
            : byArtist           ? BoxPlanLibrary::eligibleInOrder(scopeRecords, lent, format)
                                 : BoxPlanLibrary::eligibleRecords(scopeRecords, lent, format, nullptr);
        made.plan = BoxPlan::make(made.eligible, options, nullptr);
        // Without a plan both answers stay empty, and the delivery below leaves the cached plan as
        // it was.
        if (made.plan) {
            made.current = BoxPlanLibrary::isCurrent(*made.plan, records, lent);
            made.locationsMatch = BoxPlanLibrary::locationsMatch(*made.plan, records);
        }
        return boxed;
    });
    deliverToMainThread(
        work, context ? context : this,
        [this, key, generation = m_generation, done](const Boxed &boxed) {
            // Empties the shared box, so that the future, which still holds a share of it, keeps
            // no copies alive.
            std::optional<Made> made = std::exchange(*boxed, std::nullopt);
            // An outdated result is not kept, yet `done` still receives its plan;
            // boxPlanIsCurrent() then judges it against the present library.
            if (generation == m_generation) {
                m_cache->counts.insert(key, made->eligible.size());
                // The list and plan replaced hold every eligible copy: freed on a worker.
                releaseOffMainThread(std::exchange(m_cache->lists[key], made->eligible));
                // The plan and its two answers are replaced together, so that the answers are not
                // read for another plan.
                if (made->plan) {
                    releaseOffMainThread(std::exchange(m_cache->plan, std::optional<BoxPlan>(*made->plan)));
                    m_cache->current = made->current;
                    m_cache->locationsMatch = made->locationsMatch;
                }
            }
            // Taken out first, because the rest of `made` is handed off to be freed before `done`
            // runs.
            Result<BoxPlan, BoxPlanError> plan = std::move(made->plan);
            releaseOffMainThread(std::move(made));
            done(std::move(plan));
        },
        // A worker's failure reads as options no plan can be made with.
        [done](const QString &) { done(BoxPlanError::invalidOptions); });
}

// Made from the active loans at the first request and kept until forget(). The reference points
// into the cache, so it must not be held across a change of the library or the loans.
const QSet<QUuid> &BoxPlannerActions::lentIDs() const
{
    if (!m_cache->lent) {
        QSet<QUuid> ids;
        for (const RecordLoan &loan : m_model.loanActions().activeLoans())
            ids.insert(loan.recordID);
        m_cache->lent = std::move(ids);
    }
    return *m_cache->lent;
}

// Makes the list on the calling thread when it is not kept. The list is shared with the cache, so
// returning it copies no records.
QList<RecordItem> BoxPlannerActions::boxPlannerRecords(CollectionReportScope scope, CollectionFormatFilter format) const
{
    const int key = plannerKey(scope, format);
    auto found = m_cache->lists.constFind(key);
    if (found == m_cache->lists.cend()) {
        const BrowseState &browse = m_model.browse();
        const QList<RecordItem> scopeRecords = browse.reportRecords(scope);
        // The filtered scope comes sorted by the browse sort: by artist, it needs no sort again.
        const SmartCollectionQuery query = browse.currentCollectionQuery();
        const bool byArtist
            = scope == CollectionReportScope::filtered && query.sort() == CollectionSort::artist && query.ascending();
        found = m_cache->lists.insert(key,
            byArtist ? BoxPlanLibrary::eligibleInOrder(scopeRecords, lentIDs(), format)
                     : BoxPlanLibrary::eligibleRecords(scopeRecords, lentIDs(), format, m_sortCache.get()));
        // The list's size answers boxPlannerCount() as well, sparing it a pass of its own.
        m_cache->counts.insert(key, found->size());
    }
    return *found;
}

namespace {

// The copies of `scope` a plan may pack, counted in any order. The filtered
// scope's copies (duplicates counted, as in reportRecords) come from `query`.
qsizetype eligibleCount(const QList<RecordItem> &scopeRecords, const QSet<QUuid> &lent, CollectionFormatFilter format)
{
    // No value means no restriction to one format. Digital copies are ruled out before this is
    // looked at, so a filter for digital counts 0.
    const std::optional<MediaFormat> only = mediaFormat(format);
    qsizetype count = 0;
    for (const RecordItem &record : scopeRecords) {
        if (record.format() != MediaFormat::digital && !lent.contains(record.id())
            && (!only || record.format() == *only))
            ++count;
    }
    return count;
}

// Hidden duplicates are still copies to pack, so a query that hides them is widened to all copies;
// other copy filters stay as they are.
SmartCollectionQuery countedQuery(SmartCollectionQuery query)
{
    return query.copies() == CollectionCopyFilter::hideDuplicates ? query.withCopies(CollectionCopyFilter::all)
                                                                  : query;
}

} // namespace

// Counts without building or sorting the eligible list. The filtered scope runs its query over the
// library here instead of asking for the sorted report records.
qsizetype BoxPlannerActions::boxPlannerCount(CollectionReportScope scope, CollectionFormatFilter format) const
{
    const int key = plannerKey(scope, format);
    const auto found = m_cache->counts.constFind(key);
    if (found != m_cache->counts.cend())
        return *found;
    const qsizetype count = eligibleCount(scope == CollectionReportScope::filtered
            ? countedQuery(m_model.browse().currentCollectionQuery()).matching(m_model.records())
            : m_model.browse().reportRecords(scope),
        lentIDs(), format);
    m_cache->counts.insert(key, count);
    return count;
}

// Gives the count if it is kept or the library is small enough to count at once. Otherwise it
// gives none and starts a worker, whose countsReady() is the sign to ask again.
std::optional<qsizetype> BoxPlannerActions::keptBoxPlannerCount(
    CollectionReportScope scope, CollectionFormatFilter format) const
{
    const auto found = m_cache->counts.constFind(plannerKey(scope, format));
    if (found != m_cache->counts.cend())
        return *found;
    // A library of exactly `m_countsOnWorkerFrom` copies already goes to the worker.
    if (m_model.records().size() < m_countsOnWorkerFrom)
        return boxPlannerCount(scope, format);
    countInBackground(format);
    return std::nullopt;
}

// Counts all scopes for one format in a single job, so a view that asks for each scope in turn
// starts one worker, not one per scope.
void BoxPlannerActions::countInBackground(CollectionFormatFilter format) const
{
    // The same request is already running. Another format or a newer generation starts its own job
    // and takes over the mark.
    if (m_counting && *m_counting == std::pair(m_generation, format))
        return;
    m_counting = std::pair(m_generation, format);
    // What each scope reads is taken here (shared lists); the passes over them run on the worker.
    const BrowseState &browse = m_model.browse();
    QFuture<QHash<int, qsizetype>> work = QtConcurrent::run(
        [records = m_model.records(), shown = browse.reportRecords(CollectionReportScope::shown),
            query = countedQuery(browse.currentCollectionQuery()), selected = browse.selectedRecordIDs(),
            lent = lentIDs(), format] {
            QHash<int, qsizetype> counts;
            for (const CollectionReportScope scope : allCollectionReportScopes) {
                qsizetype count = 0;
                switch (scope) {
                case CollectionReportScope::all:
                    count = eligibleCount(records, lent, format);
                    break;
                case CollectionReportScope::shown:
                    count = eligibleCount(shown, lent, format);
                    break;
                case CollectionReportScope::filtered:
                    count = eligibleCount(query.matching(records), lent, format);
                    break;
                // Walks the library rather than the ids, so a selected id with no copy in the
                // library adds nothing.
                case CollectionReportScope::selected: {
                    QList<RecordItem> chosen;
                    for (const RecordItem &record : records) {
                        if (selected.contains(record.id()))
                            chosen.append(record);
                    }
                    count = eligibleCount(chosen, lent, format);
                    break;
                }
                }
                counts.insert(plannerKey(scope, format), count);
            }
            return counts;
        });
    // Filling the cache is allowed in a const method, but emitting the signal and serving as the
    // receiver need a non-const object.
    auto *self = const_cast<BoxPlannerActions *>(this);
    deliverToMainThread(
        work, self,
        [self, generation = m_generation, format](const QHash<int, qsizetype> &counts) {
            // Only the job that owns the mark clears it; if a later one has taken over, its mark
            // must stay or the same count would start twice.
            if (self->m_counting == std::pair(generation, format))
                self->m_counting.reset();
            // Counts of an older library or browse state are dropped: the view asks again.
            if (generation != self->m_generation)
                return;
            // Added one by one, so counts kept for other formats survive.
            for (auto count = counts.cbegin(); count != counts.cend(); ++count)
                self->m_cache->counts.insert(count.key(), count.value());
            Q_EMIT self->countsReady();
        },
        [self](const QString &) { self->m_counting.reset(); });
}

// Compares the plan with the cached one by value. A different plan takes its place and clears both
// answers, so that neither is carried over from the old plan; after that each is computed at most
// once until forget().
bool BoxPlannerActions::boxPlanIsCurrent(const BoxPlan &plan) const
{
    if (!m_cache->plan || !(*m_cache->plan == plan)) {
        m_cache->plan = plan;
        m_cache->current.reset();
        m_cache->locationsMatch.reset();
    }
    if (!m_cache->current)
        m_cache->current = BoxPlanLibrary::isCurrent(plan, m_model.records(), lentIDs());
    return *m_cache->current;
}

bool BoxPlannerActions::boxLocationsMatch(const BoxPlan &plan) const
{
    if (!m_cache->plan || !(*m_cache->plan == plan)) {
        m_cache->plan = plan;
        m_cache->current.reset();
        m_cache->locationsMatch.reset();
    }
    // Depends on the records alone, while boxPlanIsCurrent() also needs the lent ids.
    if (!m_cache->locationsMatch)
        m_cache->locationsMatch = BoxPlanLibrary::locationsMatch(plan, m_model.records());
    return *m_cache->locationsMatch;
}

void BoxPlannerActions::applyBoxLocations(const BoxPlan &plan, Done done)
{
    // An empty or outdated plan is answered with false and raises no alert here.
    if (plan.boxes().isEmpty() || !boxPlanIsCurrent(plan))
        return answerPlanner(done, false);
    // A copy to work on: the model's library changes only through the save below.
    LibraryDocument document = m_model.libraryDocument();
    const auto located = BoxPlanLibrary::withBoxLocations(plan, document.records(), Timestamp::now(m_model.clock()));
    // No located records means there is nothing to save, which also counts as no change.
    if (!located)
        return answerPlanner(done, false);
    document.setRecords(*located);
    // Through the pipeline, so a large library is never written on the main thread.
    if (!m_model.saveDocumentInBackground(document, tr("Assign Box Locations"), false, true, {},
            [done](const ChangeOutcome &outcome) { answerPlanner(done, outcome); }))
        answerPlanner(done, m_model.refusedChange());
}

// Unlike applyBoxLocations(), this can be refused with an alert: saveRefusal() is asked about the
// current document before any box is made from the plan.
void BoxPlannerActions::savePackingPlan(const BoxPlan &plan, const QSet<QUuid> &packed, Done done)
{
    if (plan.boxes().isEmpty() || !boxPlanIsCurrent(plan))
        return answerPlanner(done, false);
    const LibraryDocument document = m_model.libraryDocument();
    if (const auto refusal = BoxPlanLibrary::saveRefusal(plan, document)) {
        const BoxPlanSaveAlert text = alertText(*refusal);
        return answerPlanner(done, m_model.refuse(text.title, text.message));
    }
    const LibraryDocument changed
        = BoxPlanLibrary::withSavedBoxes(plan, packed, document, Timestamp::now(m_model.clock()));
    // A save that is not taken on returns false, and `done` then gets the refusal from here;
    // otherwise the callback reports the outcome later.
    if (!m_model.saveDocumentInBackground(changed, tr("Save Boxes"), false, true, {},
            [done](const ChangeOutcome &outcome) { answerPlanner(done, outcome); }))
        answerPlanner(done, m_model.refusedChange());
}

// Writes the plan as it was given, without asking whether it is still current, and leaves the
// library untouched.
BoxPlannerActions::ExportOutcome BoxPlannerActions::exportPackingList(
    const BoxPlan &plan, const QSet<QUuid> &packed) const
{
    // No panel, a cancelled one and an empty path all end in the default outcome, without an error
    // message; a failed write carries its message.
    const std::optional<QString> path = m_savePanel ? m_savePanel(u"Sleevebox-Packing-List.md"_s) : std::nullopt;
    if (!path || path->isEmpty())
        return {};
    if (const auto error = AtomicFile::write(*path, plan.markdown(packed).toUtf8()))
        return { false, error->message() };
    return { true, {} };
}

} // namespace sleevebox
