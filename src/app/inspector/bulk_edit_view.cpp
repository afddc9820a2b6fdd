/*
 * Builds the panel that edits several selected copies at once: a count and value summary, buttons
 * that lead to further tools, menus for storage, location and grades, and two tag fields. Each
 * menu choice is an optional, where an absent one keeps what each copy has. A menu's callback
 * stores the choice and then redraws the menus and the Apply button from the stored values.
 * apply() passes the choices and the tag texts to the model's bulk edit and blocks the panel until
 * the answer arrives. The choices stay in place afterwards, and changing the selection does not
 * reset them either.
 */
#include "app/inspector/bulk_edit_view.h"

#include "app/browser/browse_state.h"
#include "app/comparison/comparison_actions.h"
#include "app/comparison/owned_copy_comparison_view.h"
#include "app/currency/currency_conversion.h"
#include "app/inspector/bulk_edit_actions.h"
#include "app/inspector/labeled_row.h"
#include "app/model/app_model.h"
#include "app/sales/bulk_sale_view.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/selection_value_summary.h"
#include "app/widgets/symbol_icons.h"
#include "core/model/record_item.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QPushButton *bulkToolButton(const QString &title, QStringView symbol, QWidget *parent)
{
    auto *button = new QPushButton(symbolIcon(symbol), title, parent);
    button->setMinimumHeight(34);
    return button;
}

template <typename T> QString keepCurrentOr(const std::optional<T> &choice)
{
    return choice ? toString(*choice) : QObject::tr("Keep current");
}

// "Keep current", then every case of the type by its raw value.
template <typename T, std::size_t N>
QList<typename MenuField<std::optional<T>>::Option> casesAfterKeepCurrent(const std::array<T, N> &cases)
{
    // The absent value comes first and stands for no change; with N cases the menu gets N + 1
    // entries.
    QList<typename MenuField<std::optional<T>>::Option> options { { QObject::tr("Keep current"), std::nullopt } };
    for (const T value : cases)
        options.append({ toString(value), value });
    return options;
}

} // namespace

BulkEditView::BulkEditView(AppModel &model, const QSet<QUuid> &ids, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_ids(ids)
{
    setObjectName(u"inspector-selection"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"square.on.square").pixmap(18, 18));
    // The text is left empty here because refresh(), the constructor's last step, writes it; the
    // Apply button and the status line are filled the same way.
    m_count = named(plainLabel(QString(), this), u"inspector-selection-count"_s, QString());
    InspectorWidgets::makeHeadline(m_count, 1.0);
    m_compare = named(new QToolButton(this), u"compare-owned-copies"_s, tr("Compare Your Copies"));
    m_compare->setIcon(symbolIcon(u"rectangle.split.2x1"));
    m_compare->setToolTip(tr("Compare Your Copies"));
    m_compare->setAutoRaise(true);
    header->addWidget(icon);
    header->addWidget(m_count, 1);
    header->addWidget(m_compare);
    stack->addLayout(header);

    m_summary = new SelectionValueSummary(m_model.currencyConversion(), m_model.clock(), this);
    stack->addWidget(m_summary);
    stack->addWidget(InspectorWidgets::divider(this));

    m_musicData = named(bulkToolButton(tr("Update Music Data"), u"music.note.list", this), u"bulk-update-music-data"_s,
        tr("Update Music Data"));
    m_musicData->setToolTip(tr("Preview music data for the selected records"));
    m_musicData->setStyleSheet(u"text-align: left; padding-left: 10px;"_s);
    stack->addWidget(m_musicData);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_values = named(bulkToolButton(tr("Update Values"), u"arrow.clockwise", this), u"bulk-update-values"_s,
        tr("Update Values"));
    m_listForSale
        = named(bulkToolButton(tr("List for Sale"), u"tag", this), u"bulk-list-for-sale"_s, tr("List for Sale"));
    tools->addWidget(m_values, 1);
    tools->addWidget(m_listForSale, 1);
    stack->addLayout(tools);
    stack->addWidget(InspectorWidgets::divider(this));

    const auto menuRow = [this, stack](const QString &title, const QString &name) {
        auto *menu = named(new FullWidthMenu(this), name, title);
        stack->addWidget(new LabeledRow(title, menu, this));
        return menu;
    };
    m_storageMenu = menuRow(tr("Storage status"), u"bulk-storage-status"_s);
    m_locationMenu = menuRow(tr("Location"), u"bulk-location"_s);
    m_conditionMenu = menuRow(tr("Media grade"), u"bulk-media-grade"_s);
    m_sleeveMenu = menuRow(tr("Sleeve grade"), u"bulk-sleeve-grade"_s);
    stack->addWidget(InspectorWidgets::divider(this));

    const auto tagRow = [this, stack](const QString &title, const QString &name) {
        auto *field = named(new QLineEdit(this), name, title);
        field->setPlaceholderText(tr("Tags"));
        field->setToolTip(tr("Separate tags with commas"));
        field->setClearButtonEnabled(true);
        stack->addWidget(new LabeledRow(title, field, this));
        // refreshApply() reads both tag fields and the Apply button, so neither field may be given
        // a text until the constructor has made all three.
        connect(field, &QLineEdit::textChanged, this, &BulkEditView::refreshApply);
        return field;
    };
    m_addTags = tagRow(tr("Add tags"), u"bulk-add-tags"_s);
    m_removeTags = tagRow(tr("Remove tags"), u"bulk-remove-tags"_s);

    m_apply = named(new QPushButton(symbolIcon(u"checkmark"), QString(), this), u"bulk-apply"_s, QString());
    m_apply->setMinimumHeight(34);
    markProminent(m_apply);
    stack->addWidget(m_apply);
    m_status = named(InspectorWidgets::captionLabel(QString(), this), u"bulk-applied-status"_s, QString());
    m_status->setFixedHeight(16);
    stack->addWidget(m_status);

    connect(m_compare, &QToolButton::clicked, this, &BulkEditView::compareCopies);
    connect(m_listForSale, &QPushButton::clicked, this, &BulkEditView::listForSale);
    connect(m_musicData, &QPushButton::clicked, this, [this] { Q_EMIT musicReviewRequested(orderedIds()); });
    connect(m_values, &QPushButton::clicked, this, [this] { Q_EMIT valueReviewRequested(orderedIds()); });
    connect(m_apply, &QPushButton::clicked, this, &BulkEditView::apply);
    // The inspector column redraws the panel for the library's parts; a
    // change being saved only disables the sale listing.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            m_listForSale->setEnabled(!m_model.isPreparingRecordChange());
    });
    refresh();
}

