/*
 * Puts a review model's entries on screen and turns the user's choices into one change. The model
 * does the work and signals each step; refresh() then reads the model, the saving flag and the
 * error again and sets the progress row, the Apply button and the overlay from them, so no widget
 * holds state of its own that could drift. In the lookup mode the first show starts the lookups,
 * while in the details mode the Preview button fills the previews and an edit of the location or a
 * grade drops them. During an apply the sheet is locked until the outcome comes back.
 */
#include "app/health/health_review_sheet.h"

#include "app/health/health_actions.h"
#include "app/health/health_review_entry.h"
#include "app/health/health_review_model.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/workspace_widgets.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Adds a plain "s" for every count but one: 0 gives "0 records", 1 gives "1 record", 2 gives "2
// records". The noun must therefore form its plural that way.
QString counted(qsizetype count, const QString &noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : u"s"_s);
}

} // namespace

// The model is made before any widget, because the entry rows and the closing refresh() read it.
// With `metadata` true the detail controls are not built, so m_location and both grade menus stay
// null in the lookup mode.
HealthReviewSheet::HealthReviewSheet(AppModel &model, const QList<RecordItem> &records, bool metadata,
    const CollectionHealth::MissingCovers &missingCovers, bool sortNamesOnly, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_review(new HealthReviewModel(model, records, missingCovers, sortNamesOnly, this))
    , m_metadata(metadata)
{
    setObjectName(u"health-review-sheet"_s);
    setWindowTitle(tr("Review Changes"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(760, 540);
    setMaximumSize(1100, 850);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    QLabel *heading = plainLabel(tr("Review Changes"), m_content);
    QFont headline = heading->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.4);
    headline.setBold(true);
    heading->setFont(headline);
    header->addWidget(withSymbol(u"list.bullet.clipboard"_s, heading, m_content));
    header->addStretch(1);
    m_count = named(plainLabel(counted(records.size(), tr("record")), m_content), u"health-review-count"_s, QString());
    workspace::setSecondary(m_count);
    header->addWidget(m_count);
    stack->addLayout(header);

    if (!metadata)
        stack->addWidget(detailControls(m_content));

    m_progressRow = new QWidget(m_content);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    m_progress = named(new QProgressBar(m_progressRow), u"health-review-progress"_s, tr("Lookup progress"));
    m_progress->setTextVisible(false);
    progress->addWidget(m_progress, 1);
    m_progressText = named(plainLabel(QString(), m_progressRow), u"health-review-progress-text"_s, QString());
    QFont fixed = m_progressText->font();
    fixed.setStyleHint(QFont::Monospace);
    m_progressText->setFont(fixed);
    progress->addWidget(m_progressText);
    auto *stopButton = named(new QPushButton(tr("Stop"), m_progressRow), u"health-review-stop"_s, tr("Stop"));
    // Qt makes push buttons in a dialog auto-default, so Return pressed in a text field could
    // click one. It is turned off for each button built in this file.
    stopButton->setAutoDefault(false);
    connect(stopButton, &QPushButton::clicked, this, &HealthReviewSheet::stop);
    progress->addWidget(stopButton);
    stack->addWidget(m_progressRow);

    stack->addWidget(horizontalDivider(m_content));

    auto *scroll = named(new QScrollArea(m_content), u"health-review-entries"_s, tr("Records to review"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(100);
    auto *list = new QWidget(scroll);
    auto *entries = new QVBoxLayout(list);
    entries->setContentsMargins(4, 4, 4, 4);
    entries->setSpacing(20);
    // A row knows its entry by position, the same index that the model's calls and its
    // entryChanged signal use.
    for (qsizetype index = 0; index < m_review->entries().size(); ++index)
        entries->addWidget(new HealthReviewEntry(model, *m_review, index, metadata, list));
    entries->addStretch(1);
    scroll->setWidget(list);
    stack->addWidget(scroll, 1);

    m_failure = named(failureLine(m_content), u"health-review-failure"_s, QString());
    stack->addWidget(m_failure);
    stack->addWidget(horizontalDivider(m_content));

    auto *footer = new QHBoxLayout;
    auto *cancel = named(new QPushButton(tr("Cancel"), m_content), u"health-review-cancel"_s, tr("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &HealthReviewSheet::reject);
    footer->addWidget(cancel);
    footer->addStretch(1);
    m_apply = named(new QPushButton(m_content), u"health-review-apply"_s, QString());
    markProminent(m_apply);
    m_apply->setAutoDefault(false);
    connect(m_apply, &QPushButton::clicked, this, &HealthReviewSheet::apply);
    footer->addWidget(m_apply);
    stack->addLayout(footer);

    // The overlay is a child of the sheet, not of m_content: refresh() disables m_content during a
    // save, and a disabled parent would also disable the overlay's own cancel control.
    m_overlay = new SaveOverlay(tr("Saving changes"), true, this);
    m_overlay->setObjectName(u"health-review-saving"_s);
    // This only asks for the cancellation. The sheet stays locked until the callback in apply()
    // reports how the change ended.
    connect(m_overlay, &SaveOverlay::cancelRequested, this, [this] { m_model.cancelRecordChange(); });

    // The slot takes no argument, so the changed index is dropped; totals such as the Apply count
    // depend on all entries anyway.
    connect(m_review, &HealthReviewModel::entryChanged, this, &HealthReviewSheet::refresh);
    connect(m_review, &HealthReviewModel::progressChanged, this, &HealthReviewSheet::refresh);
    refresh();
}

// The sheet can be destroyed without reject() having run, for example together with its parent.
// The model is a child object, removed later by the base destructor, so it still exists when the
// lookup is cancelled here.
HealthReviewSheet::~HealthReviewSheet()
{
    m_lookup.cancel();
}

HealthReviewSheet *HealthReviewSheet::present(AppModel &model, HealthIssue issue, const QList<QUuid> &recordIDs,
    const CollectionHealth::MissingCovers &missingCovers, QWidget *parent)
{
    // One pass over the library maps ids to positions, which spares a search through all records
    // for each id asked for.
    QHash<QUuid, qsizetype> positions;
    const QList<RecordItem> &all = model.records();
    for (qsizetype index = 0; index < all.size(); ++index)
        positions.insert(all.at(index).id(), index);
    QList<RecordItem> records;
    // Following `recordIDs` rather than the library keeps the caller's order. An id listed twice
    // is added twice.
    for (const QUuid &id : recordIDs) {
        if (const auto found = positions.constFind(id); found != positions.constEnd())
            records.append(all.at(*found));
    }
    const bool details = issue == HealthIssue::conditions || issue == HealthIssue::locations;
    // For conditions this passes metadata false, an empty cover map and sortNamesOnly false; for
    // artistSortNames it passes true, the given map and true.
    auto *sheet = new HealthReviewSheet(model, records, !details,
        details ? CollectionHealth::MissingCovers() : missingCovers, issue == HealthIssue::artistSortNames, parent);
    // The sheet deletes itself once closed, and open() returns without waiting for that, so a
    // caller that keeps the pointer needs a guard such as QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QWidget *HealthReviewSheet::detailControls(QWidget *parent)
{
    auto *controls = new QWidget(parent);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->setAlignment(Qt::AlignTop);

    auto *locationColumn = new QVBoxLayout;
    locationColumn->setSpacing(6);
    QLabel *locationTitle = plainLabel(tr("Location"), controls);
    workspace::setSecondary(locationTitle);
    locationColumn->addWidget(locationTitle);
    m_location = named(new QLineEdit(controls), u"health-review-location"_s, tr("Location"));
    m_location->setPlaceholderText(tr("Keep current"));
    // A preview never shows other values than the controls.
    connect(m_location, &QLineEdit::textChanged, this, &HealthReviewSheet::clearPreview);
    locationColumn->addWidget(m_location);
    row->addLayout(locationColumn, 1);

    m_mediaMenu = grade(tr("Media condition"), m_media, controls);
    m_mediaMenu->setObjectName(u"health-review-media"_s);
    m_sleeveMenu = grade(tr("Sleeve condition"), m_sleeve, controls);
    m_sleeveMenu->setObjectName(u"health-review-sleeve"_s);
    for (FullWidthMenu *menu : { m_mediaMenu, m_sleeveMenu }) {
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        QLabel *title = plainLabel(menu->accessibleName(), controls);
        workspace::setSecondary(title);
        column->addWidget(title);
        column->addWidget(menu);
        auto *holder = new QWidget(controls);
        holder->setLayout(column);
        column->setContentsMargins(0, 0, 0, 0);
        holder->setFixedWidth(160);
        row->addWidget(holder);
    }

    auto *previewColumn = new QVBoxLayout;
    previewColumn->setContentsMargins(0, 20, 0, 0);
    auto *preview = named(new QPushButton(tr("Preview"), controls), u"health-review-preview"_s, tr("Preview"));
    preview->setAutoDefault(false);
    connect(preview, &QPushButton::clicked, this, [this] {
        // An empty field stands for "keep", like a grade without a value: "" is passed as nullopt,
        // while "Shelf 2" is proposed for every entry.
        const QString location = m_location->text();
        m_review->previewDetails(
            location.isEmpty() ? std::nullopt : std::optional<QString>(location), m_media, m_sleeve);
    });
    previewColumn->addWidget(preview);
    row->addLayout(previewColumn);
    return controls;
}

FullWidthMenu *HealthReviewSheet::grade(const QString &title, std::optional<MediaCondition> &selection, QWidget *parent)
{
    auto *menu = new FullWidthMenu(parent);
    menu->setAccessibleName(title);
    refreshGrade(menu, title, selection);
    return menu;
}

// The menu's action keeps `selection` by reference and writes to it later, so it must be a member
// that lives as long as the sheet, as m_media and m_sleeve do, and not a local variable. The
// queued redraw has the sheet as its context, so it is discarded if the sheet is destroyed first.
void HealthReviewSheet::refreshGrade(
    FullWidthMenu *menu, const QString &title, std::optional<MediaCondition> &selection)
{
    using Option = MenuField<std::optional<MediaCondition>>::Option;
    QList<Option> options { { tr("Keep current"), std::nullopt } };
    for (const MediaCondition condition : allMediaConditions) {
        // Without this test the menu would offer unknown as a grade to set, next to "Keep
        // current", which leaves each copy's value alone.
        if (condition != MediaCondition::unknown)
            options.append({ toString(condition), condition });
    }
    const QString value = selection ? toString(*selection) : tr("Keep current");
    MenuField<std::optional<MediaCondition>>(menu).update(
        title, value, selection, options, [this, menu, title, &selection](const std::optional<MediaCondition> &chosen) {
            selection = chosen;
            clearPreview();
            // Redrawn from the event loop: this choice's own action is still running.
            QMetaObject::invokeMethod(
                this, [this, menu, title, &selection] { refreshGrade(menu, title, selection); }, Qt::QueuedConnection);
        });
}

// The location and grades hold for every entry, so a change to one of them makes every preview
// outdated, not just one.
void HealthReviewSheet::clearPreview()
{
    for (qsizetype index = 0; index < m_review->entries().size(); ++index)
        m_review->clearPatch(index);
    // The error told of a failed apply of the previews just dropped. It is not part of the model,
    // so no model signal would update the line; hence the explicit refresh().
    m_error.reset();
    refresh();
}

void HealthReviewSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_overlay->place();
    // A window can be shown more than once, for instance after being hidden, and only the first
    // time may start the lookups.
    if (!m_started) {
        m_started = true;
        startLookup();
    }
}

void HealthReviewSheet::startLookup()
{
    if (!m_metadata || m_review->stopped())
        return;
    m_review->lookup(m_lookup);
}

void HealthReviewSheet::stop()
{
    // The flag is set before the cancellation, so the model already counts as stopped when the
    // interrupted lookup reports back. Unlike reject(), this leaves the sheet open.
    m_review->setStopped(true);
    m_lookup.cancel();
}

void HealthReviewSheet::apply()
{
    if (m_saving || !m_apply->isEnabled())
        return;
    // Set before refresh(), which reads it to lock the content and show the overlay, and before
    // the call below, so that a second click finds the guard closed.
    m_saving = true;
    refresh();
    // The outcome may arrive after the sheet has been destroyed; the callback then finds a null
    // pointer and does nothing.
    QPointer<HealthReviewSheet> self(this);
    m_model.health().applyHealthPatches(m_review->patches(), [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        // Cleared on both outcomes before anything else, since refresh() unlocks the sheet by it
        // and reject() and closeEvent() refuse while it is set.
        self->m_saving = false;
        if (outcome.saved) {
            self->refresh();
            self->accept();
            return;
        }
        // Only this change's own alert is shown here and cleared; a later,
        // unrelated one stays for the main window.
        self->m_error = outcome.failureMessage(tr("Changes were not saved. Your preview is kept."));
        if (outcome.failure)
            self->m_model.clearAlert(*outcome.failure);
        self->refresh();
    });
}

// Escape and the Cancel button both end here. During a save neither closes the sheet, because its
// outcome is still to be shown.
void HealthReviewSheet::reject()
{
    if (m_saving)
        return;
    m_lookup.cancel();
    QDialog::reject();
}

// For a visible dialog the base handler calls reject(), so closing the window also cancels the
// lookup. During a save the event has to be ignored here to keep the window open.
void HealthReviewSheet::closeEvent(QCloseEvent *event)
{
    if (m_saving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The overlay is in no layout, so it has to be placed again by hand whenever the size changes.
void HealthReviewSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_overlay->place();
}

void HealthReviewSheet::refresh()
{
    const qsizetype total = m_review->entries().size();
    const bool running = m_review->running();
    m_progressRow->setVisible(running);
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty review uses 0 to 1,
    // while 12 entries use 0 to 12.
    m_progress->setRange(0, int(std::max<qsizetype>(total, 1)));
    m_progress->setValue(int(m_review->completed()));
    m_progressText->setText(QString::number(m_review->completed()) + u" / "_s + QString::number(total));

    // patches() leaves out previews without a ticked field: with five previews, one of them fully
    // unticked, the button reads "Apply to 4 Records".
    const qsizetype patches = m_review->patches().size();
    const QString applyTitle = tr("Apply to ") + counted(patches, tr("Record"));
    m_apply->setText(applyTitle);
    m_apply->setAccessibleName(applyTitle);
    // A preparation under way may still add a patch, and applying before it ends would leave that
    // record out.
    const bool preparing = std::any_of(m_review->entries().cbegin(), m_review->entries().cend(),
        [](const HealthReviewModel::Entry &entry) { return entry.preparing; });
    m_apply->setEnabled(!running && !preparing && patches > 0 && !m_saving);

    m_failure->setText(m_error.value_or(QString()));
    m_failure->setVisible(m_error.has_value());
    m_content->setEnabled(!m_saving);
    m_overlay->present(m_saving);
}

} // namespace sleevebox
