#include "app/smart/smart_collections_view.h"

#include "app/widgets/record_drag_drop.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/model/confirmer.h"
#include "app/exports/export_actions.h"
#include "app/smart/smart_collection_actions.h"
#include "app/smart/smart_collection_editor.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/kept_paint.h"
#include "app/widgets/layout_fence.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// All a sidebar row's paint reads besides the painter.
struct RowLook {
    QSize size;
    QColor accent;
    bool checked = false;
    bool dropTargeted = false;
    bool focus = false;
    bool operator==(const RowLook &) const = default;
    friend size_t qHash(const RowLook &look, size_t seed) noexcept
    {
        return qHashMulti(seed, look.size.width(), look.size.height(), look.checked, look.focus);
    }
};

// The paints of a view's rows chosen or focused, over the sidebar's ground,
// kept for them all in one place.
class RowPaints : public QObject {
public:
    using QObject::QObject;
    static constexpr qsizetype largestRow = qsizetype(512) * 64 * 4;
    KeptPaints<RowLook> kept { qsizetype(2) * 1024 * 1024, 48, largestRow };
};

// A sidebar row: its own content in child widgets, the selection as a tinted
// rounded rectangle and a drag that it would take as a highlighted border.
// The button keeps its title as text for the accessibility tree and tests.
class SmartSidebarRow : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Where the row's paints are kept; none draws each afresh.
    void keepPaintsIn(RowPaints *paints) { m_paints = paints; }
    // The row's own content decides its size: a button's text would make a
    // long name widen the sidebar.
    QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(minimumSize()); }
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint(); }

protected:
    // The row looks the same under the pointer or not: the style's hover
    // tracking would repaint each row the pointer crosses for nothing.
    bool event(QEvent *event) override
    {
        const bool handled = QPushButton::event(event);
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            setAttribute(Qt::WA_Hover, false);
        return handled;
    }

    // The row looks the same pressed or not, and a click makes it the chosen
    // row, which paints it anyway: the repaints a button does at its press
    // (at once, before the event loop) and at its release would paint it
    // once or twice more, so they join the next paint instead.
    void mousePressEvent(QMouseEvent *event) override
    {
        paintingLater([&] { QPushButton::mousePressEvent(event); });
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        paintingLater([&] { QPushButton::mouseReleaseEvent(event); });
    }

    // The tint and rings are antialiased shapes, costly to fill: a row
    // chosen again as it was, over the same ground, copies its last paint.
    void paintEvent(QPaintEvent *) override
    {
        const RowLook look { size(), palette().color(QPalette::Highlight), isChecked(),
            property("dropTargeted").toBool(), hasFocus() };
        if (!look.checked && !look.dropTargeted && !look.focus)
            return;
        QPainter painter(this);
        if (m_paints)
            m_paints->kept.paint(&painter, look, [&] { draw(painter, look); });
        else
            draw(painter, look);
    }

private:
    // Runs `handle` with the row's repaints held back, then asks for one
    // paint at the event loop's next pass (the row may be gone by then).
    template <typename Handle> void paintingLater(Handle &&handle)
    {
        const QPointer<SmartSidebarRow> self(this);
        setUpdatesEnabled(false);
        handle();
        if (self)
            setUpdatesEnabled(true);
    }

    static void draw(QPainter &painter, const RowLook &look)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(QPointF(0, 0), QSizeF(look.size)).adjusted(1, 1, -1, -1);
        QColor accent = look.accent;
        if (look.checked) {
            QColor tint = accent;
            tint.setAlphaF(0.14);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawRoundedRect(frame, 5, 5);
        }
        if (look.dropTargeted) {
            painter.setPen(QPen(accent, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame, 5, 5);
        }
        if (look.focus) {
            accent.setAlphaF(0.5);
            painter.setPen(QPen(accent, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame, 5, 5);
        }
        painter.restore();
    }

    QPointer<RowPaints> m_paints;
};

// The "…" button of a collection's row opens its menu at a click and shows no
// menu arrow beside its symbol. Drawn so rather than by a style sheet: each
// sheet polishes its button again, and a save would pay for every row's.
class ActionsButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.features &= ~QStyleOptionToolButton::HasMenu;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

// Holds a row's line, which keeps its own layout: a count of another width
// lays out that row alone rather than every ancestor up to the window. The
// line's size hint as first laid out stands for the row in the column.
class RowFence : public LayoutFence {
public:
    RowFence(QWidget *line, QWidget *parent)
        : LayoutFence(line, parent)
        , m_line(line)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return m_line->sizeHint(); }
    QSize minimumSizeHint() const override { return m_line->minimumSizeHint(); }

