/*
 * Builds the artist page's widgets and keeps them in step with a catalogue that a builder prepares
 * on a worker. A change in the model requests a build; accept() then swaps the new catalogue in,
 * refreshList() filters it into the list model, and the selection is settled before the detail
 * page follows. The list's current row and the detail page both derive from m_selection, looked up
 * among the filtered rows. Album sections start unbuilt and are filled by buildVisibleAlbums() as
 * they come near the visible part. Pointers into the detail page are dropped before it is
 * replaced, and its scroll position is restored a turn of the event loop later.
 */
#include "app/artists/owned_artists_view.h"

#include "app/artists/artist_name_review_view.h"
#include "app/artists/artist_sort_names_view.h"
#include "app/artists/owned_album_section.h"
#include "app/artists/owned_artist_list_model.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_fields.h"
#include "core/base/main_thread.h"
#include "core/values/text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Scroll positions are remembered and looked up under this same mode together with the artist's
// id; with two different modes a saved position would not be found.
const QString scrollMode = u"artists"_s;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Works on its own copy of the font and needs one sized in points: 10 pt scaled by 1.4 gives 14
// pt. Bold is set either way, so the default turns off a bold the font came with.
QFont scaled(QFont font, qreal scale, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

// The header's animated bar while a change rebuilds the catalogue. Qt
// repaints what lies behind a widget that leaves its background to its
// parents, so each frame of the style's animation repainted the header and
// every ancestor under the bar; this one fills its own background, as they
// would, so a frame repaints the bar alone, and it draws half the frames.
class UpdatingBar : public QProgressBar {
public:
    explicit UpdatingBar(QWidget *parent)
        : QProgressBar(parent)
    {
        // An empty range puts QProgressBar in its busy state: stripes instead of a share done.
        setRange(0, 0);
        setTextVisible(false);
    }

protected:
    bool event(QEvent *event) override
    {
        // The style moves the stripes 60 times a second; every other step
        // drawn moves them as fast, at a rate the eye still sees as smooth.
        if (event->type() == QEvent::StyleAnimationUpdate && isVisible() && !window()->isMinimized()) {
            // Steps 1 and 3 are swallowed, steps 2 and 4 repaint. Returning here keeps the base
            // class from repainting on each step; a hidden bar or a minimized window leaves the
            // event to the base class.
            event->accept();
            if (++m_steps % 2 == 0)
                update();
            return true;
        }
        const bool handled = QProgressBar::event(event);
        // The style's polish clears the attribute, so it is set after each.
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            setAttribute(Qt::WA_OpaquePaintEvent);
        return handled;
    }
    void paintEvent(QPaintEvent *event) override
    {
        {
            // An opaque widget must fill its whole area itself, or old pixels stay behind the
            // stripes. The inner scope ends this painter before the base class opens its own, as a
            // widget takes one active painter at a time.
            QPainter painter(this);
            painter.fillRect(rect(), behind());
        }
        QProgressBar::paintEvent(event);
    }

private:
    // What the nearest ancestor that paints a background fills with.
    QBrush behind() const
    {
        // The walk ends at the window at the latest, so the palette fallback below serves only a
        // bar without a parent.
        for (const QWidget *under = parentWidget(); under; under = under->parentWidget()) {
            if (under->autoFillBackground() || under->isWindow())
                return under->palette().brush(under->backgroundRole());
        }
        return palette().brush(QPalette::Window);
    }

    int m_steps = 0;
};

// One takes the singular, any other count the plural: 1 gives "1 copy", 0 gives "0 copies".
QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

} // namespace

