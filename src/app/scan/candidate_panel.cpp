/*
 * Shows the lookup suggestions of the model's ScanSession and turns clicks into calls on it. The
 * session holds the state: the panel listens for its changes and those of the library, then
 * rebuilds its content or updates only the selection or the owned matches. rebuild() chooses
 * between a session form with its own result list and an inspector form, and keeps the present
 * widgets when their data is unchanged. A panel that has been hidden only notes that it is stale
 * and is built when shown again. Comparing editions opens a separate sheet, whose answer is
 * checked against the session before it is applied.
 */
#include "app/scan/candidate_panel.h"

#include "app/comparison/edition_comparison_view.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/comparison/comparison_actions.h"
#include "app/scan/scan_session.h"
#include "app/widgets/candidate_row.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/prominent_button.h"
#include "app/scan/shopping_matches_view.h"
#include "app/widgets/symbol_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

void identify(QWidget *widget, const QString &id)
{
    widget->setObjectName(id);
    widget->setAccessibleName(id);
}

// The fixed format stops QLabel from reading a text with markup characters as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *headline(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Takes 85 percent of the label's point size, so 10 points become 8.5. The muted colour is only a
// default: the review lines of the inspector form replace it with the normal text colour.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// A button's key, clicking it at once (a button's own shortcut clicks only
// after its press animation).
void giveShortcut(QPushButton *button, const QKeySequence &keys)
{
    // The shortcut is a child of the button and goes with it when the form is rebuilt. click()
    // does nothing on a disabled button, so the key for Add has no effect while no suggestion is
    // selected.
    auto *shortcut = new QShortcut(keys, button);
    QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

CandidatePanel::CandidatePanel(AppModel &model, bool scrollingResults, QWidget *parent)
    : QFrame(parent)
    , m_model(model)
    , m_scrollingResults(scrollingResults)
{
    // The name must be set first, because the style sheet's selector is made from it. The selector
    // also keeps the blue background off the frames and labels inside the panel.
    setObjectName(scrollingResults ? u"candidate-panel-session"_s : u"candidate-panel"_s);
    setStyleSheet(u"QFrame#%1 { background: rgba(10, 132, 255, 26); border-radius: 8px; }"_s.arg(objectName()));
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(12, 12, 12, 12);
    frame->setSpacing(0);

    ScanSession &scan = m_model.scan();
    connect(&scan, &ScanSession::changed, this, [this](ScanSession::Member member) {
        if (waitsUntilShown())
            return;
        // Only members that decide the form or its rows lead to a rebuild. A new selection marks
        // its row and scrolls to it, and a new pending barcode changes nothing but the query for
        // owned copies.
        switch (member) {
        case ScanSession::Member::candidates:
        case ScanSession::Member::relookupRecordID:
        case ScanSession::Member::valueCandidate:
        case ScanSession::Member::scanLookupIncomplete:
            rebuild();
            break;
        case ScanSession::Member::selectedCandidateID:
            refreshSelection(true);
            break;
        case ScanSession::Member::pendingBarcode:
            refreshOwnedMatches();
            break;
        default:
            break;
        }
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            followLibrary();
    });
    rebuild();
}

void CandidatePanel::setVisible(bool visible)
{
    // Built before it shows, so that it is laid out once, with its content.
    if (visible && m_stale)
        rebuild();
    QFrame::setVisible(visible);
}

// Returns true when the caller should do nothing now, and marks the panel stale so that
// setVisible() makes up for it. A widget that was never shown counts as hidden too; the attribute
// tells it from one hidden by an explicit call, so a new panel is still built before it first
// shows.
bool CandidatePanel::waitsUntilShown()
{
    // Hidden by its host (no suggestions to show): nothing is built for it
    // until it shows again.
    if (!testAttribute(Qt::WA_WState_ExplicitShowHide) || !isHidden())
        return false;
    m_stale = true;
    return true;
}

void CandidatePanel::followLibrary()
{
    // A change of the library is announced before what follows from it (a
    // scanned copy, once saved, ends its scan): the owned matches follow once
    // the whole change has been told, so a scan that ended builds nothing.
    if (m_libraryPending)
        return;
    // Joins all changes announced before the event loop runs again: ten of them in a row lead to
    // one rebuild.
    m_libraryPending = true;
    // With the panel as context object, Qt drops the queued call if the panel is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so that a further change announced during it queues
            // another call.
            m_libraryPending = false;
            if (!waitsUntilShown())
                rebuild();
        },
        Qt::QueuedConnection);
}

