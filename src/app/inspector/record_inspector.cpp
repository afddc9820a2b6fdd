/*
 * Builds the inspector column for one copy once, then refills the same controls whenever that copy
 * or the shown copy changes. Labels, counts and button states are written from m_item by the
 * refresh methods, while the bound fields read and write the stored copy through the target
 * m_shown, so a switch has to update both. showCopy makes that switch, but refuses while the user
 * is in the middle of something. Layout is held during a refresh and done once at the end. Counts
 * of related copies come from an index prepared in the background, whose ready signal refreshes
 * the release group again.
 */
#include "app/inspector/record_inspector.h"
#include "app/browser/browse_state.h"
#include "app/workspace/related_albums_view.h"

#include "app/inspector/choice_field.h"
#include "app/widgets/cover_view.h"
#include "app/inspector/field_controls.h"
#include "app/inspector/inspector_bindings.h"
#include "app/widgets/inspector_widgets.h"
#include "app/inspector/labeled_row.h"
#include "app/inspector/tag_editor.h"
#include "app/listening/listening_entry_view.h"
#include "app/model/app_model.h"
#include "app/artists/artist_name_actions.h"
#include "app/listening/listening_actions.h"
#include "app/model/confirmer.h"
#include "app/model/owned_copies.h"
#include "app/covers/cover_actions.h"
#include "app/model/file_panels.h"
#include "app/inspector/record_editing.h"
#include "app/scan/scan_session.h"
#include "app/scan/release_search_view.h"
#include "app/widgets/symbol_icons.h"
#include "core/judgement/edition_source_links.h"
#include "core/judgement/pressing_judgement.h"
#include "core/lookup/apple_music_links.h"
#include "core/lookup/edition_display_title.h"
#include "core/model/artist_name_preference.h"
#include "core/model/related_albums.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

using namespace InspectorWidgets;

