/*
 * Draws one row of the review sheet and turns the user's input into calls on the review model. A
 * redraw discards the body widget and builds a new one from the model's entry at this row's index.
 * Choosing a release or ticking a box goes to the model, whose entryChanged signal then brings the
 * next redraw. Because the row holds references and reads by index, both models must outlive it
 * and the entries must keep their places.
 */
#include "app/health/health_review_entry.h"

#include "app/covers/cover_request.h"
#include "app/health/health_review_model.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_widgets.h"
#include "core/judgement/health_field.h"
#include "core/values/lookup_source.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

const QString separator = u" \u00b7 "_s;

// Empty parts are dropped before joining, so no separator is doubled: "A", "" and "GB" give "A ·
// GB". If nothing is left, the result is empty.
QString joinedNonEmpty(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(separator);
}

// Works on a copy of the base font. The weight is set in either case, so a bold base comes back
// regular unless bold is asked for.
QFont scaledFont(const QFont &base, qreal factor, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

QLabel *captionLabel(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *label = named(plainLabel(text, parent), name, QString());
    label->setFont(scaledFont(label->font(), 0.85));
    workspace::setSecondary(label);
    label->setWordWrap(true);
    return label;
}

} // namespace

HealthReviewEntry::HealthReviewEntry(
    AppModel &model, HealthReviewModel &review, qsizetype index, bool metadata, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_review(review)
    , m_index(index)
    , m_metadata(metadata)
{
    setObjectName(u"health-review-entry-"_s + QString::number(index));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The signal reaches each row of the sheet with the index of the entry that changed, hence the
    // comparison. With the row as context object, Qt drops the connection when the row is
    // destroyed.
    connect(&review, &HealthReviewModel::entryChanged, this, [this](qsizetype changed) {
        if (changed == m_index)
            rebuild();
    });
    // The release menu follows whether the lookup runs.
    connect(&review, &HealthReviewModel::progressChanged, this, [this] {
        // progressChanged is also emitted for each settled entry and for a stop. Comparing with
        // the state last drawn limits the redraws to the moments when running flips.
        if (m_review.running() != m_shownRunning)
            rebuild();
    });
    rebuild();
}

HealthReviewEntry::~HealthReviewEntry()
{
    // The model may still be waiting for a cover check that this row started. With the token
    // cancelled, that answer clears the busy state but builds no patch.
    m_preparation.cancel();
}

QString HealthReviewEntry::candidateLabel(const LookupCandidate &candidate)
{
    QString source;
    switch (candidate.source) {
    case LookupSource::musicBrainz:
        source = u"MusicBrainz"_s;
        break;
    case LookupSource::discogs:
        source = u"Discogs"_s;
        break;
    case LookupSource::manual:
        source = u"Manual"_s;
        break;
    }
    // An unknown year is spelled out instead of left empty; otherwise it would be dropped from the
    // label like the other empty parts.
    const QString year = candidate.releaseYear ? QString::number(*candidate.releaseYear) : tr("No year");
    return joinedNonEmpty({ source, candidate.title, candidate.catalogNumber, candidate.country, year,
        candidate.editionDescription, candidate.id });
}

void HealthReviewEntry::rebuild()
{
    // The keyboard stays on the control it was on, in the redrawn row.
    QString focused;
    // There is no body on the first call, from the constructor. Focus is remembered by object name
    // because the widget itself is about to go, while the names, built from fixed words or field
    // labels, are the same after a redraw.
    if (m_body) {
        if (QWidget *focus = QApplication::focusWidget(); focus && m_body->isAncestorOf(focus))
            focused = focus->objectName();
        // The old row may be running the click that rebuilt it.
        m_body->hide();
        // Deletion waits for the event loop, so the old body lives on as a hidden child for a
        // while. The focus search at the end therefore looks only inside the new body, where it
        // cannot find the old control of the same name.
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_layout->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Recorded on each redraw, so that the progress handler compares with what the menu below
    // really shows.
    m_shownRunning = m_review.running();
    const HealthReviewModel::Entry &entry = m_review.entries().at(m_index);
    const RecordItem &record = entry.record;

    QLabel *title = named(plainLabel(record.title().isEmpty() ? tr("Untitled record") : record.title(), m_body),
        u"health-entry-title"_s, QString());
    title->setFont(scaledFont(title->font(), 1.0, true));
    column->addWidget(title);
    QLabel *details
        = named(plainLabel(joinedNonEmpty({ record.artist(), record.catalogNumber(), record.country() }), m_body),
            u"health-entry-details"_s, QString());
    workspace::setSecondary(details);
    column->addWidget(details);
    column->addWidget(captionLabel(entry.message, m_body, u"health-entry-message"_s));
    if (!entry.coverMessage.isEmpty())
        column->addWidget(captionLabel(entry.coverMessage, m_body, u"health-entry-cover-message"_s));
    if (entry.preparing) {
        auto *row = new QHBoxLayout;
        auto *busy = new QProgressBar(m_body);
        // A range of 0 to 0 makes Qt show a moving busy bar, as the cover check reports no steps.
        busy->setRange(0, 0);
        busy->setFixedWidth(60);
        busy->setMaximumHeight(10);
        row->addWidget(busy);
        row->addWidget(named(plainLabel(tr("Checking cover"), m_body), u"health-entry-checking"_s, QString()));
        row->addStretch(1);
        column->addLayout(row);
    }

    if (m_metadata && !entry.candidates.isEmpty()) {
        auto *menu = named(new FullWidthMenu(m_body), u"health-entry-release"_s, tr("Release"));
        // The empty string stands for no release; chooseRelease turns it back into nullopt.
        QList<MenuField<QString>::Option> options { { tr("Choose release"), QString() } };
        QString value = tr("Choose release");
        for (const LookupCandidate &candidate : entry.candidates) {
            options.append({ candidateLabel(candidate), candidate.id });
            // The first candidate with the chosen id names the menu; the test against the
            // placeholder stops a later one from replacing it. If none matches, the placeholder
            // stays.
            if (entry.candidateID && candidate.id == *entry.candidateID && value == tr("Choose release"))
                value = candidateLabel(candidate);
        }
        MenuField<QString>(menu).update(tr("Release"), value, entry.candidateID.value_or(QString()), options,
            [this](const QString &chosen) { chooseRelease(chosen); });
        menu->setEnabled(!m_review.running());
        column->addWidget(menu);
    }

    if (entry.patch)
        addPatchSection(column, m_body);

    column->addWidget(horizontalDivider(m_body));
    // Focus returns only once the body is complete, since the control may be a check box of the
    // patch section, which is added last. If the new body has no control of that name, nothing is
    // focused here.
    if (!focused.isEmpty()) {
        if (QWidget *again = m_body->findChild<QWidget *>(focused))
            again->setFocus(Qt::OtherFocusReason);
    }
}

void HealthReviewEntry::chooseRelease(const QString &value)
{
    // While the lookup runs the menu is disabled; its own choices prepare themselves.
    if (m_review.running())
        return;
    // The old token is cancelled and then replaced. Reusing it would make the new preparation see
    // itself as cancelled and end without a patch.
    m_preparation.cancel();
    m_preparation = Cancellation();
    // choose has to come first: it clears the old patch, and prepare returns early while one is
    // present. After "Choose release" there is no candidate to prepare, so the row stays without a
    // patch. The empty cover check passed to prepare selects the model's default one.
    m_review.choose(value.isEmpty() ? std::nullopt : std::optional<QString>(value), m_index);
    m_review.prepare(m_index, {}, m_preparation);
}

// The patch is dereferenced unchecked, so this may be called only for an entry that has one, as
// rebuild makes sure. A patch made from entered details has no candidate and starts directly with
// the fields.
void HealthReviewEntry::addPatchSection(QVBoxLayout *column, QWidget *body)
{
    const HealthPatch &patch = *m_review.entries().at(m_index).patch;
    if (const std::optional<LookupCandidate> &candidate = patch.candidate()) {
        const bool discogs = candidate->source == LookupSource::discogs;
        auto *sourceRow = new QHBoxLayout;
        sourceRow->setSpacing(8);
        // Only a safe https page with a host is linked, whatever road the candidate came by.
        if (QLabel *link
            = sourceLink(candidate->sourceURL, discogs ? tr("Data provided by Discogs") : u"MusicBrainz"_s, body)) {
            link->setObjectName(u"health-entry-source"_s);
            link->setFont(scaledFont(link->font(), 0.85));
            sourceRow->addWidget(link);
        }
        // This note does not depend on the link: it is shown for a Discogs candidate even when no
        // link label could be made.
        if (discogs)
            sourceRow->addWidget(captionLabel(tr("Not affiliated with Discogs"), body, u"health-entry-affiliation"_s));
        sourceRow->addStretch(1);
        column->addLayout(sourceRow);

        // References are listed only while at least one field is ticked, and only for ids the copy
        // does not have yet. A copy with a Discogs id but no MusicBrainz id can thus list only the
        // MusicBrainz one.
        if (!patch.fields().empty()) {
            QStringList references;
            if (!patch.original().discogsReleaseID() && candidate->discogsReleaseID)
                references.append(u"Discogs #"_s + QString::number(*candidate->discogsReleaseID));
            if (!patch.original().musicBrainzReleaseID() && candidate->musicBrainzReleaseID)
                references.append(u"MusicBrainz "_s + *candidate->musicBrainzReleaseID);
            if (!references.isEmpty()) {
                column->addWidget(captionLabel(
                    tr("Release reference: ") + references.join(u", "_s), body, u"health-entry-references"_s));
            }
        }
    }

    // The available fields are those the patch can offer; patch.fields() is the ticked part of
    // them. A field that is unticked therefore keeps its line and can be ticked again.
    const QList<HealthField> available = patch.availableFields();
    if (available.isEmpty()) {
        QLabel *none = named(plainLabel(tr("No changes proposed."), body), u"health-entry-no-changes"_s, QString());
        none->setFont(scaledFont(none->font(), 0.95));
        workspace::setSecondary(none);
        column->addWidget(none);
        return;
    }
    for (const HealthField field : available) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        row->setContentsMargins(0, 3, 0, 3);
        const QString label = HealthFields::rawValue(field);
        auto *check = named(new QCheckBox(label, body), u"health-field-"_s + label, label);
        check->setFixedWidth(145);
        // The tick is set before the signal is connected. The other way round, drawing a ticked
        // box would fire toggled and write to the model in the middle of a redraw.
        check->setChecked(patch.fields().contains(field));
        connect(check, &QCheckBox::toggled, this, [this, field](bool on) {
            // The patch is read again at the time of the click, because the reference used for
            // drawing may no longer hold and the patch may have been cleared. The set is copied,
            // changed by one field and handed back whole: with year and cover ticked, unticking
            // year sends cover alone.
            const std::optional<HealthPatch> &current = m_review.entries().at(m_index).patch;
            if (!current)
                return;
            std::set<HealthField> fields = current->fields();
            if (on)
                fields.insert(field);
            else
                fields.erase(field);
            m_review.setFields(m_index, fields);
        });
        row->addWidget(check, 0, Qt::AlignVCenter);
        // Only a cover can read "Not found", when the patch carries the link that was reported
        // missing; the other fields read "Missing".
        const bool notFound = field == HealthField::cover && patch.missingCoverURL();
        QLabel *old
            = named(plainLabel(notFound ? tr("Not found") : tr("Missing"), body), u"health-old-"_s + label, QString());
        old->setFixedWidth(70);
        workspace::setSecondary(old);
        row->addWidget(old, 0, Qt::AlignVCenter);
        auto *arrow = new QLabel(body);
        arrow->setPixmap(symbolIcon(u"arrow.right").pixmap(14, 14));
        workspace::setSecondary(arrow);
        row->addWidget(arrow, 0, Qt::AlignVCenter);
        // The proposed cover is shown as an image, so it can be judged by sight; the other fields
        // show their new value as selectable text.
        if (field == HealthField::cover) {
            const CoverRequest request { patch.proposed().coverArtURL(), std::nullopt, true };
            CoverView *cover = CoverView::square(m_model, request, 72, CoverFrameStyle { 20, 0, 0 }, body);
            cover->setObjectName(u"health-new-"_s + label);
            row->addWidget(cover, 0, Qt::AlignVCenter);
            row->addStretch(1);
        } else {
            QLabel *proposed = named(
                plainLabel(HealthFields::value(field, patch.proposed()), body), u"health-new-"_s + label, QString());
            proposed->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(proposed, 1, Qt::AlignVCenter);
        }
        column->addLayout(row);
    }
}

} // namespace sleevebox