// Brings the panel in line with the session. Even when the form can stay, it goes through
// refreshSelection(), which also renews the owned matches; that is how a library change reaches
// them without new widgets.
void CandidatePanel::rebuild()
{
    m_stale = false;
    const ScanSession &scan = m_model.scan();
    // Every step of a scan and every change of the library announce a change;
    // most of them leave the form as it is.
    Built built { scan.candidates(), scan.isChoosingValueRelease(), scan.isReplacingRelease(),
        scan.scanMatchAssessment().issues() };
    // Keeping the widgets also keeps the scroll position. The selection is not part of the
    // comparison, since it can be updated in the existing rows.
    if (m_content && m_built == built) {
        refreshSelection(false);
        return;
    }
    m_built = std::move(built);
    const bool otherMode = scan.isReplacingRelease() || scan.isChoosingValueRelease();
    // A scrolling panel gets the session form only for a plain scan. While a release is being
    // replaced or chosen for its value, it shows the inspector form inside a scroll area.
    m_sessionForm = m_scrollingResults && !otherMode;
    // Deleting the content deletes its child widgets too. The pointers are then cleared because
    // other methods test them for null, and each form sets only some of them: the inspector form
    // makes no m_results and no m_count, for instance.
    delete m_content;
    m_title = m_count = m_note = m_ownedNote = nullptr;
    m_review = m_owned = nullptr;
    m_add = m_skip = m_manual = m_cancel = m_compare = nullptr;
    m_results = nullptr;
    m_ownedMatches = nullptr;
    m_rows.clear();

    m_content = new QWidget(this);
    m_content->setObjectName(u"candidate-panel-content"_s);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    if (m_sessionForm) {
        stack->setSpacing(10);
        buildSessionForm(stack);
        layout()->addWidget(m_content);
    } else {
        stack->setSpacing(12);
        buildInspectorForm(stack);
        if (m_scrollingResults) {
            // Re-choosing a release inside the scan window: the inspector form in
            // a scroll view of its own.
            auto *scroll = new QScrollArea(this);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // Takes up the spare height below the rows, so they stay together at the top when the
            // view is taller than the form.
            stack->addStretch();
            // The form was built with m_content as parent, so the swap can come only now.
            // setWidget() makes the scroll area the owner of the form, and m_content has to be the
            // outer widget for the next rebuild to delete both.
            auto *holder = m_content;
            m_content = scroll;
            scroll->setWidget(holder);
        }
        layout()->addWidget(m_content);
    }
    // Completes the new form: the build methods leave the owned matches empty and do not set
    // whether Add is enabled.
    refreshSelection(false);
}