// Creates the widgets first, then the connections that use them, then fills everything once from
// the still empty catalogue. Stack pages are later addressed by index, so the order they are added
// in matters: in m_body the loading panel is 0 and the split 1, in m_detail the placeholder is 0
// and the scroll area 1.
OwnedArtistsView::OwnedArtistsView(AppModel &model, OpenCopy openRecord, OpenCopy quickView, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_openRecord(std::move(openRecord))
    , m_quickView(std::move(quickView))
    , m_builder(new OwnedArtistCatalogBuilder(model, this))
{
    setObjectName(u"owned-artists-view"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    QLabel *title = plainLabel(tr("Artists"), header);
    title->setFont(scaled(title->font(), 1.4, true));
    headerRow->addWidget(withSymbol(u"person.2"_s, title, header));
    headerRow->addStretch(1);
    m_updating = new UpdatingBar(header);
    m_updating->setObjectName(u"owned-artists-updating"_s);
    m_updating->setFixedWidth(60);
    m_updating->hide();
    headerRow->addWidget(m_updating);
    // Until the settings window hosts it, the sort names sheet opens here.
    auto *sortNames = named(
        new QPushButton(tr("Artist Sort Names…"), header), u"artist-sort-names-button"_s, tr("Artist Sort Names…"));
    connect(sortNames, &QPushButton::clicked, this, &OwnedArtistsView::openSortNames);
    headerRow->addWidget(sortNames);
    m_copies = plainLabel(QString(), header);
    m_copies->setObjectName(u"owned-artists-copies"_s);
    m_copies->setForegroundRole(QPalette::PlaceholderText);
    m_copies->setToolTip(
        tr("All owned copies, including storage and loans. Collection filters do not limit this overview."));
    headerRow->addWidget(m_copies);
    stack->addWidget(header);
    stack->addWidget(divider(this));

    m_body = new QStackedWidget(this);
    // Still, as the other pages that wait for a worker: an animated bar
    // repaints the window many times a second while a large catalogue builds.
    auto *building = new EmptyStatePanel(m_body);
    building->setObjectName(u"owned-artists-progress"_s);
    building->present(u"person.2"_s, tr("Loading Artists\u2026"));
    m_body->addWidget(building);

    m_split = new QSplitter(Qt::Horizontal, m_body);
    m_split->setObjectName(u"owned-artists-split"_s);
    auto *listPane = new QWidget(m_split);
    listPane->setMinimumWidth(180);
    listPane->setMaximumWidth(260);
    auto *listStack = new QVBoxLayout(listPane);
    listStack->setContentsMargins(8, 8, 8, 8);
    m_searchField = new CollectionSearchField(tr("Search artists"), listPane);
    m_searchField->setObjectName(u"owned-artists-search"_s);
    m_searchField->setAccessibleName(tr("Search artists"));
    m_searchField->setFixedHeight(26);
    listStack->addWidget(m_searchField);
    m_listModel = new OwnedArtistListModel(this);
    m_list = named(new QListView(listPane), u"owned-artists-list"_s);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new OwnedArtistRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A name takes one line or two, so rows differ in height and the view must ask for each one's
    // size.
    m_list->setUniformItemSizes(false);
    listStack->addWidget(m_list, 1);
    m_footer = plainLabel(QString(), listPane);
    m_footer->setObjectName(u"owned-artists-footer"_s);
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    m_footer->setFont(scaled(m_footer->font(), 0.85));
    listStack->addWidget(m_footer);
    m_split->addWidget(listPane);

    m_detail = new QStackedWidget(m_split);
    m_detail->setMinimumWidth(450);
    m_placeholder = new EmptyStatePanel(m_detail);
    m_placeholder->setObjectName(u"owned-artists-placeholder"_s);
    m_detail->addWidget(m_placeholder);
    m_scroll = new QScrollArea(m_detail);
    m_scroll->setObjectName(u"owned-artist-detail"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_detail->addWidget(m_scroll);
    m_split->addWidget(m_detail);
    // Width gained by the window goes to the albums; the list pane keeps its own, within its 180
    // to 260 pixels.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({ 210, 800 });
    m_body->addWidget(m_split);
    stack->addWidget(m_body, 1);

    // The text is stored before refreshList(), since visible() filters by m_search. Refreshing the
    // list does not touch m_selection even when its row is gone, so the old choice can still be
    // checked against the shown groups here.
    connect(m_searchField, &CollectionSearchField::edited, this, [this](const QString &text) {
        m_search = text;
        refreshList();
        // The selection stays while shown; otherwise the first shown group.
        const QList<OwnedArtistGroup> shown = visible();
        const bool stays = m_selection && std::any_of(shown.cbegin(), shown.cend(), [&](const OwnedArtistGroup &g) {
            return g.id == *m_selection;
        });
        if (!stays)
            setSelection(shown.isEmpty() ? std::nullopt : std::optional<QString>(shown.first().id));
        else
            refreshDetail();
    });
    // Only a valid row changes the selection. A current index that turns invalid, as when the
    // model resets, must not drop the chosen artist.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            setSelection(current.data(OwnedArtistListModel::idRole).toString());
    });
    // Remembers the position per artist, but only for the user's own scrolling: not while another
    // workspace is current, nor while a page is being swapped or restored. Albums are built on any
    // move, remembered or not.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isCurrent() && !m_restoringScroll && m_selection)
            m_scrollMemory.remember(
                QPointF(m_scroll->horizontalScrollBar()->value(), m_scroll->verticalScrollBar()->value()), *m_selection,
                scrollMode);
        buildVisibleAlbums();
    });
    // The bar needs a revision from the builder as well as a running build; without one it stays
    // hidden.
    connect(m_builder, &OwnedArtistCatalogBuilder::buildingChanged, this,
        [this](bool building) { m_updating->setVisible(building && m_builder->revision()); });
    auto *shown = new ShownRefresh(this, [this] {
        refreshHeader();
        m_builder->start();
    });
    // Kept behind another workspace, the page takes a finished catalogue and
    // builds anew only once it is on screen again; a catalogue the library
    // has moved past since is skipped when the page already shows one, as
    // the new build replaces it.
    auto *accepting = new ShownRefresh(this, [this] {
        if (m_builder->isCurrent() || m_body->currentIndex() == 0)
            accept();
    });
    connect(m_builder, &OwnedArtistCatalogBuilder::accepted, accepting, &ShownRefresh::request);
    connect(m_builder, &OwnedArtistCatalogBuilder::outdated, shown, &ShownRefresh::request);
    // A new history revision also drops the focused copy, while a change of the records only asks
    // for a new build. The review button exists only while an artist's page is shown, hence the
    // null check.
    connect(&m_model, &AppModel::changed, this, [this, shown](AppModel::Member member) {
        if (member == AppModel::Member::historyRevision) {
            setFocusedCopy(std::nullopt);
            shown->request();
        } else if (member == AppModel::Member::records) {
            shown->request();
        } else if (member == AppModel::Member::isPreparingRecordChange && m_reviewButton) {
            m_reviewButton->setEnabled(!m_model.isPreparingRecordChange());
        }
    });

    // The list's rows need each name's width: measured on the worker with the catalogue.
    m_measuredFont.fromString(m_list->font().toString());
    // The measuring function captures the font's description and nothing of the view, so it can
    // run on the worker without touching widgets. m_measuredFont went through the same text form,
    // so it matches the font rebuilt here.
    m_builder->setMeasure([description = m_measuredFont.toString()](const QList<OwnedArtistGroup> &artists) {
        QFont font;
        font.fromString(description);
        const QFontMetrics metrics(font);
        QHash<QString, int> widths;
        // Widths are keyed by name, so two groups with the same name share one entry, which is
        // right as their widths are equal.
        widths.reserve(artists.size());
        for (const OwnedArtistGroup &artist : artists)
            widths.insert(artist.name, metrics.horizontalAdvance(artist.name));
        return widths;
    });

    refreshHeader();
    refreshList();
    refreshDetail();
    // The loading page stays in front until accept() turns to the split; the refreshes above have
    // only filled what lies behind it.
    m_body->setCurrentIndex(0);
    // From the event loop, once the view is set up (tests may swap the build first).
    QTimer::singleShot(0, m_builder, &OwnedArtistCatalogBuilder::start);
}

