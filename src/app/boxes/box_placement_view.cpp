/*
 * Shows one saved box for inserting records: its capacity, a searchable picker of copies in no
 * box, the place the chosen copy would take, and a grid of the contents. The shown box, the chosen
 * id and the search text are the only state, and refresh() recomputes the widgets from these and
 * the model. Edits don't touch the shown box: capacity and packed marks leave as updateRequested,
 * and an insertion goes through the storage actions. The owner then hands the stored box back
 * through setBox(), which must also be called once before refresh() does anything.
 */
#include "app/boxes/box_placement_view.h"

#include "app/boxes/box_capacity_editor.h"
#include "app/boxes/box_contents_model.h"
#include "app/boxes/storage_actions.h"
#include "app/covers/cover_pixmaps.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_row_delegate.h"
#include "core/model/media_format.h"
#include "core/values/text.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

QString artistAndTitle(const RecordItem &record)
{
    return record.artist() + u" - "_s + record.title();
}

// One matching field is enough, and each is searched for the whole text as a substring, not word
// by word. "art tit" therefore doesn't find a record whose artist starts with "art" and title with
// "tit".
bool matchesSearch(const RecordItem &record, const QString &search)
{
    return record.artist().contains(search, Qt::CaseInsensitive) || record.title().contains(search, Qt::CaseInsensitive)
        || record.barcodeNormalized().contains(search, Qt::CaseInsensitive);
}

QLabel *twoLineLabel(QWidget *parent, const QString &name)
{
    QLabel *label = named(wrappedText(QString(), parent), name, QString());
    // Room for two lines and 2 spare pixels, so with a line spacing of 16 the label stops at 34. A
    // longer title is cut off and doesn't push the rest of the page down.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    return label;
}

} // namespace

// The copies the picker lists; a row's title is made only when it is drawn.
class IncomingRecordsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The reset makes the view forget its current row, so refreshPicker() selects the chosen copy
    // again afterwards.
    void setRecords(SortedCopies records)
    {
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
    }
    const SortedCopies &records() const { return m_records; }
    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_records.size()); }
    // Asked twice for every row each time the list is laid out (tens of
    // thousands): answered without the virtual counts the base asks.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override
    {
        return row >= 0 && row < m_records.size() && column == 0 && !parent.isValid() ? createIndex(row, column)
                                                                                        : QModelIndex();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // An index taken before the list became shorter can point past the end, and the row check
        // answers it with nothing.
        if (!index.isValid() || index.row() >= m_records.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return BoxPlacementView::optionTitle(m_records.at(index.row()));
        return {};
    }

private:
    SortedCopies m_records;
};

QString BoxPlacementView::optionTitle(const RecordItem &record)
{
    // The first six characters of the id help tell apart copies that share artist, title and
    // format.
    return artistAndTitle(record) + u" \u00b7 "_s + toString(record.format()) + u" \u00b7 "_s
        + Text::uuidString(record.id()).left(6);
}

