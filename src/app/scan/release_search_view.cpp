/*
 * Runs a dialog whose fields, result list and buttons are a view over a ReleaseSearchSession, with
 * a job deciding what the primary button does. Edits go through editTerms() into the session,
 * search() gives the session a function that asks the model's scan session, and the session's
 * changed signal leads back to refreshResults() and refresh(), which redraw the widgets. The
 * selection is kept in the session, so list moves and row clicks both write there. m_refreshing
 * marks stretches where the code itself changes widgets, so that handlers checking it ignore the
 * signals. While the session reports saving, the content is disabled and reject() does nothing.
 */
#include "app/scan/release_search_view.h"

#include "app/widgets/source_link.h"

#include "app/comparison/comparison_actions.h"
#include "app/comparison/edition_comparison_view.h"
#include "app/model/app_model.h"
#include "app/scan/scan_session.h"
#include "app/wantlist/wantlist_actions.h"
#include "app/widgets/candidate_row.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/symbol_icons.h"
#include "core/base/settings_store.h"
#include "core/capture/release_search_session.h"
#include "core/model/record_item.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

// The value stored under this key is toString() of the chosen format, or an empty string for "All
// media". The constructor looks it up again as item data, so a renamed format no longer finds its
// item.
const QString ReleaseSearchView::formatKey = u"zq8.sleevebox.releaseSearchFormat"_s;

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *caption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Captions also show text from lookup results, and a QLabel detects rich text by default; as
    // plain text, a "<" in a label name stays a "<".
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Relative to the widget's own font: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One result: the candidate row, its edition description and a line with the
// label and the source link.
QWidget *resultRow(
    AppModel &model, const LookupCandidate &candidate, bool selected, QWidget *parent, CandidateRow **row)
{
    // The box goes into the list, while the inner CandidateRow is handed back through `row` so
    // that the caller can connect its click. The box is the parent of what is built here, so
    // deleting it removes the whole result.
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(2);
    *row = new CandidateRow(model, candidate, selected, box);
    (*row)->setObjectName(u"release-search-result-"_s + candidate.id);
    (*row)->setAccessibleName((*row)->objectName());
    stack->addWidget(*row);
    if (!candidate.editionDescription.isEmpty()) {
        QLabel *description = caption(box);
        description->setText(candidate.editionDescription);
        description->setContentsMargins(8, 0, 8, 0);
        description->setWordWrap(true);
        stack->addWidget(description);
    }
    auto *line = new QHBoxLayout;
    line->setContentsMargins(8, 0, 8, 0);
    QLabel *label = caption(box);
    label->setText(candidate.label);
    line->addWidget(label, 1);
    // A service's reply names the address: it opens only by the safe-link rule.
    if (QLabel *link = sourceLink(candidate.sourceURL, box)) {
        QFont font = link->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        link->setFont(font);
        link->setObjectName(u"release-search-source-link"_s);
        line->addWidget(link);
    }
    stack->addLayout(line);
    return box;
}

} // namespace

ReleaseSearchView::ReleaseSearchView(AppModel &model, QWidget *parent)
    : ReleaseSearchView(model, ReleaseSearchJob {}, parent)
{
}

