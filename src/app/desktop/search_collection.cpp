#include "app/desktop/search_collection.h"

#include "app/model/app_model.h"
#include "core/base/main_thread.h"
#include "core/base/settings_store.h"
#include "core/model/changed_span.h"
#include "core/remote/scheduler.h"
#include "core/values/text.h"
#include "platform/search_index_client.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

using namespace Qt::StringLiterals;

const QString SearchCollection::enabledSettingKey = u"zq8.sleevebox.spotlight"_s;

SearchCollection::SearchCollection(
    SettingsStore &settings, SearchIndexClient &client, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_client(client)
    , m_scheduler(scheduler)
{
    const QVariant stored = m_settings.value(enabledSettingKey);
    m_enabled = stored.typeId() == QMetaType::Bool && stored.toBool();
    m_wasEnabled = m_enabled;
}

SearchCollection::~SearchCollection()
{
    if (m_settle)
        m_scheduler.cancel(*m_settle);
}

QString SearchCollection::indexedStatus(qsizetype count)
{
    return QString::number(count) + u" records indexed"_s;
}

QString SearchCollection::removedStatus()
{
    return tr("Collection removed from desktop search");
}

QString SearchCollection::failedStatus(const QString &description)
{
    return tr("Desktop search could not update: ") + description;
}

void SearchCollection::setEnabled(bool enabled)
{
    m_settings.setValue(enabledSettingKey, enabled);
    m_enabled = enabled;
    m_wasEnabled = m_wasEnabled || enabled;
    Q_EMIT enabledChanged();
    if (enabled && m_published)
        m_records = *m_published;
    schedule();
}

void SearchCollection::start(AppModel &model)
{
    if (m_model)
        return;
    m_model = &model;
    connect(&model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            recordsPublished();
    });
    // The list as it stands counts as published now.
    recordsPublished();
}

namespace {

// From this many changed copies (a restore, an import, the library opened)
// the summaries are made on a worker: tens of thousands take a large part of a second.
constexpr qsizetype summarisedOffMainThreadFrom = 2000;

// The summaries of the copies between the span's head and tail, and whether
// they are those `published` holds there.
SearchCollection::Summaries summaries(
    const QList<RecordItem> &records, ChangedSpan span, const std::optional<QList<SystemRecord>> &published)
{
    SearchCollection::Summaries made;
    const qsizetype to = records.size() - span.tail;
    made.middle.reserve(to - span.head);
    for (qsizetype i = span.head; i < to; ++i)
        made.middle.append(SystemRecord::fromRecord(records[i]));
    // Edits of fields that never leave the app (notes, prices, tags) change no summary.
    made.unchanged = published && published->size() - span.head - span.tail == made.middle.size()
        && std::equal(made.middle.cbegin(), made.middle.cend(), published->cbegin() + span.head);
    return made;
}

} // namespace

void SearchCollection::recordsPublished()
{
    const QList<RecordItem> &records = m_model->records();
    if (m_published && m_summarized.isSharedWith(records))
        return;
    // Only the copies past the unchanged head and tail are summarised again: an
    // edit of one copy must not rebuild tens of thousands of summaries.
    const ChangedSpan span = m_published ? ChangedSpan::between(m_summarized, records) : ChangedSpan {};
    // Summaries on their way are of an older library now.
    const quint64 ticket = ++m_summaryTickets;
    if (records.size() - span.tail - span.head >= summarisedOffMainThreadFrom) {
        // The future's result holds only a box the handler empties, so the
        // summaries not kept (unchanged, or stale) are freed on the pool.
        using Boxed = std::shared_ptr<std::optional<Summaries>>;
        deliverToMainThread(
            QtConcurrent::run([records, span, published = m_published] {
                return std::make_shared<std::optional<Summaries>>(summaries(records, span, published));
            }),
            this,
            [this, ticket, records, span](const Boxed &boxed) {
                std::optional<Summaries> made = std::exchange(*boxed, std::nullopt);
                if (made && ticket == m_summaryTickets)
                    summarised(records, span, *made);
                releaseOffMainThread(std::move(made));
            },
            // The next change of the library summarises again.
            [](const QString &) {});
        return;
    }
    summarised(records, span, summaries(records, span, m_published));
}

