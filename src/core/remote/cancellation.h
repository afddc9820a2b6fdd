#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace sleevebox {

// A cancellation flag shared by a caller and the remote work it started.
// Copies share the flag. Used on one thread: the one that runs the work.
class Cancellation {
public:
    Cancellation();

    // Sets the flag and runs the registered reactions once, at once.
    void cancel() const;
    bool isCancelled() const;

    // Runs `reaction` when cancel() is called later; returns an id for
    // removeReaction(). Nothing runs for a flag that is already set.
    quint64 onCancel(std::function<void()> reaction) const;
    void removeReaction(quint64 id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace sleevebox