OwnedArtistsView::~OwnedArtistsView() = default;

// Asks the model which workspace is chosen, not whether this widget is visible.
bool OwnedArtistsView::isCurrent() const
{
    return m_model.browse().workspace() == CollectionWorkspace::artists;
}

// A blank search lets every group through. Otherwise a group matches by its own name or by the
// credited artist of any of its copies, so a group can appear whose name does not contain the
// search text. The catalogue's order is kept.
QList<OwnedArtistGroup> OwnedArtistsView::visible() const
{
    const QString query = Text::trimmed(m_search);
    if (query.isEmpty())
        return m_artists;
    QList<OwnedArtistGroup> shown;
    for (const OwnedArtistGroup &artist : m_artists) {
        bool matches = Text::contains(artist.name, query);
        // The copies are searched only when the name did not match; the first hit leaves the
        // edition loop by its break and the album loop by its condition.
        for (qsizetype a = 0; !matches && a < artist.albums.size(); ++a) {
            for (const OwnedEditionGroup &edition : artist.albums.at(a).editions) {
                matches = std::any_of(edition.copies.cbegin(), edition.copies.cend(),
                    [&](const RecordItem &copy) { return Text::contains(copy.artist(), query); });
                if (matches)
                    break;
            }
        }
        if (matches)
            shown.append(artist);
    }
    return shown;
}