// None of the connections made here listens to the model, so the owner has to call setBox() or
// refresh() when the model changes.
BoxPlacementView::BoxPlacementView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"saved-box-placement"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *capacityRow = new QHBoxLayout;
    m_capacity = new BoxCapacityEditor(this);
    connect(m_capacity, &BoxCapacityEditor::applied, this, [this](qint64 capacity) {
        if (!m_box)
            return;
        // Works on a copy, because the signal carries both the wanted box and the one shown. m_box
        // stays as it was until setBox() brings the stored result.
        SavedBox changed = *m_box;
        changed.capacity = capacity;
        Q_EMIT updateRequested(changed, *m_box);
    });
    m_overCapacity = named(plainLabel(tr("Over capacity"), this), u"box-over-capacity"_s, tr("Over capacity"));
    m_overCapacity->setStyleSheet(u"color: #c93400;"_s);
    capacityRow->addWidget(m_capacity);
    capacityRow->addStretch(1);
    capacityRow->addWidget(m_overCapacity);
    column->addLayout(capacityRow);
    column->addWidget(horizontalDivider(this));

    QLabel *heading = plainLabel(tr("Insert a Record"), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    m_searchField = named(new QLineEdit(this), u"box-incoming-search"_s, tr("Find a record to insert"));
    m_searchField->setPlaceholderText(tr("Artist, title or barcode"));
    // textEdited reports only typing by the user, so the setText() in refresh() doesn't come back
    // here as a new search.
    connect(m_searchField, &QLineEdit::textEdited, this, &BoxPlacementView::setIncomingSearch);
    column->addWidget(m_searchField);
    // A list, not a menu: a large library has tens of thousands of copies in no box.
    m_picker = named(new QListView(this), u"box-incoming-record"_s, tr("Record to insert"));
    // A view doesn't take ownership of its model or delegate, so both get the picker as their
    // parent and go with it.
    m_pickerModel = new IncomingRecordsModel(m_picker);
    m_picker->setModel(m_pickerModel);
    // One row is measured for all, which matters with tens of thousands of rows.
    m_picker->setUniformItemSizes(true);
    m_picker->setItemDelegate(new TextRowDelegate(m_picker));
    ScrollBarPaintCache::install(m_picker->verticalScrollBar());
    m_picker->setSelectionMode(QAbstractItemView::SingleSelection);
    m_picker->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_picker->setTextElideMode(Qt::ElideRight);
    m_picker->setFixedHeight(m_picker->fontMetrics().lineSpacing() * 6 + 12);
    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would stay on the old one. Moving through the list with the keyboard chooses a copy
    // just as a click does. An invalid index is ignored, so losing the current row doesn't drop
    // the choice.
    connect(m_picker->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (index.isValid())
            chooseIncoming(m_pickerModel->records().at(index.row()).id());
    });
    column->addWidget(m_picker);
    m_pickerLoading = named(plainLabel(tr("Loading records\u2026"), this), u"box-incoming-loading"_s, QString());
    m_pickerLoading->setForegroundRole(QPalette::PlaceholderText);
    m_pickerLoading->hide();
    column->addWidget(m_pickerLoading);

    // Holds what depends on a chosen copy, so that refresh() can hide the neighbours, the warning
    // and the position together.
    m_section = new QWidget(this);
    auto *section = new QVBoxLayout(m_section);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    m_neighbours = named(plainLabel(QString(), m_section), u"box-sorted-neighbors"_s, QString());
    m_neighbours->setForegroundRole(QPalette::PlaceholderText);
    section->addWidget(m_neighbours);
    m_warningRow = new QWidget(m_section);
    auto *warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(0, 0, 0, 0);
    auto *triangle = new QLabel(m_warningRow);
    triangle->setPixmap(symbolIcon(u"exclamationmark.triangle").pixmap(16, 16));
    m_warning = named(wrappedText(QString(), m_warningRow), u"box-placement-warning"_s, QString());
    m_warning->setStyleSheet(u"color: #c93400;"_s);
    warning->addWidget(triangle, 0, Qt::AlignTop);
    warning->addWidget(m_warning, 1);
    section->addWidget(m_warningRow);

    m_row = new QWidget(m_section);
    m_row->setObjectName(u"box-placement-row"_s);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_cover = new CoverView(m_model, m_row);
    m_cover->setFixedSize(76, 76);
    m_cover->setPlaceholderSize(28);
    row->addWidget(m_cover);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(6);
    m_position = named(plainLabel(QString(), m_row), u"box-placement-position"_s, QString());
    m_position->setFont(headline);
    m_before = twoLineLabel(m_row, u"box-placement-before"_s);
    m_after = twoLineLabel(m_row, u"box-placement-after"_s);
    lines->addWidget(m_position);
    lines->addWidget(m_before);
    lines->addWidget(m_after);
    row->addLayout(lines, 1);
    m_placed = named(new QPushButton(symbolIcon(u"checkmark"), tr("Placed"), m_row), u"box-placed"_s, tr("Placed"));
    connect(m_placed, &QPushButton::clicked, this, &BoxPlacementView::place);
    row->addWidget(m_placed);
    section->addWidget(m_row);
    column->addWidget(m_section);
    column->addWidget(horizontalDivider(this));

    m_contentsLoading
        = named(plainLabel(tr("Loading records\u2026"), this), u"box-contents-loading"_s, QString());
    m_contentsLoading->setForegroundRole(QPalette::PlaceholderText);
    m_contentsLoading->hide();
    column->addWidget(m_contentsLoading);
    // Icon mode lays out and paints only the tiles in view.
    m_grid = named(new QListView(this), u"box-contents-grid"_s, tr("Box contents"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setSpacing(8);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    // The bar is always there so that the width for tiles stays the same. With Adjust, a bar that
    // came and went would wrap the tiles anew each time.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_contents = new BoxContentsModel(this);
    m_covers = new CoverPixmaps(m_model.coverCache(), 200, this);
    m_grid->setModel(m_contents);
    m_grid->setItemDelegate(new BoxContentsDelegate(*m_covers, m_grid));
    ScrollBarPaintCache::install(m_grid->verticalScrollBar());
    // A finished cover repaints the whole visible grid. The overload without arguments has to be
    // named because QWidget::update has several.
    connect(m_covers, &CoverPixmaps::loaded, m_grid->viewport(), qOverload<>(&QWidget::update));
    connect(m_contents, &BoxContentsModel::packedToggled, this, &BoxPlacementView::setPacked);
    column->addWidget(m_grid, 1);
}

void BoxPlacementView::setBox(const SavedBox &box)
{
    // Must be worked out before m_box is replaced. When the same box comes back with the capacity
    // the editor already holds, the editor is left alone.
    const bool another = !m_box || m_box->id != box.id;
    m_box = box;
    // A box's page starts its capacity text afresh; the same box follows an undo.
    if (another || m_capacity->capacity() != box.capacity)
        m_capacity->setCapacity(box.capacity);
    refresh();
}

// Only the id is kept, and the record is looked up each time. If the copy has left the list, the
// answer is empty while the id stays, so the choice returns if the copy does.
std::optional<RecordItem> BoxPlacementView::chosen(const SortedCopies &incoming) const
{
    if (!m_incomingID)
        return std::nullopt;
    if (const qsizetype i = incoming.indexOf(*m_incomingID); i >= 0)
        return incoming.at(i);
    return std::nullopt;
}

QStringList BoxPlacementView::pickerTitles() const
{
    QStringList titles;
    const SortedCopies &shown = m_pickerModel->records();
    for (qsizetype i = 0; i < shown.size(); ++i)
        titles.append(optionTitle(shown.at(i)));
    return titles;
}

void BoxPlacementView::refreshPicker(const SortedCopies &incoming)
{
    // The chosen copy stays listed even when it doesn't match, so typing a search can't hide the
    // current choice. With an empty search the list is passed on unfiltered.
    const SortedCopies shown = m_search.isEmpty() ? incoming : incoming.filtered([this](const RecordItem &record) {
        return (m_incomingID && record.id() == *m_incomingID) || matchesSearch(record, m_search);
    });
    // Setting the current row below would otherwise report back to chooseIncoming() while the
    // picker is still being refreshed. The view doesn't hear of the change either, which is why
    // the viewport is repainted by hand at the end.
    const QSignalBlocker quiet(m_picker->selectionModel());
    // Copies shared by both lists compare at once: an unchanged list keeps its scroll place.
    if (!(shown == m_pickerModel->records()))
        m_pickerModel->setRecords(shown);
    // Without a chosen copy, or with one no longer listed, the row is -1 and the invalid index
    // clears the current row.
    const int row = m_incomingID ? int(m_pickerModel->records().indexOf(*m_incomingID)) : -1;
    const QModelIndex current = row >= 0 ? m_pickerModel->index(row) : QModelIndex();
    if (m_picker->currentIndex() != current) {
        m_picker->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
        m_picker->viewport()->update();
    }
}

// Order matters here: the contents and the picker are updated for every box, and only then does
// the placement part return early when there is no copy or no place for it.
void BoxPlacementView::refresh()
{
    if (!m_box)
        return;
    const QList<RecordItem> &records = m_model.records();
    // A large library's boxes come from the pool: the box shows as loading until then.
    const bool complete = m_model.storageActions().boxContentsComplete();
    const QList<RecordItem> contents = complete ? m_model.storageActions().boxContents(*m_box) : QList<RecordItem>();
    m_contentsLoading->setVisible(!complete);
    // A box filled exactly to its capacity isn't over it: 30 of 30 hides the label, 31 of 30 shows
    // it. While the contents are loading the count is 0, so the label stays hidden.
    m_overCapacity->setVisible(contents.size() > m_box->capacity);
    m_contents->setContents(contents, m_box->packedIDs);

    const SortedCopies incoming = m_model.storageActions().incomingRecords();
    refreshPicker(incoming);
    // Looks at the unfiltered list, so a search without matches doesn't pass for loading.
    m_pickerLoading->setVisible(incoming.isEmpty() && !m_model.storageActions().incomingRecordsComplete());
    // Setting equal text would still move the cursor to the end while the user is typing in the
    // middle.
    if (m_searchField->text() != m_search)
        m_searchField->setText(m_search);

    // The lines below read neighbours out of the contents, so no copy is placed until these are
    // complete.
    const auto copy = complete ? chosen(incoming) : std::nullopt;
    m_section->setVisible(copy.has_value());
    if (!copy)
        return;
    QStringList names;
    // The targets only say which boxes to name; the names appear in the order of the model's
    // boxes.
    const QList<QUuid> targets = SavedBox::insertionTargets(*copy, m_model.savedBoxes(), records);
    for (const SavedBox &saved : m_model.savedBoxes()) {
        if (targets.contains(saved.id))
            names.append(saved.name);
    }
    m_neighbours->setVisible(!names.isEmpty());
    m_neighbours->setText(tr("Sorted neighbors: ") + names.join(u", "_s));
    const auto place = m_box->insertionIndex(*copy, records);
    // Exactly one of the two rows shows: the reason why the copy can't go in, or its position.
    m_warningRow->setVisible(!place);
    m_row->setVisible(place.has_value());
    if (!place) {
        // Being full is checked first, so a full box gives that reason even if its format differs
        // as well.
        m_warning->setText(contents.size() >= m_box->capacity
                ? tr("Box full. Choose another box or change its capacity.")
                : tr("This box has a different format or its saved order no longer matches the sort order."));
        m_warning->setAccessibleName(m_warning->text());
        return;
    }
    // The index counts from 0 and may equal the number of records, which means the end. With three
    // records, index 1 reads "Position 2", after record 0 and before record 1; index 3 reads
    // "Position 4" and "At the end". In an empty box index 0 gives both "At the start" and "At the
    // end".
    const qsizetype i = *place;
    m_cover->setRecord(*copy);
    m_position->setText(tr("Position ") + QString::number(i + 1));
    m_before->setText(i == 0 ? tr("At the start") : tr("After: ") + artistAndTitle(contents.at(i - 1)));
    m_after->setText(i == contents.size() ? tr("At the end") : tr("Before: ") + artistAndTitle(contents.at(i)));
}

void BoxPlacementView::chooseIncoming(const std::optional<QUuid> &id)
{
    // Choosing the same copy again does nothing, so it can't switch away from a box the user has
    // opened since.
    if (id == m_incomingID)
        return;
    m_incomingID = id;
    const auto copy = chosen(m_model.storageActions().incomingRecords());
    if (copy) {
        // Show the first box of the copy's sorted neighbours that can take it.
        const QList<SavedBox> &boxes = m_model.savedBoxes();
        const QList<QUuid> targets = SavedBox::insertionTargets(*copy, boxes, m_model.records());
        std::optional<QUuid> best;
        for (const QUuid &target : targets) {
            const auto box = std::find_if(
                boxes.cbegin(), boxes.cend(), [&target](const SavedBox &saved) { return saved.id == target; });
            if (box != boxes.cend() && box->insertionIndex(*copy, m_model.records())) {
                best = target;
                break;
            }
        }
        // If none of the neighbours' boxes can take the copy, the first is still shown, so that
        // its warning tells why.
        if (!best && !targets.isEmpty())
            best = targets.first();
        // Returns without a refresh: the new id is already stored, and the setBox() that answers
        // the signal shows it with the other box. With no targets at all, the present box stays.
        if (best && (!m_box || *best != m_box->id)) {
            Q_EMIT switchRequested(*best);
            return;
        }
    }
    refresh();
}

void BoxPlacementView::setIncomingSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    refresh();
}

