#pragma once

#include "core/lookup/entity_discography.h"
#include "core/remote/cancellation.h"
#include "core/remote/remote_error.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

// The paging of one online discography or editions list: one page per load,
// new entries appended without repeats, the cursor of the following page, the
// last failure as text. A load that was stopped changes nothing when its answer
// comes. Main thread only.
class EntityDiscovery : public QObject {
    Q_OBJECT

public:
    // Asks for the page at a cursor and answers once through the callback.
    using Fetch = std::function<void(qint64 cursor, const Cancellation &cancel, RemoteCallback<EntityDiscographyPage>)>;

    explicit EntityDiscovery(QObject *parent = nullptr);
    ~EntityDiscovery() override;

    const QList<EntityDiscographyEntry> &entries() const { return m_entries; }
    // The cursor to load next (0 before the first page); none after the last page.
    std::optional<qint64> next() const { return m_next; }
    bool isLoading() const { return m_loading; }
    // At least one page has arrived.
    bool isStarted() const { return m_started; }
    const std::optional<QString> &error() const { return m_error; }

    // Loads the next page, unless a load runs or the last page has arrived.
    void load(const Fetch &fetch);
    // Abandons the running load; what arrived before stays, and the next load
    // asks for the same cursor.
    void stop();

    static const QString cursorService;

Q_SIGNALS:
    void changed();

private:
    void finish(const QUuid &generation);

    QList<EntityDiscographyEntry> m_entries;
    std::optional<qint64> m_next = 0;
    bool m_loading = false;
    bool m_started = false;
    std::optional<QString> m_error;
    std::optional<Cancellation> m_task;
    QUuid m_generation = QUuid::createUuid();
};

} // namespace sleevebox