// Null when nothing is selected or the search hides the selected artist. The pointer leads into
// the list model's own list, so it must not be kept past the next setArtists().
const OwnedArtistGroup *OwnedArtistsView::selectedGroup() const
{
    if (!m_selection)
        return nullptr;
    const int row = m_listModel->rowOf(*m_selection);
    return row < 0 ? nullptr : &m_listModel->artists().at(row);
}

// Takes over the builder's finished catalogue. The order matters: the shown artist's copy ids are
// gathered from the old groups before the exchange, and the selection is settled only after the
// list holds the new rows.
void OwnedArtistsView::accept()
{
    // The copies of the artist shown follow it into the new catalogue.
    QSet<QUuid> carried;
    for (const OwnedArtistGroup &artist : std::as_const(m_artists)) {
        if (!m_selection || artist.id != *m_selection)
            continue;
        for (const OwnedAlbumGroup &album : artist.albums)
            for (const OwnedEditionGroup &edition : album.editions)
                for (const RecordItem &copy : edition.copies)
                    carried.insert(copy.id());
    }
    // The last catalogue is freed off the main thread once nothing shows it.
    QList<OwnedArtistGroup> previous = std::exchange(m_artists, m_builder->artists());
    // Set before refreshList(), so the widths are there when the new rows are laid out.
    m_listModel->setNameWidths(m_builder->nameWidths(), m_measuredFont);
    refreshList();
    settleSelection(carried);
    m_body->setCurrentIndex(1);
    // Handed over last, when the list model has already been given the new groups.
    releaseOffMainThread(std::move(previous));
}

// Picks the artist to show after a new catalogue, among the rows the search lets through: the same
// id if still there, else the first group holding one of the carried copies, else the first group,
// else none. If the copies of "a" are now split between "b" and "c" and the list shows "b" first,
// "b" is chosen.
void OwnedArtistsView::settleSelection(const QSet<QUuid> &carried)
{
    const QList<OwnedArtistGroup> shown = m_listModel->artists();
    std::optional<QString> settled;
    if (m_selection && m_listModel->rowOf(*m_selection) >= 0)
        settled = m_selection;
    // Once a group has settled it, the loop condition ends the search, so a later group with other
    // carried copies cannot replace it.
    for (qsizetype i = 0; !settled && !carried.isEmpty() && i < shown.size(); ++i) {
        for (const OwnedAlbumGroup &album : shown.at(i).albums) {
            for (const OwnedEditionGroup &edition : album.editions) {
                if (std::any_of(edition.copies.cbegin(), edition.copies.cend(),
                        [&](const RecordItem &copy) { return carried.contains(copy.id()); }))
                    settled = shown.at(i).id;
            }
        }
    }
    if (!settled && !shown.isEmpty())
        settled = shown.first().id;
    // With an unchanged id setSelection() could return early, although the group behind that id
    // may have new contents; the list and the detail page are therefore refreshed directly.
    if (settled != m_selection)
        setSelection(settled);
    else {
        showSelectionInList();
        refreshDetail();
    }
}

