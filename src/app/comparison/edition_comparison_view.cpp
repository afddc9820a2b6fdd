/*
 * Shows an edition suggestion beside a saved copy or a second suggestion, and hands the chosen one
 * with its checked fields to the owner's callback. The selected id, the reference id, the checked
 * fields and the saving flag are the shared state. A picker changes an id, after which the
 * pickers, the comparison and the button states are rebuilt from it, while a checkbox changes just
 * the set of fields. During a save the content is disabled and closing is refused until the
 * callback answers: success accepts the dialog, failure shows a note and allows another try.
 */
#include "app/comparison/edition_comparison_view.h"

#include "app/comparison/comparison_ui.h"
#include "app/covers/cover_request.h"
#include "app/widgets/cover_view.h"
#include "app/model/app_model.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "core/base/clock.h"
#include "core/judgement/edition_selection.h"
#include "core/judgement/edition_source_links.h"
#include "core/values/text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using namespace ComparisonUi;

// Widths of the field grid's outer columns; the two value columns share what is left.
constexpr int fieldColumnWidth = 100;
constexpr int evidenceColumnWidth = 112;

// The switch has no default, so a compiler can warn when a new evidence value is not handled. The
// empty return serves a value outside the three cases.
QString evidenceSymbol(EditionEvidence evidence)
{
    switch (evidence) {
    case EditionEvidence::same:
        return u"equal.circle"_s;
    case EditionEvidence::different:
        return u"arrow.left.arrow.right"_s;
    case EditionEvidence::unavailable:
        return u"minus.circle"_s;
    }
    return {};
}

// Makes the ending of the grid's object names: a field shown as "Release Year" would give
// "release-year".
QString fieldKey(EditionField field)
{
    return toString(field).toLower().replace(u' ', u'-');
}

constexpr QSize preferredSize(860, 720);

// As tall as the main window allows, also when opened over a smaller sheet.
QSize openingSize(const QWidget *parent)
{
    // A main window of 1000 by 700 leaves 960 by 640, so the sheet opens at 860 by 640. One of 600
    // by 500 leaves 560 by 440, which is raised to the minimum of 640 by 480. With neither a
    // parent nor a screen the preferred size is taken as the room, giving 820 by 660.
    QSize room = preferredSize;
    if (parent) {
        const QWidget *top = parent->window();
        // window() stops at the nearest window, which may be a sheet with a parent of its own.
        // That parent can be a widget inside another window, hence window() again at each step up.
        while (top->parentWidget())
            top = top->parentWidget()->window();
        room = top->size();
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        room = screen->availableSize();
    }
    // Room for the window's frame around the sheet.
    return preferredSize.boundedTo(room - QSize(40, 60)).expandedTo(QSize(640, 480));
}

// Every field shows "Not provided"; the format "Other" reads as empty.
RecordItem placeholderRecord(const Clock &clock)
{
    // Fills the left column when there is neither a saved copy nor a second suggestion, so the
    // grid and the covers need no separate path for that case.
    RecordItem::Init init;
    init.id = QUuid::createUuid();
    init.createdAt = Timestamp::fromDateTime(clock.now());
    init.updatedAt = init.createdAt;
    init.format = MediaFormat::other;
    init.value.currency = u"EUR"_s;
    return RecordItem(init);
}

} // namespace

