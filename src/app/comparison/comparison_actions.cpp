/*
 * Writes a chosen edition suggestion into a saved copy, and builds the comparison and the sale
 * request for owned copies from the model's record list. Applying a suggestion checks that the
 * copy is unchanged, edits a copy of the document and hands it to a background save, whose
 * callback reports the outcome. Refusals reach the caller through the same callback before the
 * method returns. The other two methods are const and change nothing in the model.
 */
#include "app/comparison/comparison_actions.h"

#include "app/browser/browse_state.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "core/base/clock.h"
#include "core/judgement/edition_selection.h"
#include "core/library/library_document.h"

#include <QPointer>

namespace sleevebox {

ComparisonActions::ComparisonActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
{
}

void ComparisonActions::applyEditionSuggestion(
    const LookupCandidate &candidate, const RecordItem &shown, const QSet<EditionField> &fields, Done done)
{
    const auto finish = [&done](bool ok) {
        if (done)
            done(ok);
    };
    // Equal in every stored field, not only the same id: an edit made while
    // the sheet was open must not be overwritten by what the user compared.
    const QList<RecordItem> &records = m_model.records();
    // A removed copy and an edited one both give -1, so one message covers the two.
    const qsizetype index = records.indexOf(shown);
    if (index < 0) {
        m_model.setAlert(AlertMessage::make(tr("Record changed"),
            tr("This copy was edited or removed during review. Reopen the comparison to review its current "
               "metadata.")));
        finish(false);
        return;
    }
    // Decided now, from the copy as it is before the change, because the callback learns only
    // whether the save succeeded.
    const bool dropsMusic = EditionSelection::dropsMusicData(candidate, shown);
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> changed = document.records();
    // The index was found in the model's records, so this relies on the document listing the same
    // copies in the same order.
    changed[index] = EditionSelection::applying(candidate, shown, fields, Timestamp::fromDateTime(m_clock.now()));
    document.setRecords(changed);
    if (m_model.isPreparingRecordChange()) {
        m_model.setAlert(
            AlertMessage::make(tr("Change was not saved"), tr("Wait for the current save to finish, then try again.")));
        finish(false);
        return;
    }
    const QUuid id = shown.id();
    // The callback may run after this object is gone, so it checks the guarded pointer before
    // touching the model. It holds its own copy of done, which is called either way.
    QPointer<ComparisonActions> self(this);
    const bool started = m_model.saveDocumentInBackground(document, tr("Select Edition"), false, true, {},
        [self, id, dropsMusic, done](bool saved) {
            if (saved && self) {
                QString title;
                // Looked up again after the save, since the applied fields may have changed the
                // title.
                for (const RecordItem &record : self->m_model.records()) {
                    if (record.id() == id) {
                        title = record.title();
                        break;
                    }
                }
                QString status = tr("Saved the selected edition suggestion for ") + title + u'.';
                // Tracks and credits of the old release go with the relink; say so.
                if (dropsMusic)
                    status += u' ' + tr("Its tracks and credits from the previous release were removed; Undo restores them.");
                self->m_model.setStatusMessage(status);
            }
            if (done)
                done(saved);
        });
    if (!started)
        finish(false);
}

std::optional<OwnedCopyComparison> ComparisonActions::ownedCopyComparison(const QSet<QUuid> &ids) const
{
    QList<RecordItem> ordered;
    QSet<QUuid> taken;
    // With A, B and C chosen, a filtered list of C, A and a library order of A, B, C give C, A, B.
    // The taken set keeps the second loop from adding C and A again.
    for (const RecordItem &record : m_model.browse().filteredRecords()) {
        if (ids.contains(record.id()) && !taken.contains(record.id())) {
            ordered.append(record);
            taken.insert(record.id());
        }
    }
    for (const RecordItem &record : m_model.records()) {
        if (ids.contains(record.id()) && !taken.contains(record.id())) {
            ordered.append(record);
            taken.insert(record.id());
        }
    }
    return OwnedCopyComparison::make(ordered);
}

std::optional<BulkSaleRequest> ComparisonActions::comparisonSaleRequest(
    const OwnedCopyComparison &comparison, const QSet<QUuid> &ids) const
{
    if (m_model.isPreparingRecordChange())
        return std::nullopt;
    const std::optional<QList<RecordItem>> copies = comparison.saleCopies(ids, m_model.records());
    if (!copies || copies->isEmpty())
        return std::nullopt;
    return BulkSaleRequest { QUuid::createUuid(), *copies };
}

} // namespace sleevebox