// Lays out the form of the scan window. The header, the note and the button bar stay in place, and
// only the list between them scrolls, so the buttons remain in reach with a long list of
// suggestions.
void CandidatePanel::buildSessionForm(QVBoxLayout *stack)
{
    const ScanSession &scan = m_model.scan();
    auto *header = new QHBoxLayout;
    m_title = headline(tr("Lookup Results"), m_content);
    m_title->setObjectName(u"candidate-title"_s);
    header->addWidget(withSymbol(u"sparkle.magnifyingglass"_s, m_title, m_content), 0);
    m_count = plainLabel(QString::number(scan.candidates().size()) + tr(" suggestions"), m_content);
    m_count->setObjectName(u"candidate-count"_s);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_count);
    header->addStretch(1);
    m_compare = new QPushButton(symbolIcon(u"rectangle.split.2x1"), tr("Compare Editions"), m_content);
    identify(m_compare, u"candidate-compare-editions"_s);
    m_compare->setAutoDefault(false);
    connect(m_compare, &QPushButton::clicked, this, &CandidatePanel::compareEditions);
    header->addWidget(m_compare);
    stack->addLayout(header);

    const ScanMatchAssessment assessment = scan.scanMatchAssessment();
    // All issues go into one paragraph: two of them give the first sentence, the second and then
    // the closing words, with a space between each. Without issues to review, a muted general note
    // takes the same place and the same object name.
    if (assessment.requiresReview()) {
        QStringList sentences;
        for (ScanMatchAssessment::Issue issue : assessment.issues())
            sentences.append(ScanMatchAssessment::toString(issue));
        m_note = plainLabel(sentences.join(u' ') + tr(" Not added automatically."), m_content);
        m_note->setWordWrap(true);
        QWidget *note = withSymbol(u"exclamationmark.triangle"_s, m_note, m_content);
        identify(note, u"scan-match-review-required"_s);
        m_review = note;
        stack->addWidget(note);
    } else {
        m_note = caption(tr("Suggestions, not verified pressings."), m_content);
        stack->addWidget(m_note);
    }
    m_note->setObjectName(u"candidate-note"_s);
    stack->addWidget(divider(m_content));

    m_results = new QScrollArea(m_content);
    identify(m_results, u"scan-session-results"_s);
    m_results->setWidgetResizable(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The list gets its layout and rows before setWidget(), as QScrollArea expects; a layout added
    // afterwards would leave the list invisible. The owned matches come first and scroll along
    // with the rows.
    auto *list = new QWidget(m_results);
    auto *listStack = new QVBoxLayout(list);
    listStack->setContentsMargins(0, 0, 4, 0);
    listStack->setSpacing(8);
    listStack->addWidget(buildOwnedMatchBlock());
    addRows(listStack);
    listStack->addStretch();
    m_results->setWidget(list);
    stack->addWidget(m_results, 1);
    stack->addWidget(divider(m_content));

    auto *bar = new QHBoxLayout;
    bar->setSpacing(12);
    m_skip = new QPushButton(symbolIcon(u"xmark.circle"), tr("None of these / Skip"), m_content);
    identify(m_skip, u"skip-lookup-results"_s);
    giveShortcut(m_skip, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    m_skip->setToolTip(tr("Skip these suggestions and continue scanning (Ctrl+Delete)"));
    m_manual = new QPushButton(tr("Add Manually"), m_content);
    m_manual->setObjectName(u"candidate-add-manually"_s);
    m_add = new QPushButton(symbolIcon(u"plus"), tr("Add"), m_content);
    identify(m_add, u"scan-session-add"_s);
    m_add->setMinimumWidth(96);
    markProminent(m_add);
    // Qt treats the main Return key and the Enter key of the number pad as different keys, so each
    // needs its own shortcut.
    giveShortcut(m_add, QKeySequence(Qt::CTRL | Qt::Key_Return));
    giveShortcut(m_add, QKeySequence(Qt::CTRL | Qt::Key_Enter));
    m_add->setToolTip(tr("Add the selected release (Ctrl+Return)"));
    for (QPushButton *button : { m_skip, m_manual, m_add }) {
        button->setMinimumHeight(34);
        // Without this, a plain Return in a dialog could press one of these buttons; adding by
        // keyboard is meant to need Ctrl.
        button->setAutoDefault(false);
    }
    bar->addWidget(m_skip);
    bar->addWidget(m_manual);
    bar->addStretch();
    bar->addWidget(m_add);
    stack->addLayout(bar);

    ScanSession &session = m_model.scan();
    connect(m_skip, &QPushButton::clicked, &session, &ScanSession::skipCurrentScan);
    connect(m_manual, &QPushButton::clicked, &session, &ScanSession::addManualRecord);
    connect(m_add, &QPushButton::clicked, &session, &ScanSession::addSelectedCandidate);
}

// Serves three cases: a plain scan, replacing the release of an owned copy, and choosing a release
// for its value. The last two offer a cancel button in place of Skip and the manual record. If
// both modes were set, the title for choosing a value would win.
void CandidatePanel::buildInspectorForm(QVBoxLayout *stack)
{
    const ScanSession &scan = m_model.scan();
    const bool choosingValue = scan.isChoosingValueRelease();
    const bool replacing = scan.isReplacingRelease();
    const bool otherMode = choosingValue || replacing;

    auto *header = new QHBoxLayout;
    const QString title = choosingValue ? tr("Choose Discogs Release")
        : replacing                     ? tr("Edition Suggestions")
                                        : tr("Lookup Results");
    m_title = headline(title, m_content);
    m_title->setObjectName(u"candidate-title"_s);
    header->addWidget(withSymbol(u"sparkle.magnifyingglass"_s, m_title, m_content), 1);
    m_add = otherMode ? new QPushButton(symbolIcon(u"checkmark"), tr("Use Release"), m_content)
                      : new QPushButton(symbolIcon(u"plus"), tr("Add"), m_content);
    m_add->setObjectName(u"candidate-primary"_s);
    // The text differs between the modes and the accessible name follows it, while the object name
    // is the same in all of them.
    m_add->setAccessibleName(m_add->text());
    markProminent(m_add);
    m_add->setAutoDefault(false);
    header->addWidget(m_add);
    if (otherMode) {
        m_cancel = new QPushButton(symbolIcon(u"xmark"), QString(), m_content);
        m_cancel->setObjectName(u"candidate-cancel-selection"_s);
        m_cancel->setFlat(true);
        m_cancel->setAutoDefault(false);
        m_cancel->setToolTip(tr("Cancel release selection"));
        m_cancel->setAccessibleName(tr("Cancel release selection"));
        // Without an icon this flat button would have nothing to show, so it falls back to a text
        // sign.
        if (m_cancel->icon().isNull())
            m_cancel->setText(u"×"_s);
        header->addWidget(m_cancel);
        connect(m_cancel, &QPushButton::clicked, &m_model.scan(), &ScanSession::cancelCandidateSelection);
    }
    stack->addLayout(header);

    m_note = caption(tr("Suggestions, not verified pressings."), m_content);
    m_note->setObjectName(u"candidate-note"_s);
    stack->addWidget(m_note);

    const ScanMatchAssessment assessment = scan.scanMatchAssessment();
    // The warnings are left out while a release is chosen for its value, even if the assessment
    // has issues.
    if (!choosingValue && assessment.requiresReview()) {
        m_review = new QWidget(m_content);
        identify(m_review, u"scan-match-review-required"_s);
        auto *lines = new QVBoxLayout(m_review);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        lines->addWidget(withSymbol(u"exclamationmark.triangle"_s, headline(tr("Review required"), m_review), m_review));
        for (ScanMatchAssessment::Issue issue : assessment.issues()) {
            QLabel *line = caption(ScanMatchAssessment::toString(issue), m_review);
            line->setForegroundRole(QPalette::WindowText);
            lines->addWidget(line);
        }
        QLabel *closing = caption(tr("Not added automatically."), m_review);
        closing->setForegroundRole(QPalette::WindowText);
        QFont medium = closing->font();
        medium.setWeight(QFont::Medium);
        closing->setFont(medium);
        lines->addWidget(closing);
        stack->addWidget(m_review);
    }

    if (!otherMode) {
        m_skip = new QPushButton(symbolIcon(u"xmark.circle"), tr("None of these / Skip"), m_content);
        identify(m_skip, u"skip-lookup-results"_s);
        m_skip->setToolTip(tr("Discard these suggestions without adding a record and continue scanning"));
        m_skip->setStyleSheet(u"text-align: left; padding: 4px 8px;"_s);
        m_skip->setAutoDefault(false);
        stack->addWidget(m_skip);
        connect(m_skip, &QPushButton::clicked, &m_model.scan(), &ScanSession::skipCurrentScan);
    }

    m_compare = new QPushButton(symbolIcon(u"rectangle.split.2x1"), tr("Compare Editions\u2026"), m_content);
    identify(m_compare, u"candidate-compare-editions"_s);
    m_compare->setAutoDefault(false);
    connect(m_compare, &QPushButton::clicked, this, &CandidatePanel::compareEditions);
    stack->addWidget(m_compare, 0, Qt::AlignLeft);

    // The block is made in every mode, but refreshOwnedMatches() shows it only for a plain scan
    // with a selected suggestion.
    stack->addWidget(buildOwnedMatchBlock());
    addRows(stack);

    if (!otherMode) {
        m_manual = new QPushButton(tr("Add manual record"), m_content);
        m_manual->setObjectName(u"candidate-add-manual-record"_s);
        m_manual->setAutoDefault(false);
        stack->addWidget(m_manual, 0, Qt::AlignLeft);
        connect(m_manual, &QPushButton::clicked, &m_model.scan(), &ScanSession::addManualRecord);
    }

    // An owned copy's new release is applied through the edition comparison,
    // which changes only the fields the user checks.
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The mode is read at the click, not when the form is built. Choosing a release for its
        // value takes the second branch, like a plain scan.
        if (m_model.scan().isReplacingRelease())
            compareEditions();
        else
            m_model.scan().addSelectedCandidate();
    });
}

