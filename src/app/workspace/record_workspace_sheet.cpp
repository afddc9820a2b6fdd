/*
 * Runs the window-modal sheet in which one record is edited: a header, a tab bar, a stack of
 * editors and a footer for saving music data. RecordWorkspaceState holds the current tab, draft,
 * errors and close logic, while the sheet's widgets pass clicks and each editor's dirty and busy
 * flags to it. The state answers with signals: changed redraws through refresh, reviewChanged
 * opens or closes the metadata review, and finished ends the dialog. Done, Escape and the window's
 * close button lead to the same close request, so the sheet goes away only once the state reports
 * that it has finished.
 */
#include "app/workspace/record_workspace_sheet.h"

#include "app/covers/copy_photos_view.h"
#include "app/widgets/cover_view.h"

#include "app/inspector/record_edit_form.h"
#include "app/widgets/symbol_icons.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/workspace/connected_tab.h"
#include "app/workspace/credits_tab.h"
#include "app/workspace/discography_view.h"
#include "app/workspace/edition_tab.h"
#include "app/workspace/music_entity_view.h"
#include "app/workspace/music_metadata_review_view.h"
#include "app/workspace/music_source_menu.h"
#include "app/workspace/pressing_guide_view.h"
#include "app/workspace/record_workspace_state.h"
#include "app/workspace/tracks_tab.h"
#include "app/widgets/workspace_widgets.h"
#include "core/lookup/apple_music_links.h"
#include "core/model/music_connections.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The factory is a function-local static, so one value serves the whole process. Returning it by
// reference lets setPhotosFactory replace it in place.
RecordWorkspaceSheet::PhotosFactory &photosFactory()
{
    // The copy's own photo gallery, embedded, reporting its edits to the sheet.
    static RecordWorkspaceSheet::PhotosFactory factory
        = [](AppModel &model, const RecordItem &record, RecordWorkspaceSheet::StateChange changed, QWidget *parent) {
              CopyPhotosView::Options options;
              options.onStateChange = std::move(changed);
              return static_cast<QWidget *>(new CopyPhotosView(model, record, options, parent));
          };
    return factory;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"text-align: left; color: palette(link); padding: 0;"_s);
    return button;
}

} // namespace

// Affects sheets constructed afterwards; an open one keeps the photo page it was built with. An
// empty factory is allowed and gives a blank photo page.
void RecordWorkspaceSheet::setPhotosFactory(PhotosFactory factory)
{
    photosFactory() = std::move(factory);
}