ReleaseSearchView::ReleaseSearchView(AppModel &model, const ReleaseSearchJob &job, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_job(job)
    , m_session(new ReleaseSearchSession(this))
{
    setObjectName(u"release-search"_s);
    const QString heading = m_job.replacing ? tr("Replace Release") : tr("Find Release");
    setWindowTitle(heading);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 540);
    setMaximumSize(900, 820);
    // The dialog is still hidden, so Qt holds the resize event back until it is shown.
    // resizeEvent() uses m_overlay, which is only created further down.
    resize(700, 620);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds everything except the saving overlay, which is a child of the dialog itself. refresh()
    // can therefore disable all controls at once without disabling the overlay's button.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(m_content);
    icon->setPixmap(symbolIcon(u"magnifyingglass").pixmap(22, 22));
    auto *title = new QLabel(heading, m_content);
    m_heading = title;
    title->setObjectName(u"release-search-title"_s);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    title->setFont(bold);
    m_added = new QLabel(m_content);
    m_added->setObjectName(u"release-search-added"_s);
    m_added->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_added);
    stack->addLayout(header);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    // Builds one labelled line of the form. textEdited fires for the user's typing but not for
    // setText(), so code that fills a field has to call editTerms() itself.
    const auto field = [this, form](int row, const QString &label, const QString &placeholder, const QString &id) {
        auto *edit = new QLineEdit(m_content);
        edit->setObjectName(id);
        edit->setAccessibleName(label);
        edit->setPlaceholderText(placeholder);
        auto *text = new QLabel(label, m_content);
        text->setBuddy(edit);
        form->addWidget(text, row, 0);
        form->addWidget(edit, row, 1);
        connect(edit, &QLineEdit::textEdited, this, &ReleaseSearchView::editTerms);
        connect(edit, &QLineEdit::returnPressed, this, &ReleaseSearchView::search);
        return edit;
    };
    m_artist = field(0, tr("Artist"), tr("Artist"), u"release-search-artist"_s);
    m_title = field(1, tr("Title"), tr("Title"), u"release-search-title-field"_s);
    m_catalogNumber = field(2, tr("Catalog No."), tr("Catalog number"), u"release-search-catalog-number"_s);
    stack->addLayout(form);

    auto *mediaRow = new QHBoxLayout;
    auto *mediaLabel = new QLabel(tr("Media"), m_content);
    m_media = new QComboBox(m_content);
    m_media->setObjectName(u"release-search-media"_s);
    m_media->setAccessibleName(tr("Media"));
    m_media->setMaximumWidth(220);
    // This item carries no data, so currentData().toString() is empty, which editTerms() turns
    // into a search without a format.
    m_media->addItem(tr("All media"));
    for (MediaFormat format : allMediaFormats) {
        if (format != MediaFormat::other)
            m_media->addItem(toString(format), toString(format));
    }
    mediaLabel->setBuddy(m_media);
    // Connected after the items are in: the first addItem() on an empty combo box moves the index
    // from -1 to 0, which would otherwise arrive here as a change.
    connect(m_media, &QComboBox::currentIndexChanged, this, [this] {
        if (m_refreshing)
            return;
        editTerms();
        // Before the first show, index changes come from the constructor restoring the saved
        // media. Skipping those keeps a saved text that matched no item from being overwritten by
        // the fallback.
        if (m_appeared)
            m_model.settings().setValue(formatKey, m_media->currentData().toString());
    });
    m_sourceNote = caption(m_content);
    m_sourceNote->setObjectName(u"release-search-sources"_s);
    m_spinner = new QProgressBar(m_content);
    // Equal minimum and maximum make the bar a busy indicator, as there is no progress to measure.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedSize(40, 8);
    m_spinner->setTextVisible(false);
    m_search = new QPushButton(symbolIcon(u"magnifyingglass"), tr("Search"), m_content);
    m_search->setObjectName(u"release-search-search"_s);
    m_search->setAutoDefault(false);
    connect(m_search, &QPushButton::clicked, this, &ReleaseSearchView::search);
    mediaRow->addWidget(mediaLabel);
    mediaRow->addWidget(m_media);
    mediaRow->addStretch();
    mediaRow->addWidget(m_sourceNote);
    mediaRow->addStretch();
    mediaRow->addWidget(m_spinner);
    mediaRow->addWidget(m_search);
    stack->addLayout(mediaRow);
    stack->addWidget(divider(m_content));

    m_resultArea = new QStackedWidget(m_content);
    m_empty = new EmptyStatePanel(m_resultArea);
    m_resultPage = new QWidget(m_resultArea);
    auto *resultStack = new QVBoxLayout(m_resultPage);
    resultStack->setContentsMargins(0, 0, 0, 0);
    m_results = new QListWidget(m_resultPage);
    m_results->setObjectName(u"release-search-results"_s);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The row's own tint and check mark show the selection.
    m_results->setStyleSheet(u"QListWidget::item:selected { background: transparent; }"_s);
    // Brings keyboard moves in the list to the session. The row is an index into results(), which
    // holds because refreshResults() adds one item per result in the same order; -1 means that no
    // row is current.
    connect(m_results, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_refreshing || row < 0 || row >= m_session->results().size())
            return;
        m_session->setSelectedID(m_session->results().at(row).id);
    });
    m_footer = caption(m_resultPage);
    m_footer->setObjectName(u"release-search-footer"_s);
    // The edition comparison is not part of the app yet; the button says so.
    m_compare = new QPushButton(symbolIcon(u"rectangle.split.2x1"), tr("Compare Editions\u2026"), m_resultPage);
    m_compare->setObjectName(u"release-search-compare"_s);
    m_compare->setAccessibleName(tr("Compare Editions\u2026"));
    m_compare->setAutoDefault(false);
    connect(m_compare, &QPushButton::clicked, this, &ReleaseSearchView::compareEditions);
    auto *footerRow = new QHBoxLayout;
    footerRow->addWidget(m_footer, 1);
    footerRow->addWidget(m_compare);
    resultStack->addWidget(m_results, 1);
    resultStack->addLayout(footerRow);
    m_resultArea->addWidget(m_empty);
    m_resultArea->addWidget(m_resultPage);
    stack->addWidget(m_resultArea, 1);

    m_warnings = caption(m_content);
    m_warnings->setObjectName(u"release-search-warnings"_s);
    m_warnings->setStyleSheet(u"color: #c93400;"_s);
    m_warnings->setWordWrap(true);
    m_warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_warnings);
    stack->addWidget(divider(m_content));

    auto *bar = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), m_content);
    m_cancel->setObjectName(u"release-search-cancel"_s);
    connect(m_cancel, &QPushButton::clicked, this, &ReleaseSearchView::reject);
    m_owned = caption(m_content);
    m_owned->setObjectName(u"release-search-already-owned"_s);
    m_owned->setText(tr("Already in collection"));
    m_addNext = new QPushButton(symbolIcon(u"plus"), tr("Add && Next"), m_content); // "&&" is a plain "&"
    m_addNext->setObjectName(u"release-search-add-next"_s);
    m_addNext->setAccessibleName(tr("Add & Next"));
    // Clicked at once, not after a button's press animation.
    for (const QKeySequence &keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) })
        connect(new QShortcut(keys, m_addNext), &QShortcut::activated, m_addNext, &QPushButton::click);
    m_addNext->setToolTip(tr("Add the selected release and search for the next record (Ctrl+Return)"));
    // The shortcuts arrive here through click(), which does nothing on a disabled button.
    // refresh() disables it outside the adding job, so the keys are off there too.
    connect(m_addNext, &QPushButton::clicked, this, [this] { addCopy(true); });
    m_primary = new QPushButton(symbolIcon(u"plus"), tr("Add"), m_content);
    m_primary->setObjectName(u"release-search-add"_s);
    markProminent(m_primary);
    // Replacing does not store anything directly: it opens the comparison, and the copy changes
    // only when a release is applied there.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_job.addingToWantlist)
            saveToWantlist();
        else if (m_job.replacing)
            compareEditions();
        else if (addingCopies())
            addCopy(false);
    });
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a text field
    // could then press one of them as well as start the search.
    for (QPushButton *button : { m_cancel, m_addNext, m_primary })
        button->setAutoDefault(false);
    bar->addWidget(m_cancel);
    bar->addStretch();
    bar->addWidget(m_owned);
    bar->addWidget(m_addNext);
    bar->addWidget(m_primary);
    stack->addLayout(bar);

    // Shown over the disabled sheet while a copy is saved; its "Cancel" stays usable.
    auto *overlay = new SaveOverlay(tr("Saving record"), true, this);
    overlay->setObjectName(u"release-search-saving"_s);
    // The request goes to the model only while it is still preparing the change; at any other time
    // a press has no effect here.
    connect(overlay, &SaveOverlay::cancelRequested, this, [this] {
        if (m_model.isPreparingRecordChange())
            m_model.cancelRecordChange();
    });
    m_overlay = overlay;
    m_overlay->hide();

    // The rows are rebuilt first, because refresh() pairs list row i with result i when it marks
    // the selection.
    connect(m_session, &ReleaseSearchSession::changed, this, [this](ReleaseSearchSession::Member member) {
        if (member == ReleaseSearchSession::Member::results)
            refreshResults();
        refresh();
    });
    // New or removed records can change the answer of alreadyOwned(), and the token changes the
    // note naming the sources.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::hasDiscogsToken)
            refresh();
    });

    // The media chosen last time; a text that names no media is all media.
    const QString saved = m_model.settings().value(formatKey).toString();
    // findData() gives -1 for a text without an item, and the next line turns that into 0, "All
    // media".
    const int index = saved.isEmpty() ? 0 : m_media->findData(saved);
    m_media->setCurrentIndex(index < 0 ? 0 : index);
    // Called directly because setCurrentIndex() emits nothing when the index stays at 0, and the
    // session would then not have its first terms.
    editTerms();
    // Replacing or changing a release starts from the one it replaces.
    const std::optional<RecordItem> source = m_job.replacing
        ? m_job.replacing
        : (m_job.wanted ? std::optional<RecordItem>(m_job.wanted->release) : std::nullopt);
    // Only fills in the terms; the search itself waits for the button or Return.
    if (source) {
        for (const auto &[field, text] : { std::pair { m_artist, source->artist() },
                 std::pair { m_title, source->title() }, std::pair { m_catalogNumber, source->catalogNumber() } }) {
            field->setText(text);
            editTerms();
        }
    }
    // Has to come after all widgets and the overlay exist, since refresh() touches nearly all of
    // them. From here on the signals keep the sheet up to date.
    refreshResults();
    refresh();
}

