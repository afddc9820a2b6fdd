#pragma once

#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QKeyEvent;
class QLabel;

namespace sleevebox {

class AppModel;
class CopyTarget;

// What the inspector's typed fields share: the user edits a draft that reaches
// the library only on commit (Return, leaving the field, the window losing the
// application's focus, the field being hidden), so a word typed key by key is
// one save and one undo step. A draft that cannot be read stays on screen with
// a message and nothing is written. A value changed elsewhere while the user
// was typing is never overwritten silently: the field says so and writes only
// when Return confirms it. The copy a write goes to is the one the user began
// editing, even when the selection moved meanwhile.
class CommitField : public QWidget {
    Q_OBJECT

public:
    // Writes a pending draft now; false when it was refused (message shown).
    bool commit() { return commitDraft(false); }
    // Commits every field inside `root` (a window about to close or quit);
    // false when one of them refused its draft.
    static bool commitAll(const QWidget *root);
    bool hasPendingEdit() const;
    // The shown problem, empty when none.
    QString message() const;

protected:
    explicit CommitField(QWidget *parent);

    // Subclasses: the editor widget, its text, and the binding behind it.
    void setEditor(QWidget *editor);
    virtual QString editorText() const = 0;
    virtual void setEditorText(const QString &text) = 0;
    virtual std::optional<QUuid> target() const = 0;
    // The field's value on that copy as the editor would show it.
    virtual QString storedText(const std::optional<QUuid> &id) const = 0;
    // Reads the draft and writes it to the copy; the problem when unreadable.
    virtual std::optional<QString> write(const QUuid &id, const QString &draft) = 0;

    // Return commits (and confirms an overwrite) unless the editor wants it.
    virtual bool commitsOnReturn(const QKeyEvent *) const { return true; }
    // Subclass destructors call this first: a field being destroyed commits
    // its draft and then stops reacting to events.
    void detach();

    // Called by subclasses when the user changed the editor's text.
    void userEdited();
    // Connects the model's announcements; subclasses call it once built.
    void follow(AppModel *model, const CopyTarget *target = nullptr);
    // Takes the stored value when nothing is pending.
    void refresh();
    void revert();
    QBoxLayout *row() const { return m_row; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool commitDraft(bool confirmed);
    void showMessage(const QString &text);

    QBoxLayout *m_row = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_editor = nullptr;
    AppModel *m_model = nullptr;
    QString m_baseline; // the stored text the draft started from
    std::optional<QUuid> m_pinned; // the copy being edited, once typing began
    std::optional<QString> m_seenElsewhere; // a newer stored text the user was told of
    bool m_settingText = false;
    bool m_committing = false;
    bool m_detached = false;
};

} // namespace sleevebox