// Makes the block without any matches in it. The caller places the returned widget in its layout,
// and refreshOwnedMatches() later fills it through m_owned and m_ownedMatches.
QWidget *CandidatePanel::buildOwnedMatchBlock()
{
    m_owned = new QWidget(m_content);
    m_owned->setObjectName(u"candidate-owned-matches"_s);
    auto *block = new QVBoxLayout(m_owned);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    m_ownedNote = plainLabel(tr("Review your owned copies before adding. Choose Add or Skip."), m_owned);
    m_ownedNote->setObjectName(u"candidate-owned-note"_s);
    m_ownedNote->setWordWrap(true);
    block->addWidget(m_ownedNote);
    m_ownedMatches = new ShoppingMatchesView(m_model, false, m_owned);
    block->addWidget(m_ownedMatches);
    return m_owned;
}

void CandidatePanel::addRows(QVBoxLayout *list)
{
    const ScanSession &scan = m_model.scan();
    for (const LookupCandidate &candidate : scan.candidates()) {
        // Made with its selection, which the refresh that follows then keeps.
        auto *row = new CandidateRow(m_model, candidate, scan.selectedCandidateID() == candidate.id, m_content);
        identify(row, u"scan-candidate-"_s + candidate.id);
        // The handler keeps its own copy of the id, because the loop's reference is gone by the
        // time the row is clicked. A click only tells the session; the row is marked when the
        // session announces the new selection.
        const QString id = candidate.id;
        connect(row, &CandidateRow::clicked, this, [this, id] { m_model.scan().setSelectedCandidateID(id); });
        m_rows.append(row);
        list->addWidget(row);
    }
}

