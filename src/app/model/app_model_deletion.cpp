// Deleting copies: a confirmation first, never a copy that is lent out, and the
// deletion itself as one undoable change with a snapshot of the file before it.
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"

#include "core/library/record_loan.h"
#include "core/model/record_item.h"

#include <algorithm>
#include <iterator>

namespace sleevebox {

namespace {

// The copy that takes the place of the deleted ones in the shown list: the
// first one left after the first deleted copy, else the last one left before it.
std::optional<QUuid> neighbourAfterDeleting(const QList<RecordItem> &shown, const QSet<QUuid> &ids)
{
    const auto first = std::find_if(
        shown.cbegin(), shown.cend(), [&](const RecordItem &record) { return ids.contains(record.id()); });
    if (first == shown.cend())
        return std::nullopt;
    const auto kept = [&](const RecordItem &record) { return !ids.contains(record.id()); };
    if (const auto next = std::find_if(first, shown.cend(), kept); next != shown.cend())
        return next->id();
    const auto previous = std::find_if(std::make_reverse_iterator(first), shown.crend(), kept);
    if (previous != shown.crend())
        return previous->id();
    return std::nullopt;
}

} // namespace

void AppModel::setConfirmer(Confirmer *confirmer)
{
    m_confirmer = confirmer;
}

Confirmer &AppModel::confirmer()
{
    if (m_confirmer)
        return *m_confirmer;
    if (!m_messageBoxConfirmer)
        m_messageBoxConfirmer = std::make_unique<MessageBoxConfirmer>();
    return *m_messageBoxConfirmer;
}

void AppModel::deleteSelectedRecord()
{
    // Only a copy the user sees: a primary copy the filters hide is left alone.
    if (const std::optional<QUuid> selected = m_browse->shownSelectedRecordID())
        confirmDeleteRecords({ *selected });
}

void AppModel::confirmDeleteRecords(const QSet<QUuid> &ids)
{
    QList<RecordItem> found;
    for (const RecordItem &record : records()) {
        if (ids.contains(record.id()))
            found.append(record);
    }
    // A stale set (a copy deleted meanwhile, for example by sync) asks nothing.
    if (found.isEmpty() || found.size() < ids.size())
        return;

    Confirmer::Request request;
    request.text = found.size() == 1
        ? QStringLiteral("Delete ") + found.first().title() + QStringLiteral("?")
        : QStringLiteral("Delete ") + QString::number(found.size()) + QStringLiteral(" records?");
    request.informativeText
        = tr("This removes the selected copies from your collection. You can undo this from the Edit menu.");
    request.confirmLabel = tr("Delete");
    request.cancelLabel = tr("Cancel");
    request.destructive = true;
    // Modal: the checks of the deletion run against the state after the answer.
    if (confirmer().confirm(request))
        deleteRecordsInBackground(ids);
}

void AppModel::deleteRecordsInBackground(const QSet<QUuid> &ids)
{
    if (m_isPreparingRecordChange)
        return;
    const bool anyFound = std::any_of(
        records().cbegin(), records().cend(), [&](const RecordItem &record) { return ids.contains(record.id()); });
    if (!anyFound)
        return;
    const bool lent = std::any_of(loans().cbegin(), loans().cend(),
        [&](const RecordLoan &loan) { return !loan.returnedAt && ids.contains(loan.recordID); });
    if (lent) {
        setAlert(AlertMessage::make(
            tr("Copy is on loan"), tr("Mark loaned copies as returned before deleting them. No copies were deleted.")));
        return;
    }

    LibraryDocument document = libraryDocument();
    QList<RecordItem> remaining;
    remaining.reserve(document.records().size());
    for (const RecordItem &record : document.records()) {
        if (!ids.contains(record.id()))
            remaining.append(record);
    }
    document.setRecords(remaining);
    // The user keeps their place: a deleted selection gives way to its neighbour.
    if (const std::optional<QUuid> selected = m_browse->selectedRecordID(); selected && ids.contains(*selected))
        m_browse->selectWhenPublished(neighbourAfterDeleting(m_browse->filteredRecords(), ids));
    prepareRecordChange(document, tr("Delete Records"), true, {});
}

} // namespace sleevebox