// The order matters: the choice and its default checks are settled first, then the lasting widgets
// are built, and the three calls at the end fill them. Those calls use the pickers, the scroll
// area, the notes, the primary button and the overlay, so they cannot come earlier.
EditionComparisonView::EditionComparisonView(
    AppModel &model, const EditionReviewRequest &request, OnSelect onSelect, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_request(request)
    , m_onSelect(std::move(onSelect))
{
    setObjectName(u"edition-comparison"_s);
    setWindowTitle(tr("Compare Editions"));
    setWindowModality(Qt::WindowModal);
    // Resizable, so the grid's rows can be seen together; it opens taller than
    // its minimum when the window or screen it opens over has the room.
    setMinimumSize(640, 480);
    resize(openingSize(parent));

    // The opening choice: the requested suggestion, else the first.
    const QList<LookupCandidate> &candidates = m_request.candidates;
    // A requested id that is not among the candidates falls back to the first one. With no
    // candidates the id stays empty, selected() finds nothing and the primary button stays
    // disabled.
    std::optional<LookupCandidate> initial;
    if (m_request.selectedID) {
        for (const LookupCandidate &c : candidates) {
            if (c.id == *m_request.selectedID) {
                initial = c;
                break;
            }
        }
    }
    if (!initial && !candidates.isEmpty())
        initial = candidates.first();
    m_selectedID = initial ? initial->id : QString();
    // Equal ids mean that there is no reference, which is how a single suggestion ends up. With a,
    // b and c and b selected, the loop makes a the reference.
    m_referenceID = m_selectedID;
    for (const LookupCandidate &c : candidates) {
        if (c.id != m_selectedID) {
            m_referenceID = c.id;
            break;
        }
    }
    prechecks();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds the whole sheet except the overlay, so refreshState() can disable everything at once
    // while the overlay, a child of the dialog itself, stays enabled.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);

    auto *header = new QHBoxLayout;
    QLabel *title = headline(tr("Compare Editions"), m_content, 1.3);
    title->setAccessibleDescription(tr("Heading"));
    header->addWidget(withSymbol(u"rectangle.split.2x1"_s, title, m_content));
    header->addStretch();
    // tr() takes the count for %n as an int, while size() returns a qsizetype, hence the cast.
    QLabel *count = secondary(tr("%n suggestions", nullptr, int(candidates.size())), m_content);
    count->setObjectName(u"edition-suggestion-count"_s);
    header->addWidget(count);
    stack->addLayout(header);

    QLabel *note = secondary(
        tr("Suggestions, not verified pressings. Matching metadata does not confirm the physical edition."), m_content);
    note->setWordWrap(true);
    stack->addWidget(note);

    auto *heads = new QHBoxLayout;
    heads->setSpacing(20);
    m_leftHead = new QWidget(m_content);
    m_leftHead->setObjectName(u"edition-left-head"_s);
    auto *left = new QVBoxLayout(m_leftHead);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    // The left heading has three forms: the saved title, a notice that there is no second
    // suggestion, or a picker. Only the last creates m_referencePicker, so rebuildPickers() tests
    // the pointer before using it.
    if (m_request.record) {
        left->addWidget(headline(tr("Your saved edition"), m_leftHead));
        const QString saved = m_request.record->title();
        QLabel *line = text(saved.isEmpty() ? tr("Untitled record") : saved, m_leftHead);
        line->setObjectName(u"edition-saved-title"_s);
        line->setWordWrap(true);
        // Caps a long title at about two lines, 36 pixels for a line spacing of 17. The tooltip
        // keeps the full text within reach.
        line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
        line->setToolTip(saved);
        left->addWidget(line);
    } else if (candidates.size() < 2) {
        QLabel *none = secondary(tr("No second suggestion"), m_leftHead);
        none->setObjectName(u"edition-no-second"_s);
        left->addWidget(none);
    } else {
        left->addWidget(headline(tr("Reference suggestion"), m_leftHead));
        m_referencePicker = new FullWidthMenu(m_leftHead);
        m_referencePicker->setObjectName(u"edition-reference-picker"_s);
        left->addWidget(m_referencePicker);
    }
    left->addStretch();
    heads->addWidget(m_leftHead, 1);
    auto *right = new QWidget(m_content);
    auto *rightStack = new QVBoxLayout(right);
    rightStack->setContentsMargins(0, 0, 0, 0);
    rightStack->setSpacing(4);
    rightStack->addWidget(headline(tr("Selected suggestion"), right));
    m_selectedPicker = new FullWidthMenu(right);
    m_selectedPicker->setObjectName(u"edition-selected-picker"_s);
    rightStack->addWidget(m_selectedPicker);
    rightStack->addStretch();
    heads->addWidget(right, 1);
    stack->addLayout(heads);
    stack->addWidget(divider(m_content));

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(u"edition-comparison-scroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width of the content steady, so wrapped values do not
    // reflow when a rebuild changes the height.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(m_scroll, 1);

    m_editNote = caption(tr("Only checked fields will change. The cover stays saved unless Use this cover is "
                            "checked; choosing it replaces any custom cover. The selected source will be linked. Copy "
                            "details and pressing notes stay saved; a previous release's Discogs estimate is "
                            "cleared."),
        m_content);
    m_editNote->setObjectName(u"edition-edit-note"_s);
    stack->addWidget(m_editNote);
    m_musicNote = caption(tr("The saved tracks and credits belong to the previously linked release and will be "
                             "removed. Undo restores them."),
        m_content);
    m_musicNote->setObjectName(u"edition-music-note"_s);
    stack->addWidget(m_musicNote);
    m_failure = caption(tr("Selection could not be saved. Close this review to check the collection and try again."),
        m_content);
    m_failure->setObjectName(u"edition-failure"_s);
    QPalette red = m_failure->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_failure->setPalette(red);
    // caption() leaves the label on the placeholder colour role; without this switch the red set
    // for WindowText would not show.
    m_failure->setForegroundRole(QPalette::WindowText);
    stack->addWidget(m_failure);
    stack->addWidget(divider(m_content));

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), m_content);
    m_cancel->setObjectName(u"edition-cancel"_s);
    // A push button in a QDialog is auto-default unless told otherwise, which would let Return
    // press it.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &EditionComparisonView::reject);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    m_primary = new QPushButton(m_content);
    m_primary->setObjectName(u"edition-primary"_s);
    markProminent(m_primary);
    m_primary->setAutoDefault(false);
    connect(m_primary, &QPushButton::clicked, this, &EditionComparisonView::select);
    buttons->addWidget(m_primary);
    stack->addLayout(buttons);

    // Created after m_content as its sibling, so it is stacked above it. It belongs to no layout,
    // which is why resizeEvent() has to place it.
    m_overlay = new SaveOverlay(tr("Saving"), this);
    m_overlay->present(false);

    rebuildPickers();
    rebuildComparison();
    refreshState();
}

