/*
 * Fetches a list page by page, with one request at a time. load() hands the cursor to the caller's
 * fetch function, and the callback stores either an error or the new entries with the following
 * cursor, then ends through finish(). Each load remembers m_generation; stop() replaces it, so a
 * late answer no longer matches and is dropped. Listeners learn of each step through changed().
 */
#include "app/workspace/entity_discovery.h"

#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString EntityDiscovery::cursorService = u"Discography cursor"_s;

EntityDiscovery::EntityDiscovery(QObject *parent)
    : QObject(parent)
{ }

EntityDiscovery::~EntityDiscovery()
{
    // Nothing is left to receive the page.
    if (m_task)
        m_task->cancel();
}

void EntityDiscovery::load(const Fetch &fetch)
{
    if (m_loading || !m_next)
        return;
    const qint64 cursor = *m_next;
    const QUuid generation = m_generation;
    m_loading = true;
    m_error.reset();
    const Cancellation cancel;
    m_task = cancel;
    Q_EMIT changed();
    // The answer may come after this object is gone, so the callback holds a guarded pointer.
    QPointer<EntityDiscovery> self(this);
    fetch(cursor, cancel, [self, generation, cursor, cancel](RemoteResult<EntityDiscographyPage> result) {
        if (!self)
            return;
        const bool current = self->m_generation == generation && !cancel.isCancelled();
        if (!current) {
            self->finish(generation);
            return;
        }
        if (!result.ok()) {
            // m_next stays as it was, so the next load() asks for the failed page again.
            self->m_error = result.error().message();
        } else if (result.value().next && *result.value().next <= cursor) {
            // A cursor that does not advance would ask for the same page forever.
            self->m_error = RemoteServiceError::invalidResponse(cursorService).description();
        } else {
            QSet<QString> known;
            known.reserve(self->m_entries.size());
            for (const EntityDiscographyEntry &entry : std::as_const(self->m_entries))
                known.insert(entry.id());
            for (const EntityDiscographyEntry &entry : result.value().entries) {
                if (!known.contains(entry.id()))
                    self->m_entries.append(entry);
            }
            self->m_next = result.value().next;
            self->m_started = true;
        }
        self->finish(generation);
    });
}

void EntityDiscovery::finish(const QUuid &generation)
{
    // A stopped load leaves the state of a newer one alone.
    if (m_generation != generation)
        return;
    m_loading = false;
    m_task.reset();
    Q_EMIT changed();
}

void EntityDiscovery::stop()
{
    // Replaced before cancel(), so an answer delivered during that call already counts as
    // outdated.
    m_generation = QUuid::createUuid();
    if (auto task = std::exchange(m_task, std::nullopt))
        task->cancel();
    m_loading = false;
    Q_EMIT changed();
}

} // namespace sleevebox