void SearchCollection::summarised(const QList<RecordItem> &records, ChangedSpan span, const Summaries &made)
{
    const qsizetype before = m_published ? m_published->size() : 0;
    const qsizetype removed = before - span.head - span.tail;
    m_summarized = records;
    if (made.unchanged)
        return;
    const QList<SystemRecord> &middle = made.middle;
    // A whole new list is taken as it is, not copied summary by summary.
    if (!m_published) {
        m_published = middle;
    } else if (span.head == 0 && span.tail == 0) {
        // The summaries replaced are many: freed on the pool.
        releaseOffMainThread(std::exchange(*m_published, middle));
    } else {
        if (removed != middle.size()) {
            m_published->remove(span.head, removed);
            m_published->insert(span.head, middle.size(), SystemRecord());
        }
        std::copy(middle.cbegin(), middle.cend(), m_published->begin() + span.head);
    }
    if (m_settle)
        m_scheduler.cancel(*m_settle);
    m_settle = m_scheduler.schedule(settleDelay, [this] {
        m_settle.reset();
        update(*m_published);
    });
}

void SearchCollection::update(const QList<SystemRecord> &records)
{
    // Switched off, no pass reads the summaries: kept unshared, the next
    // change edits them in place instead of copying every one.
    if (m_enabled)
        m_records = records;
    else
        m_records.clear();
    schedule();
}

void SearchCollection::rebuild()
{
    m_reset = true;
    schedule();
}

void SearchCollection::schedule()
{
    m_pending = true;
    if (m_running)
        return;
    m_running = true;
    // Passes run from the event loop, never inside the caller's own call.
    QMetaObject::invokeMethod(this, &SearchCollection::loop, Qt::QueuedConnection);
}

std::function<void(const std::optional<QString> &)> SearchCollection::then(std::function<void()> next)
{
    return [self = QPointer<SearchCollection>(this), next = std::move(next)](const std::optional<QString> &error) {
        if (!self)
            return;
        if (error)
            self->fail(*error);
        else
            next();
    };
}

void SearchCollection::loop()
{
    if (!m_pending) {
        m_running = false;
        return;
    }
    m_pending = false;
    if (m_reset || !m_enabled) {
        // Taken down before the clear, not after it: a rebuild asked for while
        // the clear runs clears once more in the next pass.
        m_reset = false;
        m_uncommitted = true;
        m_client.clear(then([this] {
            m_indexed.clear();
            indexIfEnabled();
        }));
        return;
    }
    indexIfEnabled();
}

void SearchCollection::indexIfEnabled()
{
    if (!m_enabled) {
        finishPass();
        return;
    }
    m_passCurrent.clear();
    m_passCurrent.reserve(m_records.size());
    m_passChanged.clear();
    for (const SystemRecord &record : std::as_const(m_records))
        m_passCurrent.insert(record.id, record);
    for (const SystemRecord &record : std::as_const(m_records)) {
        const auto indexed = m_indexed.constFind(record.id);
        if (indexed == m_indexed.constEnd() || *indexed != record)
            m_passChanged.append(record);
    }
    QStringList removed;
    for (auto it = m_indexed.constBegin(); it != m_indexed.constEnd(); ++it) {
        if (!m_passCurrent.contains(it.key()))
            removed.append(Text::uuidString(it.key()));
    }
    if (removed.isEmpty()) {
        sendAdditions(0);
        return;
    }
    m_uncommitted = true;
    m_client.remove(removed, then([this] { sendAdditions(0); }));
}

void SearchCollection::sendAdditions(qsizetype from)
{
    if (from >= m_passChanged.size()) {
        m_indexed = std::move(m_passCurrent);
        m_passCurrent.clear();
        m_passChanged.clear();
        commitPass([this] {
            setStatus(indexedStatus(m_indexed.size()));
            loop();
        });
        return;
    }
    m_uncommitted = true;
    m_client.add(m_passChanged.mid(from, sliceSize), then([this, from] { sendAdditions(from + sliceSize); }));
}

void SearchCollection::finishPass()
{
    commitPass([this] {
        // Never switched on, nothing of the collection was ever in the index.
        if (!m_enabled && m_wasEnabled)
            setStatus(removedStatus());
        loop();
    });
}

void SearchCollection::commitPass(std::function<void()> next)
{
    if (!m_uncommitted) {
        next();
        return;
    }
    m_client.commit(then([this, next = std::move(next)] {
        m_uncommitted = false;
        next();
    }));
}

void SearchCollection::fail(const QString &description)
{
    // What the index holds now is unknown: the next pass starts from nothing.
    m_reset = true;
    m_passCurrent.clear();
    m_passChanged.clear();
    setStatus(failedStatus(description));
    loop();
}

void SearchCollection::setStatus(const QString &status)
{
    m_status = status;
    Q_EMIT statusChanged();
}

} // namespace sleevebox