// Needs both a saved copy and permission to change it. Where this is true m_request.record has a
// value, and refreshState() relies on that.
bool EditionComparisonView::isEditing() const
{
    return m_request.record.has_value() && m_request.permitsMetadataChanges;
}

// The choice is kept as an id and looked up on demand, so there is no second copy to keep in step.
// An id that matches no candidate gives none.
std::optional<LookupCandidate> EditionComparisonView::selected() const
{
    for (const LookupCandidate &c : m_request.candidates) {
        if (c.id == m_selectedID)
            return c;
    }
    return std::nullopt;
}

std::optional<LookupCandidate> EditionComparisonView::referenceCandidate() const
{
    if (m_referenceID == m_selectedID)
        return std::nullopt;
    for (const LookupCandidate &c : m_request.candidates) {
        if (c.id == m_referenceID)
            return c;
    }
    return std::nullopt;
}

// Turning a suggestion into a record lets both columns go through the same display and evidence
// functions.
RecordItem EditionComparisonView::candidateRecord(const LookupCandidate &candidate) const
{
    return candidate.makeRecord(candidate.barcode, m_model.clock());
}

// The title stands in for a missing catalogue number. The id at the end tells apart suggestions
// that agree in everything else; after the source name a label reads like "ABC-1 · UK · 1979 ·
// 42".
QString EditionComparisonView::optionLabel(const LookupCandidate &candidate)
{
    const QString name = candidate.catalogNumber.isEmpty() ? candidate.title : candidate.catalogNumber;
    const QString year = candidate.releaseYear ? QString::number(*candidate.releaseYear) : tr("Year unknown");
    const QString dot = u" \u00B7 "_s;
    return toString(candidate.source) + u": "_s + name + dot + candidate.country + dot + year + dot + candidate.id;
}

// Starts from the fields that missingFields() finds for the saved copy and the selected
// suggestion. Checks made for an earlier suggestion are dropped, since they referred to its
// values; without a saved copy or a selection the set stays empty.
void EditionComparisonView::prechecks()
{
    m_fields.clear();
    const std::optional<LookupCandidate> chosen = selected();
    if (m_request.record && chosen)
        m_fields = EditionSelection::missingFields(*m_request.record, *chosen);
}