void OwnedArtistsView::setSelection(const std::optional<QString> &id)
{
    // The same id is ignored only if the detail area already shows the right page. If the search
    // has hidden the artist while its page is still open, the call goes on and shows the
    // placeholder.
    if (id == m_selection && m_detail->currentIndex() == (selectedGroup() ? 1 : 0))
        return;
    // The focused copy belongs to the artist being left, so it is cleared before the new page is
    // built with m_focusedCopy; with the same id it stays.
    const bool changed = id != m_selection;
    m_selection = id;
    if (changed)
        setFocusedCopy(std::nullopt);
    showSelectionInList();
    refreshDetail();
}

// Counts the model's records, not the catalogue's copies, so the number is up to date before a new
// build has finished.
void OwnedArtistsView::refreshHeader()
{
    const qsizetype count = m_model.records().size();
    m_copies->setText(tr("%1 owned copies").arg(QLocale().toString(qint64(count))));
}

// The selection is shown again after the rows are set, since a reset of the model loses the view's
// current row. The footer sets the filtered rows against the whole catalogue, as in "3 of 120
// artists".
void OwnedArtistsView::refreshList()
{
    m_listModel->setArtists(visible());
    showSelectionInList();
    m_footer->setText(tr("%1 of %2 artists").arg(m_listModel->rowCount()).arg(m_artists.size()));
}