// Marks the selected row, enables the main button and renews the owned matches, which depend on
// the selected suggestion. Scrolling is asked for only when the selection itself changed, so other
// updates leave the list where the user put it.
void CandidatePanel::refreshSelection(bool scroll)
{
    const ScanSession &scan = m_model.scan();
    const std::optional<QString> &selectedID = scan.selectedCandidateID();
    for (const QPointer<CandidateRow> &row : std::as_const(m_rows)) {
        if (!row)
            continue;
        // With no selection the optional is empty and equals no id, so every row is unmarked.
        const bool selected = selectedID == row->candidate().id;
        row->setSelected(selected);
        // m_results exists only in the session form; in the inspector form nothing is scrolled
        // here. The 8 pixels keep a small gap above or below the row.
        if (selected && scroll && m_results)
            m_results->ensureWidgetVisible(row, 0, 8);
    }
    const bool hasSelection = scan.selectedCandidate().has_value();
    if (m_add)
        m_add->setEnabled(hasSelection);
    refreshOwnedMatches();
}

// Opens the comparison sheet for the present suggestions. The record concerned is the one being
// looked up again, else the one a value is chosen for; a plain scan has neither, and the request
// then carries no record.
void CandidatePanel::compareEditions()
{
    ScanSession &scan = m_model.scan();
    const std::optional<QUuid> target = scan.relookupRecordID() ? scan.relookupRecordID() : scan.valueCandidateRecordID();
    EditionReviewRequest request;
    if (target) {
        for (const RecordItem &record : m_model.records()) {
            if (record.id() == *target) {
                request.record = record;
                break;
            }
        }
        // The record was removed while its lookup was still open; the user gets a message and no
        // sheet.
        if (!request.record) {
            m_model.setAlert(
                AlertMessage::make(tr("Record unavailable"), tr("This copy is no longer in the collection.")));
            return;
        }
    }
    // The request keeps the state at opening, and the handler below holds a copy of it. The
    // session can move on while the sheet is open, so the answer is later compared with this
    // state.
    request.candidates = scan.candidates();
    request.selectedID = scan.selectedCandidateID();
    request.permitsMetadataChanges = scan.isReplacingRelease();

    QPointer<CandidatePanel> self(this);
    const auto onSelect = [self, request](const LookupCandidate &chosen, const QSet<EditionField> &fields,
                              EditionComparisonView::Answer answer) {
        // The sheet waits for answer(), so every way out of this handler has to lead to it, at
        // once or through the callback of the save.
        if (!self) {
            answer(false);
            return;
        }
        AppModel &model = self->m_model;
        ScanSession &session = model.scan();
        const std::optional<QUuid> now
            = session.relookupRecordID() ? session.relookupRecordID() : session.valueCandidateRecordID();
        const std::optional<QUuid> requested
            = request.record ? std::optional<QUuid>(request.record->id()) : std::nullopt;
        // The choice counts only if the suggestion is still offered, the mode is the same and the
        // record is the same. A sheet opened for record A is turned down once the session has
        // moved to record B; for a plain scan both record ids are empty and count as equal.
        const bool current = session.candidates().contains(chosen)
            && session.isReplacingRelease() == request.permitsMetadataChanges && requested == now;
        if (!current) {
            model.setAlert(AlertMessage::make(tr("Lookup changed"),
                tr("The active lookup changed during review. Reopen the comparison to select a current suggestion.")));
            answer(false);
            return;
        }
        if (request.record && request.permitsMetadataChanges) {
            const RecordItem record = *request.record;
            // The result may come after the session has gone, so the callback checks a QPointer.
            // The record is a copy, unaffected by changes to the library in the meantime.
            QPointer<ScanSession> scanSession(&session);
            AppModel *app = &model;
            model.comparisons().applyEditionSuggestion(chosen, record, fields,
                [app, scanSession, chosen, record, answer](bool saved) {
                    // The re-lookup ends only if it is still the one this choice was for;
                    // the saved edition's status line stays rather than the scan's.
                    if (saved && scanSession && scanSession->candidates().contains(chosen)
                        && scanSession->relookupRecordID() == record.id()) {
                        const QString status = app->statusMessage();
                        scanSession->cancelCandidateSelection();
                        app->setStatusMessage(status);
                    }
                    answer(saved);
                });
            return;
        }
        // Outside a replacement the choice only becomes the selected suggestion; this handler adds
        // nothing, and that step stays with the main button.
        session.setSelectedCandidateID(chosen.id);
        answer(true);
    };
    // An earlier sheet is closed first, so that its choice cannot compete with that of the new
    // one.
    if (m_editionReview)
        m_editionReview->close();
    // A sheet of the window, so that disabling the panel during a save does not
    // reach it; it belongs to the panel all the same and goes with it.
    auto *sheet = new EditionComparisonView(m_model, request, onSelect, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The window is the sheet's parent, so destroying the panel alone would not remove it; this
    // connection does.
    connect(this, &QObject::destroyed, sheet, &QObject::deleteLater);
    m_editionReview = sheet;
    sheet->open();
}

void CandidatePanel::refreshOwnedMatches()
{
    if (!m_owned)
        return;
    const ScanSession &scan = m_model.scan();
    const auto selected = scan.selectedCandidate();
    // Owned copies matter only before a new copy is added. The other two modes work on a record
    // that is already in the collection.
    const bool shown = selected && !scan.isReplacingRelease() && !scan.isChoosingValueRelease();
    m_owned->setVisible(shown);
    if (!shown)
        return;
    m_ownedNote->setVisible(scan.scanHasOwnedMatches());
    // Builds a trial record from the suggestion, the scanned barcode and the clock, and uses it as
    // the query for similar copies; it is not added to the library here. As the barcode is part of
    // it, a new pending barcode has to come through this method.
    const RecordItem query = selected->makeRecord(scan.pendingBarcode(), m_model.clock());
    m_ownedMatches->present(scan.ownedMatches(query), std::nullopt, { query, {} });
}

EditionComparisonView *CandidatePanel::editionReview() const
{
    return m_editionReview;
}

} // namespace sleevebox
