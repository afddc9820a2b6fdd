#pragma once

#include "platform/search_index_client.h"

#include <QCoreApplication>
#include <QList>
#include <QHash>

#include <deque>

namespace sleevebox {

// Records every call of the index client. Calls complete from the event loop
// (never inside the call); held, they wait until the test completes them, so
// it can act while an operation is in flight. A call can be set to fail.
class RecordingSearchIndexClient final : public QObject, public SearchIndexClient {
public:
    struct Call {
        enum class Kind { clear, remove, add, commit };
        Kind kind = Kind::clear;
        QStringList ids; // remove
        QList<SystemRecord> records; // add
    };

    QList<Call> calls;
    // Calls whose number (from 0, over all calls) is here fail with this text.
    QHash<qsizetype, QString> failures;
    bool hold = false;

    void clear(Done done) override { record({ Call::Kind::clear, {}, {} }, std::move(done)); }
    void remove(const QStringList &ids, Done done) override
    {
        record({ Call::Kind::remove, ids, {} }, std::move(done));
    }
    void add(const QList<SystemRecord> &records, Done done) override
    {
        record({ Call::Kind::add, {}, records }, std::move(done));
    }
    void commit(Done done) override { record({ Call::Kind::commit, {}, {} }, std::move(done)); }

    qsizetype waiting() const { return qsizetype(m_waiting.size()); }
    // Completes the oldest held call; false when none waits.
    bool completeNext()
    {
        if (m_waiting.empty())
            return false;
        auto [number, done] = std::move(m_waiting.front());
        m_waiting.pop_front();
        done(outcome(number));
        return true;
    }

private:
    std::optional<QString> outcome(qsizetype number) const
    {
        return failures.contains(number) ? std::optional<QString>(failures.value(number)) : std::nullopt;
    }
    void record(Call call, Done done)
    {
        const qsizetype number = calls.size();
        calls.append(std::move(call));
        if (hold) {
            m_waiting.emplace_back(number, std::move(done));
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, number, done = std::move(done)] { done(outcome(number)); }, Qt::QueuedConnection);
    }

    std::deque<std::pair<qsizetype, Done>> m_waiting;
};

} // namespace sleevebox
