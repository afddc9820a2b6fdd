/*
 * Computes collection figures for a scope of copies on a worker thread and hands them to a
 * callback on the main thread, with the Discogs links that belong to them. A scope is a function
 * that builds the copies: request() starts or parks it, start() runs it, and the handler at its
 * end delivers the result and starts the parked one. A generation number tells whether a result is
 * still wanted. follow() spares a recount after small edits by proving that the shown figures
 * still hold. The link helpers decide which copies count and which address each one opens.
 */
#include "app/insights/insights_worker.h"

#include "app/browser/browse_state.h"
#include "core/base/main_thread.h"
#include "core/judgement/edition_source_links.h"
#include "core/library/smart_collection_query.h"
#include "core/model/provider_sites.h"
#include "core/query/collection_query.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace InsightSources {

namespace {

// The site's own host, with or without "www.": exactly these two, no other
// name under the domain.
bool isDiscogsSiteHost(const QString &host)
{
    QString site = ProviderSites::publicSites().discogsWeb.host().toLower();
    if (site.startsWith(u"www."_s))
        site = site.mid(4);
    const QString lower = host.toLower();
    // Whole names are compared, not endings, so another subdomain or a longer name that merely
    // ends in the site's name is refused.
    return lower == site || lower == u"www."_s + site;
}

InsightSourceLink link(const RecordItem &record, const QUrl &url)
{
    return InsightSourceLink { record.id(), record.artist() + u" - "_s + record.title(), url };
}

bool isCountedIn(const PriceRange &value, const QString &code)
{
    if (value.source != LookupSource::discogs || CollectionInsights::currencyCode(value.currency) != code)
        return false;
    // A value without an amount is not counted, while an amount of zero is.
    const std::optional<Decimal> amount = value.bestValue();
    return amount && !amount->isNaN() && !amount->isNegative();
}

} // namespace

std::optional<QUrl> discogsAddress(const RecordItem &record)
{
    // Only a positive id makes a release page; with a missing, zero or negative id, or a page that
    // is not valid, the stored address gets its turn.
    if (record.discogsReleaseID() && *record.discogsReleaseID() > 0) {
        const QUrl page = ProviderSites::page(
            ProviderSites::publicSites().discogsWeb, u"release/"_s + QString::number(*record.discogsReleaseID()));
        if (page.isValid())
            return page;
    }
    // A stored address may come from any source: the one safe-link rule
    // first, then only the Discogs site itself.
    const std::optional<QUrl> stored = EditionSourceLinks::safeHTTPS(record.sourceURL());
    if (stored && stored->scheme() == u"https"_s && isDiscogsSiteHost(stored->host()))
        return stored;
    return std::nullopt;
}

QList<InsightSourceLink> forCurrency(const QList<RecordItem> &scope, const QString &code, QList<RecordItem> *copies)
{
    QList<InsightSourceLink> links;
    for (const RecordItem &record : scope) {
        if (!isCountedIn(record.value(), code))
            continue;
        // A counted value without a usable page gets no link. Both lists grow in this one branch,
        // so link i and copy i match when `copies` came in empty.
        if (const std::optional<QUrl> url = discogsAddress(record)) {
            links.append(link(record, *url));
            if (copies)
                copies->append(record);
        }
    }
    return links;
}

QList<RecordItem> linkedForCurrency(const QList<RecordItem> &scope, const QString &code)
{
    QList<RecordItem> copies;
    for (const RecordItem &record : scope) {
        // The same two tests as in forCurrency(); they must stay alike for linksOf() to give the
        // same links from these copies.
        if (isCountedIn(record.value(), code) && discogsAddress(record))
            copies.append(record);
    }
    return copies;
}

QList<InsightSourceLink> linksOf(const QList<RecordItem> &copies)
{
    QList<InsightSourceLink> links;
    links.reserve(copies.size());
    for (const RecordItem &record : copies) {
        if (const std::optional<QUrl> url = discogsAddress(record))
            links.append(link(record, *url));
    }
    return links;
}