// Builds all the pages up front, then connects the state, then draws once. The order matters: the
// editors take callbacks or references into m_state, and refresh uses nearly every widget made
// here.
RecordWorkspaceSheet::RecordWorkspaceSheet(
    AppModel &model, const RecordWorkspaceRequest &request, QWidget *parent, TextRecognizerFactory recognizers)
    : QDialog(parent)
    , m_model(model)
    , m_record(request.record)
    , m_state(new RecordWorkspaceState(model, request.record, toString(request.tab), this))
{
    setObjectName(u"record-workspace"_s);
    setWindowTitle(request.record.title());
    setWindowModality(Qt::WindowModal);
    setMinimumSize(960, 660);
    resize(1060, 780);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(this));

    m_tabs = new QTabBar(this);
    workspace::name(m_tabs, u"Record information"_s);
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    for (RecordWorkspaceTab tab : allRecordWorkspaceTabs) {
        const int index = m_tabs->addTab(segmentLabel(tab));
        // The tab's string form travels with it, because the state stores tabs as strings rather
        // than as bar positions.
        m_tabs->setTabData(index, toString(tab));
    }
    // The enum value is used directly as the bar index, here and in refresh, so
    // allRecordWorkspaceTabs must list the tabs in enum order from 0: value 2 has to be the third
    // tab. Selecting before the connect below keeps this first choice from being sent back to the
    // state, which already got it in its constructor.
    m_tabs->setCurrentIndex(int(request.tab));
    connect(m_tabs, &QTabBar::currentChanged, this,
        [this](int index) { m_state->setTab(m_tabs->tabData(index).toString()); });
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(24, 16, 24, 0);
    tabRow->addWidget(m_tabs);
    column->addLayout(tabRow);

    m_unavailable = workspace::banner(tr("Copy no longer in collection"), u"workspace-record-unavailable"_s, this);
    column->addWidget(m_unavailable);
    m_outdated = workspace::banner(
        tr("Saved music or edition changed. Reopen this record before saving."), u"workspace-music-outdated"_s, this);
    column->addWidget(m_outdated);

    // Every hosted editor lives as long as the sheet, so drafts and running
    // work survive switching tabs.
    m_pages = new QStackedWidget(this);
    m_details = new RecordEditForm(model, m_state->current(), [this](bool dirty, bool busy) {
        m_state->report(RecordWorkspaceState::Editor::details, dirty, busy);
    });
    // The details form sits inside a scroll area, so the page in the stack is the scroll area and
    // not m_details. refresh finds it as widget(0), which means it must stay the first page added.
    auto *detailsScroll = new QScrollArea;
    detailsScroll->setWidgetResizable(true);
    detailsScroll->setFrameShape(QFrame::NoFrame);
    detailsScroll->setWidget(m_details);
    m_pages->addWidget(detailsScroll);
    const StateChange photosReport
        = [this](bool dirty, bool busy) { m_state->report(RecordWorkspaceState::Editor::photos, dirty, busy); };
    // Both an empty factory and one that returns null end in a plain QWidget, so m_photos is never
    // null when refresh uses it. No parent is passed because adding the page to the stack
    // reparents it.
    m_photos = photosFactory() ? photosFactory()(model, m_record, photosReport, nullptr) : nullptr;
    if (!m_photos)
        m_photos = new QWidget;
    m_pages->addWidget(m_photos);
    // Callers may leave the recognizer factory empty; the pressing guide then gets one that makes
    // a new Tesseract recognizer on each call.
    if (!recognizers)
        recognizers = [] { return std::make_unique<TesseractTextRecognizer>(); };
    m_pressing = new PressingGuideView(model, m_record, std::move(recognizers), [this](bool dirty, bool busy) {
        m_state->report(RecordWorkspaceState::Editor::pressing, dirty, busy);
    });
    // Goes straight to finishClose, without the confirmer that an ordinary close request carries.
    connect(m_pressing, &PressingGuideView::dismissRequested, this, [this] { m_state->finishClose(); });
    m_pages->addWidget(m_pressing);

    m_music = new QStackedWidget;
    // The four music tabs get the same state object, so they work on one draft and share the
    // footer's Save and Revert.
    m_tracks = new TracksTab(*m_state);
    m_credits = new CreditsTab(*m_state);
    m_edition = new EditionTab(*m_state);
    m_connected = new ConnectedTab(*m_state);
    for (QWidget *tab : { static_cast<QWidget *>(m_tracks), static_cast<QWidget *>(m_credits),
             static_cast<QWidget *>(m_edition), static_cast<QWidget *>(m_connected) })
        m_music->addWidget(tab);
    m_pages->addWidget(m_music);
    connect(m_credits, &CreditsTab::entityRequested, this, &RecordWorkspaceSheet::showEntity);
    connect(m_edition, &EditionTab::entityRequested, this, &RecordWorkspaceSheet::showEntity);
    // Opening a connected record means leaving this one, so it takes the same close request as
    // Done, with the id of the record to open next.
    connect(m_connected, &ConnectedTab::openRecord, this,
        [this](const QUuid &id) { m_state->requestClose(id, confirmer()); });
    connect(m_connected, &ConnectedTab::showEntities, this, &RecordWorkspaceSheet::showEntities);
    connect(m_connected, &ConnectedTab::showDiscovery, this, [this] {
        auto *sheet = new DiscographyView(m_model, m_record, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    auto *pagesRow = new QHBoxLayout;
    pagesRow->setContentsMargins(8, 0, 8, 0);
    pagesRow->addWidget(m_pages);
    column->addLayout(pagesRow, 1);
    m_footer = buildFooter();
    column->addWidget(m_footer);

    // The overlay belongs to no layout, as it has to float above the other widgets. refresh and
    // resizeEvent therefore place it by hand.
    m_overlay = workspace::savingOverlay(u"saving-overlay"_s, tr("Saving music data"), u"saving-cancel"_s,
        [this] { m_state->cancelSave(); }, this);

    // Connected only now that the pages, footer and overlay exist. An editor may report while it
    // is being constructed, and a refresh at that point would reach widgets that are not there
    // yet.
    connect(m_state, &RecordWorkspaceState::changed, this, &RecordWorkspaceSheet::refresh);
    connect(m_state, &RecordWorkspaceState::reviewChanged, this, &RecordWorkspaceSheet::showReview);
    connect(m_state, &RecordWorkspaceState::finished, this, [this] {
        // Must be set before done, so that a reject or close event arising from the closing passes
        // through to QDialog instead of starting another close request.
        m_closing = true;
        done(QDialog::Accepted);
    });
    // Hands the pressing guide's starting flags to the state before the first draw. The metadata
    // load comes last, so that changes it causes arrive at a sheet that is connected and drawn.
    m_pressing->report();
    refresh();
    m_state->loadAutomaticMetadataIfNeeded();
}

RecordWorkspaceSheet::~RecordWorkspaceSheet() = default;

// Leaves title, artist and caption empty, since refresh fills them from the state each time.
QWidget *RecordWorkspaceSheet::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(18);
    m_cover = workspace::coverView(m_model, m_record, 88, 32, 6, header);
    m_cover->setObjectName(u"record-workspace-cover"_s);
    row->addWidget(m_cover, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = workspace::plainLabel({}, header);
    workspace::name(m_title, u"workspace-title"_s);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    m_title->setFont(big);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_artist = workspace::secondaryLabel({}, header);
    texts->addWidget(m_artist);
    m_caption = workspace::secondaryLabel({}, header);
    workspace::name(m_caption, u"workspace-caption"_s);
    texts->addWidget(m_caption);
    QPushButton *store = linkButton(tr("Find on Apple Music"), header);
    store->setIcon(symbolIcon(u"music.note"_s));
    store->setToolTip(tr("Search Apple Music; streaming editions may differ from this physical release"));
    connect(store, &QPushButton::clicked, this, [this] {
        // Reads the record at the moment of the click, so the search uses the title and artist the
        // state holds then, not those the sheet was opened with.
        workspace::openLink(AppleMusicLinks::search(
            m_state->current().artist(), m_state->current().title(), AppleMusicLinks::region()));
    });
    texts->addWidget(store, 0, Qt::AlignLeft);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    m_done = new QPushButton(tr("Done"), header);
    workspace::name(m_done, u"Done"_s);
    connect(m_done, &QPushButton::clicked, this, &RecordWorkspaceSheet::requestClose);
    row->addWidget(m_done, 0, Qt::AlignTop);
    return header;
}

// Creates the error, banner, loading and link widgets without deciding which are shown; refresh
// sets their visibility. The callbacks query the state when clicked, so the link follows the
// draft's source and does nothing when there is no URL.
QWidget *RecordWorkspaceSheet::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *outer = new QVBoxLayout(footer);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(divider(footer));
    auto *column = new QVBoxLayout;
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    m_error = workspace::plainLabel({}, footer);
    workspace::name(m_error, u"workspace-error"_s);
    m_error->setWordWrap(true);
    workspace::setErrorColor(m_error);
    column->addWidget(m_error);
    m_foreign = workspace::banner(
        tr("These saved credits and tracks reference a different edition."), u"workspace-foreign-edition"_s, footer);
    column->addWidget(m_foreign);
    auto *row = new QHBoxLayout;
    m_loading = workspace::secondaryLabel(tr("Loading edition metadata"), footer);
    row->addWidget(m_loading);
    m_sourceMenu = new SourceMetadataMenu(*m_state, footer);
    row->addWidget(m_sourceMenu);
    row->addStretch(1);
    m_sourceLink = linkButton({}, footer);
    workspace::name(m_sourceLink, u"workspace-source-link"_s);
    connect(m_sourceLink, &QPushButton::clicked, this, [this] {
        if (const auto url = m_state->draft().sourceURL())
            workspace::openLink(*url);
    });
    row->addWidget(m_sourceLink);
    m_revert = new QPushButton(tr("Revert"), footer);
    workspace::name(m_revert, u"Revert"_s);
    connect(m_revert, &QPushButton::clicked, this, [this] { m_state->revert(); });
    row->addWidget(m_revert);
    m_save = new QPushButton(tr("Save Changes"), footer);
    workspace::name(m_save, u"Save Changes"_s);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { m_state->save(); });
    row->addWidget(m_save);
    column->addLayout(row);
    outer->addLayout(column);
    return footer;
}