ReleaseSearchView::~ReleaseSearchView()
{
    // accept() does not pass through reject(), and the sheet can also be deleted while open, so a
    // running search is cancelled here as well.
    m_session->cancelSearch();
}

void ReleaseSearchView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Later shows, such as after the sheet was hidden, leave the focus where it is.
    if (m_appeared)
        return;
    m_appeared = true;
    // Waits until the show event has been handled. With m_artist as the context, the call is
    // dropped if the field is gone by then.
    QTimer::singleShot(0, m_artist, [this] { m_artist->setFocus(Qt::OtherFocusReason); });
}

void ReleaseSearchView::editTerms()
{
    // The terms are rebuilt whole from the widgets at each edit, so the session never gets a mix
    // of old and new fields. For example, a title alone with "All media" gives an empty artist, an
    // empty catalogue number and no format.
    const QString media = m_media->currentData().toString();
    std::optional<MediaFormat> format;
    if (!media.isEmpty())
        format = mediaFormatFromString(media);
    ReleaseSearch terms;
    terms.artist = m_artist->text();
    terms.title = m_title->text();
    terms.catalogNumber = m_catalogNumber->text();
    terms.format = format;
    m_session->setQuery(terms);
}

void ReleaseSearchView::search()
{
    AppModel *model = &m_model;
    // The session calls this with its own terms and cancellation. It captures the model and not
    // the sheet, so the request itself holds no pointer to the view.
    m_session->search([model](const ReleaseSearch &terms, const Cancellation &cancel,
                          std::function<void(RemoteResult<ReleaseSearchAnswer>)> done) {
        model->scan().searchReleases(terms, cancel, std::move(done));
    });
}