// Picking the suggestion that is already selected returns early, which keeps the user's checks.
// Otherwise prechecks() must run before the rebuild, because the new checkboxes take their state
// from m_fields.
void EditionComparisonView::setSelectedID(const QString &id)
{
    if (m_saving || id == m_selectedID)
        return;
    m_selectedID = id;
    // The two columns never show the same suggestion.
    if (m_referenceID == m_selectedID) {
        // With a, b and c, a selected and b as reference, selecting b makes a the reference.
        m_referenceID.clear();
        for (const LookupCandidate &c : m_request.candidates) {
            if (c.id != m_selectedID) {
                m_referenceID = c.id;
                break;
            }
        }
    }
    // The failure note was about the previous choice, so it goes when another one is made.
    m_selectionFailed = false;
    prechecks();
    selectionChanged();
}

// The checked fields need no reset here: the reference picker exists only without a saved copy,
// and then no field can be checked.
void EditionComparisonView::setReferenceID(const QString &id)
{
    if (m_saving || id == m_referenceID)
        return;
    m_referenceID = id;
    selectionChanged();
}

// m_fields is what select() hands over, and the boxes merely show it. Calls outside editing or
// during a save are ignored, so the set cannot drift from what was handed over.
void EditionComparisonView::setFieldChecked(EditionField field, bool on)
{
    if (!isEditing() || m_saving)
        return;
    if (on)
        m_fields.insert(field);
    else
        m_fields.remove(field);
    // Only the box itself shows the change: nothing is rebuilt under it.
    if (QCheckBox *box = m_checks.value(field); box && box->isChecked() != on) {
        // The blocker keeps setChecked() from emitting toggled and entering this method again.
        // When the user clicked the box, its state already matches and this step is skipped.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
}

void EditionComparisonView::selectionChanged()
{
    rebuildPickers();
    rebuildComparison();
    refreshState();
}

// Fills the menus anew from the candidates. The reference menu leaves out the selected suggestion,
// so its options have to follow every change of selection.
void EditionComparisonView::rebuildPickers()
{
    // The handlers hold a guarded pointer, so one that runs after the dialog is gone does nothing.
    QPointer<EditionComparisonView> self(this);
    QList<MenuField<QString>::Option> all;
    for (const LookupCandidate &c : m_request.candidates)
        all.append({ optionLabel(c), c.id });
    // Gives the text for the menu's face, or a prompt when the id is not among the options, as
    // with an empty candidate list.
    const auto faceOf = [](const QList<MenuField<QString>::Option> &options, const QString &id) {
        for (const auto &option : options) {
            if (option.value == id)
                return option.title;
        }
        return tr("Choose suggestion");
    };
    MenuField<QString>(m_selectedPicker)
        .update(tr("Selected suggestion"), faceOf(all, m_selectedID), m_selectedID, all, [self](const QString &id) {
            if (self)
                self->setSelectedID(id);
        });
    if (m_referencePicker) {
        QList<MenuField<QString>::Option> others;
        for (const auto &option : all) {
            if (option.value != m_selectedID)
                others.append(option);
        }
        MenuField<QString>(m_referencePicker)
            .update(tr("Reference suggestion"), faceOf(others, m_referenceID), m_referenceID, others,
                [self](const QString &id) {
                    if (self)
                        self->setReferenceID(id);
                });
    }
}

void EditionComparisonView::rebuildComparison()
{
    // A saved copy takes precedence over a reference suggestion, and the placeholder comes last.
    // coverComparison() and fieldGrid() read m_reference, so it must be set before either is
    // called.
    if (m_request.record)
        m_reference = *m_request.record;
    else if (const std::optional<LookupCandidate> other = referenceCandidate())
        m_reference = candidateRecord(*other);
    else
        m_reference = placeholderRecord(m_model.clock());

    // The boxes in this map go away with the old content. coverComparison() and fieldGrid() enter
    // the new ones, and without a saved copy to edit the map stays empty.
    m_checks.clear();
    // Has no parent yet, because the scroll area takes ownership in setWidget() below.
    auto *content = new QWidget;
    content->setObjectName(u"edition-comparison-content"_s);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 4, 0);
    stack->setSpacing(12);
    if (const std::optional<LookupCandidate> chosen = selected()) {
        const RecordItem suggestion = candidateRecord(*chosen);
        stack->addWidget(coverComparison(content));
        stack->addWidget(divider(content));
        stack->addWidget(fieldGrid(suggestion, content));
        stack->addWidget(divider(content));
        auto *sources = new QHBoxLayout;
        sources->setSpacing(20);
        // With a saved copy this stays empty even if other suggestions exist, which makes
        // sourceDetails() head the left side as saved links instead of naming one service.
        const std::optional<LookupCandidate> leftCandidate
            = m_request.record ? std::nullopt : referenceCandidate();
        QWidget *leftSource = sourceDetails(m_reference, leftCandidate, content);
        leftSource->setObjectName(u"edition-source-left"_s);
        QWidget *rightSource = sourceDetails(suggestion, chosen, content);
        rightSource->setObjectName(u"edition-source-right"_s);
        sources->addWidget(leftSource, 1, Qt::AlignTop);
        sources->addWidget(rightSource, 1, Qt::AlignTop);
        stack->addLayout(sources);
    }
    stack->addStretch();
    // The old content goes with setWidget(); none of its controls is running
    // a handler here (only the pickers and the constructor rebuild).
    m_scroll->setWidget(content);
    m_scrollContent = content;
}

