#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// The working stages copies of a batch move through.
enum class BatchStage {
    scanned,
    checked,
    placed,
    unpriced,
    priced,
    prepared,
    sold,
    delivered,
    removed,
};

inline constexpr std::array<BatchStage, 9> allBatchStages = {
    BatchStage::scanned,
    BatchStage::checked,
    BatchStage::placed,
    BatchStage::unpriced,
    BatchStage::priced,
    BatchStage::prepared,
    BatchStage::sold,
    BatchStage::delivered,
    BatchStage::removed,
};

QString toString(BatchStage stage);
std::optional<BatchStage> batchStageFromString(QStringView text);
// The display title: the raw value with an upper-case first letter.
QString batchStageTitle(BatchStage stage);

enum class CollectionBatchKind {
    acquisition,
    sale,
};

inline constexpr std::array<CollectionBatchKind, 2> allCollectionBatchKinds = {
    CollectionBatchKind::acquisition,
    CollectionBatchKind::sale,
};

QString toString(CollectionBatchKind kind);
std::optional<CollectionBatchKind> collectionBatchKindFromString(QStringView text);
// The kind's stages in order (`removed` belongs to neither kind).
QList<BatchStage> batchStages(CollectionBatchKind kind);
BatchStage initialStage(CollectionBatchKind kind);

} // namespace sleevebox