void BoxPlacementView::place()
{
    if (!m_box)
        return;
    // Looked up again at the click, since the copy may have left the list after the row was drawn.
    const auto copy = chosen(m_model.storageActions().incomingRecords());
    if (!copy)
        return;
    // The answer may arrive after this view has been destroyed; the guarded pointer is then null.
    QPointer<BoxPlacementView> self(this);
    m_model.storageActions().insertIntoBox(*copy, *m_box, [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (outcome.saved) {
            // Clearing the choice hides the placement section on refresh. After a failure the
            // choice is kept, so the user can try again.
            self->m_incomingID.reset();
            self->refresh();
            return;
        }
        Q_EMIT self->failed(outcome.failureMessage(tr("The box or record changed. Review the insertion again.")));
    });
}

void BoxPlacementView::setPacked(const QUuid &recordID, bool packed)
{
    if (!m_box)
        return;
    SavedBox changed = *m_box;
    if (packed)
        changed.packedIDs.insert(recordID);
    else
        changed.packedIDs.remove(recordID);
    // Copies shown by their Location only become stored members, in the shown order.
    changed.recordIDs.clear();
    // The order of the grid becomes the stored order, replacing the old list of ids entirely.
    for (const RecordItem &record : m_contents->contents())
        changed.recordIDs.append(record.id());
    // Marks for records the box doesn't show are dropped. With A and X packed and the grid showing
    // B, A, the request carries members B, A and only A as packed.
    QSet<QUuid> kept;
    for (const QUuid &id : std::as_const(changed.packedIDs)) {
        if (changed.recordIDs.contains(id))
            kept.insert(id);
    }
    changed.packedIDs = kept;
    Q_EMIT updateRequested(changed, *m_box);
}

} // namespace sleevebox
