/*
 * Asks for a smart collection's name in a window-modal dialog and hands it to the model's smart
 * collection actions, for a new collection or under the id of an existing one. The constructor
 * builds the widgets once, and refresh() then derives what changes from the typed text, m_failure
 * and m_saving. save() locks the form and starts the request; its callback closes the dialog, or
 * unlocks it with a failure message.
 */
#include "app/smart/smart_collection_editor.h"

#include "app/browser/browse_state.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/smart/smart_collection_actions.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/save_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

SmartCollectionEditor::SmartCollectionEditor(
    AppModel &model, const std::optional<SmartCollection> &collection, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_collection(collection)
{
    const bool creating = !collection;
    const QString title = creating ? tr("Save Smart Collection") : tr("Rename Smart Collection");
    setObjectName(u"smart-collection-editor"_s);
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // All input widgets live under this one child, so disabling it locks them together. The
    // overlay is parented to the dialog instead and stays enabled during a save.
    m_form = new QWidget(this);
    outer->addWidget(m_form);
    auto *stack = new QVBoxLayout(m_form);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    QLabel *heading = named(plainLabel(title, m_form), u"smart-collection-editor-title"_s, title);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    stack->addWidget(heading);

    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(4);
    m_name = named(
        new QLineEdit(collection ? collection->name : QString(), m_form), u"smart-collection-name"_s, tr("Name"));
    m_name->setPlaceholderText(tr("Name"));
    fieldColumn->addWidget(m_name);
    m_message = named(plainLabel(u" "_s, m_form), u"smart-collection-name-message"_s, QString());
    QFont caption = m_message->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_message->setFont(caption);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->setMinimumHeight(16);
    fieldColumn->addWidget(m_message);
    stack->addLayout(fieldColumn);
    m_failureLine = named(failureLine(m_form), u"smart-collection-editor-failure"_s, QString());
    stack->addWidget(m_failureLine);

    auto *buttons = new QHBoxLayout;
    if (creating) {
        // Counted once here; the label does not follow later changes to the filtered records.
        const QString count = QLocale().toString(qint64(model.browse().filteredRecords().size()));
        QLabel *matching = named(
            plainLabel(count + tr(" matching records"), m_form), u"smart-collection-matching-count"_s, QString());
        matching->setFont(caption);
        matching->setForegroundRole(QPalette::PlaceholderText);
        buttons->addWidget(matching);
    }
    buttons->addStretch(1);
    auto *cancel = named(new QPushButton(tr("Cancel"), m_form), u"smart-collection-cancel"_s, tr("Cancel"));
    // A dialog's push buttons are auto-default unless told otherwise, and a focused Cancel would
    // then take Enter from the confirm button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &SmartCollectionEditor::reject);
    buttons->addWidget(cancel);
    const QString confirm = creating ? tr("Save") : tr("Rename");
    m_confirm = named(new QPushButton(confirm, m_form), u"smart-collection-confirm"_s, confirm);
    // Enter in the name field clicks this button, so it reaches save() as a mouse click does, and
    // does nothing while a name error disables it.
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &SmartCollectionEditor::save);
    buttons->addWidget(m_confirm);
    stack->addLayout(buttons);

    m_overlay = new SaveOverlay(tr("Saving"), this);
    // A failure belongs to the attempt before the edit, so it is cleared before refresh() reads
    // it.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        m_failure.clear();
        refresh();
    });
    // The initial text was set before textChanged was connected, so the first check has to be made
    // by hand.
    refresh();
    // The name field takes the keyboard once the sheet shows.
    QTimer::singleShot(0, m_name, [name = m_name] { name->setFocus(); });
}

void SmartCollectionEditor::refresh()
{
    const std::optional<QString> error = m_model.smartCollectionActions().smartCollectionNameError(
        m_name->text(), m_collection ? std::optional<QUuid>(m_collection->id) : std::nullopt);
    // A single space keeps the line's height when there is nothing to say.
    m_message->setText(error.value_or(u" "_s));
    m_message->setAccessibleName(error.value_or(QString()));
    m_confirm->setEnabled(!error);
    m_failureLine->setText(m_failure);
    m_failureLine->setVisible(!m_failure.isEmpty());
    // A child of a disabled parent counts as disabled whatever its own flag, so the confirm button
    // is off during a save even with a valid name.
    m_form->setEnabled(!m_saving);
    m_overlay->present(m_saving);
}

// Cancel, Escape and the window's close button all arrive here, so this one check keeps the dialog
// open during a save.
void SmartCollectionEditor::reject()
{
    if (m_saving)
        return;
    QDialog::reject();
}

void SmartCollectionEditor::save()
{
    if (m_saving || !m_confirm->isEnabled())
        return;
    // Set before the request starts, so that a callback run at once would still be the last to
    // write the flag.
    m_saving = true;
    m_failure.clear();
    refresh();
    // The callback may outlive the dialog; this pointer turns null when the dialog is destroyed.
    QPointer<SmartCollectionEditor> self(this);
    m_model.smartCollectionActions().saveSmartCollection(m_name->text(),
        m_collection ? std::optional<QUuid>(m_collection->id) : std::nullopt,
        [self](SmartCollectionActions::SaveResult result, const ChangeOutcome &outcome) {
            if (!self)
                return;
            self->m_saving = false;
            // A collection that is gone cannot be renamed again: the alert says so.
            if (result != SmartCollectionActions::SaveResult::refused) {
                self->accept();
                return;
            }
            // The typed name is kept, so the user can retry as it is or edit it.
            self->m_failure = outcome.failureMessage(QString());
            self->refresh();
        });
}

} // namespace sleevebox
