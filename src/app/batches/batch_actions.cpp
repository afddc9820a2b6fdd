/*
 * Turns each batch edit into one commit on the library document. The four edit methods wrap a
 * single LibraryDocument call in a lambda and hand it to run, which tries it on a copy of the
 * document and then either reports the refusal or passes the changed copy to commitDocument under
 * the action's name. The selected batch id is separate state, and changing it touches no document.
 */
#include "app/batches/batch_actions.h"

#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/document_commit.h"
#include "core/library/library_document.h"

#include <algorithm>

namespace sleevebox {

BatchActions::BatchActions(AppModel &model)
    : m_model(model)
{
}

void BatchActions::run(const std::function<std::optional<CollectionBatchError>(LibraryDocument &)> &operation,
    const QString &actionName, Done done)
{
    // The operation works on a local copy, so a refusal leaves the model's document as it was.
    LibraryDocument document = m_model.libraryDocument();
    if (auto error = operation(document)) {
        m_model.setAlert(AlertMessage::make(tr("Batch was not changed"), errorMessage(*error)));
        if (done)
            done(false);
        return;
    }
    commitDocument(m_model, document, actionName, std::move(done));
}

void BatchActions::createBatch(const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Done done)
{
    // The time is read once, so all copies added in one call get the same moment. The lambda may
    // capture by reference because run calls it before returning.
    const Timestamp now = Timestamp::now(m_model.clock());
    run([&](LibraryDocument &document) { return document.addBatch(batch, recordIDs, now); }, tr("Create Batch"),
        std::move(done));
}

void BatchActions::updateBatchDetails(
    const CollectionBatchDetails &details, const CollectionBatch &replacing, Done done)
{
    CollectionBatch edited = replacing;
    edited.details = details;
    run([&](LibraryDocument &document) { return document.updateBatch(edited, replacing); }, tr("Edit Batch"),
        std::move(done));
}

void BatchActions::addCopiesToBatch(const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Done done)
{
    const Timestamp now = Timestamp::now(m_model.clock());
    run([&](LibraryDocument &document) { return document.addToBatch(batch, recordIDs, now); },
        tr("Add Copies to Batch"), std::move(done));
}

void BatchActions::progressBatch(const CollectionBatch &batch, const QSet<QUuid> &recordIDs, BatchStage stage, Done done)
{
    const Timestamp now = Timestamp::now(m_model.clock());
    run([&](LibraryDocument &document) { return document.progressBatch(batch, recordIDs, stage, now); },
        stage == BatchStage::removed ? tr("Remove Copies from Batch") : tr("Update Batch Progress"),
        std::move(done));
}

void BatchActions::setSelectedBatchID(const std::optional<QUuid> &id)
{
    // The signal goes out even when the id equals the one already held.
    m_selectedBatchID = id;
    Q_EMIT changed(Member::selectedBatchID);
}

qsizetype BatchActions::openBatchCount() const
{
    const QList<CollectionBatch> &batches = m_model.batches();
    return std::count_if(
        batches.cbegin(), batches.cend(), [](const CollectionBatch &batch) { return !batch.isArchived(); });
}

} // namespace sleevebox