private:
    QWidget *m_line;
};

QString scopeTitle(CollectionStorageFilter scope)
{
    switch (scope) {
    case CollectionStorageFilter::active:
        return QObject::tr("Active Records");
    case CollectionStorageFilter::inStorage:
        return QObject::tr("Storage");
    case CollectionStorageFilter::all:
        break;
    }
    return QObject::tr("All Records");
}

QString scopeSuffix(CollectionStorageFilter scope)
{
    switch (scope) {
    case CollectionStorageFilter::active:
        return u"active"_s;
    case CollectionStorageFilter::inStorage:
        return u"storage"_s;
    case CollectionStorageFilter::all:
        break;
    }
    return u"all"_s;
}

constexpr CollectionStorageFilter scopes[]
    = { CollectionStorageFilter::active, CollectionStorageFilter::inStorage, CollectionStorageFilter::all };

} // namespace

SmartCollectionsView::SmartCollectionsView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"smart-collections"_s);
    // A new row below the others paints itself, not every row above it.
    setAttribute(Qt::WA_StaticContents);
    m_rowPaints = new RowPaints(this);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);

    auto *header = new QHBoxLayout;
    QLabel *heading = plainLabel(tr("Smart Collections"), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    header->addWidget(heading);
    header->addStretch(1);
    auto *add = named(new QToolButton(this), u"smart-collections-add"_s, tr("Save Smart Collection"));
    add->setIcon(symbolIcon(u"plus"));
    add->setAutoRaise(true);
    add->setToolTip(tr("Save current filters and sorting as a Smart Collection"));
    connect(add, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });
    header->addWidget(add);
    m_rows->addLayout(header);

    for (const CollectionStorageFilter scope : scopes) {
        // An empty space where collection rows have their actions button.
        auto *spacer = new QWidget(this);
        spacer->setFixedSize(24, 28);
        Row row = makeRow(scopeTitle(scope),
            scope == CollectionStorageFilter::inStorage ? u"archivebox"_s : u"square.stack"_s,
            u"collection-scope-"_s + scopeSuffix(scope), spacer);
        connect(row.button, &QPushButton::clicked, this, [this, scope] { m_model.browse().selectStorageScope(scope); });
        // The all-copies row is left as it is and takes no drop.
        new StorageDropTarget(m_model, scope, row.button);
        m_scopeRows.append(row);
    }

    auto *rebuild = new ShownRefresh(this, [this] { rebuildCollections(); });
    auto *shown = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [rebuild](AppModel::Member member) {
        if (member == AppModel::Member::smartCollections)
            rebuild->request();
    });
    connect(&m_model.smartCollectionActions(), &SmartCollectionActions::countsChanged, shown, &ShownRefresh::request);
    connect(&m_model.browse(), &BrowseState::changed, this, [shown](BrowseState::Member member) {
        if (member == BrowseState::Member::workspace || member == BrowseState::Member::storageFilter
            || member == BrowseState::Member::selectedSmartCollectionID)
            shown->request();
    });
    rebuildCollections();
}

SmartCollectionsView::~SmartCollectionsView() = default;

SmartCollectionsView::Row SmartCollectionsView::makeRow(
    const QString &title, const QString &symbol, const QString &name, QWidget *trailing)
{
    auto *line = new QWidget;
    auto *fence = new RowFence(line, this);
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(0);

    Row row;
    row.line = fence;
    row.title = title;
    auto *button = new SmartSidebarRow(title, line);
    button->keepPaintsIn(static_cast<RowPaints *>(m_rowPaints));
    row.button = button;
    row.button->setObjectName(name);
    row.button->setCheckable(true);
    row.button->setFlat(true);
    row.button->setMinimumHeight(30);
    row.button->setToolTip(title);
    auto *content = new QHBoxLayout(row.button);
    content->setContentsMargins(8, 0, 8, 0);
    content->setSpacing(8);
    auto *icon = new QLabel(row.button);
    icon->setFixedWidth(16);
    icon->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    content->addWidget(icon);
    row.titleLabel = plainLabel(title, row.button);
    // Long names are cut rather than widening the sidebar.
    row.titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    content->addWidget(row.titleLabel, 1);
    content->addSpacing(4);
    row.count = plainLabel(QString(), row.button);
    row.count->setObjectName(name + u"-count"_s);
    row.count->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row.count->setForegroundRole(QPalette::PlaceholderText);
    row.count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.count->setMinimumWidth(24);
    content->addWidget(row.count);

    lineLayout->addWidget(row.button, 1);
    trailing->setParent(line);
    lineLayout->addWidget(trailing);
    m_rows->addWidget(fence);
    return row;
}