void BulkEditView::setIds(const QSet<QUuid> &ids)
{
    // The applied note belongs to the selection it was earned on, so another set of ids clears it;
    // the same set keeps it across a redraw.
    if (ids != m_ids) {
        m_ids = ids;
        m_applied = false;
    }
    refresh();
}

void BulkEditView::refresh()
{
    // Counts ids, not records found: a copy deleted meanwhile is still included until setIds()
    // brings a new set.
    const QString count = QString::number(m_ids.size());
    m_count->setText(count + tr(" records selected"));
    m_apply->setText(tr("Apply to ") + count + tr(" Records"));
    m_compare->setEnabled(m_ids.size() >= 2);
    m_listForSale->setEnabled(!m_model.isPreparingRecordChange());
    m_summary->setSelection(m_model.records(), m_ids);
    m_status->setText(m_applied ? tr("Changes applied") : QString());
    refreshMenus();
    refreshApply();
}

void BulkEditView::refreshMenus()
{
    MenuField<std::optional<RecordStorageStatus>>(m_storageMenu)
        .update(tr("Storage status"), keepCurrentOr(m_storageStatus), m_storageStatus,
            casesAfterKeepCurrent(allRecordStorageStatuses),
            [this](const std::optional<RecordStorageStatus> &value) { setStorageStatus(value); });

    // Location has three states: absent keeps each copy's own, empty text clears it, and other
    // text replaces it. "None" is therefore an empty string and not an absent value.
    QList<MenuField<std::optional<QString>>::Option> locations {
        { tr("Keep current"), std::nullopt }, { tr("None"), QString() } };
    for (const QString &location : m_model.browse().locationChoices(QString()))
        locations.append({ location, location });
    const QString shownLocation
        = !m_location ? tr("Keep current") : (m_location->isEmpty() ? tr("None") : *m_location);
    MenuField<std::optional<QString>>(m_locationMenu)
        .update(tr("Location"), shownLocation, m_location, locations,
            [this](const std::optional<QString> &value) { setLocation(value); });

    const auto grades = casesAfterKeepCurrent(allMediaConditions);
    MenuField<std::optional<MediaCondition>>(m_conditionMenu)
        .update(tr("Media grade"), keepCurrentOr(m_condition), m_condition, grades,
            [this](const std::optional<MediaCondition> &value) { setCondition(value); });
    MenuField<std::optional<MediaCondition>>(m_sleeveMenu)
        .update(tr("Sleeve grade"), keepCurrentOr(m_sleeve), m_sleeve, grades,
            [this](const std::optional<MediaCondition> &value) { setSleeve(value); });
}

