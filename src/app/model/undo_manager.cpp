/*
 * Keeps two stacks of named groups of handlers and moves actions between them. run() takes the
 * newest group off one stack and sets the state, by which targetStack() sends whatever the
 * handlers register to the other. Grouping calls must be paired, as trimming and changed() wait
 * for the outermost end.
 */
#include "app/model/undo_manager.h"

namespace sleevebox {

UndoManager::UndoManager(QObject *parent)
    : QObject(parent)
{
}

void UndoManager::setLevelsOfUndo(int levels)
{
    m_levels = levels;
    trim();
}

std::vector<UndoManager::Group> &UndoManager::targetStack()
{
    return m_state == State::Undoing ? m_redo : m_undo;
}

void UndoManager::beginUndoGrouping()
{
    // Only the outermost begin resets the flag. The group itself is made by the first
    // registration, so an empty grouping leaves no action behind.
    if (m_groupDepth++ == 0)
        m_openedGroup = false;
}

void UndoManager::endUndoGrouping()
{
    if (m_groupDepth > 0 && --m_groupDepth == 0) {
        m_openedGroup = false;
        trim();
        Q_EMIT changed();
    }
}

void UndoManager::registerUndo(Handler handler)
{
    auto &stack = targetStack();
    // Inside an open group every registration joins one action; outside, each
    // registration is an action of its own.
    if (m_groupDepth == 0 || !m_openedGroup) {
        // A new edit makes the undone actions unreachable; registrations during undo or redo must
        // leave the rest of them in place.
        if (m_state == State::Normal)
            m_redo.clear();
        stack.push_back(Group{});
        m_openedGroup = m_groupDepth > 0;
    }
    stack.back().handlers.push_back(std::move(handler));
    if (m_groupDepth == 0) {
        trim();
        Q_EMIT changed();
    }
}

void UndoManager::setActionName(const QString &name)
{
    auto &stack = targetStack();
    if (!stack.empty()) {
        stack.back().name = name;
        Q_EMIT changed();
    }
}

QString UndoManager::undoActionName() const
{
    return m_undo.empty() ? QString() : m_undo.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redo.empty() ? QString() : m_redo.back().name;
}

QString UndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    return name.isEmpty() ? tr("Undo") : tr("Undo %1").arg(name);
}

QString UndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    return name.isEmpty() ? tr("Redo") : tr("Redo %1").arg(name);
}

void UndoManager::run(std::vector<Group> &from, State state)
{
    // A handler that calls undo() or redo() itself is ignored here.
    if (from.empty() || m_state != State::Normal)
        return;
    // Taken off before the handlers run, since they may push to the stacks and move their
    // elements.
    Group group = std::move(from.back());
    from.pop_back();
    m_state = state;
    // Handlers register the inverse action as one group under the same name.
    beginUndoGrouping();
    // Newest first: changes registered as a, b are reverted as b, a.
    for (auto it = group.handlers.rbegin(); it != group.handlers.rend(); ++it)
        (*it)();
    // Set back before the grouping ends, so receivers of its changed() no longer see an undo in
    // progress.
    m_state = State::Normal;
    endUndoGrouping();
    Q_EMIT changed();
}

void UndoManager::undo()
{
    run(m_undo, State::Undoing);
}

void UndoManager::redo()
{
    run(m_redo, State::Redoing);
}

void UndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    Q_EMIT changed();
}

void UndoManager::trim()
{
    if (m_levels <= 0)
        return;
    const auto limit = static_cast<std::size_t>(m_levels);
    // The oldest actions are at the front: with a limit of 3 and 5 actions, the first 2 go.
    if (m_undo.size() > limit)
        m_undo.erase(m_undo.begin(), m_undo.begin() + static_cast<std::ptrdiff_t>(m_undo.size() - limit));
}

} // namespace sleevebox