SmartCollectionsView::Row SmartCollectionsView::makeCollectionRow(const SmartCollection &collection)
{
    auto *actions = named(new ActionsButton(this), u"smart-collection-actions"_s, QString());
    actions->setIcon(symbolIcon(u"ellipsis"));
    actions->setFixedSize(24, 28);
    actions->setAutoRaise(true);
    actions->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(actions);
    const QUuid id = collection.id;
    connect(menu, &QMenu::aboutToShow, this, [this, menu, id] {
        menu->clear();
        for (const SmartCollection &current : m_model.smartCollections()) {
            if (current.id == id)
                fillActions(*menu, current);
        }
    });
    actions->setMenu(menu);

    Row row = makeRow(collection.name, u"line.3.horizontal.decrease.circle"_s, u"smart-collection-row"_s, actions);
    row.actions = actions;
    row.collection = collection;
    rename(row, collection.name);
    row.button->setProperty("collection", id);
    connect(row.button, &QPushButton::clicked, this, [this, id] {
        for (const SmartCollection &current : m_model.smartCollections()) {
            if (current.id == id)
                return m_model.browse().selectSmartCollection(current);
        }
    });
    row.button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row.button, &QWidget::customContextMenuRequested, this, [this, button = row.button, id](const QPoint &at) {
        for (const SmartCollection &current : m_model.smartCollections()) {
            if (current.id != id)
                continue;
            QMenu menu(button);
            fillActions(menu, current);
            menu.exec(button->mapToGlobal(at));
            return;
        }
    });
    new SmartCollectionDropTarget(m_model, id, collection.query.tags(), row.button);
    return row;
}

void SmartCollectionsView::rename(Row &row, const QString &name)
{
    row.title = name;
    row.collection.name = name;
    row.button->setText(name);
    row.titleLabel->setText(name);
    row.actions->setAccessibleName(tr("Actions for ") + name);
    row.actions->setToolTip(tr("Actions for ") + name);
}

void SmartCollectionsView::rebuildCollections()
{
    const QList<SmartCollection> &collections = m_model.smartCollections();
    // Rows change only when the saved collections do, which never happens
    // inside a row's own click (changes are saved later). A row is made only
    // for a new collection or new rules; a rename renames the row; the others
    // stay as they are.
    if (collections != m_shown) {
        QHash<QUuid, Row> kept;
        for (const Row &row : std::as_const(m_collectionRows))
            kept.insert(row.collection.id, row);
        QList<Row> rows;
        QList<QWidget *> made;
        // Laid out once, below.
        m_rows->setEnabled(false);
        for (const SmartCollection &collection : collections) {
            const auto found = kept.constFind(collection.id);
            if (found == kept.cend() || found->collection.query != collection.query) {
                rows.append(makeCollectionRow(collection));
                made.append(rows.last().line);
                continue;
            }
            Row row = *found;
            kept.erase(found);
            if (row.collection.name != collection.name)
                rename(row, collection.name);
            rows.append(row);
        }
        for (const Row &row : std::as_const(kept)) {
            m_rows->removeWidget(row.line);
            row.button->parentWidget()->hide();
            row.line->hide();
            row.line->deleteLater();
        }
        // In the saved order, after the scopes.
        const int first = m_rows->indexOf(m_scopeRows.last().line) + 1;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (m_rows->indexOf(rows.at(i).line) != first + int(i)) {
                m_rows->removeWidget(rows.at(i).line);
                m_rows->insertWidget(first + int(i), rows.at(i).line);
            }
        }
        m_collectionRows = rows;
        m_shown = collections;
        // The view takes the height of its new rows before they are laid out:
        // laid out at the old height first (as a new row shows), every row
        // would be squeezed or stretched, set back once the sidebar gives the
        // new height, and painted for both.
        if (isVisible()) {
            for (QWidget *line : std::as_const(made))
                line->show();
            m_rows->setEnabled(true);
            resize(width(),
                m_rows->hasHeightForWidth() ? m_rows->totalHeightForWidth(width()) : m_rows->totalSizeHint().height());
            m_rows->activate();
            // An ancestor laid out at its old height would squeeze them as
            // well: one now too short for its content takes its new height
            // first, as the sidebar's scroll area would give it after.
            for (QWidget *around = parentWidget(); around && around->layout() && !around->isWindow();
                around = around->parentWidget()) {
                const int needed = around->layout()->totalMinimumSize().height();
                if (around->height() >= needed)
                    break;
                around->resize(around->width(), needed);
            }
        }
        m_rows->setEnabled(true);
    }
    refresh();
}

