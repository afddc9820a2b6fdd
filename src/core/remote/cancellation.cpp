/*
 * Keeps the flag and its reactions in one shared state, so cancelling through one copy is seen by
 * the others.
 */
#include "core/remote/cancellation.h"

#include <map>

namespace sleevebox {

struct Cancellation::State {
    bool cancelled = false;
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> reactions;
};

Cancellation::Cancellation()
    : m_state(std::make_shared<State>())
{ }

void Cancellation::cancel() const
{
    if (m_state->cancelled)
        return;
    // Set before the reactions run, so a cancel() from inside one returns at once.
    m_state->cancelled = true;
    // A reaction may register or remove others; run the ones present now.
    auto reactions = std::exchange(m_state->reactions, {});
    for (auto &[id, reaction] : reactions)
        reaction();
}

bool Cancellation::isCancelled() const
{
    return m_state->cancelled;
}

quint64 Cancellation::onCancel(std::function<void()> reaction) const
{
    // Ids rise from 1 and the map is sorted by them, so reactions run in registration order.
    const quint64 id = m_state->nextId++;
    if (!m_state->cancelled)
        m_state->reactions.emplace(id, std::move(reaction));
    return id;
}

void Cancellation::removeReaction(quint64 id) const
{
    m_state->reactions.erase(id);
}

} // namespace sleevebox
