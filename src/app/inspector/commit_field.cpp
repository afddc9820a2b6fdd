#include "app/inspector/commit_field.h"

#include "app/inspector/field_binding.h"
#include "app/model/app_model.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>

namespace sleevebox {

CommitField::CommitField(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    column->addLayout(m_row);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("fieldMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    m_message->setPalette(palette);
    m_message->hide();
    column->addWidget(m_message);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && !m_detached)
            commit();
    });
}

void CommitField::setEditor(QWidget *editor)
{
    m_editor = editor;
    m_row->insertWidget(0, editor, 1);
    editor->installEventFilter(this);
    setFocusProxy(editor);
}

void CommitField::follow(AppModel *model, const CopyTarget *target)
{
    if (!model)
        return;
    m_model = model;
    whenBindingsMayChange(model, target, this, [this] {
        if (!m_detached)
            refresh();
    });
    refresh();
}

bool CommitField::commitAll(const QWidget *root)
{
    bool committed = true;
    for (CommitField *field : root->findChildren<CommitField *>()) {
        if (!field->commit())
            committed = false;
    }
    return committed;
}

bool CommitField::hasPendingEdit() const
{
    return editorText() != m_baseline;
}

QString CommitField::message() const
{
    return m_message->isVisible() || !m_message->text().isEmpty() ? m_message->text() : QString();
}

void CommitField::userEdited()
{
    if (m_settingText)
        return;
    if (!m_pinned)
        m_pinned = target();
}

void CommitField::refresh()
{
    if (hasPendingEdit()) {
        // The copy being edited is no longer the one shown: its edit goes to it first.
        if (m_pinned && target() != m_pinned)
            commitDraft(false);
        if (hasPendingEdit())
            return;
    }
    revert();
}

void CommitField::revert()
{
    const QString stored = storedText(target());
    m_settingText = true;
    if (editorText() != stored)
        setEditorText(stored);
    m_settingText = false;
    m_baseline = stored;
    m_pinned.reset();
    m_seenElsewhere.reset();
    showMessage(QString());
}

bool CommitField::commitDraft(bool confirmed)
{
    // The write may disable the window, or hide or refocus this field: a commit
    // that follows from it inside this one has nothing more to write.
    if (m_committing)
        return true;
    if (!hasPendingEdit()) {
        showMessage(QString());
        return true;
    }
    const std::optional<QUuid> id = m_pinned ? m_pinned : target();
    if (!id) {
        // Nothing selected: there is no copy to write to.
        revert();
        return false;
    }
    const QString draft = editorText();
    const QString stored = storedText(id);
    if (stored != m_baseline && stored != draft) {
        if (!confirmed || m_seenElsewhere != stored) {
            m_seenElsewhere = stored;
            showMessage(tr("This field was changed elsewhere to \u201c%1\u201d. Press Return to replace it with "
                           "your entry, or Escape to show the saved value.")
                            .arg(stored));
            return false;
        }
    }
    std::optional<QString> problem;
    {
        m_committing = true;
        const auto done = qScopeGuard([this] { m_committing = false; });
        problem = write(*id, draft);
    }
    if (problem) {
        showMessage(*problem);
        return false;
    }
    // The draft now stands for the stored value. A write still on its way
    // through the pipeline keeps showing it; the stored text shows once the
    // change has landed or failed (the field refreshes then).
    m_baseline = draft;
    m_pinned.reset();
    m_seenElsewhere.reset();
    showMessage(QString());
    const bool writing = m_model && m_model->isPreparingRecordChange();
    if (target() == id && !writing)
        refresh();
    return true;
}

void CommitField::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    if (m_editor)
        m_editor->setAccessibleDescription(text);
}

void CommitField::detach()
{
    if (m_detached)
        return;
    commit();
    m_detached = true;
    if (m_editor)
        m_editor->removeEventFilter(this);
}

bool CommitField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && !m_detached) {
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // A pop-up (menu, completer) keeps the editing open, and so does a
            // control nobody sees taking the focus in code: the user did not
            // leave, and the window gives the focus straight back.
            const QWidget *now = QApplication::focusWidget();
            if (reason != Qt::PopupFocusReason && !(now && now != m_editor && !now->isVisible()))
                commit();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && (hasPendingEdit() || !message().isEmpty())) {
                revert();
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && commitsOnReturn(key)) {
                commitDraft(true);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommitField::hideEvent(QHideEvent *event)
{
    if (!m_detached)
        commit();
    QWidget::hideEvent(event);
}

} // namespace sleevebox
