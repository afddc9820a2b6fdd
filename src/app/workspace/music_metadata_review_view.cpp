/*
 * Builds a window-modal dialog that sets a draft and a fetched preview side by side, one row per
 * metadata field with a box for taking over the preview's value. The selection starts with the
 * suggested fields and lives in m_fields; a click on a box goes through setFieldChecked(), which
 * updates that set and then the dependent widgets through refresh(). applyToDraft() hands the set
 * to the host's callback and closes the dialog only if the callback accepts it. The dialog itself
 * never changes the draft.
 */
#include "app/workspace/music_metadata_review_view.h"

#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Any source other than Discogs gets the MusicBrainz title.
QString linkTitle(const MusicMetadata &music)
{
    return music.source() == LookupSource::discogs ? QObject::tr("Data provided by Discogs")
                                                   : QObject::tr("MusicBrainz");
}

QPushButton *linkButton(const QString &title, const QUrl &url, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"text-align: left; color: palette(link); padding: 0;"_s);
    // The URL is captured by value, so the button does not depend on the metadata it was read
    // from.
    QObject::connect(button, &QPushButton::clicked, button, [url] { workspace::openLink(url); });
    return button;
}

// Builds one cell of the comparison: a summary, or a placeholder when the field is missing, and
// for credits and tracks a collapsible list of the single entries. The draft and preview columns
// both use it, so their values are formatted alike.
QWidget *valueCell(MusicMetadataField field, const MusicMetadata &music, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *value = workspace::plainLabel(MusicMetadataFieldValue::isMissing(field, music)
            ? QObject::tr("Not provided")
            : MusicMetadataFieldValue::summary(field, music),
        cell);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    column->addWidget(value);
    QStringList lines;
    // Stays empty for fields without a list, and for credits or tracks with no entries; the toggle
    // below is built only when it is set.
    QString group;
    if (field == MusicMetadataField::credits && !music.credits().isEmpty()) {
        group = QObject::tr("Credits");
        for (const MusicCredit &credit : music.credits()) {
            QStringList parts;
            // Empty parts are left out so that no stray slash remains: a credit with a name and a
            // scope but no role reads "name / scope".
            for (const QString &part : { credit.name, credit.role, credit.scope })
                if (!part.isEmpty())
                    parts.append(part);
            lines.append(parts.join(u" / "_s));
        }
    }
    if (field == MusicMetadataField::tracks && !music.tracks().isEmpty()) {
        group = QObject::tr("Track list");
        // Disc 1, position A2 starts the line as "1 / A2", followed by the title and the duration,
        // each after two spaces.
        for (const RecordTrack &track : music.tracks())
            lines.append(QString::number(track.disc) + u" / "_s + track.position + u"  "_s + track.title + u"  "_s
                + track.durationText());
    }
    if (!group.isEmpty()) {
        auto *toggle = new QToolButton(cell);
        toggle->setText(group);
        toggle->setCheckable(true);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        QLabel *list = workspace::plainLabel(lines.join(u'\n'), cell);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Starts collapsed, matching the right-pointing arrow and the unchecked toggle.
        list->setVisible(false);
        // The toggle and the list are children of the same cell and go away together, so the
        // captured pointers stay valid as long as the signal can fire.
        QObject::connect(toggle, &QToolButton::toggled, list, [toggle, list](bool on) {
            toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            list->setVisible(on);
        });
        column->addWidget(toggle);
        column->addWidget(list);
    }
    return cell;
}

// Describes where one side's data came from. The check time and the edition link are optional, and
// each line is left out when its value is absent.
QWidget *provenance(const MusicMetadata &music, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(workspace::secondaryLabel(music.provenanceSummary(), box));
    if (music.checkedAt()) {
        // Converted to local time, then written in the user's locale format.
        const QDateTime when = music.checkedAt()->toDateTime().toLocalTime();
        column->addWidget(workspace::secondaryLabel(QObject::tr("Source checked: %1")
                .arg(QLocale().toString(when, QLocale::ShortFormat)),
            box));
    }
    if (const auto url = music.sourceURL())
        column->addWidget(linkButton(QObject::tr("Source edition"), *url, box));
    return box;
}

} // namespace