void ReleaseSearchView::addCopy(bool continueAdding)
{
    m_session->addSelected(m_model.scan(), continueAdding, [this, continueAdding](bool success) {
        // An add that did not succeed leaves the sheet open with its fields as they were, ready
        // for another try.
        if (!success)
            return;
        if (continueAdding) {
            m_refreshing = true;
            m_artist->clear();
            m_title->clear();
            m_catalogNumber->clear();
            m_refreshing = false;
            // The media choice is kept for the next record, while the three text fields start
            // empty again.
            m_artist->setFocus(Qt::OtherFocusReason);
        } else {
            accept();
        }
    });
}

void ReleaseSearchView::saveToWantlist()
{
    const std::optional<LookupCandidate> suggestion = m_session->selected();
    // Checked again here because this method is public and can be called without the button, whose
    // enabled state follows the same canAdd().
    if (!suggestion || !m_session->canAdd())
        return;
    // Set before the request goes out, so an answer that arrives at once still finds the flag to
    // clear. Each answer clears it, and on failure the sheet becomes usable again.
    m_session->setSaving(true);
    // The answer may come after the sheet is deleted; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<ReleaseSearchView> self(this);
    const auto answered = [self](bool ok) {
        if (!self)
            return;
        self->m_session->setSaving(false);
        if (ok)
            self->accept();
    };
    WantlistActions &wantlist = m_model.wantlistActions();
    // Without an entry the suggestion becomes a new one. Otherwise the entry is saved with the
    // suggestion's release, together with the entry as it was when the sheet was opened.
    if (!m_job.wanted)
        wantlist.addWantedCandidate(*suggestion, true, answered);
    else
        wantlist.saveWanted(WantlistActions::withRelease(*m_job.wanted, *suggestion), m_job.wanted, answered);
}

