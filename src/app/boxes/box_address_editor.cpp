/*
 * Runs a window-modal sheet that edits the parent levels of one box's address. The list m_parents
 * is the source: typing writes into it, and the rows are widgets rebuilt from it when a level is
 * added or removed. refresh() derives the enabled states and problem lines from that list, the
 * saving flag and the model. proposed() turns the list into the address that is both checked and
 * stored, and save() then waits for an outcome that either closes the sheet or shows a message in
 * it.
 */
#include "app/boxes/box_address_editor.h"

#include "app/boxes/storage_actions.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/widgets/field_problem.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "core/library/storage_text.h"
#include "core/values/text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Why a level (as it will be stored, trimmed) is refused, or none.
std::optional<QString> levelProblem(const QString &level)
{
    // Callers trim first, so a level of spaces alone arrives here empty and gets this message.
    if (level.isEmpty())
        return QObject::tr("Enter a name for this level or remove it.");
    // QString::size() would count UTF-16 units, 2 for many a single emoji, hence the separate
    // count. The message has its number as fixed text, so it must change together with
    // maximumLevelLength.
    if (Text::characterCount(level) > BoxAddress::maximumLevelLength)
        return QObject::tr("Use at most 80 characters.");
    if (StorageText::containsControlCharacter(level))
        return QObject::tr("Remove the control character from this level.");
    return std::nullopt;
}

} // namespace