namespace {

// The header's cover: takes dropped files and offers the cover actions on a
// right click.
class InspectorCoverFrame : public CoverView {
public:
    InspectorCoverFrame(AppModel &model, std::function<void(const QString &)> importFile,
        std::function<void(QMenu *)> fillMenu, QWidget *parent)
        : CoverView(model, parent)
        , m_importFile(std::move(importFile))
        , m_fillMenu(std::move(fillMenu))
    {
        setFixedSize(96, 96);
        setFrameStyle({ 48, 8, 0.35 });
        setAcceptDrops(true);
    }

protected:
    // Only the first dropped address counts, and only when it is a local file.
    static std::optional<QString> droppedFile(const QMimeData *data)
    {
        const QList<QUrl> urls = data->urls();
        if (urls.isEmpty() || !urls.first().isLocalFile())
            return std::nullopt;
        return urls.first().toLocalFile();
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Qt sends no drop to a widget that did not accept the drag on entry, so text or a web
        // address is turned away here already.
        if (droppedFile(event->mimeData()))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        const auto file = droppedFile(event->mimeData());
        if (!file)
            return;
        event->acceptProposedAction();
        m_importFile(*file);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // Built anew for each click and filled before it opens, so its entries fit the copy shown
        // now. exec returns once the menu closes, which lets it live on the stack.
        QMenu menu(this);
        m_fillMenu(&menu);
        menu.exec(event->globalPos());
    }

private:
    std::function<void(const QString &)> m_importFile;
    std::function<void(QMenu *)> m_fillMenu;
};

// Makes a titled box with an empty column layout inside. Callers add their rows through columnOf,
// which relies on the layout type chosen here.
QGroupBox *group(const QString &title, const QString &identifier, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    identify(box, identifier, title);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(10);
    column->setContentsMargins(10, 4 + 6, 10, 10);
    return box;
}

QVBoxLayout *columnOf(QWidget *box)
{
    // The cast is unchecked: it holds for boxes made by group, and giving such a box another kind
    // of layout would break it.
    return static_cast<QVBoxLayout *>(box->layout());
}

LabeledRow *row(QVBoxLayout *column, const QString &label, QWidget *content)
{
    // Created without a parent; adding it to the column hands it to the widget that owns the
    // layout.
    auto *labeled = new LabeledRow(label, content);
    column->addWidget(labeled);
    return labeled;
}

// Turns a fixed array of enum values into menu options, in the order of the array. The array's
// length is deduced, so a longer list of cases needs no change here.
template <typename Enum, size_t N> typename ChoiceField<Enum>::Options optionsOf(const std::array<Enum, N> &cases)
{
    typename ChoiceField<Enum>::Options options;
    for (Enum value : cases)
        options.append({ toString(value), value });
    return options;
}

// Keeps a widget's layout still while the parts inside it change, then lays
// it out once: the sizes of the shown parts inside it from the innermost out,
// then the widget at the size the layout around it gives it for its new
// content, and its parts from the outermost in, each at its final size.
// A part shown meanwhile would lay out the whole column at once, a part's
// layout left to its own turn of the event loop would lay out every layout
// around it again, and a part laid out at its old size would move its own
// parts once more at the new one. Held within a hold, the outer one lays out.
class OneLayout {
public:
    // Needs a root that already has a layout. Whether that layout was still enabled tells an outer
    // hold from an inner one: showCopy takes a hold and calls refresh, which takes another. The
    // inner one finds the layout disabled, so m_outer is false and its destructor leaves the work
    // to the hold in showCopy.
    explicit OneLayout(QWidget *root)
        : m_root(root)
        , m_outer(root->layout()->isEnabled())
    {
        m_root->layout()->setEnabled(false);
    }
    ~OneLayout()
    {
        if (!m_outer)
            return;
        m_root->layout()->setEnabled(true);
        // A hidden widget has nothing to place on screen yet; enabling its layout again is enough,
        // since Qt lays it out when it is shown.
        if (!m_root->isVisible())
            return;
        // Parents come before their children.
        QList<QWidget *> inside;
        // The search covers every depth, not just direct children. Parts that are hidden or have
        // no layout are left out, and as it runs after the changes, parts shown during the hold
        // are included.
        for (QWidget *part : m_root->findChildren<QWidget *>()) {
            if (part->layout() && part->isVisible())
                inside.append(part);
        }
        // Sizes from the innermost out: a part whose layout something inside
        // changed (which leaves the layout without a geometry) answers afresh,
        // its nested layouts too, and the layout around it asks it again.
        for (auto part = inside.crbegin(); part != inside.crend(); ++part) {
            if ((*part)->layout()->geometry().isNull()) {
                forgetNestedSizes((*part)->layout());
                (*part)->updateGeometry();
            }
        }
        // Then places from the outermost in: the widget at the size the
        // layout around it gives it (a new size lays it out as it resizes,
        // the same size here), and every part that resizes lays itself out
        // at its new size.
        const auto layOutRoot = [this] {
            // Without a layout around it the widget keeps its size and only its own layout runs.
            // Otherwise the parent's layout must go first, because it decides the size within
            // which the widget's parts are then placed.
            if (QWidget *around = m_root->parentWidget(); around && around->layout()) {
                m_root->updateGeometry();
                around->layout()->activate();
            }
            m_root->layout()->activate();
        };
        layOutRoot();
        // The parts that kept their size but changed inside, each at its
        // final size; the layouts around them, asked again, move nothing.
        for (auto part = inside.crbegin(); part != inside.crend(); ++part)
            (*part)->layout()->activate();
        layOutRoot();
    }
    OneLayout(const OneLayout &) = delete;
    OneLayout &operator=(const OneLayout &) = delete;

private:
    // As a layout's own pass does before it measures.
    static void forgetNestedSizes(QLayout *layout)
    {
        // itemAt returns null past the last item, which ends the loop. Only layouts nested
        // directly in layouts are followed; a child widget with its own layout is a separate entry
        // in the destructor's list.
        for (int i = 0; QLayoutItem *item = layout->itemAt(i); ++i) {
            if (QLayout *nested = item->layout()) {
                nested->invalidate();
                forgetNestedSizes(nested);
            }
        }
    }

    QWidget *m_root;
    // True for the hold that found the layout enabled, and so has to enable it again.
    bool m_outer;
};

} // namespace

