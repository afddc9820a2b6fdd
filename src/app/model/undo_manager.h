#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace sleevebox {

// Named undo and redo actions for the Edit menu. The documents themselves live in
// the app model; this class only keeps which action comes next on each side and
// runs its handler. Registration while undoing lands on the redo stack, while
// redoing on the undo stack, otherwise on the undo stack (clearing redo).
class UndoManager : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    explicit UndoManager(QObject *parent = nullptr);

    void setLevelsOfUndo(int levels);
    int levelsOfUndo() const { return m_levels; }

    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }

    void beginUndoGrouping();
    void endUndoGrouping();
    void registerUndo(Handler handler);
    // Names the newest action (the one being registered).
    void setActionName(const QString &name);

    QString undoActionName() const;
    QString redoActionName() const;
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    void undo();
    void redo();
    void removeAllActions();

Q_SIGNALS:
    void changed();

private:
    struct Group {
        QString name;
        std::vector<Handler> handlers;
    };
    enum class State { Normal, Undoing, Redoing };

    std::vector<Group> &targetStack();
    void run(std::vector<Group> &from, State state);
    void trim();

    std::vector<Group> m_undo;
    std::vector<Group> m_redo;
    int m_levels = 0;
    int m_groupDepth = 0;
    bool m_openedGroup = false;
    State m_state = State::Normal;
};

} // namespace sleevebox
