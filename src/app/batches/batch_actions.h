#pragma once

#include "core/library/batch_stage.h"
#include "core/library/collection_batch_error.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class LibraryDocument;
struct CollectionBatch;
struct CollectionBatchDetails;

// The batches of the library: creating a batch, editing its details (archiving
// and reopening included), adding copies and moving them through the stages,
// each one undoable change through the app model's pipeline after the library
// document's own checks. Also the batch the batches page shows.
class BatchActions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool)>;
    enum class Member { selectedBatchID };
    Q_ENUM(Member)

    explicit BatchActions(AppModel &model);

    // Every `done` learns whether the change was committed; it is always
    // called, possibly before the action returns. A refused operation sets the
    // alert "Batch was not changed" with the error's text.
    void createBatch(const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Done done = {});
    // `replacing` is the batch as the caller last read it.
    void updateBatchDetails(const CollectionBatchDetails &details, const CollectionBatch &replacing, Done done = {});
    void addCopiesToBatch(const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Done done = {});
    void progressBatch(const CollectionBatch &batch, const QSet<QUuid> &recordIDs, BatchStage stage, Done done = {});

    // The batch selected on the batches page; absent at start, never stored.
    const std::optional<QUuid> &selectedBatchID() const { return m_selectedBatchID; }
    void setSelectedBatchID(const std::optional<QUuid> &id);
    // The batches without an archive date.
    qsizetype openBatchCount() const;

Q_SIGNALS:
    void changed(sleevebox::BatchActions::Member member);

private:
    void run(const std::function<std::optional<CollectionBatchError>(LibraryDocument &)> &operation,
        const QString &actionName, Done done);

    AppModel &m_model;
    std::optional<QUuid> m_selectedBatchID;
};

} // namespace sleevebox