QList<InsightSourceLink> forSelection(const QList<RecordItem> &selected)
{
    QList<InsightSourceLink> links;
    for (const RecordItem &record : selected) {
        // Only the source is tested, not isCountedIn(): a value with an unknown currency or a
        // negative amount can still get its link.
        if (record.value().source != LookupSource::discogs)
            continue;
        if (const std::optional<QUrl> url = discogsAddress(record))
            links.append(link(record, *url));
    }
    return links;
}

} // namespace InsightSources

QList<InsightSourceLink> InsightsResult::currencySources(const QString &code) const
{
    return InsightSources::linksOf(currencySourceCopies.value(code));
}

InsightsWorker::InsightsWorker(Sources sources, Deliver deliver, QObject *parent)
    : QObject(parent)
    , m_sources(sources)
    , m_deliver(std::move(deliver))
{ }

InsightsWorker::~InsightsWorker() = default;

// While one computation runs, the newest request alone waits. With A running, B is parked and C
// then takes B's place; when A ends, C starts and A's result is dropped.
void InsightsWorker::request(Scope scope, Timestamp at)
{
    if (m_running) {
        m_waiting.emplace(std::move(scope), at);
        return;
    }
    start(std::move(scope), at);
}

// The running computation is not interrupted: its generation no longer matches, so its result is
// dropped at the end. Until then m_running stays true and a new request waits.
void InsightsWorker::cancel()
{
    ++m_generation;
    m_waiting.reset();
}

void InsightsWorker::start(Scope scope, Timestamp at)
{
    m_running = true;
    ++m_started;
    const quint64 generation = ++m_generation;
    // The task holds its own scope, time and mode and no pointer to this object, so the worker
    // thread shares no member with the main one.
    QFuture<InsightsResult> computing
        = QtConcurrent::run([scope = std::move(scope), at, sources = m_sources] {
              const QList<RecordItem> records = scope();
              InsightsResult result { CollectionInsights(records, at), {}, {} };
              if (sources == Sources::perCurrency) {
                  for (const InsightCurrency &entry : std::as_const(result.insights.currencies)) {
                      if (entry.recentDiscogsCount + entry.storedDiscogsCount > 0) {
                          result.currencySourceCopies.insert(
                              entry.currency, InsightSources::linkedForCurrency(records, entry.currency));
                      }
                  }
              } else if (sources == Sources::selection) {
                  result.selectionSources = InsightSources::forSelection(records);
              }
              return result;
          });
    whenFinishedOnMainThread(computing, this, [this, generation](const QFuture<InsightsResult> &done) {
        m_running = false;
        // Judged before the waiting request starts, because start() raises the generation;
        // m_running is tested again below to see whether one did start.
        const bool current = generation == m_generation && done.resultCount() > 0;
        if (m_waiting) {
            auto [scope, at] = std::move(*m_waiting);
            m_waiting.reset();
            start(std::move(scope), at);
        }
        if (done.resultCount() == 0)
            return;
        // The figures of a large library, with their source links, are freed
        // off the main thread, delivered or overtaken.
        InsightsResult result = QFuture<InsightsResult>(done).takeResult();
        // A request made meanwhile overtakes this result.
        if (current && !m_running)
            m_deliver(result);
        releaseOffMainThread(std::move(result));
    });
}

InsightsWorker::Scope InsightsWorker::insightScope(
    const QList<RecordItem> &records, const std::optional<SmartCollectionQuery> &query)
{
    return [records, query] { return BrowseState::insightRecords(records, query); };
}

namespace {

// Whether `copy` sorts strictly between its neighbours in the scope's sort, so
// that it keeps its place whatever their places in the library.
bool keepsPlace(const RecordItem &copy, const std::optional<RecordItem> &before, const std::optional<RecordItem> &after,
    const SmartCollectionQuery &query)
{
    QList<RecordItem> three { copy };
    if (before)
        three.append(*before);
    if (after)
        three.append(*after);
    std::vector<QByteArray> keys;
    CollectionQuery::sortedOrder(three, query.sort(), query.ascending(), nullptr, &keys);
    qsizetype next = 1;
    // keys[0] belongs to `copy` and the neighbours follow as appended. Equal keys fail too. `next`
    // moves on only past an existing `before`: with both neighbours `after` is keys[2], at the
    // head of the list it is keys[1].
    if (before && !(keys[size_t(next++)] < keys[0]))
        return false;
    return !after || keys[0] < keys[size_t(next)];
}

} // namespace

