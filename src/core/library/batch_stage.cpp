/*
 * Holds the texts of batch stages and batch kinds, and the order of stages within each kind. The
 * texts are read back by way of the allBatchStages and allCollectionBatchKinds arrays, so a new
 * enumerator needs an entry there as well as a case in toString.
 */
#include "core/library/batch_stage.h"

#include "core/values/enum_text.h"

namespace sleevebox {

QString toString(BatchStage stage)
{
    switch (stage) {
    case BatchStage::scanned:
        return QStringLiteral("scanned");
    case BatchStage::checked:
        return QStringLiteral("checked");
    case BatchStage::placed:
        return QStringLiteral("placed");
    case BatchStage::unpriced:
        return QStringLiteral("unpriced");
    case BatchStage::priced:
        return QStringLiteral("priced");
    case BatchStage::prepared:
        return QStringLiteral("prepared");
    case BatchStage::sold:
        return QStringLiteral("sold");
    case BatchStage::delivered:
        return QStringLiteral("delivered");
    case BatchStage::removed:
        return QStringLiteral("removed");
    }
    return QString();
}

std::optional<BatchStage> batchStageFromString(QStringView text)
{
    return enumFromText<BatchStage>(text, allBatchStages);
}

// Needs a non-empty text to index into, which toString gives for every enumerator: "scanned"
// becomes "Scanned".
QString batchStageTitle(BatchStage stage)
{
    QString title = toString(stage);
    title[0] = title[0].toUpper();
    return title;
}

QString toString(CollectionBatchKind kind)
{
    switch (kind) {
    case CollectionBatchKind::acquisition:
        return QStringLiteral("acquisition");
    case CollectionBatchKind::sale:
        return QStringLiteral("sale");
    }
    return QString();
}

std::optional<CollectionBatchKind> collectionBatchKindFromString(QStringView text)
{
    return enumFromText<CollectionBatchKind>(text, allCollectionBatchKinds);
}

// The two lists share no stage, so a stage found in one of them also tells the kind.
QList<BatchStage> batchStages(CollectionBatchKind kind)
{
    switch (kind) {
    case CollectionBatchKind::acquisition:
        return { BatchStage::scanned, BatchStage::checked, BatchStage::placed };
    case CollectionBatchKind::sale:
        return { BatchStage::unpriced, BatchStage::priced, BatchStage::prepared, BatchStage::sold,
            BatchStage::delivered };
    }
    return {};
}

// Must stay equal to the first entry of batchStages for the same kind; the two are written out
// separately, so reordering the stages there means changing this too.
BatchStage initialStage(CollectionBatchKind kind)
{
    return kind == CollectionBatchKind::acquisition ? BatchStage::scanned : BatchStage::unpriced;
}

} // namespace sleevebox