// Without an address the sheet opens with no rows, and m_original stays empty so that save() can
// pass on that there was none.
BoxAddressEditor::BoxAddressEditor(
    AppModel &model, const SavedBox &box, const std::optional<BoxAddress> &address, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_box(box)
    , m_original(address)
    , m_parents(address ? address->parents() : QStringList())
{
    setObjectName(u"storage-address-sheet"_s);
    setWindowTitle(tr("Storage Address"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 380);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    QLabel *title = plainLabel(tr("Storage Address"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    stack->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width of the rows the same when added levels outgrow
    // the sheet.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(12);
    column->addLayout(m_rows);
    m_addLevel = named(new QPushButton(symbolIcon(u"plus"), tr("Add Level"), content), u"storage-address-add"_s,
        tr("Add Level"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would press the
    // focused one. Turning it off here, on Cancel and on the remove buttons leaves Enter to Save.
    m_addLevel->setAutoDefault(false);
    connect(m_addLevel, &QPushButton::clicked, this, &BoxAddressEditor::addLevel);
    column->addWidget(m_addLevel, 0, Qt::AlignLeft);
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto *boxRow = new QHBoxLayout;
    auto *boxIcon = new QLabel(content);
    boxIcon->setPixmap(symbolIcon(u"shippingbox").pixmap(16, 16));
    m_boxName = named(plainLabel(QString(), content), u"storage-address-box"_s, QString());
    QFont headline = m_boxName->font();
    headline.setBold(true);
    m_boxName->setFont(headline);
    boxRow->addWidget(boxIcon);
    boxRow->addWidget(m_boxName, 1);
    column->addLayout(boxRow);
    m_errorLine = named(failureLine(content), u"storage-address-error"_s, QString());
    column->addWidget(m_errorLine);
    column->addStretch(1);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    m_cancel = named(new QPushButton(tr("Cancel"), this), u"storage-address-cancel"_s, tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = named(new QPushButton(tr("Save"), this), u"save-storage-address"_s, tr("Save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &BoxAddressEditor::save);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });
    // Has to come after all the widgets above exist, because it ends in refresh(), which uses the
    // buttons, the box name and the error line without null checks.
    rebuildRows();
    if (auto *first = findChild<QLineEdit *>(u"storage-address-0"_s)) // typing starts in the first level
        first->setFocus();
}

// Keeps one entry for each row, in row order: " Attic " and "" give "Attic" and "". The empty one
// is left for isValid() to judge rather than dropped unnoticed.
BoxAddress BoxAddressEditor::proposed() const
{
    QStringList levels;
    levels.reserve(m_parents.size());
    for (const QString &level : m_parents)
        levels.append(Text::trimmed(level));
    return BoxAddress(m_box.id, levels);
}

void BoxAddressEditor::addLevel()
{
    if (m_parents.size() >= BoxAddress::maximumLevels)
        return;
    m_parents.append(QString());
    rebuildRows();
    // The new level is the last one, so its field is in the last row. Focus can only be set after
    // the rebuild, which replaces every field.
    if (!m_rowWidgets.isEmpty()) {
        if (auto *field = m_rowWidgets.last()->findChild<QLineEdit *>())
            field->setFocus(Qt::OtherFocusReason);
    }
}

void BoxAddressEditor::removeLevel(qsizetype index)
{
    // The remove buttons call this through the event queue, so the list may have become shorter
    // since the click. An index past its end is ignored.
    if (index < 0 || index >= m_parents.size())
        return;
    m_parents.removeAt(index);
    // Later levels move up by one, so their rows need new numbers and new captured indexes:
    // removing 1 from A, B, C leaves C at index 1.
    rebuildRows();
}

void BoxAddressEditor::rebuildRows()
{
    // deleteLater() waits for the event loop, so without hide() the old rows would stay visible
    // beside the new ones until then.
    for (QWidget *row : std::as_const(m_rowWidgets)) {
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    for (qsizetype i = 0; i < m_parents.size(); ++i) {
        auto *row = new QWidget(this);
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(4);
        auto *layout = new QHBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        rowColumn->addLayout(layout);
        // Object names count from 0 and visible labels from 1: the row named with 0 reads "Level
        // 1". refresh() finds this line by the same name.
        rowColumn->addWidget(problemLine(u"storage-address-problem-"_s + QString::number(i), row));
        QLabel *label = plainLabel(tr("Level ") + QString::number(i + 1), row);
        label->setFixedWidth(60);
        auto *field = named(new QLineEdit(m_parents.at(i), row), u"storage-address-"_s + QString::number(i),
            tr("Level ") + QString::number(i + 1));
        field->setPlaceholderText(i == 0 ? tr("Room") : tr("Rack or shelf"));
        // The captured index stays right because each add or remove rebuilds all rows. The text is
        // stored untrimmed, so a rebuild gives back exactly what was typed.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            // A row whose place is gone ignores the edit.
            if (i < m_parents.size())
                m_parents[i] = text;
            refresh();
        });
        auto *remove = named(new QPushButton(symbolIcon(u"minus.circle"), QString(), row),
            u"storage-address-remove-"_s + QString::number(i), tr("Remove level ") + QString::number(i + 1));
        remove->setToolTip(tr("Remove address level"));
        remove->setAutoDefault(false);
        remove->setFlat(true);
        // Later: the click's own button goes with its row.
        connect(remove, &QPushButton::clicked, this,
            [this, i] { QMetaObject::invokeMethod(this, [this, i] { removeLevel(i); }, Qt::QueuedConnection); });
        layout->addWidget(label);
        layout->addWidget(field, 1);
        layout->addWidget(remove);
        m_rows->addWidget(row);
        // Keeps m_rowWidgets parallel to m_parents; refresh() pairs the two by index.
        m_rowWidgets.append(row);
    }
    refresh();
}

void BoxAddressEditor::refresh()
{
    // m_saving covers this sheet's own save until its outcome arrives, even if the model's flag
    // drops earlier.
    const bool busy = m_saving || m_model.isPreparingRecordChange();
    m_boxName->setText(m_box.name);
    m_boxName->setAccessibleName(m_box.name);
    m_addLevel->setEnabled(!busy && m_parents.size() < BoxAddress::maximumLevels);
    m_save->setEnabled(!busy && proposed().isValid());
    m_cancel->setEnabled(!busy);
    for (qsizetype i = 0; i < m_rowWidgets.size(); ++i) {
        QWidget *row = m_rowWidgets.at(i);
        row->setEnabled(!busy);
        // Searches inside the row, not the whole sheet, where replaced rows awaiting deletion may
        // still carry the same object names.
        if (auto *line = row->findChild<QLabel *>(u"storage-address-problem-"_s + QString::number(i)))
            showProblem(line, i < m_parents.size() ? levelProblem(Text::trimmed(m_parents.at(i))) : std::nullopt);
    }
    m_errorLine->setVisible(m_error.has_value());
    m_errorLine->setText(m_error.value_or(QString()));
}

// Closing the window comes here too, since QDialog's close event calls reject() and stays open if
// the dialog is still visible afterwards.
void BoxAddressEditor::reject()
{
    // The whole sheet, "Cancel" and Escape included, waits for a save.
    if (m_saving || m_model.isPreparingRecordChange())
        return;
    QDialog::reject();
}

void BoxAddressEditor::save()
{
    // Repeats the conditions that disable the Save button, because save() is public and can be
    // called without it.
    if (m_saving || m_model.isPreparingRecordChange() || !proposed().isValid())
        return;
    // Set before the call below: if the outcome came back at once, setting it afterwards would
    // leave the sheet locked.
    m_saving = true;
    refresh();
    // Turns null when the sheet is destroyed, so an outcome that arrives later is dropped instead
    // of reaching a deleted object.
    QPointer<BoxAddressEditor> self(this);
    m_model.storageActions().setBoxAddress(proposed(), m_box, m_original, [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        self->m_saving = false;
        if (outcome.saved) {
            self->accept();
            return;
        }
        // A failure keeps the sheet and its typed levels; with m_saving cleared, refresh() can
        // enable the controls again.
        self->m_error = outcome.failureMessage(tr("The address changed. Reopen it and try again."));
        self->refresh();
    });
}

} // namespace sleevebox