QWidget *EditionComparisonView::coverComparison(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *columns = new QHBoxLayout(box);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);
    const std::optional<LookupCandidate> chosen = selected();

    // Builds one side and returns its layout, so that the checkbox and the note about a missing
    // cover can be added under the picture afterwards.
    const auto column = [&](const QString &heading, const CoverRequest &request, const QString &accessible,
                            const QString &name) {
        auto *side = new QWidget(box);
        auto *stack = new QVBoxLayout(side);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(headline(heading, side));
        CoverFrameStyle style;
        style.placeholderSize = 42;
        style.cornerRadius = 5;
        CoverView *cover = CoverView::square(m_model, request, 120, style, side);
        cover->setObjectName(name);
        cover->setAccessibleName(accessible);
        stack->addWidget(cover);
        columns->addWidget(side, 1, Qt::AlignTop);
        return stack;
    };

    // The saved copy's own link is used as stored; a reference suggestion's
    // link came from a service like the right one and is vetted the same way.
    CoverRequest leftRequest;
    const bool referenceIsSuggestion = !m_request.record && referenceCandidate().has_value();
    leftRequest.url = referenceIsSuggestion ? EditionSourceLinks::safeHTTPS(m_reference.coverArtURL())
                                            : m_reference.coverArtURL();
    leftRequest.localData = m_reference.customCoverData();
    QVBoxLayout *leftStack = column(m_request.record ? tr("Saved cover") : tr("Reference cover"), leftRequest,
        tr("Saved or reference album cover"), u"edition-cover-left"_s);
    // A saved copy gets no such note, since it may have a custom cover even when it has no link.
    if (referenceIsSuggestion && !leftRequest.url) {
        QLabel *none = caption(tr("No cover provided"), box);
        none->setObjectName(u"edition-no-cover-left"_s);
        leftStack->addWidget(none);
    }

    CoverRequest rightRequest;
    // An empty url, whether the link is missing or safeHTTPS() gave none, disables the checkbox
    // and brings up the note below.
    rightRequest.url = chosen ? EditionSourceLinks::safeHTTPS(chosen->coverArtURL) : std::nullopt;
    QVBoxLayout *rightStack
        = column(tr("Suggested cover"), rightRequest, tr("Suggested album cover"), u"edition-cover-right"_s);
    if (isEditing()) {
        auto *use = new QCheckBox(tr("Use this cover"), box);
        use->setObjectName(u"edition-use-cover"_s);
        use->setAccessibleName(tr("Use this cover"));
        // Set before connect(), so the starting state does not come back as a toggle.
        use->setChecked(m_fields.contains(EditionField::cover));
        use->setEnabled(rightRequest.url.has_value());
        connect(use, &QCheckBox::toggled, this, [this](bool on) { setFieldChecked(EditionField::cover, on); });
        m_checks.insert(EditionField::cover, use);
        rightStack->addWidget(use);
    }
    if (!rightRequest.url) {
        QLabel *none = caption(tr("No cover provided"), box);
        none->setObjectName(u"edition-no-cover-right"_s);
        rightStack->addWidget(none);
    }
    return box;
}

