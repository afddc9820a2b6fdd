/*
 * Lists the saved location names and lets the user add or remove one at a time. Both actions are
 * sent to the model's storage actions and answered through a callback, which shows or hides the
 * failure line. The list itself isn't edited by them: it follows the model's change signal through
 * refresh(), which also decides which buttons are enabled.
 */
#include "app/boxes/locations_dialog.h"

#include "app/boxes/storage_actions.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

LocationsDialog::LocationsDialog(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(u"locations-dialog"_s);
    setWindowTitle(tr("Locations"));
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    m_list = named(new QListWidget(this), u"locations-list"_s, tr("Saved locations"));
    column->addWidget(m_list, 1);
    auto *row = new QHBoxLayout;
    m_name = named(new QLineEdit(this), u"locations-name"_s, tr("New location"));
    m_name->setPlaceholderText(tr("New location"));
    m_name->setFocus(); // typing names a new location at once
    m_add = named(new QPushButton(symbolIcon(u"plus"), tr("Add"), this), u"locations-add"_s, tr("Add"));
    m_remove = named(new QPushButton(tr("Remove"), this), u"locations-remove"_s, tr("Remove"));
    row->addWidget(m_name, 1);
    row->addWidget(m_add);
    row->addWidget(m_remove);
    column->addLayout(row);
    m_failure = failureLine(this);
    column->addWidget(m_failure);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    connect(m_add, &QPushButton::clicked, this, &LocationsDialog::add);
    // Return calls add() directly, even while the Add button is disabled, so a refusal is reported
    // through answered().
    connect(m_name, &QLineEdit::returnPressed, this, &LocationsDialog::add);
    connect(m_remove, &QPushButton::clicked, this, &LocationsDialog::removeSelected);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Besides the names, the dialog follows the model's preparing state, because both buttons are
    // disabled for that time.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::locationOptions || member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });
    resize(380, 420);
    refresh();
}

void LocationsDialog::refresh()
{
    const QStringList &names = m_model.locationOptions();
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->item(i)->text());
    // The list is rebuilt only when the names differ, so typing in the field doesn't disturb the
    // selection or the scroll place.
    if (shown != names) {
        // The text is copied first because clear() deletes the items.
        const QString current = m_list->currentItem() ? m_list->currentItem()->text() : QString();
        m_list->clear();
        m_list->addItems(names);
        // Found again by name, as rows shift when names come or go; a removed name gives -1 and
        // nothing is selected again. Selecting a row calls refresh() once more, but by then the
        // names match and only the buttons are set.
        const qsizetype row = names.indexOf(current);
        if (row >= 0)
            m_list->setCurrentRow(int(row));
    }
    const bool idle = !m_model.isPreparingRecordChange();
    // A name of spaces alone counts as empty here.
    m_add->setEnabled(idle && !m_name->text().trimmed().isEmpty());
    m_remove->setEnabled(idle && m_list->currentItem());
}

void LocationsDialog::answered(bool ok, const QString &fallback)
{
    // A success also hides the message left by an earlier failure.
    m_failure->setVisible(!ok);
    if (!ok)
        m_failure->setText(fallback);
}

void LocationsDialog::add()
{
    const QString name = m_name->text();
    // The dialog may be closed and destroyed before the answer comes, so the callback checks this
    // pointer first.
    QPointer<LocationsDialog> self(this);
    m_model.storageActions().addLocation(name, [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        // A refused name stays in the field to be corrected. Clearing it after a save triggers
        // refresh(), which disables Add again.
        if (outcome.saved)
            self->m_name->clear();
        self->answered(outcome.saved, outcome.failureMessage(tr("This location is empty or already saved.")));
    });
}

void LocationsDialog::removeSelected()
{
    if (!m_list->currentItem())
        return;
    // Copied out of the item, because a rebuild of the list would delete it.
    const QString name = m_list->currentItem()->text();
    QPointer<LocationsDialog> self(this);
    m_model.storageActions().removeLocation(name, [self](const ChangeOutcome &outcome) {
        if (self)
            self->answered(outcome.saved,
                outcome.failureMessage(tr("Wait for the current save to finish, then try again.")));
    });
}

} // namespace sleevebox
