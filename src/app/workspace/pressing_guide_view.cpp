/*
 * Draws the pressing guide as two scrolling columns over a footer and keeps them in step with a
 * PressingGuideState it owns. Widgets send edits to the state, the state emits `changed`, and
 * refresh() writes the state back into the widgets. Comparisons stop that loop from feeding
 * itself, and a refresh leaves focused text fields alone. Sides, editions and search results are
 * rebuilt only when a key computed from the state changes, so cursor and focus survive typing. The
 * build methods must run before the first refresh, which uses their widgets without checking.
 */
#include "app/workspace/pressing_guide_view.h"

#include "app/widgets/photo_pixels.h"
#include "app/widgets/symbol_icons.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/widgets/menu_field.h"
#include "app/workspace/pressing_guide_state.h"
#include "app/widgets/workspace_widgets.h"
#include "core/judgement/pressing_judgement.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QLabel *headline(const QString &text, QWidget *parent)
{
    QLabel *label = workspace::plainLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Raises the first character only and keeps the rest as it is: "two Words" becomes "Two Words". An
// empty string stays empty.
QString capitalised(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// The bounds are counted in lines of the widget's own font, so they follow the user's font size.
// With a line of 16 pixels, 3 to 8 lines give a height between 60 and 140.
QPlainTextEdit *textArea(int minimumLines, int maximumLines, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * minimumLines + 12);
    edit->setMaximumHeight(line * maximumLines + 12);
    return edit;
}

// setPlainText() moves the cursor to the start and drops the undo history, so a field being typed
// in is left alone. Skipping equal text also avoids a needless textChanged, which would run the
// field's edit handler.
void setPlainKeepingFocus(QPlainTextEdit *edit, const QString &text)
{
    if (!edit->hasFocus() && edit->toPlainText() != text)
        edit->setPlainText(text);
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a status is added. The last return serves values outside the enumeration.
QString statusText(PressingEvidenceStatus status)
{
    switch (status) {
    case PressingEvidenceStatus::unresolved: return QObject::tr("Unresolved");
    case PressingEvidenceStatus::likely: return QObject::tr("Likely");
    case PressingEvidenceStatus::confirmed: return QObject::tr("Confirmed by you");
    }
    return {};
}

} // namespace

// The state is a child of this view and is deleted with it. It takes the model's clock, so the
// time of a confirmation comes from the same source as the model's own times.
PressingGuideView::PressingGuideView(AppModel &model, const RecordItem &record, TextRecognizerFactory recognizers,
    StateChange onStateChange, QWidget *parent)
    : QWidget(parent)
    , m_state(new PressingGuideState(model, record, std::move(recognizers), model.clock(), this))
    , m_model(model)
    , m_onStateChange(std::move(onStateChange))
{
    setObjectName(u"pressing-guide"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    // m_state has to exist by now: the build methods read the matrix notes and the search terms
    // from it.
    split->addWidget(buildLeft());
    split->addWidget(buildRight());
    column->addWidget(split, 1);
    column->addWidget(divider(this));
    column->addWidget(buildFooter());

    // The overlay is in no layout, so it can lie over the columns; refresh() shows, raises and
    // centres it.
    m_overlay = workspace::savingOverlay(u"pressing-saving-overlay"_s, tr("Saving pressing evidence"), QString(),
        [this] { m_state->cancelSave(); }, this);

    connect(m_state, &PressingGuideState::changed, this, &PressingGuideView::refresh);
    connect(m_state, &PressingGuideState::stateChanged, this, [this](bool dirty, bool busy) {
        if (m_onStateChange)
            m_onStateChange(dirty, busy);
    });
    // The photo list is read from the library rather than the draft, so a photo added or removed
    // elsewhere shows up here. Other model changes do not concern the guide, and the draft is left
    // as it is.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refreshPhotos();
    });
    // The state has sent no signal yet, so the first fill is asked for here.
    refresh();
}

PressingGuideView::~PressingGuideView() = default;

// Makes the state send its dirty and busy pair again even if neither has changed, so a host can
// ask for a first value.
void PressingGuideView::report()
{
    m_state->report();
}