void OwnedArtistsView::showSelectionInList()
{
    const int row = m_selection ? m_listModel->rowOf(*m_selection) : -1;
    // Without the blocker, moving the current row here would come back through the currentChanged
    // handler into setSelection().
    const QSignalBlocker blocker(m_list->selectionModel());
    if (row >= 0)
        m_list->selectionModel()->setCurrentIndex(m_listModel->index(row), QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clear();
}

// Shows the selected group, keeping the present page if its group is equal to the new one, and
// otherwise building a new page or showing the placeholder.
void OwnedArtistsView::refreshDetail()
{
    const OwnedArtistGroup *group = selectedGroup();
    if (group && m_shownGroup && *group == *m_shownGroup && m_scroll->widget()
        && m_detail->currentWidget() == m_scroll) {
        // The same artist with the same copies keeps its page (scroll, built
        // albums, focus); only its copies' places can have moved in their boxes.
        for (OwnedAlbumSection *section : std::as_const(m_sections))
            section->refreshPlaces();
        return;
    }
    // These point into the page about to be deleted, and a scroll bar that moves during the swap
    // calls buildVisibleAlbums(), so they are cleared before anything else.
    m_sections.clear();
    m_reviewButton = nullptr;
    m_shownGroup.reset();
    if (!group) {
        m_placeholder->present(u"person.2"_s, m_search.isEmpty() ? tr("No Owned Artists") : tr("No Matching Artists"));
        m_detail->setCurrentWidget(m_placeholder);
        // takeWidget() hands the page's ownership back, so it has to be deleted here;
        // deleteLater() waits for the event loop, so a handler of the old page that is still
        // running can finish.
        if (QWidget *old = m_scroll->takeWidget())
            old->deleteLater();
        return;
    }

    // A copy, not the pointer: the next refresh compares against it after the model's list may
    // have been replaced.
    m_shownGroup = *group;
    auto *page = new QWidget;
    page->setObjectName(u"owned-artist-page"_s);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(16, 12, 16, 12);
    stack->setSpacing(6);
    auto *headerRow = new QHBoxLayout;
    auto *text = new QVBoxLayout;
    QLabel *name = plainLabel(group->name, page);
    name->setObjectName(u"owned-artist-name"_s);
    name->setWordWrap(true);
    name->setFont(scaled(name->font(), 1.4, true));
    text->addWidget(name);
    QLabel *counts = plainLabel(counted(group->albums.size(), tr("album group"), tr("album groups")) + u" · "_s
            + counted(group->copyCount, tr("copy"), tr("copies")),
        page);
    counts->setObjectName(u"owned-artist-counts"_s);
    counts->setForegroundRole(QPalette::PlaceholderText);
    counts->setToolTip(tr("Artists use reviewed groups or linked artist IDs, falling back to credited names. Album "
                          "titles and source links do not verify a physical pressing."));
    text->addWidget(counts);
    headerRow->addLayout(text, 1);
    headerRow->addSpacing(8);
    const auto button = [page](const QString &symbol, const QString &label, const QString &objectName) {
        auto *b = named(new QToolButton(page), objectName, label);
        b->setIcon(symbolIcon(symbol));
        b->setToolTip(label);
        b->setAutoRaise(true);
        return b;
    };
    m_reviewButton = button(u"person.text.rectangle"_s, tr("Review Artist Names"), u"review-artist-names"_s);
    // A new button takes the state as it is now; later changes reach it through the handler of
    // AppModel::changed.
    m_reviewButton->setEnabled(!m_model.isPreparingRecordChange());
    connect(m_reviewButton, &QToolButton::clicked, this, &OwnedArtistsView::openReview);
    QToolButton *expand = button(u"arrow.up.left.and.arrow.down.right"_s, tr("Expand all albums"), u"expand-albums"_s);
    QToolButton *collapse
        = button(u"arrow.down.right.and.arrow.up.left"_s, tr("Collapse all albums"), u"collapse-albums"_s);
    headerRow->addWidget(m_reviewButton, 0, Qt::AlignTop);
    headerRow->addWidget(expand, 0, Qt::AlignTop);
    headerRow->addWidget(collapse, 0, Qt::AlignTop);
    stack->addLayout(headerRow);
    stack->addWidget(divider(page));

    OwnedCopyActions actions;
    actions.openRecord = [this](const QUuid &id) { m_openRecord(id); };
    actions.quickView = [this](const QUuid &id) { m_quickView(id); };
    actions.openInCollection = [this](const QUuid &id) { m_model.browse().openRecordInCollection(id); };
    actions.focus = [this](const std::optional<QUuid> &id) { setFocusedCopy(id); };
    for (const OwnedAlbumGroup &album : group->albums) {
        // Albums start expanded unless their id is in m_collapsed, which outlives the page, so an
        // album stays collapsed when the artist is shown again.
        auto *section = new OwnedAlbumSection(m_model, album, !m_collapsed.contains(album.id), actions, page);
        section->setFocusedCopy(m_focusedCopy);
        connect(section, &OwnedAlbumSection::expansionChanged, this, [this](const QString &id, bool expanded) {
            if (expanded)
                m_collapsed.remove(id);
            else
                m_collapsed.insert(id);
            // Collapsing an album pulls later ones up into reach. The call is queued so it runs
            // after the section's own handling of the change is over.
            QTimer::singleShot(0, this, &OwnedArtistsView::buildVisibleAlbums);
        });
        m_sections.append(section);
        stack->addWidget(section);
        stack->addWidget(divider(page));
    }
    stack->addStretch(1);

    connect(expand, &QToolButton::clicked, this, [this] {
        for (OwnedAlbumSection *section : std::as_const(m_sections))
            section->setExpanded(true);
    });
    connect(collapse, &QToolButton::clicked, this, [this] {
        for (OwnedAlbumSection *section : std::as_const(m_sections))
            section->setExpanded(false);
    });

    // m_selection already names the new artist, so a scroll bar moved by the swap would overwrite
    // that artist's remembered position. The flag holds until the queued call below.
    m_restoringScroll = true;
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(page);
    m_detail->setCurrentWidget(m_scroll);
    // The id is copied because the group pointer may no longer be valid when the timer fires.
    const QString id = group->id;
    // Restored once the page has its size; the albums near the top are built first.
    QTimer::singleShot(0, this, [this, id] {
        m_restoringScroll = false;
        // Another artist was chosen in the meantime, so this position no longer applies.
        if (m_selection != id)
            return;
        // A scroll bar cuts a value to its range, and a page of unbuilt albums may be too short
        // for the remembered position, so albums are built first.
        buildVisibleAlbums();
        if (const auto position = m_scrollMemory.position(id, scrollMode)) {
            // Setting the value fires the scroll handler; a value cut to a shorter range must not
            // replace the remembered one. Only the vertical position is restored.
            m_restoringScroll = true;
            m_scroll->widget()->layout()->activate();
            m_scroll->verticalScrollBar()->setValue(int(position->y()));
            m_restoringScroll = false;
            buildVisibleAlbums();
        }
    });
    buildVisibleAlbums();
}

// Builds sections from the top down to the limit, including those above the visible part. It runs
// on each scroll step and reaches the same sections again, so buildContent() has to bear repeated
// calls.
void OwnedArtistsView::buildVisibleAlbums()
{
    QWidget *page = m_scroll->widget();
    if (!page || m_sections.isEmpty())
        return;
    // Built down to a screen below the visible part, so scrolling finds them ready.
    const int bottom = m_scroll->verticalScrollBar()->value() + std::max(m_scroll->viewport()->height(), 600) * 2;
    // Filling one section can push the next ones down, so the layout is brought up to date before
    // each y() is read. Sections lie in page order, so the first one past the limit ends the loop.
    // Scrolled to 1000 with a viewport of 800, the limit is 1000 + 800 * 2 = 2600; a viewport not
    // yet sized counts as 600.
    for (OwnedAlbumSection *section : std::as_const(m_sections)) {
        page->layout()->activate();
        if (section->y() > bottom)
            break;
        section->buildContent();
    }
}

// Tells all sections of the page, so they agree on one focused copy. The early return also ends
// the round should a section report the same id back through its focus action.
void OwnedArtistsView::setFocusedCopy(const std::optional<QUuid> &id)
{
    if (id == m_focusedCopy)
        return;
    m_focusedCopy = id;
    for (OwnedAlbumSection *section : std::as_const(m_sections))
        section->setFocusedCopy(id);
}

void OwnedArtistsView::keyPressEvent(QKeyEvent *event)
{
    // Space without modifiers opens the quick view of the focused copy, and is consumed even when
    // no copy has focus. Auto-repeat is left out so that holding the key opens it once.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()
        && isCurrent()) {
        if (m_focusedCopy)
            m_quickView(*m_focusedCopy);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OwnedArtistsView::openReview()
{
    const OwnedArtistGroup *group = selectedGroup();
    // One review sheet at a time: m_nameReview is a QPointer, so it becomes null by itself when
    // the closed sheet is deleted, and a new one can open.
    if (!group || m_nameReview)
        return;
    QSet<QUuid> selected;
    for (const OwnedAlbumGroup &album : group->albums)
        for (const OwnedEditionGroup &edition : album.editions)
            for (const RecordItem &copy : edition.copies)
                selected.insert(copy.id());
    // The sheet gets all the records, with the chosen artist's copy ids as its selection.
    m_nameReview = new ArtistNameReviewView(m_model, m_model.records(), selected, group->name, this);
    m_nameReview->setAttribute(Qt::WA_DeleteOnClose);
    m_nameReview->open();
}

void OwnedArtistsView::openSortNames()
{
    auto *sheet = new ArtistSortNamesView(m_model, this);
    // No pointer to this sheet is kept; it deletes itself on closing.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace sleevebox
