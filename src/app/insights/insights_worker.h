#pragma once

#include "core/query/collection_insights.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class SmartCollectionQuery;

// One entry of a Discogs source menu: the copy, "artist - title" as stored,
// and the vetted address it opens.
struct InsightSourceLink {
    QUuid id;
    QString title;
    QUrl url;

    friend bool operator==(const InsightSourceLink &, const InsightSourceLink &) = default;
};

namespace InsightSources {

// The Discogs page behind a copy's value: the release page of its Discogs id
// when it has one, else its stored address when that is https on the Discogs
// web site itself (with or without "www."). Nothing otherwise.
std::optional<QUrl> discogsAddress(const RecordItem &record);
// The copies of `scope`, in order, whose Discogs value the statistics count in
// `code` (known code, amount neither negative nor not a number).
// `copies`, when given, receives the linked copies in the same order.
QList<InsightSourceLink> forCurrency(
    const QList<RecordItem> &scope, const QString &code, QList<RecordItem> *copies = nullptr);
// The copies forCurrency() gives links of, without making the links.
QList<RecordItem> linkedForCurrency(const QList<RecordItem> &scope, const QString &code);
// The links of copies that have a Discogs page, in order.
QList<InsightSourceLink> linksOf(const QList<RecordItem> &copies);
// Every copy of `selected` whose value came from Discogs, counted or not.
QList<InsightSourceLink> forSelection(const QList<RecordItem> &selected);

} // namespace InsightSources

// What one computation hands back to the main thread.
struct InsightsResult {
    CollectionInsights insights;
    // Per currency code that holds Discogs values (dashboard): the copies
    // with a source link, in the scope's order (a later edit is placed among
    // them). Their links are made when a menu asks for them: kept for every
    // copy, they held megabytes of texts and addresses at 50,000 copies.
    QMap<QString, QList<RecordItem>> currencySourceCopies;
    // InsightSources::forCurrency's links of `code`, from those copies.
    QList<InsightSourceLink> currencySources(const QString &code) const;
    // Every Discogs-valued copy of the scope (selection summary).
    QList<InsightSourceLink> selectionSources;
};

// Computes the statistics of a scope of copies off the main thread: 50,000
// copies take longer than a frame. One computation runs at a time; a request
// made meanwhile waits and replaces any request that waited before it, and a
// result whose request was overtaken or cancelled never arrives.
class InsightsWorker : public QObject {
    Q_OBJECT

public:
    // Builds the scope's copies; runs on the worker thread.
    using Scope = std::function<QList<RecordItem>()>;
    enum class Sources { none, perCurrency, selection };
    using Deliver = std::function<void(const InsightsResult &)>;

    InsightsWorker(Sources sources, Deliver deliver, QObject *parent = nullptr);
    ~InsightsWorker() override;

    void request(Scope scope, Timestamp at);
    // Drops the waiting request and the running one's result.
    void cancel();
    bool isIdle() const { return !m_running && !m_waiting; }
    // How many computations were started (tests: nothing runs while hidden).
    int startedCount() const { return m_started; }

    // The copies of the insights scope (see BrowseState::insightRecords).
    static Scope insightScope(const QList<RecordItem> &records, const std::optional<SmartCollectionQuery> &query);
    // Makes `shown`, the per-currency result over `counted`, the one over
    // `now` without counting again when it can: the same copies in the same
    // places, and the few changed ones neither enter nor leave the scope nor
    // change a figure or a newest copy (a Discogs link's title follows its
    // copy, in place). False, and `shown` untouched, when they must be counted.
    static bool follow(InsightsResult &shown, const QList<RecordItem> &counted, const QList<RecordItem> &now,
        const std::optional<SmartCollectionQuery> &query);
    // The copies of `records` whose id is selected, in library order.
    static Scope selectionScope(const QList<RecordItem> &records, const QSet<QUuid> &ids);

private:
    void start(Scope scope, Timestamp at);

    Sources m_sources;
    Deliver m_deliver;
    quint64 m_generation = 0;
    bool m_running = false;
    std::optional<std::pair<Scope, Timestamp>> m_waiting;
    int m_started = 0;
};

} // namespace sleevebox