void PressingGuideView::hideEvent(QHideEvent *event)
{
    // A hide event arrives for a tab switch as well as for a closing window. Only the window's own
    // hidden flag tells the two apart.
    QWidget::hideEvent(event);
    // Only the sheet going away stops the operation; switching tabs keeps it.
    if (window()->isHidden())
        m_state->stop();
}

QWidget *PressingGuideView::buildLeft()
{
    // Made without a parent: the splitter takes ownership when the constructor adds the returned
    // widget.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(430);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->addWidget(headline(tr("Your Physical Copy"), content));
    header->addStretch(1);
    m_addSide = new QPushButton(symbolIcon(u"plus"_s), tr("Add Side"), content);
    workspace::name(m_addSide, u"Add Side"_s);
    connect(m_addSide, &QPushButton::clicked, this, [this] { m_state->addSide(); });
    header->addWidget(m_addSide);
    column->addLayout(header);
    // Stays empty here; refreshSides() puts one block into it for each recorded side.
    m_sides = new QVBoxLayout;
    m_sides->setSpacing(16);
    column->addLayout(m_sides);
    m_noSides = workspace::secondaryLabel(tr("No sides recorded"), content);
    column->addWidget(m_noSides);

    // Read once, while the view is built. A copy without such notes gets neither the toggle nor
    // the text.
    const QString existing = m_state->record().matrixRunout();
    if (!existing.isEmpty()) {
        auto *toggle = new QToolButton(content);
        toggle->setText(tr("Existing Matrix Notes"));
        toggle->setCheckable(true);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        QLabel *notes = workspace::plainLabel(existing, content);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notes->setWordWrap(true);
        notes->hide();
        connect(toggle, &QToolButton::toggled, notes, [toggle, notes](bool on) {
            toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            notes->setVisible(on);
        });
        column->addWidget(toggle);
        column->addWidget(notes);
    }

    column->addWidget(headline(tr("Physical comparison notes"), content));
    m_notes = textArea(3, 8, content);
    m_notes->setPlaceholderText(tr("Label design, stamper marks, sleeve differences"));
    workspace::name(m_notes, u"Physical comparison notes"_s);
    // textChanged fires for a refresh's setPlainText() as well as for typing. The comparison lets
    // only a real difference through, so a value coming from the state is not sent back to it as
    // an edit.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (m_notes->toPlainText() != m_state->evidence().notes())
            m_state->setNotes(m_notes->toPlainText());
    });
    column->addWidget(m_notes);
    column->addWidget(divider(content));

    // The label-photo section.
    auto *photos = new QVBoxLayout;
    photos->setSpacing(10);
    photos->addWidget(headline(tr("Label Photo Text"), content));
    // A widget of its own rather than a bare layout, so that menu and button can be hidden
    // together.
    m_photoRow = new QWidget(content);
    auto *photoRow = new QHBoxLayout(m_photoRow);
    photoRow->setContentsMargins(0, 0, 0, 0);
    m_photoMenu = new FullWidthMenu(m_photoRow);
    workspace::name(m_photoMenu, u"Photo"_s);
    photoRow->addWidget(m_photoMenu, 1);
    m_readText = new QPushButton(tr("Read Text"), m_photoRow);
    workspace::name(m_readText, u"Read Text"_s);
    connect(m_readText, &QPushButton::clicked, this, [this] { m_state->recognize(); });
    photoRow->addWidget(m_readText);
    photos->addWidget(m_photoRow);
    m_photo = new PhotoPixels(content);
    m_photo->setAccessibleName(tr("Selected label or matrix photo"));
    m_photo->setFixedHeight(150);
    photos->addWidget(m_photo);
    m_noPhotos = workspace::secondaryLabel(tr("No label, matrix or back photos saved"), content);
    photos->addWidget(m_noPhotos);
    // Shown only while there is recognized text waiting. The text must be kept or discarded before
    // the evidence can be saved, because canSave() requires it to be empty.
    m_review = new QWidget(content);
    auto *review = new QVBoxLayout(m_review);
    review->setContentsMargins(0, 0, 0, 0);
    m_recognized = textArea(3, 10, m_review);
    workspace::name(m_recognized, u"Recognized text"_s);
    // Deleting the whole text by hand has the same effect as discarding it: the state's text
    // becomes empty and the next refresh hides this area.
    connect(m_recognized, &QPlainTextEdit::textChanged, this, [this] {
        if (m_recognized->toPlainText() != m_state->recognized())
            m_state->setRecognized(m_recognized->toPlainText());
    });
    review->addWidget(m_recognized);
    auto *reviewButtons = new QHBoxLayout;
    auto *keep = new QPushButton(tr("Keep Reviewed Text"), m_review);
    workspace::name(keep, u"Keep Reviewed Text"_s);
    connect(keep, &QPushButton::clicked, this, [this] { m_state->keepRecognized(); });
    reviewButtons->addWidget(keep);
    auto *discard = new QPushButton(tr("Discard Recognized Text"), m_review);
    workspace::name(discard, u"Discard Recognized Text"_s);
    connect(discard, &QPushButton::clicked, this, [this] { m_state->discardRecognized(); });
    reviewButtons->addWidget(discard);
    reviewButtons->addStretch(1);
    review->addLayout(reviewButtons);
    photos->addWidget(m_review);
    m_labelText = textArea(3, 10, content);
    workspace::name(m_labelText, u"Saved label text"_s);
    m_labelText->setPlaceholderText(tr("Saved label text"));
    connect(m_labelText, &QPlainTextEdit::textChanged, this, [this] {
        if (m_labelText->toPlainText() != m_state->evidence().labelText())
            m_state->setLabelText(m_labelText->toPlainText());
    });
    photos->addWidget(m_labelText);
    QLabel *local = workspace::secondaryLabel(
        tr("Text recognition runs on this computer. Photos are not sent to a lookup service."), content);
    local->setWordWrap(true);
    photos->addWidget(local);
    column->addLayout(photos);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *PressingGuideView::buildRight()
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(430);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->addWidget(headline(tr("Compare Editions"), content));
    header->addStretch(1);
    m_loadLinked = new QPushButton(tr("Load Linked Edition"), content);
    workspace::name(m_loadLinked, u"Load Linked Edition"_s);
    // The linked release is read at the click, not when the button is made, since a save replaces
    // the state's record.
    connect(m_loadLinked, &QPushButton::clicked, this, [this] {
        if (const auto id = m_state->record().discogsReleaseID())
            m_state->load(*id);
    });
    header->addWidget(m_loadLinked);
    column->addLayout(header);
    m_references = new QVBoxLayout;
    m_references->setSpacing(8);
    column->addLayout(m_references);

    auto *search = new QHBoxLayout;
    m_artist = new QLineEdit(m_state->artist(), content);
    m_artist->setPlaceholderText(tr("Artist"));
    m_artist->setAccessibleName(tr("Search artist"));
    m_artist->setObjectName(u"Search artist"_s);
    // textEdited fires for typing only, unlike textChanged. With textChanged, a setText() from
    // refreshComparison() would reach setArtist(), which throws the search results away. The
    // catalog field below follows the same rule.
    connect(m_artist, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setArtist(text); });
    search->addWidget(m_artist, 1);
    m_catalog = new QLineEdit(m_state->catalog(), content);
    m_catalog->setPlaceholderText(tr("Catalog number"));
    m_catalog->setAccessibleName(tr("Search catalog number"));
    m_catalog->setObjectName(u"Search catalog number"_s);
    connect(m_catalog, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setCatalog(text); });
    search->addWidget(m_catalog, 1);
    m_search = workspace::symbolButton(u"magnifyingglass"_s, tr("Search Discogs editions"), content);
    m_search->setObjectName(u"Search Discogs editions"_s);
    connect(m_search, &QToolButton::clicked, this, [this] { m_state->search(true); });
    search->addWidget(m_search);
    column->addLayout(search);
    m_noEditions = workspace::secondaryLabel(tr("No editions found for this search"), content);
    column->addWidget(m_noEditions);
    m_candidates = new QVBoxLayout;
    m_candidates->setSpacing(8);
    column->addLayout(m_candidates);
    m_more = new QPushButton(tr("More Editions"), content);
    workspace::name(m_more, u"More Editions"_s);
    // False asks for the page after the last one received and adds to the list, where the search
    // button starts again at page 1.
    connect(m_more, &QPushButton::clicked, this, [this] { m_state->search(false); });
    column->addWidget(m_more, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *PressingGuideView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    m_error = workspace::plainLabel({}, footer);
    workspace::name(m_error, u"pressing-error"_s);
    m_error->setWordWrap(true);
    workspace::setErrorColor(m_error);
    column->addWidget(m_error);
    m_working = new QWidget(footer);
    auto *working = new QHBoxLayout(m_working);
    working->setContentsMargins(0, 0, 0, 0);
    auto *progress = new QProgressBar(m_working);
    // An empty range makes the bar show activity without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(60);
    working->addWidget(progress);
    working->addWidget(workspace::plainLabel(tr("Working…"), m_working));
    auto *stop = new QPushButton(tr("Stop"), m_working);
    workspace::name(stop, u"Stop"_s);
    connect(stop, &QPushButton::clicked, this, [this] { m_state->stop(); });
    working->addWidget(stop);
    working->addStretch(1);
    column->addWidget(m_working);
    QLabel *caveat = workspace::secondaryLabel(tr("Matching inscriptions suggest an edition; they do not prove a "
                                                  "pressing. Barcode and OCR alone cannot confirm it."),
        footer);
    caveat->setWordWrap(true);
    column->addWidget(caveat);
    auto *row = new QHBoxLayout;
    m_status = workspace::secondaryLabel({}, footer);
    workspace::name(m_status, u"pressing-status"_s);
    row->addWidget(m_status);
    // Made without a text because its wording depends on the status; refresh() sets it.
    m_confirm = new QPushButton(footer);
    m_confirm->setObjectName(u"pressing-confirm"_s);
    connect(m_confirm, &QPushButton::clicked, this, &PressingGuideView::confirmPhysical);
    row->addWidget(m_confirm);
    row->addStretch(1);
    m_revert = new QPushButton(tr("Revert Evidence"), footer);
    workspace::name(m_revert, u"Revert Evidence"_s);
    connect(m_revert, &QPushButton::clicked, this, [this] { m_state->revert(); });
    row->addWidget(m_revert);
    m_save = new QPushButton(tr("Save Evidence"), footer);
    workspace::name(m_save, u"Save Evidence"_s);
    // The callback runs only if the save went through but the copy is no longer in the library.
    // There is nothing left to edit then, so the host is asked to close the guide.
    connect(m_save, &QPushButton::clicked, this, [this] { m_state->save([this] { Q_EMIT dismissRequested(); }); });
    row->addWidget(m_save);
    column->addLayout(row);
    return footer;
}