QWidget *EditionComparisonView::fieldGrid(const RecordItem &suggestion, QWidget *parent)
{
    auto *grid = new QWidget(parent);
    grid->setObjectName(u"edition-field-grid"_s);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(12);
    // The outer columns keep their width and the value columns split the rest evenly. In a grid
    // 800 wide, three gaps of 16 and the fixed 100 and 112 leave 540, or 270 for each value.
    layout->setColumnMinimumWidth(0, fieldColumnWidth);
    layout->setColumnMinimumWidth(3, evidenceColumnWidth);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 1);
    const bool editing = isEditing();
    const QString leftName = m_request.record ? tr("Saved") : tr("Reference");
    const QStringList heads { tr("Field"), leftName, tr("Suggestion"), editing ? tr("Apply") : tr("Comparison") };
    for (int c = 0; c < heads.size(); ++c)
        layout->addWidget(caption(heads.at(c), grid), 0, c, Qt::AlignLeft | Qt::AlignTop);

    const QLocale locale;
    // Row 0 holds the headings. The row is counted apart from the loop, so the skipped cover,
    // which has its own checkbox above the grid, leaves no gap.
    int row = 1;
    for (EditionField field : allEditionFields) {
        if (field == EditionField::cover)
            continue;
        const QString name = toString(field);
        QLabel *title = text(name, grid);
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        title->setWordWrap(true);
        title->setFixedWidth(fieldColumnWidth);
        layout->addWidget(title, row, 0, Qt::AlignTop);

        const QString leftValue = EditionFields::displayValue(field, m_reference, locale);
        QLabel *left = selectable(text(leftValue, grid));
        left->setWordWrap(true);
        left->setObjectName(u"edition-left-"_s + fieldKey(field));
        left->setAccessibleName(leftName + u' ' + name + u": "_s + leftValue);
        // Without a horizontal alignment a value fills its column, so the
        // row's height is worked out for the width it wraps in.
        layout->addWidget(left, row, 1, Qt::AlignTop);

        const QString rightValue = EditionFields::displayValue(field, suggestion, locale);
        QLabel *right = selectable(text(rightValue, grid));
        right->setWordWrap(true);
        right->setObjectName(u"edition-right-"_s + fieldKey(field));
        right->setAccessibleName(tr("Suggested ") + name + u": "_s + rightValue);
        layout->addWidget(right, row, 2, Qt::AlignTop);

        const EditionEvidence evidence = EditionFields::evidence(field, m_reference, suggestion);
        const QString word = toString(evidence);
        QWidget *cell = nullptr;
        if (editing) {
            // The evidence word serves as the box's label, so the result of the comparison stays
            // readable while editing.
            auto *box = new QCheckBox(word, grid);
            shrinkFont(box);
            box->setChecked(m_fields.contains(field));
            // Tests value() and not the display text, which reads "Not provided" for an empty
            // field. A field that the suggestion lacks cannot be ticked, so the user cannot blank
            // a saved value this way.
            box->setEnabled(!Text::isBlank(EditionFields::value(field, suggestion)));
            box->setAccessibleName(tr("Apply ") + name + u": "_s + rightValue + u", "_s + word);
            // The field is captured by value, because the loop variable is gone by the time the
            // box is toggled.
            connect(box, &QCheckBox::toggled, this, [this, field](bool on) { setFieldChecked(field, on); });
            m_checks.insert(field, box);
            cell = box;
        } else {
            QLabel *label = caption(word, grid);
            // A difference gets the normal text colour and stands out from the muted captions of
            // the other results.
            if (evidence == EditionEvidence::different)
                label->setForegroundRole(QPalette::WindowText);
            cell = withSymbol(evidenceSymbol(evidence), label, grid);
            cell->setAccessibleName(word);
        }
        // The checkbox and the label share one naming scheme, so a cell can be found by name in
        // both modes.
        cell->setObjectName(u"edition-evidence-"_s + fieldKey(field));
        cell->setFixedWidth(evidenceColumnWidth);
        layout->addWidget(cell, row, 3, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    }
    return grid;
}