// Presence decides, not content: "None" as location is a present choice holding an empty text, so
// it enables the button. With all four menus on keep and both fields empty there is nothing to
// apply.
void BulkEditView::refreshApply()
{
    // A tag text of only spaces or commas still counts as a choice.
    const bool chosen = m_location || m_condition || m_sleeve || m_storageStatus || !m_addTags->text().isEmpty()
        || !m_removeTags->text().isEmpty();
    m_apply->setEnabled(chosen);
}

// Stores first, since both redraws read the member; the three setters below work the same way.
void BulkEditView::setLocation(const std::optional<QString> &location)
{
    m_location = location;
    refreshMenus();
    refreshApply();
}

void BulkEditView::setCondition(const std::optional<MediaCondition> &condition)
{
    m_condition = condition;
    refreshMenus();
    refreshApply();
}

void BulkEditView::setSleeve(const std::optional<MediaCondition> &sleeve)
{
    m_sleeve = sleeve;
    refreshMenus();
    refreshApply();
}

void BulkEditView::setStorageStatus(const std::optional<RecordStorageStatus> &status)
{
    m_storageStatus = status;
    refreshMenus();
    refreshApply();
}

void BulkEditView::apply()
{
    // A call from code can arrive while the button is disabled or a save is running; it must not
    // start a second edit.
    if (m_applying || !m_apply->isEnabled())
        return;
    // The flags, the status and the disabled state are all set before the call below, because its
    // answer can come within that call. Disabling afterwards would undo the callback's
    // setEnabled(true) and leave the panel blocked.
    m_applying = true;
    m_applied = false;
    m_status->clear();
    setEnabled(false);
    // Split as typed: the edit trims the pieces and drops the empty ones.
    const QStringList addTags = m_addTags->text().split(u',');
    // "Jazz, ,Live" gives three pieces, of which the blank one names no tag and is skipped by the
    // edit; an empty field gives a single empty piece and so removes nothing.
    const QStringList removeTags = m_removeTags->text().split(u',');
    // The save may outlast the panel, so the callback holds a guarded pointer that turns null when
    // the panel is destroyed.
    QPointer<BulkEditView> self(this);
    // The answer may come before this returns (nothing to change, refused);
    // the panel is only redrawn then, never rebuilt.
    m_model.bulkEdit().bulkEdit(m_ids, m_location, m_condition, m_sleeve, addTags, removeTags, m_storageStatus,
        [self](const ChangeOutcome &outcome) {
            if (!self)
                return;
            self->m_applying = false;
            // `saved` is also true when the copies already had the chosen values, so a second
            // press in a row reports success again; after a refusal the note stays empty.
            self->m_applied = outcome.saved;
            // A child disabled on its own account stays so, as Qt enables only those that were not
            // explicitly disabled.
            self->setEnabled(true);
            self->m_status->setText(self->m_applied ? tr("Changes applied") : QString());
        });
}

void BulkEditView::compareCopies()
{
    const std::optional<OwnedCopyComparison> comparison = m_model.comparisons().ownedCopyComparison(m_ids);
    if (!comparison)
        return;
    // The window is the parent, not this panel, so the sheet does not go away with the panel;
    // WA_DeleteOnClose frees it once it is closed.
    auto *sheet = new OwnedCopyComparisonView(m_model, *comparison, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_comparisonSheet = sheet;
    sheet->open();
}

void BulkEditView::listForSale()
{
    // The sheet gets the records as they are at the click. Ids without a record are left out, and
    // if none remain no sheet opens.
    const QList<RecordItem> records = selectedRecords();
    if (records.isEmpty())
        return;
    auto *sheet = new BulkSaleView(m_model, records, BulkSaleView::openingCurrency(m_model), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_saleSheet = sheet;
    sheet->open();
}

OwnedCopyComparisonView *BulkEditView::comparisonSheet() const
{
    return m_comparisonSheet;
}

BulkSaleView *BulkEditView::saleSheet() const
{
    return m_saleSheet;
}

// Walks the library rather than the ids, because a QSet has no order of its own; the result
// follows library order.
QList<RecordItem> BulkEditView::selectedRecords() const
{
    QList<RecordItem> records;
    for (const RecordItem &record : m_model.records()) {
        if (m_ids.contains(record.id()))
            records.append(record);
    }
    return records;
}

// Holds only ids that still have a copy, so it can be shorter than m_ids. apply() sends m_ids
// itself, which lets the bulk edit notice a missing copy and refuse the whole change.
QList<QUuid> BulkEditView::orderedIds() const
{
    QList<QUuid> ids;
    for (const RecordItem &record : m_model.records()) {
        if (m_ids.contains(record.id()))
            ids.append(record.id());
    }
    return ids;
}

} // namespace sleevebox