bool InsightsWorker::follow(InsightsResult &shown, const QList<RecordItem> &counted, const QList<RecordItem> &now,
    const std::optional<SmartCollectionQuery> &query)
{
    if (counted.isSharedWith(now))
        return true;
    // Duplicates are found among all the copies: a change anywhere may move others.
    if (counted.size() != now.size() || (query && query->copies() == CollectionCopyFilter::multiple))
        return false;
    // More than an edit's few: counting again is cheaper than testing each.
    constexpr qsizetype mostChanged = 32;
    qsizetype changed = 0;
    const auto inScope = [&](const RecordItem &record) {
        return !BrowseState::insightRecords({ record }, query).isEmpty();
    };
    // Linked copies renamed once every change is known to leave the figures:
    // the currency, the place in its list and the copy as it is now.
    struct Renamed {
        QString code;
        qsizetype index;
        RecordItem copy;
    };
    QList<Renamed> renamed;
    qsizetype placed = 0;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const RecordItem &before = counted[i];
        const RecordItem &after = now[i];
        if (before == after)
            continue;
        // The 33rd changed copy ends the attempt, and so does a different id at the same place,
        // which means copies were moved or exchanged.
        if (++changed > mostChanged || before.id() != after.id())
            return false;
        // A copy can be tested alone here because the filter for multiple copies, which looks at
        // the others, was turned away above.
        const bool counts = inScope(before);
        if (counts != inScope(after))
            return false;
        if (!counts)
            continue;
        const std::optional<QUrl> address = InsightSources::discogsAddress(after);
        if (!CollectionInsights::countsAlike(before, after) || InsightSources::discogsAddress(before) != address)
            return false;
        // The newest copies are held as whole records in the result, so an edit to one would leave
        // the old record on show.
        for (const RecordItem &recent : std::as_const(shown.insights.recentRecords)) {
            if (recent.id() == before.id())
                return false;
        }
        // A Discogs value's link names its copy, in the scope's order.
        const std::optional<QString> code = CollectionInsights::currencyCode(after.value().currency);
        const auto found
            = code ? std::as_const(shown.currencySourceCopies).constFind(*code) : shown.currencySourceCopies.cend();
        if (found == shown.currencySourceCopies.cend())
            continue;
        const QList<RecordItem> &copies = *found;
        for (qsizetype k = 0; k < copies.size(); ++k) {
            if (copies[k].id() != after.id())
                continue;
            // Two linked copies changed at once may pass each other: counted again.
            if (query && ++placed > 1)
                return false;
            // Without a query there is no sort to obey, and library places are already held fixed
            // by the id check above.
            if (query) {
                const auto neighbour = [&](qsizetype j) {
                    return j >= 0 && j < copies.size() ? std::optional(copies[j]) : std::nullopt;
                };
                if (!keepsPlace(after, neighbour(k - 1), neighbour(k + 1), *query))
                    return false;
            }
            // The link made from the copy kept, and from the copy now.
            if (address && InsightSources::link(after, *address) != InsightSources::link(copies[k], *address))
                renamed.append({ *code, k, after });
            break;
        }
    }
    for (const Renamed &each : std::as_const(renamed))
        shown.currencySourceCopies[each.code][each.index] = each.copy;
    return true;
}

// The order comes from walking `records`, as the id set has none; an id without a copy is passed
// over.
InsightsWorker::Scope InsightsWorker::selectionScope(const QList<RecordItem> &records, const QSet<QUuid> &ids)
{
    return [records, ids] {
        QList<RecordItem> selected;
        for (const RecordItem &record : records) {
            if (ids.contains(record.id()))
                selected.append(record);
        }
        return selected;
    };
}

} // namespace sleevebox