// Serves both sides: the record supplies the barcode, release ids and links, the candidate the
// source name and description. Without a candidate the heading and its tooltip speak of saved
// links of mixed origin.
QWidget *EditionComparisonView::sourceDetails(
    const RecordItem &record, const std::optional<LookupCandidate> &candidate, QWidget *parent) const
{
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    const auto line = [&](const QString &content) {
        QLabel *label = selectable(caption(content, box));
        label->setForegroundRole(QPalette::WindowText);
        stack->addWidget(label);
        return label;
    };
    QLabel *heading = headline(candidate ? toString(candidate->source) : tr("Saved release links"), box);
    heading->setToolTip(candidate ? tr("Source of this suggestion")
                                  : tr("Saved fields may include your edits or mixed sources; individual field "
                                       "origins were not recorded."));
    stack->addWidget(heading);
    // The barcode line is shown even when empty, whereas the description and the release ids below
    // are left out when missing.
    line(tr("Barcode: ") + (record.barcodeNormalized().isEmpty() ? tr("Not provided") : record.barcodeNormalized()));
    if (candidate && !candidate->editionDescription.isEmpty())
        line(candidate->editionDescription);
    if (record.discogsReleaseID())
        line(tr("Discogs release: ") + QString::number(*record.discogsReleaseID()));
    if (record.musicBrainzReleaseID())
        line(tr("MusicBrainz release: ") + *record.musicBrainzReleaseID());
    if (QLabel *link = sourceLink(EditionSourceLinks::additionalMusicBrainzRelease(record), tr("View on MusicBrainz"), box))
        stack->addWidget(link);
    // Depends on the candidate, not on the link, so a saved copy gets the neutral wording even
    // when its link leads to Discogs.
    const bool discogs = candidate && candidate->source == LookupSource::discogs;
    if (QLabel *link = sourceLink(record.sourceURL(), discogs ? tr("Data provided by Discogs") : tr("Open source"), box))
        stack->addWidget(link);
    return box;
}

// Derives what is enabled, visible and labelled from the members, so callers change those first
// and then call this. It leaves the pickers and the grid as they are.
void EditionComparisonView::refreshState()
{
    const bool editing = isEditing();
    const std::optional<LookupCandidate> chosen = selected();
    m_content->setEnabled(!m_saving);
    m_overlay->present(m_saving);
    m_editNote->setVisible(editing);
    // The record is read only after editing has proved that it exists. The note depends on the
    // suggestion and the saved copy, not on which fields are checked.
    m_musicNote->setVisible(
        editing && chosen && EditionSelection::dropsMusicData(*chosen, *m_request.record));
    m_failure->setVisible(m_selectionFailed);
    m_primary->setText(editing ? tr("Apply Selected Metadata") : tr("Select Suggestion"));
    m_primary->setAccessibleName(m_primary->text());
    m_primary->setEnabled(chosen.has_value() && !m_saving);
}

void EditionComparisonView::select()
{
    const std::optional<LookupCandidate> chosen = selected();
    // The saving test stops a second save from starting while one runs. Without a callback the
    // button has no effect.
    if (!chosen || m_saving || !m_onSelect)
        return;
    // Set before the callback is called, because the answer may come before that call returns.
    // Setting it afterwards would lock the sheet for good.
    m_saving = true;
    refreshState();
    QPointer<EditionComparisonView> self(this);
    m_onSelect(*chosen, m_fields, [self](bool taken) {
        if (!self)
            return;
        self->m_selectionFailed = !taken;
        // Cleared before refreshState(), which enables the content again after a failure. The
        // selection and the checks are kept for the next try.
        self->m_saving = false;
        if (taken) {
            self->accept();
            return;
        }
        self->refreshState();
    });
}

void EditionComparisonView::reject()
{
    // Nothing closes the sheet while its selection is being saved.
    if (m_saving)
        return;
    QDialog::reject();
}

void EditionComparisonView::closeEvent(QCloseEvent *event)
{
    // Closing the window arrives as an event and not through the Cancel button, so the refusal
    // during a save is made here as well.
    if (m_saving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void EditionComparisonView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The overlay has to follow the new size only while it is shown, which is during a save.
    if (m_saving)
        m_overlay->place();
}

} // namespace sleevebox