void SmartCollectionsView::refresh()
{
    const BrowseState &browse = m_model.browse();
    const SmartCollectionCounts &counts = m_model.smartCollectionActions().counts();
    const bool collectionShown = browse.workspace() == CollectionWorkspace::collection;
    const bool countsShown = m_model.smartCollectionActions().isCountsCurrent() || counts.all > 0;
    const auto show = [countsShown](Row &row, qsizetype count, bool selected) {
        const QString text = countsShown ? QLocale().toString(qint64(count)) : QString();
        setTextInPlace(row.count, text);
        row.button->setChecked(selected);
        setAccessibleNameInPlace(row.button, row.title + u", "_s + text + tr(" records"));
    };
    for (qsizetype i = 0; i < m_scopeRows.size(); ++i) {
        const CollectionStorageFilter scope = scopes[i];
        const qsizetype count = scope == CollectionStorageFilter::active ? counts.active
            : scope == CollectionStorageFilter::inStorage                ? counts.inStorage
                                                                         : counts.all;
        show(m_scopeRows[i], count,
            collectionShown && !browse.selectedSmartCollectionID() && browse.storageFilter() == scope);
    }
    for (Row &row : m_collectionRows) {
        const QUuid &id = row.collection.id;
        show(row, counts.collections.value(id), collectionShown && browse.selectedSmartCollectionID() == id);
    }
}

void SmartCollectionsView::fillActions(QMenu &menu, const SmartCollection &collection)
{
    const auto add = [](QMenu &into, const QString &title, QStringView symbol, const QString &name) {
        QAction *action = into.addAction(symbolIcon(symbol), title);
        action->setObjectName(name);
        return action;
    };
    SmartCollectionActions &actions = m_model.smartCollectionActions();
    if (m_model.browse().selectedSmartCollectionID() == collection.id && actions.selectedDiffersFromCurrentFilters()) {
        connect(
            add(menu, tr("Update from Current Filters"), u"arrow.triangle.2.circlepath", u"smart-collection-update"_s),
            &QAction::triggered, &actions, &SmartCollectionActions::updateSelectedSmartCollection);
        menu.addSeparator();
    }
    connect(add(menu, tr("Rename…"), u"pencil", u"smart-collection-rename"_s), &QAction::triggered, this,
        [this, collection] { openEditor(collection); });
    QMenu *exportMenu = menu.addMenu(symbolIcon(u"square.and.arrow.up"), tr("Export"));
    exportMenu->setObjectName(u"smart-collection-export"_s);
    exportMenu->menuAction()->setObjectName(u"smart-collection-export"_s);
    ExportActions &exports = m_model.exports();
    QAction *csv = exportMenu->addAction(tr("CSV"));
    csv->setObjectName(u"smart-collection-export-csv"_s);
    connect(csv, &QAction::triggered, &exports,
        [&exports, collection] { exports.exportSmartCollection(collection, false); });
    QAction *markdown = exportMenu->addAction(tr("Markdown"));
    markdown->setObjectName(u"smart-collection-export-markdown"_s);
    connect(markdown, &QAction::triggered, &exports,
        [&exports, collection] { exports.exportSmartCollection(collection, true); });
    menu.addSeparator();
    connect(add(menu, tr("Delete…"), u"trash", u"smart-collection-delete"_s), &QAction::triggered, this,
        [this, collection] { confirmDelete(collection); });
}

SmartCollectionEditor *SmartCollectionsView::editor() const
{
    return m_editor;
}

void SmartCollectionsView::openEditor(const std::optional<SmartCollection> &collection)
{
    // Each request opens a fresh sheet; one still open is not replaced under a save.
    if (m_editor) {
        if (m_editor->isSaving())
            return;
        m_editor->close();
    }
    m_editor = new SmartCollectionEditor(m_model, collection, window());
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->open();
}

void SmartCollectionsView::confirmDelete(const SmartCollection &collection)
{
    const Confirmer::Request request { tr("Delete Smart Collection?"),
        tr("Only the saved rules are deleted. Your records stay in the library."), tr("Delete ") + collection.name,
        tr("Cancel"), true };
    MessageBoxConfirmer boxes(window());
    Confirmer &asker = m_confirmer ? *m_confirmer : static_cast<Confirmer &>(boxes);
    if (asker.confirm(request))
        m_model.smartCollectionActions().deleteSmartCollection(collection.id);
}

} // namespace sleevebox
