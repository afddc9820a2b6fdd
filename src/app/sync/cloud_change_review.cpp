/*
 * Collects one pick for each conflict of a pending merge and hands them over together. setReview()
 * decides whether a review is the one already shown; if not, rebuild() makes the blocks anew from
 * m_review and m_choices. The pickers and outside callers go through choose(), which keeps
 * m_choices, the combo boxes and the apply button in step. applyChoices() passes copies to the
 * callback and sets m_saving until the answer comes; that flag and the controller's busy flag both
 * lock the sheet through disabled(). A successful apply closes the sheet, a failed one leaves the
 * picks.
 */
#include "app/sync/cloud_change_review.h"

#include "app/widgets/busy_indicator.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/named.h"
#include "app/widgets/photo_pixels.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "core/base/main_thread.h"
#include "core/model/record_photo.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;
using InspectorWidgets::divider;

namespace {

// Side of a picture. picture() asks for a decode at 2 * 100 = 200, and the photo strip is 100 + 20
// = 120 high.
constexpr int pictureSide = 100;

// A picture of the side's copy, shown once it decodes and left out otherwise.
PhotoPixels *picture(const QByteArray &data, const QString &accessibleName, QWidget *parent)
{
    auto *pixels = new PhotoPixels(parent);
    pixels->setFixedSize(pictureSide, pictureSide);
    pixels->setAccessibleName(accessibleName);
    // Hidden first and connected before the decode is started, so that an early decoded() signal
    // is not missed. A null image leaves the widget hidden.
    pixels->hide();
    QObject::connect(
        pixels, &PhotoPixels::decoded, pixels, [pixels] { pixels->setVisible(!pixels->image().isNull()); });
    pixels->setPhotoInBackground(data, 2 * pictureSide);
    return pixels;
}

// An empty value is spelled out as "Empty", so that a cleared field does not look like a block
// without content.
QLabel *sideText(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text.isEmpty() ? QObject::tr("Empty") : text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CloudChangeReview::CloudChangeReview(Apply apply, Refresh refresh, QWidget *parent)
    : QDialog(parent)
    , m_apply(std::move(apply))
    , m_refresh(std::move(refresh))
{
    setObjectName(u"cloudChangeReview"_s);
    setWindowTitle(tr("Review Cloud Changes"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(680, 560);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    QLabel *title = plainLabel(tr("Review Cloud Changes"), this);
    title->setFont(headlineFont(title->font()));
    header->addWidget(withSymbol(u"arrow.triangle.branch"_s, title, this));
    header->addStretch(1);
    m_done = named(new QPushButton(tr("Done"), this), u"reviewDone"_s, tr("Done"));
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &CloudChangeReview::reject);
    header->addWidget(m_done);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    auto *scroll = named(new QScrollArea(this), u"reviewConflicts"_s, tr("Conflicts"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The blocks all sit under this one widget, so refreshControls() can lock them with a single
    // call. Its layout is set before the scroll area takes it, as QScrollArea requires.
    m_content = new QWidget(scroll);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(16, 12, 16, 12);
    m_column->setSpacing(20);
    scroll->setWidget(m_content);
    stack->addWidget(scroll, 1);
    stack->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    m_refreshButton = named(
        new QPushButton(symbolIcon(u"arrow.clockwise"), tr("Refresh"), this), u"reviewRefresh"_s, tr("Refresh"));
    m_refreshButton->setAutoDefault(false);
    connect(m_refreshButton, &QPushButton::clicked, this, &CloudChangeReview::refreshReview);
    footer->addWidget(m_refreshButton);
    footer->addStretch(1);
    m_progress = named(smallBusyIndicator(this), u"reviewProgress"_s, tr("Applying"));
    footer->addWidget(m_progress);
    m_applyButton = named(
        new QPushButton(symbolIcon(u"checkmark"), tr("Apply Choices"), this), u"applyChoices"_s, tr("Apply Choices"));
    // Return applies the choices, but only while canApply() keeps the button enabled.
    m_applyButton->setDefault(true);
    connect(m_applyButton, &QPushButton::clicked, this, &CloudChangeReview::applyChoices);
    footer->addWidget(m_applyButton);
    stack->addLayout(footer);

    // Has to come last: it ends in refreshControls(), which uses the buttons and the progress
    // indicator made above.
    rebuild();
}

CloudChangeReview::~CloudChangeReview() = default;

// A review can come without a merge, and then has no conflicts to list. rebuild() looks at
// m_review itself to tell that case from having no review.
QList<PhoneCloudConflict> CloudChangeReview::conflicts() const
{
    return m_review && m_review->merge ? m_review->merge->conflicts() : QList<PhoneCloudConflict>();
}

void CloudChangeReview::setReview(const std::optional<Review> &review)
{
    // Two absent ids compare equal, so no review after no review counts as unchanged.
    const std::optional<QUuid> before = m_review ? std::optional<QUuid>(m_review->id) : std::nullopt;
    const std::optional<QUuid> after = review ? std::optional<QUuid>(review->id) : std::nullopt;
    // The controller hands its review on with every status it publishes: the
    // same conflicts keep their blocks (and pictures) as they are.
    if (before == after && (!review || review->merge == m_review->merge)) {
        // Stored even though nothing is rebuilt, because applyChoices() sends what m_review holds.
        m_review = review;
        return;
    }
    // Picks never travel from one review to another.
    if (before != after)
        m_choices.clear();
    // A review with the same id but another merge gets here with its picks kept; conflictBlock()
    // sets them on the new pickers.
    m_review = review;
    rebuild();
}

void CloudChangeReview::setStatusMessage(const std::optional<QString> &message)
{
    if (message == m_message)
        return;
    m_message = message;
    // In place: the blocks below keep their picks.
    m_messageLabel->setText(m_message.value_or(QString()));
    m_messageLabel->setVisible(m_message.has_value());
}

void CloudChangeReview::setControllerBusy(bool busy)
{
    // Kept apart from m_saving: when the controller becomes idle during an apply, the sheet stays
    // locked until the apply has answered.
    m_controllerBusy = busy;
    refreshControls();
}

// Serves both the pickers and outside callers. "No choice" removes the entry instead of storing
// it, so m_choices holds real picks only, which canApply() counts on.
void CloudChangeReview::choose(const QString &conflictID, std::optional<PhoneCloudChoice> choice)
{
    if (choice)
        m_choices.insert(conflictID, *choice);
    else
        m_choices.remove(conflictID);
    for (QComboBox *picker : std::as_const(m_pickers)) {
        if (picker->property("conflict").toString() != conflictID)
            continue;
        // Index 0 is "Choose...". findData() returns -1 for a choice the picker does not offer,
        // and std::max(-1, 0) then falls back to that entry.
        const int index = choice ? picker->findData(toString(*choice)) : 0;
        // Without the blocker, currentIndexChanged would call choose() again from here.
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(std::max(index, 0));
    }
    refreshControls();
}

bool CloudChangeReview::canApply() const
{
    // The test for no picks also covers a review without conflicts, which would pass the checks
    // below: 0 equals 0, and all_of is true for an empty list.
    if (disabled() || !m_review || m_choices.isEmpty())
        return false;
    const QList<PhoneCloudConflict> all = conflicts();
    // Equal counts are not enough by themselves. Picks for A and X against conflicts A and B are
    // two and two, yet B has none, so each id is looked up as well.
    if (m_choices.size() != all.size())
        return false;
    return std::all_of(
        all.cbegin(), all.cend(), [this](const PhoneCloudConflict &c) { return m_choices.contains(c.id); });
}

void CloudChangeReview::applyChoices()
{
    if (!m_review || !canApply())
        return;
    // Copies, because setReview() can replace the review and clear the picks while the apply is
    // running.
    const Review review = *m_review;
    const PhoneCloudChoices choices = m_choices;
    // Set before m_apply() is called, so a second click cannot start another apply.
    m_saving = true;
    refreshControls();
    // The sheet may be destroyed before the work ends; the pointer is then null and the answer is
    // dropped.
    QPointer<CloudChangeReview> self(this);
    const auto finished = [self](bool applied) {
        if (!self)
            return;
        self->m_saving = false;
        self->refreshControls();
        Q_EMIT self->applyFinished(applied);
        // accept() is not overridden, so unlike reject() it closes the sheet even if the
        // controller is still busy.
        if (applied)
            self->accept();
    };
    // Cancelled or failed work answers false like a refusal: the picks stay.
    whenFinishedOnMainThread(m_apply(review, choices), this, [finished](const QFuture<bool> &done) {
        bool applied = false;
        try {
            // Does not block on a finished future; it rethrows a stored exception, which the catch
            // turns into false.
            QFuture<bool>(done).waitForFinished();
            // result() comes last because it may only be asked for once a result is known to
            // exist.
            applied = !done.isCanceled() && done.resultCount() > 0 && done.result();
        } catch (...) {
            applied = false;
        }
        finished(applied);
    });
}

void CloudChangeReview::refreshReview()
{
    // The callback may be left empty; calling an empty std::function would throw.
    if (!disabled() && m_refresh)
        m_refresh();
}

void CloudChangeReview::rebuild()
{
    // Cleared before the blocks that own the pickers are deleted, so that choose() never walks
    // over dangling pointers.
    m_pickers.clear();
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted. For the stretch at the end
        // widget() is null, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    // Always there, so that a new message goes in place.
    m_messageLabel = named(plainLabel(m_message.value_or(QString()), m_content), u"reviewMessage"_s, QString());
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messageLabel->setVisible(m_message.has_value());
    InspectorWidgets::makeSecondary(m_messageLabel);
    m_column->addWidget(m_messageLabel);
    const QList<PhoneCloudConflict> all = conflicts();
    // Two situations share this note: a review that lists no conflicts, and no review at all. The
    // text is chosen by m_review.
    if (!m_review || all.isEmpty()) {
        QLabel *note = named(sideText(m_review ? tr("Related history cannot yet be combined. Both versions are "
                                                    "retained; nothing has been replaced.")
                                               : tr("No current comparison. Sync again to check for changes."),
                                 m_content),
            u"reviewNote"_s, QString());
        m_column->addWidget(note);
    }
    if (m_review) {
        for (const PhoneCloudConflict &conflict : all) {
            m_column->addWidget(conflictBlock(conflict, m_content));
            m_column->addWidget(divider(m_content));
        }
    }
    m_column->addStretch(1);
    refreshControls();
}

QWidget *CloudChangeReview::conflictBlock(const PhoneCloudConflict &conflict, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(u"conflict:"_s + conflict.id);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QLabel *heading = plainLabel(conflict.title + u" - "_s + conflict.field, block);
    heading->setFont(headlineFont(heading->font()));
    heading->setWordWrap(true);
    column->addWidget(heading);

    auto *keepRow = new QHBoxLayout;
    keepRow->addWidget(plainLabel(tr("Keep"), block));
    auto *picker = named(new QComboBox(block), u"keep:"_s + conflict.id, tr("Keep"));
    // Lets choose() find the picker that belongs to a conflict.
    picker->setProperty("conflict", conflict.id);
    // Must stay the first entry, since choose() uses index 0 for "no pick". It carries no data,
    // unlike the entries after it.
    picker->addItem(tr("Choose..."));
    picker->addItem(tr("This Computer"), toString(PhoneCloudChoice::local));
    picker->addItem(tr("Cloud"), toString(PhoneCloudChoice::remote));
    if (conflict.both)
        picker->addItem(tr("Both Purchases"), toString(PhoneCloudChoice::both));
    // An earlier pick is restored before the signal is connected, so that it does not call
    // choose() in the middle of a rebuild.
    if (const auto chosen = m_choices.constFind(conflict.id); chosen != m_choices.cend())
        picker->setCurrentIndex(std::max(picker->findData(toString(*chosen)), 0));
    // The id is captured by value: `conflict` refers into a list local to rebuild(), which is gone
    // by the time the user picks.
    connect(picker, &QComboBox::currentIndexChanged, this,
        [this, picker, id = conflict.id] { choose(id, phoneCloudChoiceFromString(picker->currentData().toString())); });
    m_pickers.append(picker);
    keepRow->addWidget(picker);
    keepRow->addStretch(1);
    column->addLayout(keepRow);

    column->addWidget(sideBlock(tr("This Computer"), conflict.local, conflict.localRecord, conflict.field, block));
    column->addWidget(sideBlock(tr("Cloud"), conflict.remote, conflict.remoteRecord, conflict.field, block));
    // Passed without a record, so the combined version shows its text but no pictures.
    if (conflict.both)
        column->addWidget(sideBlock(tr("Both Purchases"), *conflict.both, std::nullopt, conflict.field, block));

    auto *disclosure = named(new QToolButton(block), u"previouslySynced:"_s + conflict.id, tr("Previously Synced"));
    disclosure->setText(tr("Previously Synced"));
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setAutoRaise(true);
    QLabel *baseline = sideText(conflict.baseline, block);
    baseline->hide();
    // The arrow and the text follow the button's checked state, which starts off, so the previous
    // version is folded at first.
    connect(disclosure, &QToolButton::toggled, baseline, [disclosure, baseline](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        baseline->setVisible(open);
    });
    column->addWidget(disclosure, 0, Qt::AlignLeft);
    column->addWidget(baseline);
    return block;
}

// The text is shown for whichever field is in conflict. Pictures are added for two fields only,
// matched by their exact names, and only when the side has a record with such data.
QWidget *CloudChangeReview::sideBlock(const QString &title, const QString &text,
    const std::optional<RecordItem> &record, const QString &field, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *heading = plainLabel(title, block);
    heading->setFont(headlineFont(captionFont(heading->font())));
    column->addWidget(heading);
    column->addWidget(sideText(text, block));
    if (field == u"Custom cover"_s && record && record->customCoverData() && !record->customCoverData()->isEmpty())
        column->addWidget(picture(*record->customCoverData(), title, block));
    if (field == u"Extra photos"_s && record && !record->photos().isEmpty()) {
        auto *strip = new QScrollArea(block);
        strip->setFrameShape(QFrame::NoFrame);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setFixedHeight(pictureSide + 20);
        auto *photos = new QWidget(strip);
        auto *row = new QHBoxLayout(photos);
        row->setContentsMargins(0, 0, 0, 0);
        for (const RecordPhoto &photo : record->photos())
            row->addWidget(picture(photo.data, toString(photo.category) + u' ' + photo.caption, photos));
        row->addStretch(1);
        strip->setWidget(photos);
        // Pictures appear one by one as they decode, so the row grows after it is built; a
        // resizable widget lets the scroll area follow.
        strip->setWidgetResizable(true);
        column->addWidget(strip);
    }
    return block;
}

void CloudChangeReview::refreshControls()
{
    const bool off = disabled();
    m_done->setEnabled(!off);
    m_content->setEnabled(!off);
    m_refreshButton->setEnabled(!off);
    // Follows m_saving alone: a busy controller locks the sheet without showing this indicator.
    m_progress->setVisible(m_saving);
    m_applyButton->setEnabled(canApply());
}

void CloudChangeReview::reject()
{
    if (!disabled())
        QDialog::reject();
}

void CloudChangeReview::closeEvent(QCloseEvent *event)
{
    // Covers closing the window by other means than "Done" or Escape; when nothing runs, QDialog
    // goes on to call reject().
    if (disabled())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace sleevebox