void PressingGuideView::confirmPhysical()
{
    // One button serves both directions. Taking a confirmation back needs no question; giving one
    // does.
    if (m_state->status() == PressingEvidenceStatus::confirmed) {
        m_state->removeConfirmation();
        return;
    }
    const Confirmer::Request request { tr("Have you compared the physical label, runouts and edition details with "
                                          "this linked release?"),
        tr("This records your own confirmation, not a provider guarantee. The linked release is not changed."),
        tr("I Have Compared This Copy"), tr("Cancel"), false };
    MessageBoxConfirmer boxes(this);
    // A confirmer that has been set answers in place of the message box. `boxes` is a named local
    // because this reference may point at it until confirm() has returned.
    Confirmer &confirmer = m_confirmer ? *m_confirmer : static_cast<Confirmer &>(boxes);
    if (confirmer.confirm(request))
        m_state->confirm();
}

void PressingGuideView::refresh()
{
    // Runs on each `changed`, thus on each typed character. Whatever is added here must not
    // rebuild or overwrite the field the user is typing in.
    const PressingEvidence &evidence = m_state->evidence();
    const bool busy = m_state->busy();
    refreshSides();
    setPlainKeepingFocus(m_notes, evidence.notes());
    refreshPhotos();
    refreshComparison();

    m_error->setVisible(m_state->error().has_value());
    m_error->setText(m_state->error().value_or(QString()));
    m_working->setVisible(busy);
    const PressingEvidenceStatus status = m_state->status();
    m_status->setText(statusText(status));
    m_confirm->setText(status == PressingEvidenceStatus::confirmed ? tr("Remove Confirmation")
                                                                   : tr("Confirm Physical Comparison"));
    m_confirm->setAccessibleName(m_confirm->text());
    m_confirm->setEnabled(m_state->canConfirm());
    m_revert->setEnabled(m_state->canRevert());
    m_save->setEnabled(m_state->canSave());

    const bool saving = m_state->saving();
    // Disabling the direct children is enough, since Qt disables their contents with them.
    // Controls disabled one by one above stay so when their parent is enabled again. The overlay
    // is left out because the save is cancelled from it.
    for (QWidget *part : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (part != m_overlay)
            part->setEnabled(!saving);
    m_overlay->setVisible(saving);
    if (saving) {
        m_overlay->raise();
        // Centred by hand, as no layout does it. In a view of 900 by 600, an overlay of 300 by 100
        // goes to 300, 250.
        m_overlay->move((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2);
    }
}

void PressingGuideView::refreshSides()
{
    // Works in two steps: blocks are rebuilt if the list of sides itself changed, and then the
    // current values are written into whatever blocks exist.
    const QList<RunoutObservation> &sides = m_state->evidence().observations();
    m_addSide->setEnabled(m_state->canAddSide());
    m_noSides->setVisible(sides.isEmpty());
    QList<QUuid> ids;
    for (const RunoutObservation &side : sides)
        ids.append(side.id);
    // Compares ids and their order, not contents. Typing an inscription keeps the ids, so its
    // editor, cursor and focus survive; adding or removing a side changes them and rebuilds all
    // blocks.
    if (ids != m_blockIDs) {
        m_blockIDs = ids;
        // The layout and m_blocks are emptied together, because the blocks hold plain pointers to
        // the widgets being cleared.
        workspace::clearLayout(m_sides);
        m_blocks.clear();
        for (const RunoutObservation &side : sides) {
            SideBlock block;
            block.box = new QWidget;
            auto *column = new QVBoxLayout(block.box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            auto *row = new QHBoxLayout;
            block.disc = new QSpinBox(block.box);
            block.disc->setRange(1, 100);
            block.disc->setPrefix(tr("Disc "));
            block.disc->setAccessibleName(tr("Disc"));
            // The handlers capture the id by value. A position would shift when an earlier side is
            // removed, and a reference into the list would not last until the click.
            const QUuid id = side.id;
            // valueChanged fires for setValue() too, which is why the update further down blocks
            // the signals of this box.
            connect(block.disc, &QSpinBox::valueChanged, this,
                [this, id](int disc) { m_state->editSide(id, [disc](RunoutObservation &s) { s.disc = disc; }); });
            row->addWidget(block.disc);
            block.side = new QLineEdit(block.box);
            block.side->setPlaceholderText(tr("Side"));
            block.side->setAccessibleName(tr("Side"));
            block.side->setFixedWidth(60);
            connect(block.side, &QLineEdit::textEdited, this, [this, id](const QString &text) {
                m_state->editSide(id, [&](RunoutObservation &s) { s.side = text; });
            });
            row->addWidget(block.side);
            block.method = new FullWidthMenu(block.box);
            block.method->setAccessibleName(tr("Inscription method"));
            block.method->setMaximumWidth(220);
            row->addWidget(block.method, 1);
            QToolButton *remove = workspace::symbolButton(u"minus.circle"_s, tr("Remove side"), block.box);
            remove->setAccessibleName(tr("Remove side") + u' ' + side.side);
            connect(remove, &QToolButton::clicked, this, [this, id] { m_state->removeSide(id); });
            row->addWidget(remove);
            column->addLayout(row);
            block.inscription = textArea(2, 5, block.box);
            block.inscription->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            block.inscription->setPlaceholderText(tr("Matrix / runout inscription"));
            block.inscription->setAccessibleName(tr("Matrix or runout inscription"));
            // Captured as a pointer of its own, since `block` is a local that ends with this pass
            // of the loop.
            QPlainTextEdit *inscription = block.inscription;
            connect(inscription, &QPlainTextEdit::textChanged, this, [this, id, inscription] {
                const QString text = inscription->toPlainText();
                m_state->editSide(id, [&](RunoutObservation &s) {
                    if (s.inscription != text)
                        s.inscription = text;
                });
            });
            column->addWidget(block.inscription);
            column->addWidget(divider(block.box));
            m_sides->addWidget(block.box);
            m_blocks.append(block);
        }
    }
    // Both lists have the same order here, so one index serves a side and its block.
    for (qsizetype i = 0; i < sides.size() && i < m_blocks.size(); ++i) {
        const RunoutObservation &side = sides.at(i);
        const SideBlock &block = m_blocks.at(i);
        if (block.disc->value() != side.disc) {
            // Without the blocker setValue() would call editSide(), and its update() would start
            // another refresh in the middle of this one.
            const QSignalBlocker hold(block.disc);
            block.disc->setValue(int(side.disc));
        }
        // No blocker is needed here: this field is connected through textEdited, which setText()
        // does not fire.
        if (!block.side->hasFocus() && block.side->text() != side.side)
            block.side->setText(side.side);
        // A focused editor already holds the newest text, because its own typing caused this
        // refresh. Others are filled with signals blocked, as textChanged would lead back to
        // editSide().
        if (!block.inscription->hasFocus() && block.inscription->toPlainText() != side.inscription) {
            const QSignalBlocker hold(block.inscription);
            block.inscription->setPlainText(side.inscription);
        }
        QList<MenuField<RunoutObservation::Method>::Option> methods;
        // The methods on offer are listed by hand, so a new one has to be added here before the
        // user can choose it.
        for (auto method : { RunoutObservation::Method::unknown, RunoutObservation::Method::etched,
                 RunoutObservation::Method::stamped })
            methods.append({ capitalised(toString(method)), method });
        const QUuid id = side.id;
        // The MenuField is a temporary around the lasting menu widget, so the callback captures
        // the id by value.
        MenuField<RunoutObservation::Method>(block.method)
            .update(tr("Inscription method"), capitalised(toString(side.method)), side.method, methods,
                [this, id](const RunoutObservation::Method &method) {
                    m_state->editSide(id, [&](RunoutObservation &s) { s.method = method; });
                });
    }
}

void PressingGuideView::refreshPhotos()
{
    // Called by refresh() and also straight from the model's records change, so it reads all it
    // needs from the state.
    const QList<RecordPhoto> photos = m_state->photos();
    const bool any = !photos.isEmpty();
    m_photoRow->setVisible(any);
    m_noPhotos->setVisible(!any);
    const auto chosen = m_state->photoID();
    // The first entry carries no id, which lets the user go back to having no photo chosen.
    QList<MenuField<std::optional<QUuid>>::Option> options { { tr("Choose photo"), std::nullopt } };
    QString shown = tr("Choose photo");
    std::optional<QByteArray> data;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const RecordPhoto &photo = photos.at(i);
        // Numbered from 1, so that photos with the same category and caption can still be told
        // apart.
        const QString title = QString::number(i + 1) + u". "_s + toString(photo.category) + u' ' + photo.caption;
        options.append({ title, photo.id });
        // An empty choice equals no id. If the chosen photo has been deleted nothing matches
        // either, so the menu shows "Choose photo" and the preview is hidden, as `data` stays
        // empty.
        if (chosen == photo.id) {
            shown = title;
            data = photo.data;
        }
    }
    MenuField<std::optional<QUuid>>(m_photoMenu)
        .update(tr("Photo"), shown, chosen, options,
            [this](const std::optional<QUuid> &id) { m_state->setPhotoID(id); });
    m_readText->setEnabled(chosen.has_value() && !m_state->busy());
    // Decoded by a worker (the same bytes are not decoded again).
    if (any && data)
        m_photo->setPhotoInBackground(*data, 800);
    m_photo->setVisible(any && data);
    const QString recognized = m_state->recognized();
    m_review->setVisible(!recognized.isEmpty());
    setPlainKeepingFocus(m_recognized, recognized);
    setPlainKeepingFocus(m_labelText, m_state->evidence().labelText());
}

QWidget *PressingGuideView::referenceView(const PressingReference &reference, QWidget *parent)
{
    // Builds the card of one edition from the present state. Cards are not updated later:
    // refreshComparison() replaces them all when its key changes, so the handlers below capture
    // the release id and not the reference.
    const PressingEvidence &evidence = m_state->evidence();
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    // False for all cards while nothing is selected, as an empty optional equals no id.
    const bool selected = evidence.selectedReferenceID() == reference.id;
    const QString id = QString::number(reference.id);
    QToolButton *select = workspace::symbolButton(
        selected ? u"largecircle.fill.circle"_s : u"circle"_s, tr("Use comparison release %1").arg(id), box);
    select->setObjectName(u"select-reference-"_s + id);
    connect(select, &QToolButton::clicked, this, [this, rid = reference.id] { m_state->selectReference(rid); });
    row->addWidget(select, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(headline(reference.title, box));
    // Missing facts are left out together with their separator. UK, 1979 and release 42 give "UK ·
    // 1979 · Discogs 42"; without the year it reads "UK · Discogs 42".
    QStringList facts;
    if (!reference.country.isEmpty())
        facts.append(reference.country);
    if (reference.year)
        facts.append(QString::number(*reference.year));
    facts.append(u"Discogs "_s + id);
    texts->addWidget(workspace::secondaryLabel(facts.join(u" · "_s), box));
    row->addLayout(texts, 1);
    QToolButton *remove = workspace::symbolButton(u"xmark"_s, tr("Remove comparison"), box);
    remove->setAccessibleName(tr("Remove comparison %1").arg(id));
    connect(remove, &QToolButton::clicked, this, [this, rid = reference.id] { m_state->removeReference(rid); });
    row->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(row);
    // The total is the number of sides recorded for the copy, not of identifiers in the edition:
    // with four sides and two matches it says 2 of 4.
    QLabel *match = workspace::plainLabel(tr("%1 of %2 inscriptions match exactly")
                                              .arg(PressingJudgement::matchCount(evidence, reference))
                                              .arg(evidence.observations().size()),
        box);
    match->setObjectName(u"match-line-"_s + id);
    column->addWidget(match);
    // Tells the user why the confirm button stays disabled: canConfirm() accepts only the linked
    // release.
    if (m_state->record().discogsReleaseID() != std::optional<qint64>(reference.id)) {
        QLabel *note = workspace::secondaryLabel(
            tr("Not the linked edition. Use Redo Lookup to change the saved release before confirming."), box);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    // Kept in the state, because a flag in the card would be lost with each rebuild.
    const bool expanded = m_state->expandedReferences().contains(reference.id);
    auto *disclosure = new QToolButton(box);
    disclosure->setText(tr("Matrix / Runout (%1)").arg(reference.identifiers.size()));
    disclosure->setCheckable(true);
    // Set before the connection below, so that building an open card does not report a toggle.
    disclosure->setChecked(expanded);
    disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setAutoRaise(true);
    // The handler does not open the list itself. The changed flag alters the key in
    // refreshComparison(), and the rebuilt card then contains the identifiers.
    connect(disclosure, &QToolButton::toggled, this,
        [this, rid = reference.id](bool on) { m_state->setExpanded(rid, on); });
    column->addWidget(disclosure);
    if (expanded) {
        if (reference.identifiers.isEmpty())
            column->addWidget(workspace::secondaryLabel(tr("This source has no matrix / runout identifiers."), box));
        for (const PressingIdentifier &identifier : reference.identifiers) {
            QLabel *value = workspace::plainLabel(identifier.value, box);
            value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setWordWrap(true);
            column->addWidget(value);
            if (!identifier.description.isEmpty())
                column->addWidget(workspace::secondaryLabel(identifier.description, box));
        }
    }
    auto *link = new QPushButton(tr("Data provided by Discogs"), box);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(u"text-align: left; color: palette(link); padding: 0;"_s);
    // The address is copied into the handler, since the reference may be replaced while the card
    // is showing.
    connect(link, &QPushButton::clicked, link, [url = reference.sourceURL()] { workspace::openLink(url); });
    column->addWidget(link, 0, Qt::AlignLeft);
    const QDateTime when = reference.checkedAt.toDateTime().toLocalTime();
    column->addWidget(
        workspace::secondaryLabel(tr("Retrieved %1").arg(QLocale().toString(when, QLocale::ShortFormat)), box));
    column->addWidget(divider(box));
    return box;
}

void PressingGuideView::refreshComparison()
{
    const PressingEvidence &evidence = m_state->evidence();
    const bool busy = m_state->busy();
    m_loadLinked->setVisible(m_state->record().discogsReleaseID().has_value());
    m_loadLinked->setEnabled(!busy);

    // This text is the key of the edition cards: a later change shows in them only if it changes
    // the key. It holds the busy flag, the selected id, with 0 for none, and for each edition its
    // id, retrieval time and open flag.
    QString references = busy ? u"busy\n"_s : u"idle\n"_s;
    references += QString::number(evidence.selectedReferenceID().value_or(0)) + u'\n';
    for (const PressingReference &reference : evidence.references())
        references += QString::number(reference.id) + u'|' + QString::number(reference.checkedAt.secondsSinceReferenceDate())
            + u'|' + QString::number(m_state->expandedReferences().contains(reference.id)) + u'\n';
    // The inscriptions belong to the key because each card counts its matches against them.
    for (const RunoutObservation &side : evidence.observations())
        references += side.inscription + u'\n';
    if (references != m_shownReferences) {
        m_shownReferences = references;
        workspace::clearLayout(m_references);
        if (evidence.references().isEmpty())
            m_references->addWidget(workspace::secondaryLabel(tr("No edition identifiers loaded")));
        for (const PressingReference &reference : evidence.references())
            m_references->addWidget(referenceView(reference, nullptr));
    }

    // The state follows each typed letter, so a difference means the term was changed elsewhere;
    // even then a focused field is left alone.
    if (m_artist->text() != m_state->artist() && !m_artist->hasFocus())
        m_artist->setText(m_state->artist());
    if (m_catalog->text() != m_state->catalog() && !m_catalog->hasFocus())
        m_catalog->setText(m_state->catalog());
    m_artist->setEnabled(!busy);
    m_catalog->setEnabled(!busy);
    m_search->setEnabled(m_state->canSearch());
    // An empty list alone is not enough, or the line would show before the first search.
    m_noEditions->setVisible(m_state->searched() && m_state->candidates().isEmpty());
    // True from 20 editions on, the limit load() keeps: 19 still leave room for one.
    const bool full = evidence.references().size() > 19;
    // The Compare buttons get their enabled state only while they are built, so that state is part
    // of this key. Starting an operation or reaching the limit thus rebuilds the rows even with
    // the same results.
    QString candidates = (busy || full) ? u"locked\n"_s : u"open\n"_s;
    for (const LookupCandidate &candidate : m_state->candidates())
        candidates += candidate.id + u'\n';
    if (candidates != m_shownCandidates) {
        m_shownCandidates = candidates;
        workspace::clearLayout(m_candidates);
        for (const LookupCandidate &candidate : m_state->candidates()) {
            auto *box = new QWidget;
            auto *outer = new QVBoxLayout(box);
            outer->setContentsMargins(0, 0, 0, 0);
            auto *row = new QHBoxLayout;
            auto *texts = new QVBoxLayout;
            texts->setSpacing(4);
            QLabel *title = workspace::plainLabel(candidate.title, box);
            QFont medium = title->font();
            medium.setWeight(QFont::Medium);
            title->setFont(medium);
            title->setWordWrap(true);
            texts->addWidget(title);
            QStringList facts;
            // Empty facts are dropped, so the joined line has no doubled separators.
            for (const QString &text : { candidate.country, candidate.catalogNumber, toString(candidate.format) })
                if (!text.isEmpty())
                    facts.append(text);
            if (candidate.releaseYear)
                facts.append(QString::number(*candidate.releaseYear));
            texts->addWidget(workspace::secondaryLabel(facts.join(u" · "_s), box));
            row->addLayout(texts, 1);
            // Without a release id there is nothing to load, so the row appears without a button.
            if (const auto id = candidate.discogsReleaseID) {
                auto *compare = new QPushButton(tr("Compare"), box);
                compare->setObjectName(u"compare-"_s + QString::number(*id));
                compare->setAccessibleName(tr("Compare"));
                compare->setEnabled(!busy && !full);
                connect(compare, &QPushButton::clicked, this, [this, rid = *id] { m_state->load(rid); });
                row->addWidget(compare, 0, Qt::AlignTop);
            }
            outer->addLayout(row);
            outer->addWidget(divider(box));
            m_candidates->addWidget(box);
        }
    }
    m_more->setVisible(m_state->hasMore());
    // Page 999 may still ask for page 1000; once that has arrived the button stays disabled, even
    // if the page was full.
    m_more->setEnabled(!busy && m_state->page() <= 999);
}

} // namespace sleevebox