// Both field sets are worked out once from the review as it was opened. m_available decides which
// boxes can be ticked and is the total in the count; m_fields starts as the suggestion and follows
// the user from then on.
MusicMetadataReviewView::MusicMetadataReviewView(const MusicMetadataReview &review, Apply apply, QWidget *parent)
    : QDialog(parent)
    , m_review(review)
    , m_apply(std::move(apply))
    , m_fields(MusicMetadataSelection::suggestedFields(review.draft, review.preview))
    , m_available(MusicMetadataSelection::availableFields(review.draft, review.preview))
{
    setObjectName(u"music-metadata-review"_s);
    setWindowTitle(tr("Review Source Metadata"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(880, 620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"rectangle.split.2x1"_s).pixmap(22, 22));
    header->addWidget(icon);
    QLabel *title = workspace::plainLabel(tr("Review Source Metadata"), this);
    QFont big = title->font();
    // Scales the inherited font instead of fixing a size: 10 points become 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    header->addWidget(title);
    header->addStretch(1);
    if (const auto url = review.preview.sourceURL())
        header->addWidget(linkButton(linkTitle(review.preview), *url, this));
    column->addLayout(header);
    QLabel *copy = workspace::secondaryLabel(review.original.artist() + u" - "_s + review.original.title(), this);
    copy->setWordWrap(true);
    column->addWidget(copy);
    if (review.draft.manuallyEdited())
        column->addWidget(workspace::plainLabel(tr("Your edits are protected"), this));
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *table = new QWidget;
    auto *grid = new QGridLayout(table);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(16);
    grid->setContentsMargins(0, 0, 6, 0);
    const QStringList heads { tr("Field"), tr("Current draft"), tr("Source preview"), tr("Use") };
    for (int c = 0; c < heads.size(); ++c) {
        QLabel *head = workspace::plainLabel(heads.at(c), table);
        QFont bold = head->font();
        bold.setBold(true);
        head->setFont(bold);
        grid->addWidget(head, 0, c, c == 3 ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    // Row 0 holds the column heads, so fields start at row 1.
    int r = 1;
    for (MusicMetadataField field : allMusicMetadataFields) {
        QLabel *name = workspace::plainLabel(toString(field), table);
        name->setFixedWidth(116);
        grid->addWidget(name, r, 0, Qt::AlignTop);
        grid->addWidget(valueCell(field, review.draft, table), r, 1, Qt::AlignTop);
        grid->addWidget(valueCell(field, review.preview, table), r, 2, Qt::AlignTop);
        auto *box = new QCheckBox(table);
        box->setObjectName(u"music-review-"_s + toString(field));
        box->setAccessibleName(tr("Use %1").arg(toString(field)));
        // A field outside m_available still gets its row, so both values can be compared, but its
        // box cannot be clicked.
        box->setEnabled(m_available.contains(field));
        // Ticked before the signal is connected. Otherwise each suggested field would call
        // setFieldChecked() and so refresh(), while the count, failure and apply widgets are still
        // null.
        box->setChecked(m_fields.contains(field));
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { setFieldChecked(field, on); });
        grid->addWidget(box, r, 3, Qt::AlignHCenter | Qt::AlignTop);
        m_boxes.insert(field, box);
        ++r;
    }
    // Equal stretch gives the draft and the preview the same share of the spare width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // After the loop r is the first unused row. Its stretch takes the spare height, so the field
    // rows are not pulled apart in a tall view.
    grid->setRowStretch(r, 1);
    scroll->setWidget(table);
    column->addWidget(scroll, 1);

    auto *sides = new QHBoxLayout;
    sides->setSpacing(20);
    sides->addWidget(provenance(review.draft, this), 1, Qt::AlignTop);
    sides->addWidget(provenance(review.preview, this), 1, Qt::AlignTop);
    column->addLayout(sides);
    QLabel *note = workspace::secondaryLabel(tr("Unchecked fields stay in your draft. Applying changes does not save "
                                                "the record. Missing source values cannot erase your data."),
        this);
    note->setWordWrap(true);
    column->addWidget(note);
    // The text is fixed and built up front; refresh() shows it only while m_failed is set.
    m_failure = workspace::plainLabel(tr("The record or draft changed, or the source is not the linked edition. Close "
                                         "this review and load a fresh preview. Nothing was replaced."),
        this);
    m_failure->setObjectName(u"music-review-failure"_s);
    m_failure->setWordWrap(true);
    workspace::setErrorColor(m_failure);
    column->addWidget(m_failure);
    auto *line2 = new QFrame(this);
    line2->setFrameShape(QFrame::HLine);
    column->addWidget(line2);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"), this);
    workspace::name(cancel, u"Cancel"_s);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_count = workspace::secondaryLabel({}, this);
    buttons->addWidget(m_count);
    buttons->addStretch(1);
    m_applyButton = new QPushButton(tr("Apply to Draft"), this);
    m_applyButton->setObjectName(u"music-review-apply"_s);
    m_applyButton->setAccessibleName(tr("Apply to Draft"));
    // Enter triggers this button unless another auto-default button has the focus.
    m_applyButton->setDefault(true);
    connect(m_applyButton, &QPushButton::clicked, this, &MusicMetadataReviewView::applyToDraft);
    buttons->addWidget(m_applyButton);
    column->addLayout(buttons);
    // Has to come last, since it writes to the three widgets created above.
    refresh();
}

// Serves both a click on a box and a direct call. After a click the box already has the new state;
// after a direct call it is brought into line here.
void MusicMetadataReviewView::setFieldChecked(MusicMetadataField field, bool on)
{
    if (on)
        m_fields.insert(field);
    else
        m_fields.remove(field);
    // A changed selection is a new attempt, so the message about the last refusal goes away.
    m_failed = false;
    if (QCheckBox *box = m_boxes.value(field); box && box->isChecked() != on) {
        // Without the blocker, setChecked() would emit toggled and run this method a second time.
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    refresh();
}

// The host's callback decides the outcome. True closes the dialog as accepted; false, or no
// callback at all, keeps it open with the ticks unchanged and shows the failure text.
void MusicMetadataReviewView::applyToDraft()
{
    // The button is disabled for an empty selection, but this method is public and can be called
    // without it.
    if (m_fields.isEmpty())
        return;
    if (m_apply && m_apply(m_fields)) {
        accept();
        return;
    }
    m_failed = true;
    refresh();
}

void MusicMetadataReviewView::refresh()
{
    // With three boxes ticked out of five available, this reads "3 of 5 changes selected".
    m_count->setText(tr("%1 of %2 changes selected").arg(m_fields.size()).arg(m_available.size()));
    m_failure->setVisible(m_failed);
    m_applyButton->setEnabled(!m_fields.isEmpty());
}

} // namespace sleevebox