// Redraws the sheet from the state alone and remembers nothing between calls, so it can run after
// any change, however small.
void RecordWorkspaceSheet::refresh()
{
    const RecordItem current = m_state->current();
    const bool unavailable = m_state->unavailable();
    const bool outdated = m_state->musicOutdated();
    const bool music = m_state->isMusicTab();
    const bool busy = m_state->anyEditorBusy();

    // The header follows the library; a removed copy keeps showing as opened.
    m_title->setText(current.title());
    const auto &preference = current.artistNamePreference();
    // The preferred artist name is shown only if one exists and applies to this record; otherwise
    // the record's own artist is used.
    m_artist->setText(preference && preference->applies(current) ? preference->name() : current.artist());
    // The format always comes first and empty parts are dropped before joining. With country "UK"
    // and no catalog number, the caption is the format, a dot and "UK", with no trailing
    // separator.
    QStringList caption { toString(current.format()) };
    for (const QString &text : { current.country(), current.catalogNumber() })
        if (!text.isEmpty())
            caption.append(text);
    m_caption->setText(caption.join(u" · "_s));
    m_cover->setRecord(current, m_model.servicesEnabled());
    m_done->setEnabled(!busy);

    m_unavailable->setVisible(unavailable);
    m_outdated->setVisible(music && outdated);

    // A tab string that cannot be parsed falls back to tracks.
    const auto tab = recordWorkspaceTabFromString(m_state->tab()).value_or(RecordWorkspaceTab::tracks);
    if (m_tabs->currentIndex() != int(tab)) {
        // Without the blocker, moving the bar would emit currentChanged and call setTab again from
        // within this refresh.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(int(tab));
    }
    QWidget *page = nullptr;
    switch (tab) {
    case RecordWorkspaceTab::details: page = m_pages->widget(0); break;
    case RecordWorkspaceTab::photos: page = m_photos; break;
    case RecordWorkspaceTab::pressing: page = m_pressing; break;
    // Tabs without a page of their own share m_music, whose inner stack picks the content below.
    default: page = m_music; break;
    }
    m_pages->setCurrentWidget(page);
    // The photo and pressing editors take input only while their own tab is shown and the copy is
    // still in the collection.
    m_photos->setEnabled(!unavailable && tab == RecordWorkspaceTab::photos);
    m_pressing->setEnabled(!unavailable && tab == RecordWorkspaceTab::pressing);
    if (music) {
        QWidget *content = m_tracks;
        if (tab == RecordWorkspaceTab::credits)
            content = m_credits;
        else if (tab == RecordWorkspaceTab::edition)
            content = m_edition;
        else if (tab == RecordWorkspaceTab::connected)
            content = m_connected;
        m_music->setCurrentWidget(content);
        m_music->setEnabled(!unavailable && !outdated);
        // All four tabs are refreshed, not just the visible one, but only while a music tab is
        // selected.
        m_tracks->refresh();
        m_credits->refresh();
        m_edition->refresh();
        m_connected->refresh();
    }

    m_footer->setVisible(music);
    m_footer->setEnabled(!unavailable && !outdated);
    const auto &error = m_state->error();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // The draft is compared with the record as the state's original holds it, not with the current
    // one used in the header.
    m_foreign->setVisible(!m_state->draft().belongs(m_state->original()));
    const bool loading = m_state->isLoading();
    m_loading->setVisible(loading);
    m_sourceMenu->setVisible(!loading);
    m_sourceMenu->refresh();
    const auto sourceURL = m_state->draft().sourceURL();
    m_sourceLink->setVisible(sourceURL.has_value());
    m_sourceLink->setText(m_state->draft().source() == LookupSource::discogs ? tr("Data provided by Discogs")
                                                                              : tr("MusicBrainz"));
    const bool canSave = m_state->canRevertOrSave();
    m_revert->setEnabled(canSave);
    m_save->setEnabled(canSave);

    const bool saving = m_state->saving();
    // Direct children are enough, because disabling a widget also disables what it contains. The
    // overlay is left out so that its cancel button still works during a save. Enabling the
    // parents again does not enable a child that was disabled by itself, so m_done stays off while
    // an editor is busy.
    for (QWidget *part : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (part != m_overlay)
            part->setEnabled(!saving);
    m_overlay->setVisible(saving);
    if (saving) {
        m_overlay->raise();
        // Centres the overlay: one of 260 by 100 in a sheet of 1060 by 780 lands at 400, 340.
        m_overlay->move((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2);
    }
}

// Qt holds back the resize event of a hidden widget until it is shown, so the resize call in the
// constructor does not bring control here before the overlay exists.
void RecordWorkspaceSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_overlay->move((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2);
}

// Serves both directions of reviewChanged: it rejects sheets that no longer match the state's
// review, then opens a sheet if there is a review to show.
void RecordWorkspaceSheet::showReview()
{
    const auto &review = m_state->metadataReview();
    // A review closed by the workspace closes its sheet.
    for (auto *open : findChildren<MusicMetadataReviewView *>()) {
        // Each sheet carries its review's id as a property, which is how a stale one is
        // recognised. findChildren returns a separate list and the deletion on close is deferred,
        // so rejecting inside the loop does not disturb it.
        if (!review || open->property("reviewID").toUuid() != review->id)
            open->reject();
    }
    if (!review)
        return;
    auto *sheet = new MusicMetadataReviewView(
        *review, [this](const MusicMetadataFields &fields) { return m_state->applyReview(fields); }, this);
    sheet->setProperty("reviewID", review->id);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The id is copied because the state may hold another review, or none, by the time the sheet
    // finishes. If review A is replaced by B, A's sheet is rejected above and this handler runs;
    // it sees B's id and leaves B open. Only a sheet whose review is still current closes it.
    connect(sheet, &QDialog::finished, this, [this, id = review->id] {
        if (m_state->metadataReview() && m_state->metadataReview()->id == id)
            m_state->closeReview();
    });
    sheet->open();
}

// open returns at once, so the page is allocated on the heap and deletes itself when closed.
void RecordWorkspaceSheet::showEntity(const MusicEntity &entity)
{
    auto *page = new MusicEntityView(m_model, entity, this);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->open();
}

void RecordWorkspaceSheet::showEntities()
{
    auto *sheet = new MusicEntityDirectoryView(m_model, m_record, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// A confirmer that was set from outside takes precedence. Otherwise the message box version is
// made on first use and kept for later requests.
Confirmer &RecordWorkspaceSheet::confirmer()
{
    if (m_confirmer)
        return *m_confirmer;
    if (!m_messageBoxes)
        m_messageBoxes = std::make_unique<MessageBoxConfirmer>(this);
    return *m_messageBoxes;
}

// Does nothing during a save. Passing no id means that no other record is to be opened afterwards.
// The call itself does not close the sheet; that waits for the state's finished signal.
void RecordWorkspaceSheet::requestClose()
{
    if (m_state->saving())
        return;
    m_state->requestClose(std::nullopt, confirmer());
}

void RecordWorkspaceSheet::reject()
{
    // Escape goes through the close request like Done.
    if (m_closing)
        return QDialog::reject();
    requestClose();
}

void RecordWorkspaceSheet::closeEvent(QCloseEvent *event)
{
    if (m_closing)
        return QDialog::closeEvent(event);
    // The event is refused first, so the window stays up while the state decides. If closing is
    // granted, done hides the sheet with m_closing set.
    event->ignore();
    requestClose();
}

} // namespace sleevebox