void ReleaseSearchView::compareEditions()
{
    EditionReviewRequest request;
    request.candidates = m_session->results();
    request.selectedID = m_session->selectedID();
    request.permitsMetadataChanges = true;
    if (m_job.replacing) {
        // The copy as stored now: the apply takes only a copy equal to one in
        // the collection.
        request.record = m_job.replacing;
        // If no stored copy has this id, the request keeps the copy the sheet was opened with.
        for (const RecordItem &record : m_model.records()) {
            if (record.id() == m_job.replacing->id()) {
                request.record = record;
                break;
            }
        }
    }
    QPointer<ReleaseSearchView> self(this);
    const bool replacing = request.record.has_value();
    // Without a copy to replace this is an empty RecordItem, which is never passed on: the
    // callback returns before that when `replacing` is false.
    const RecordItem record = request.record.value_or(RecordItem());
    const auto onSelect = [self, replacing, record](const LookupCandidate &chosen, const QSet<EditionField> &fields,
                              EditionComparisonView::Answer answer) {
        // The comparison waits for an answer, so it gets a refusal even when the sheet is gone.
        if (!self) {
            answer(false);
            return;
        }
        // Outside a replacement, choosing an edition only moves the selection in this sheet;
        // adding it remains a separate step.
        if (!replacing) {
            self->m_session->setSelectedID(chosen.id);
            answer(true);
            return;
        }
        // The flag is set before the answer is passed on, because the answer may close the
        // comparison, and the handler for its finished signal reads the flag.
        self->m_model.comparisons().applyEditionSuggestion(chosen, record, fields, [self, answer](bool saved) {
            if (saved && self)
                self->m_appliedEdition = true;
            answer(saved);
        });
    };
    // At most one comparison stays open per sheet; a second request replaces the first.
    if (m_editionReview)
        m_editionReview->close();
    auto *sheet = new EditionComparisonView(m_model, request, onSelect, this);
    // Deletion also clears the QPointer m_editionReview, so a closed comparison is not closed
    // again or handed out by editionReview().
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // This sheet closes once the comparison closes after an applied edition.
    connect(sheet, &QDialog::finished, this, [self] {
        if (self && self->m_appliedEdition)
            self->accept();
    });
    m_editionReview = sheet;
    sheet->open();
}

bool ReleaseSearchView::alreadyOwned() const
{
    const auto selected = m_session->selected();
    if (!selected)
        return false;
    for (const RecordItem &record : m_model.records()) {
        // Both ids must be present before they are compared, so two releases that both lack an id
        // do not count as the same one. A match on either service is enough.
        if (selected->musicBrainzReleaseID && record.musicBrainzReleaseID()
            && *selected->musicBrainzReleaseID == *record.musicBrainzReleaseID())
            return true;
        if (selected->discogsReleaseID && record.discogsReleaseID()
            && *selected->discogsReleaseID == *record.discogsReleaseID())
            return true;
    }
    return false;
}

// Escape, the Cancel button and the window's close button all come through here. When this returns
// early the dialog stays visible, and QDialog then ignores the close event.
void ReleaseSearchView::reject()
{
    // Nothing closes the sheet while a copy is being saved.
    if (m_session->saving())
        return;
    m_session->cancelSearch();
    QDialog::reject();
}

void ReleaseSearchView::refreshResults()
{
    // Clearing and filling the list can move its current row; the flag keeps that from reaching
    // the session as a selection.
    m_refreshing = true;
    m_results->clear();
    for (const LookupCandidate &candidate : m_session->results()) {
        auto *item = new QListWidgetItem(m_results);
        CandidateRow *row = nullptr;
        QWidget *widget = resultRow(m_model, candidate, m_session->selectedID() == candidate.id, m_results, &row);
        const QString id = candidate.id;
        // Captures the id rather than the row number, so a click names the same release whatever
        // its position.
        connect(row, &CandidateRow::clicked, this, [this, id] { m_session->setSelectedID(id); });
        // An item does not take its height from the widget set on it, so without this hint the
        // rows would be cut to the height of an empty text line.
        item->setSizeHint(widget->sizeHint());
        m_results->setItemWidget(item, widget);
    }
    m_refreshing = false;
}

