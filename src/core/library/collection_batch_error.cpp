/*
 * Turns each batch error into a fixed English text for the user.
 */
#include "core/library/collection_batch_error.h"

namespace sleevebox {

QString errorMessage(CollectionBatchError error)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added error that has no text yet.
    switch (error) {
    case CollectionBatchError::invalid:
        return QStringLiteral("The batch contains invalid details, copies or progress history. Nothing was changed.");
    case CollectionBatchError::archived:
        return QStringLiteral("Reopen the batch before changing its copies or progress.");
    case CollectionBatchError::changed:
        return QStringLiteral("The batch changed while it was open. Review its current contents and try again.");
    case CollectionBatchError::missingCopies:
        return QStringLiteral("Some copies are no longer in the collection. Review the selection and try again.");
    case CollectionBatchError::needsPrice:
        return QStringLiteral("Set an asking price for every selected copy before marking it priced or prepared.");
    case CollectionBatchError::needsSale:
        return QStringLiteral(
            "Mark every selected copy as sold in Sales before marking it sold or delivered in this batch.");
    }
    // Reached only by a value outside the named errors, since every case above returns; the caller
    // then gets a null string.
    return QString();
}

} // namespace sleevebox
