/*
 * Reads single copies for the inspector and turns its edits into writes on the app model. A field
 * edit is a callback run on the stored record, either saved at once or queued while another change
 * is being prepared. The form's save takes a whole draft: it finds the stored copy, checks it
 * against the one the form opened with, applies the draft and commits a document with that one
 * record replaced.
 */
#include "app/inspector/record_editing.h"

#include "app/browser/browse_state.h"
#include "app/model/document_commit.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "core/base/clock.h"
#include "core/editing/record_edit_draft.h"
#include "core/model/record_item.h"

namespace sleevebox {

namespace {

// Gives the position rather than the record, because the save replaces the list entry in place; -1
// when the copy is gone.
qsizetype indexOf(const QList<RecordItem> &records, const QUuid &id)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).id() == id)
            return i;
    }
    return -1;
}

} // namespace

RecordEditing::RecordEditing(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
{ }

std::optional<RecordItem> RecordEditing::record(const QUuid &id) const
{
    // Every bound control of the inspector reads its copy here: by the id
    // index, not a pass over the library.
    const RecordItem *found = m_model.scan().ownedCopies().record(id);
    return found ? std::optional(*found) : std::nullopt;
}

void RecordEditing::editInBackground(const QUuid &id, AppModel::RecordEdit edit)
{
    m_model.updateRecordInBackground(id, std::move(edit));
}

void RecordEditing::editNow(const QUuid &id, const AppModel::RecordEdit &edit)
{
    // A synchronous save beside a change being prepared would make that change
    // fail at its commit; queued, both land one after the other.
    if (m_model.isPreparingRecordChange()) {
        m_model.updateRecordInBackground(id, edit);
        return;
    }
    m_model.updateRecord(id, edit);
}

void RecordEditing::editValue(const QUuid &id, const ValueEdit &edit)
{
    // The callback is captured by value: editNow may queue this change, and it then runs after the
    // caller's edit is gone.
    editNow(id, [edit](RecordItem &record) {
        PriceRange value = record.value();
        edit(value);
        // Set after the edit, so a callback that assigns a whole new range still ends up marked.
        value.markAsManuallyEdited();
        record.setValue(value);
    });
}

void RecordEditing::updateSelectedValue(const ValueEdit &edit)
{
    if (const auto &id = m_model.browse().selectedRecordID())
        editValue(*id, edit);
}

void RecordEditing::saveRecordDetails(const RecordEditDraft &draft, const RecordItem &original, Done done)
{
    // Holds done by reference, so it may only run before done is moved into the commit at the end.
    const auto finish = [&done](const ChangeOutcome &outcome) {
        if (done)
            done(outcome);
    };
    const auto refuse = [&](const QString &title, const QString &message) { finish(m_model.refuse(title, message)); };
    const QString changedTitle = tr("Record changed");
    const QString changedMessage = tr("This copy changed or was removed. Your draft has not been saved. Reload the "
                                      "saved record before trying again.");

    const qsizetype index = indexOf(m_model.records(), original.id());
    if (index < 0)
        return refuse(changedTitle, changedMessage);
    const RecordItem stored = m_model.records().at(index);
    if (!RecordEditDraft::hasCurrentBaseline(original, stored))
        return refuse(changedTitle, changedMessage);
    auto applied = draft.applying(stored);
    if (!applied)
        return refuse(tr("Check record details"), applied.error().description());
    RecordItem updated = std::move(applied).value();
    // Compared before the new timestamp is set, which would otherwise make an unchanged draft look
    // like a change.
    if (updated == stored)
        return finish(true);
    // The source sort name belongs to the former artist and is dropped. An override in the draft
    // wins; without one, the name saved for the new artist is looked up.
    if (updated.artist() != original.artist()) {
        updated.setArtistSortName(std::nullopt);
        if (!updated.artistSortNameOverride())
            updated.setArtistSortNameOverride(m_model.savedArtistSortName(updated.artist(), original.id()));
    }
    updated.setUpdatedAt(Timestamp::now(m_clock));

    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    // The index was found in the model's records, so the document must list the copies in the same
    // order.
    records[index] = updated;
    document.setRecords(records);
    commitDocument(m_model, document, tr("Edit Record Details"), std::move(done));
}

} // namespace sleevebox