void ReleaseSearchView::refresh()
{
    const ReleaseSearchSession &session = *m_session;
    const bool saving = session.saving();
    m_content->setEnabled(!saving);
    m_overlay->setVisible(saving);
    if (saving) {
        // resizeEvent() places the overlay only while it is visible, so a resize since the last
        // save is caught up with here.
        placeOverlay();
        m_overlay->raise();
    }
    m_added->setVisible(session.addedCount() > 0);
    m_added->setText(QString::number(session.addedCount()) + tr(" added"));
    // Closing does not take back copies already added, so after the first one the button no longer
    // reads "Cancel".
    m_cancel->setText(session.addedCount() > 0 ? tr("Done") : tr("Cancel"));
    m_sourceNote->setText(m_model.hasDiscogsToken() ? tr("MusicBrainz and Discogs") : tr("MusicBrainz"));
    m_spinner->setVisible(session.searching());
    m_search->setEnabled(!session.query().isEmpty() && !session.searching());

    // The order of these cases matters: a running search hides results still held from an earlier
    // one, and an empty list means "nothing found" only once a search has finished. Warnings on an
    // empty list are read as a failed search.
    if (session.searching()) {
        m_empty->present(u"magnifyingglass"_s, tr("Searching releases"));
        m_resultArea->setCurrentWidget(m_empty);
    } else if (!session.results().isEmpty()) {
        m_resultArea->setCurrentWidget(m_resultPage);
    } else if (session.searched()) {
        m_empty->present(
            u"record.circle"_s, session.warnings().isEmpty() ? tr("No releases found") : tr("Search unavailable"));
        m_resultArea->setCurrentWidget(m_empty);
    } else {
        m_empty->present(u"record.circle"_s, tr("Find a release without a barcode"));
        m_resultArea->setCurrentWidget(m_empty);
    }
    m_footer->setText(QString::number(session.results().size()) + tr(" suggestions · Not verified pressings"));
    m_warnings->setText(session.warnings().join(u'\n'));
    m_warnings->setVisible(!session.warnings().isEmpty());

    // The list follows the session's selection.
    m_refreshing = true;
    // Stays at -1 when no result is selected, and setCurrentRow(-1) then leaves the list without a
    // current row.
    int selectedRow = -1;
    for (int i = 0; i < session.results().size(); ++i) {
        const bool selected = session.selectedID() == session.results().at(i).id;
        if (selected)
            selectedRow = i;
        if (QWidget *widget = m_results->itemWidget(m_results->item(i))) {
            // The item widget is the box from resultRow(), so the CandidateRow has to be looked up
            // inside it.
            if (auto *row = widget->findChild<CandidateRow *>())
                row->setSelected(selected);
        }
    }
    m_results->setCurrentRow(selectedRow);
    m_refreshing = false;

    const bool owned = alreadyOwned();
    m_owned->setVisible(owned);
    if (m_job.replacing) {
        m_primary->setIcon(symbolIcon(u"checkmark"));
        m_primary->setText(tr("Use Release"));
    } else if (m_job.addingToWantlist) {
        m_primary->setText(m_job.wanted ? tr("Use Release") : tr("Add to Wantlist"));
    } else {
        // With the release of copy 1 selected again, the button offers another copy instead of
        // refusing; owning a release never blocks adding it.
        m_primary->setText(owned ? tr("Add Another Copy") : tr("Add"));
    }
    // The text changes with the job and the selection, so the accessible name has to be set again
    // each time.
    m_primary->setAccessibleName(m_primary->text());
    m_primary->setEnabled(session.canAdd());
    m_addNext->setVisible(addingCopies());
    m_addNext->setEnabled(session.canAdd() && addingCopies());
}

void ReleaseSearchView::placeOverlay()
{
    // The cast holds because the constructor stores nothing but a SaveOverlay in m_overlay.
    static_cast<SaveOverlay *>(m_overlay)->place();
}

void ReleaseSearchView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_overlay->isVisible())
        placeOverlay();
}

EditionComparisonView *ReleaseSearchView::editionReview() const
{
    // Null before the first comparison and again once the last one has been deleted.
    return m_editionReview;
}

} // namespace sleevebox