RecordInspector::RecordInspector(AppModel &model, const RecordItem &item, HostActions actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_item(item)
    , m_actions(std::move(actions))
{
    identify(this, u"record-inspector"_s, tr("Record inspector"));
    // Another copy of another height paints only what was not there before:
    // its parts repaint themselves when they move or change.
    setAttribute(Qt::WA_StaticContents);
    // Must exist before the groups are built, since buildReleaseGroup passes it to the bindings of
    // its fields.
    m_shown = new CopyTarget(item.id(), this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildHeader());
    column->addWidget(buildNavigation());
    column->addWidget(buildReleaseGroup());
    column->addWidget(buildCopyGroup());
    column->addWidget(buildLoanRow());
    column->addWidget(buildSaleRow());
    column->addWidget(buildSaleActions());
    column->addWidget(buildTagsGroup());
    column->addWidget(buildPressingGroup());
    column->addWidget(buildValueGroup());
    column->addWidget(buildNotesGroup());
    column->addWidget(buildBottomRow());
    // The copy counts wait for the worker's index rather than key every copy here.
    connect(&m_model.scan().ownedCopies(), &OwnedCopies::ready, this, &RecordInspector::refreshRelease);
    // The spellings of a bulk change, counted on a worker, reach the menus.
    connect(&m_model.browse(), &BrowseState::libraryTextsCounted, this, &RecordInspector::refreshChoices);
    // Made once with the controls: another copy asks them without a search of every part.
    m_fields = findChildren<CommitField *>();
    // The builders leave many labels empty and the button states open; this first refresh fills
    // them, so it needs every control to exist.
    refresh();
}

RecordInspector::~RecordInspector() = default;

// Takes a newer state of the copy already shown. It does not move m_shown, so with another copy's
// record the labels would change while the bound fields stayed on the former one; switching copies
// is the work of showCopy.
void RecordInspector::setItem(const RecordItem &item)
{
    m_item = item;
    refresh();
}

// Reuses the inspector for another copy and returns true, or returns false with everything as it
// was. All checks therefore come before the first assignment. The same id is no switch: it only
// refreshes, even while a field is being edited.
bool RecordInspector::showCopy(const RecordItem &item)
{
    if (item.id() == m_item.id()) {
        setItem(item);
        return true;
    }
    // Focus anywhere inside counts as work in progress, and so does a tag that is typed but not
    // yet added, even after the focus has left its field.
    const QWidget *focused = QApplication::focusWidget();
    if ((focused && isAncestorOf(focused)) || !m_tags->draftField()->text().isEmpty())
        return false;
    for (const CommitField *field : std::as_const(m_fields)) {
        if (field->hasPendingEdit())
            return false;
    }
    // The sheets the inspector opens are its own children: its every part
    // is not searched for them.
    for (const QDialog *sheet : findChildren<QDialog *>(Qt::FindDirectChildrenOnly)) {
        if (sheet->isVisible())
            return false;
    }
    // Taken before anything changes and released when the method returns, so the refresh and the
    // bound fields moved after it share a single layout pass.
    const OneLayout once(this);
    m_item = item;
    // refreshRelease keeps the last counts until the index is ready and keeps a button visible
    // once it was shown. Without this reset, a copy with no relatives opened after one with 3
    // could still offer the 3 of the former copy.
    m_sameArtist = m_sameAlbum = 0;
    m_sharedSortNameKept = m_relatedKept = false;
    m_sortNameEditor->setPlaceholderText(m_item.artist());
    refresh();
    // The bound controls read the new copy.
    m_shown->moveTo(item.id());
    return true;
}

void RecordInspector::refresh()
{
    // Laid out now, the header first: a header of another height then moves
    // the groups below it before the window paints, instead of their second
    // paint after the one with the header's old height.
    const OneLayout once(this);
    refreshHeader();
    refreshRelease();
    refreshSections();
    refreshListening();
    refreshScanState();
}

void RecordInspector::refreshScanState()
{
    m_redoLookup->setEnabled(m_model.scan().canRedoSelectedLookup());
    const bool updating = m_model.scan().valueLookupRecordID() == m_item.id();
    // One of the two is visible at a time. A value lookup running for another copy does not count,
    // so this copy keeps its update control.
    m_updateValue->setVisible(!updating);
    m_updating->setVisible(updating);
}

// Sets whether the copy can join Play Next and explains in the tooltip why not.
void RecordInspector::refreshListening()
{
    // Only an active copy that is not queued can join Play Next.
    const bool queued = ListeningCollection::queue({ m_item }).size() == 1;
    const bool stored = m_item.storageStatus() != RecordStorageStatus::active;
    m_enqueue->setEnabled(!queued && !stored);
    // Storage is tested first: a copy that is both stored and queued shows the storage reason.
    m_enqueue->setToolTip(stored ? tr("Copies in storage cannot be added to Play Next.")
            : queued             ? tr("Already in Play Next.")
                                 : tr("Add to Play Next"));
}

void RecordInspector::endEditing()
{
    // Leaving the field commits it, as the field's own rule says.
    QWidget *focused = QApplication::focusWidget();
    // Applies to a focused widget anywhere in this window, not just in the inspector; an editor in
    // another window keeps its focus.
    if (focused && focused->window() == window())
        focused->clearFocus();
}

// --- Header -------------------------------------------------------------------------

QWidget *RecordInspector::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_cover = new InspectorCoverFrame(
        m_model, [this](const QString &file) { m_model.covers().importCover(file, m_item.id()); },
        [this](QMenu *menu) { fillCoverMenu(menu, true); }, header);
    m_cover->setObjectName(u"record-cover"_s);
    row->addWidget(m_cover, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(5);
    m_title = plainLabel(QString(), header);
    m_title->setObjectName(u"record-title"_s);
    makeHeadline(m_title);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_artist = plainLabel(QString(), header);
    m_artist->setObjectName(u"record-artist"_s);
    makeSecondary(m_artist);
    m_sourceLink = linkLabel(u"record-source-link"_s, header);
    makeCaption(m_sourceLink);
    m_appleMusicLink = linkLabel(u"record-apple-music"_s, header);
    makeCaption(m_appleMusicLink);
    m_appleMusicLink->setToolTip(tr("Search Apple Music; streaming editions may differ from this physical release"));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_coverMenu = new QToolButton(header);
    identify(m_coverMenu, u"record-cover-menu"_s, tr("Cover"));
    m_coverMenu->setText(tr("Cover"));
    m_coverMenu->setIcon(symbolIcon(u"photo"));
    m_coverMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_coverMenu->setAutoRaise(true);
    m_coverMenu->setPopupMode(QToolButton::InstantPopup);
    auto *coverMenu = new QMenu(m_coverMenu);
    // Refilled at each opening, because the entry for the provider cover depends on the copy shown
    // at that moment. Clearing first keeps the entries of earlier openings from piling up.
    connect(coverMenu, &QMenu::aboutToShow, this, [this, coverMenu] {
        coverMenu->clear();
        fillCoverMenu(coverMenu, false);
    });
    m_coverMenu->setMenu(coverMenu);
    actions->addWidget(m_coverMenu);
    actions->addStretch(1);

    lines->addWidget(m_title);
    lines->addWidget(m_artist);
    lines->addWidget(m_sourceLink);
    lines->addWidget(m_appleMusicLink);
    lines->addLayout(actions);
    row->addLayout(lines, 1);
    return header;
}

// Fills both the right-click menu of the cover and the menu of the Cover button. The flag only
// picks the longer wording for the former, which has no caption to explain it.
void RecordInspector::fillCoverMenu(QMenu *menu, bool contextMenu)
{
    // Fixed when the menu is filled and captured by value. Should the inspector move to another
    // copy while the file panel is open, the image still goes to the copy the menu was opened for.
    const QUuid id = m_item.id();
    QAction *choose = menu->addAction(contextMenu ? tr("Choose Cover Image…") : tr("Choose Image…"));
    choose->setObjectName(u"record-cover-choose"_s);
    connect(choose, &QAction::triggered, this, [this, id] {
        FilePanels::Request request = FilePanels::request(FilePanels::Kind::coverImage, tr("Choose Cover Image"), this);
        request.filter = tr("Images (*.jpg *.jpeg *.png *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff)");
        // No file means the panel was cancelled, and the cover stays as it is.
        if (const std::optional<QString> file = m_model.filePanels().open(request))
            m_model.covers().importCover(*file, id);
    });
    // Going back to the provider's cover is offered only when a custom one is there to remove.
    if (m_item.customCoverData()) {
        QAction *provider = menu->addAction(tr("Use Provider Cover"));
        provider->setObjectName(u"record-cover-provider"_s);
        connect(provider, &QAction::triggered, this, [this, id] { m_model.covers().removeCover(id); });
    }
}

void RecordInspector::refreshHeader()
{
    m_cover->setRecord(m_item, m_model.servicesEnabled());
    const QString title = editionDisplayTitle(m_item);
    m_title->setText(title);
    m_title->setToolTip(title);
    // The label shows the name after the artist name preference is applied, while the tooltip
    // gives the artist as stored. With an empty effective name the label reads "Unknown artist".
    const QString artist = ArtistNamePreference::effectiveArtistName(m_item);
    m_artist->setText(artist.isEmpty() ? tr("Unknown artist") : artist);
    m_artist->setToolTip(m_item.artist());
    m_cover->setAccessibleName(u"Cover for "_s + (m_item.title().isEmpty() ? tr("Untitled record") : m_item.title()));
    // Only a safe web address opens from here: the stored link may come from any source.
    const auto source = EditionSourceLinks::safeHTTPS(m_item.sourceURL());
    setLink(m_sourceLink, tr("Open source"), source.value_or(QUrl()));
    setLink(m_appleMusicLink, tr("Find on Apple Music"),
        AppleMusicLinks::search(m_item.artist(), m_item.title(), AppleMusicLinks::region()));
}

// --- Navigation -----------------------------------------------------------------------

QPushButton *RecordInspector::navigationButton(const QString &title, const QString &symbol, const QString &identifier)
{
    // Qt takes a single ampersand in a button text as a shortcut mark and hides it. "Tracks &
    // Connections" is set as "Tracks && Connections" and shows one ampersand; the accessible title
    // below stays undoubled.
    auto *button = new QPushButton(symbolIcon(symbol), QString(title).replace(u'&', u"&&"_s), this);
    identify(button, identifier, title);
    button->setMinimumHeight(36);
    // Two buttons share a row of a narrow column: they give way rather than
    // widen the column past its edge.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setMinimumWidth(60);
    button->setStyleSheet(u"text-align: left; padding-left: 8px;"_s);
    return button;
}

QWidget *RecordInspector::buildNavigation()
{
    auto *block = new QWidget(this);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    // Makes the click handler for one tab. The tab is captured by value, while m_item is read at
    // the click, so the buttons need no new connection after a switch of copies. Calling an empty
    // std::function would throw, hence the test.
    const auto open = [this](RecordWorkspaceTab tab) {
        return [this, tab] {
            if (m_actions.openWorkspace)
                m_actions.openWorkspace(m_item, tab);
        };
    };
    QPushButton *details
        = navigationButton(tr("Record Details"), u"doc.text.magnifyingglass"_s, u"record-detail-button"_s);
    connect(details, &QPushButton::clicked, this, open(RecordWorkspaceTab::details));
    m_photosButton = navigationButton(QString(), u"photo.stack"_s, u"copy-photos-button"_s);
    connect(m_photosButton, &QPushButton::clicked, this, open(RecordWorkspaceTab::photos));
    QPushButton *music = navigationButton(tr("Tracks & Connections"), u"music.note.list"_s, u"record-music-button"_s);
    connect(music, &QPushButton::clicked, this, open(RecordWorkspaceTab::tracks));
    QPushButton *entities = navigationButton(tr("Artists & Labels"), u"person.2"_s, u"record-entities-button"_s);
    connect(entities, &QPushButton::clicked, this, [this] {
        if (m_actions.openEntities)
            m_actions.openEntities(m_item);
    });
    grid->addWidget(details, 0, 0);
    grid->addWidget(m_photosButton, 0, 1);
    grid->addWidget(music, 1, 0);
    grid->addWidget(entities, 1, 1);
    // The host's actions are given at construction, so this is settled once. Without a workspace
    // these three buttons are hidden, whereas the pressing button stays visible but disabled,
    // since it also shows the pressing status.
    const bool workspace = bool(m_actions.openWorkspace);
    for (QPushButton *button : { details, m_photosButton, music })
        button->setVisible(workspace);
    entities->setVisible(bool(m_actions.openEntities));
    column->addLayout(grid);

    auto *listening = new QHBoxLayout;
    listening->setSpacing(8);
    m_logListen = navigationButton(tr("Log a listen"), u"checkmark"_s, u"record-log-listen"_s);
    connect(m_logListen, &QPushButton::clicked, this, [this] {
        auto *sheet = new ListeningEntryView(m_model, m_item, std::nullopt, window());
        // open returns at once and leaves the sheet on screen, so no local owner could hold it; it
        // deletes itself when closed.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    m_enqueue = navigationButton(tr("Add to Play Next"), u"text.badge.plus"_s, u"record-add-play-next"_s);
    connect(m_enqueue, &QPushButton::clicked, this, [this] { m_model.listening().enqueue(m_item.id()); });
    listening->addWidget(m_logListen);
    listening->addWidget(m_enqueue);
    column->addLayout(listening);

    m_pressingButton = new QPushButton(this);
    identify(m_pressingButton, u"record-pressing-button"_s, tr("Identify Pressing"));
    m_pressingButton->setMinimumHeight(30);
    // A push button has one text of its own. A layout inside it gives room for an icon, the title
    // on the left and the status on the right edge.
    auto *face = new QHBoxLayout(m_pressingButton);
    face->setContentsMargins(10, 0, 10, 0);
    face->setSpacing(8);
    auto *icon = new QLabel(m_pressingButton);
    icon->setPixmap(symbolIcon(u"viewfinder").pixmap(16, 16));
    icon->setFixedWidth(18);
    face->addWidget(icon);
    face->addWidget(plainLabel(tr("Identify Pressing"), m_pressingButton));
    face->addStretch(1);
    m_pressingStatus = captionLabel(QString(), m_pressingButton);
    m_pressingStatus->setObjectName(u"record-pressing-status"_s);
    m_pressingStatus->setWordWrap(false);
    face->addWidget(m_pressingStatus);
    // The labels cover the button's face and could take the mouse; this lets clicks and hovering
    // through to the button. It must follow the creation of all labels, as the search finds only
    // those that exist.
    for (QLabel *label : m_pressingButton->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_pressingButton, &QPushButton::clicked, this, open(RecordWorkspaceTab::pressing));
    m_pressingButton->setEnabled(workspace);
    column->addWidget(m_pressingButton);

    m_relatedButton = navigationButton(QString(), u"square.on.square"_s, u"related-albums-button"_s);
    m_relatedButton->setToolTip(tr("Same artist and album title, including different barcodes and formats"));
    m_relatedButton->setMinimumHeight(30);
    connect(m_relatedButton, &QPushButton::clicked, this, [this] {
        auto *sheet = new RelatedAlbumsView(m_model, m_item, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    column->addWidget(m_relatedButton);
    return block;
}

// --- Release group ----------------------------------------------------------------------

QWidget *RecordInspector::buildReleaseGroup()
{
    QGroupBox *box = group(QString(), u"record-release-group"_s, this);
    // The box has no title of its own, because the heading shares its row with two buttons. Its
    // accessible name is therefore set by hand.
    box->setAccessibleName(tr("Release"));
    QVBoxLayout *column = columnOf(box);
    auto *title = new QHBoxLayout;
    QLabel *heading = plainLabel(tr("Release"), box);
    makeHeadline(heading, 1.0);
    title->addWidget(heading);
    title->addStretch(1);
    auto *findRelease = new QToolButton(box);
    findRelease->setIcon(symbolIcon(u"magnifyingglass"));
    identify(findRelease, u"record-find-replacement"_s, tr("Find replacement release"));
    findRelease->setToolTip(tr("Find and replace this release by artist, title or catalog number"));
    connect(findRelease, &QToolButton::clicked, this, [this] {
        // A direct child of the inspector: while this sheet is visible, showCopy finds it and
        // refuses to switch to another copy.
        auto *sheet = new ReleaseSearchView(m_model, ReleaseSearchJob { m_item, false, std::nullopt }, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    title->addWidget(findRelease);
    m_redoLookup = new QPushButton(symbolIcon(u"arrow.clockwise"), tr("Redo Lookup"), box);
    identify(m_redoLookup, u"record-redo-lookup"_s, tr("Redo Lookup"));
    m_redoLookup->setToolTip(tr("Look up this barcode again and choose a different release"));
    connect(m_redoLookup, &QPushButton::clicked, this, [this] { m_model.scan().redoSelectedLookup(); });
    title->addWidget(m_redoLookup);
    column->addLayout(title);

    // The fields are bound to m_shown, not to m_item. Moving that target in showCopy is what lets
    // the same fields serve the next copy without being built again.
    const InspectorBindings bindings(m_model, *m_shown);
    const auto text = [&](const QString &label, const InspectorBindings::Field<QString> &field, const QString &id) {
        auto *edit = new TextCommitField(label, bindings.text(field));
        identify(edit, id, label);
        row(column, label, edit);
        return edit;
    };
    text(tr("Artist"), RecordFields::artist(), u"record-artist-field"_s);

    // The sort name shows the owner's override, else the release data's; a
    // commit stores the text exactly as typed (empty sorts by the artist shown).
    const InspectorBindings::Field<QString> sortName {
        [](const RecordItem &r) { return r.artistSortNameOverride().value_or(r.artistSortName().value_or(QString())); },
        [](RecordItem &r, const QString &v) { r.setArtistSortNameOverride(v); }
    };
    auto *sortRow = new QWidget;
    auto *sortLayout = new QHBoxLayout(sortRow);
    sortLayout->setContentsMargins(0, 0, 0, 0);
    sortLayout->setSpacing(6);
    auto *sortField = new TextCommitField(tr("Sort name"), bindings.text(sortName), sortRow);
    identify(sortField, u"artist-sort-name"_s, tr("Sort name"));
    // Kept because the placeholder is the artist of the shown copy, which showCopy replaces.
    m_sortNameEditor = sortField->editor();
    m_sortNameEditor->setPlaceholderText(m_item.artist());
    sortField->setToolTip(tr("Used for artist sorting. An empty manual value uses the artist name as displayed."));
    m_revertSortName = new QToolButton(sortRow);
    identify(m_revertSortName, u"record-revert-sort-name"_s, tr("Use source sort name"));
    m_revertSortName->setIcon(symbolIcon(u"arrow.uturn.backward"));
    m_revertSortName->setToolTip(tr("Use source sort name"));
    m_revertSortName->setAutoRaise(true);
    // A click on a tool button does not take the focus from the field. Text still being typed is
    // therefore committed first; committed after the reset, it would set the override again.
    connect(m_revertSortName, &QToolButton::clicked, this, [this] {
        endEditing();
        m_model.updateRecordInBackground(
            m_item.id(), [](RecordItem &record) { record.setArtistSortNameOverride(std::nullopt); });
    });
    sortLayout->addWidget(sortField, 1);
    sortLayout->addWidget(m_revertSortName);
    row(column, tr("Sort name"), sortRow);

    m_sharedSortName = new QPushButton(symbolIcon(u"person.2"), QString(), box);
    identify(m_sharedSortName, u"apply-artist-sort-name"_s);
    m_sharedSortName->setFlat(true);
    connect(m_sharedSortName, &QPushButton::clicked, this, &RecordInspector::applySharedSortName);
    column->addWidget(m_sharedSortName, 0, Qt::AlignLeft);

    text(tr("Title"), RecordFields::title(), u"record-title-field"_s);
    auto *format = new ChoiceField<MediaFormat>(
        tr("Format"), bindings.binding(RecordFields::format(), MediaFormat::vinyl), optionsOf(allMediaFormats));
    format->setObjectName(u"record-format"_s);
    row(column, tr("Format"), format);
    text(tr("Barcode"), RecordFields::barcode(), u"record-barcode"_s);
    text(tr("Label"), RecordFields::label(), u"record-label"_s);
    text(tr("Catalog No."), RecordFields::catalogNumber(), u"record-catalog-number"_s);
    auto *country = new TextCommitField(tr("Country"), bindings.country());
    identify(country, u"record-country"_s, tr("Country"));
    row(column, tr("Country"), country);
    auto *year = new IntField(tr("Edition year"), bindings.integer(RecordFields::releaseYear()));
    identify(year, u"record-edition-year"_s, tr("Edition year"));
    row(column, tr("Edition year"), year);
    return box;
}

void RecordInspector::refreshRelease()
{
    // An empty override is still an override, so it can be reverted too.
    m_revertSortName->setEnabled(m_item.artistSortNameOverride().has_value());
    OwnedCopies &owned = m_model.scan().ownedCopies();
    // Asks for the index without waiting for it. If it is not ready, this method runs again on its
    // ready signal, which the constructor connects.
    owned.prepare();
    // Until the index is ready again, the last counts stand.
    if (owned.isReady()) {
        m_sameArtist = owned.countSameArtist(m_item.artist(), m_item.id());
        m_sameAlbum = owned.sameAlbum(m_item).size();
    }
    // Once shown, the button stays for as long as this copy does, so the column does not jump when
    // the count drops. Going from 2 matches to 0 leaves it visible but disabled, reading "for 0
    // other records"; showCopy clears the flag.
    m_sharedSortNameKept = m_sharedSortNameKept || m_sameArtist >= 1;
    m_sharedSortName->setVisible(m_sharedSortNameKept);
    m_sharedSortName->setText(u"Use sort name for "_s + QString::number(m_sameArtist) + u" other records"_s);
    // Needs another record to apply to and a sort name to apply. The test is for presence, not
    // content, so an empty override counts.
    m_sharedSortName->setEnabled(m_sameArtist >= 1 && (m_item.artistSortNameOverride() || m_item.artistSortName()));

    const qsizetype photos = m_item.photos().size();
    m_photosButton->setText(u"Extra Photos ("_s + QString::number(photos) + u')');
    m_photosButton->setAccessibleName(m_photosButton->text());
    m_pressingStatus->setText(toString(PressingJudgement::status(m_item.pressing(), m_item)));
    // Follows the same rule as the sort name button: visible from the first match on, enabled only
    // while there is one.
    m_relatedKept = m_relatedKept || m_sameAlbum >= 1;
    m_relatedButton->setVisible(m_relatedKept);
    m_relatedButton->setEnabled(m_sameAlbum >= 1);
    m_relatedButton->setText(u"Other copies / editions ("_s + QString::number(m_sameAlbum) + u')');
}

// Copies this record's sort name to the other records of the same artist, after asking. Ending the
// edit first gives a sort name still being typed its commit.
void RecordInspector::applySharedSortName()
{
    endEditing();
    // Read from the model, because m_item is the inspector's own copy and may lag behind. If the
    // record has been removed, nothing is asked or changed.
    const auto source = m_model.recordEditing().record(m_item.id());
    if (!source)
        return;
    QList<RecordItem> targets;
    for (const RecordItem &match : m_model.matchingArtistRecords(*source)) {
        // The source may be among the matches; leaving it out makes the number on the confirm
        // button count only the other records.
        if (match.id() != source->id())
            targets.append(match);
    }
    Confirmer::Request request;
    request.text = tr("Apply shared artist sort name?");
    request.informativeText = tr("This replaces manual sort names on the matching artist's records, including "
                                 "stored copies. Artist names stay unchanged. You can Undo this change.");
    request.confirmLabel = u"Apply to "_s + QString::number(targets.size()) + u" Records"_s;
    request.cancelLabel = tr("Cancel");
    // Declared outside the choice below so that it outlives the reference to it; it is used only
    // when no confirmer was set.
    MessageBoxConfirmer boxes(this);
    // The cast gives both branches the type Confirmer, so the expression yields a reference to one
    // of the two existing objects.
    Confirmer &confirmer = m_confirmer ? *m_confirmer : static_cast<Confirmer &>(boxes);
    if (confirmer.confirm(request))
        m_model.artistNames().applyArtistSortName(*source, targets, {});
}

} // namespace sleevebox
