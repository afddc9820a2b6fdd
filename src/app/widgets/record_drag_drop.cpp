/*
 * Carries records from a drag to a row widget: the payload is built from the shown records,
 * written as JSON under one mime type and read back at the drop. RecordDropTarget filters its
 * row's events and tests only the format while a drag hovers; decoding is left to the subclass's
 * drop(), which hands the result to the model or its smart collection actions. A subclass turns
 * dropping on by calling acceptDrops in its constructor, since that is what installs the filter.
 */
#include "app/widgets/record_drag_drop.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/smart/smart_collection_actions.h"
#include "core/values/tag_normalizer.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace sleevebox {

QMimeData *makeRecordDragMimeData(const RecordDragPayload &payload)
{
    auto *mime = new QMimeData;
    mime->setData(RecordDragPayload::mimeType, payload.toJson());
    return mime;
}

std::optional<RecordDragPayload> recordDragPayload(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(RecordDragPayload::mimeType))
        return std::nullopt;
    auto decoded = RecordDragPayload::fromJson(mime->data(RecordDragPayload::mimeType));
    if (!decoded.ok())
        return std::nullopt;
    return std::move(*decoded);
}

RecordDragPayload recordDragPayload(const AppModel &model, const QUuid &recordID, bool includeSelection)
{
    const BrowseState &browse = model.browse();
    const bool whole = includeSelection && browse.selectedRecordIDs().contains(recordID);
    RecordDragPayload payload { model.recordDragSessionID(), {} };
    // Walking the filtered list gives the ids their shown order and leaves out selected records
    // that the filter hides. A single record that is not shown yields an empty list.
    for (const RecordItem &record : browse.filteredRecords()) {
        if (whole ? browse.selectedRecordIDs().contains(record.id()) : record.id() == recordID)
            payload.recordIDs.append(record.id());
    }
    return payload;
}

RecordDropTarget::RecordDropTarget(AppModel &model, QWidget *row)
    : QObject(row)
    , m_model(model)
    , m_row(row)
{
}

void RecordDropTarget::acceptDrops(const QString &help)
{
    m_row->setAcceptDrops(true);
    m_row->setToolTip(help);
    m_row->installEventFilter(this);
}

bool RecordDropTarget::accepts(const QMimeData *mime) const
{
    // Asked again on each drag move, so it looks at the format without decoding. A malformed
    // payload still highlights the row and is turned down in drop().
    return !m_model.isPreparingRecordChange() && mime->hasFormat(RecordDragPayload::mimeType);
}

StorageDropTarget::StorageDropTarget(AppModel &model, CollectionStorageFilter scope, QWidget *row)
    : RecordDropTarget(model, row)
    , m_scope(scope)
{
    if (scope != CollectionStorageFilter::all)
        acceptDrops(tr("Move records to ") + toString(scope));
}

bool StorageDropTarget::drop(const QMimeData *mime)
{
    // drop() is public and can run without the row's event filter, so the scope is tested here as
    // well as in the constructor.
    if (m_scope == CollectionStorageFilter::all)
        return false;
    const auto payload = recordDragPayload(mime);
    // Ids from another run would name copies of some other library.
    if (!payload || payload->sessionID != m_model.recordDragSessionID())
        return false;
    const QSet<QUuid> ids(payload->recordIDs.cbegin(), payload->recordIDs.cend());
    return m_model.moveRecordsInBackground(
        ids, m_scope == CollectionStorageFilter::inStorage ? RecordStorageStatus::inStorage : RecordStorageStatus::active);
}

SmartCollectionDropTarget::SmartCollectionDropTarget(
    AppModel &model, const QUuid &collectionID, const QStringList &ruleTags, QWidget *row)
    : RecordDropTarget(model, row)
    , m_collectionID(collectionID)
{
    // The tags decide whether the row takes drops and fill its tooltip. They are not stored:
    // drop() passes on only the collection's id.
    const QStringList required = TagNormalizer::normalized(ruleTags);
    if (required.isEmpty()) {
        row->setToolTip(tr("This collection is determined by its saved rules and does not accept dropped records."));
        return;
    }
    acceptDrops(tr("Add tags: ") + required.join(u", "_s) + tr(". Other saved rules must already match."));
}

bool SmartCollectionDropTarget::drop(const QMimeData *mime)
{
    const auto payload = recordDragPayload(mime);
    if (!payload)
        return false;
    return m_model.smartCollectionActions().dropRecords({ *payload }, m_collectionID);
}

void RecordDropTarget::setTargeted(bool targeted)
{
    // Drag moves repeat while the pointer is over the row; only a change of state repaints it.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    // The row draws its own highlight from this property.
    m_row->setProperty("dropTargeted", targeted);
    m_row->update();
}

bool RecordDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_row)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (accepts(drag->mimeData())) {
            drag->acceptProposedAction();
            setTargeted(true);
        } else {
            drag->ignore();
        }
        // Ends the event here, so the row's own handlers cannot change the answer just given.
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return false;
    case QEvent::Drop: {
        auto *dropped = static_cast<QDropEvent *>(event);
        // A drop arrives in place of a leave event, so the highlight is cleared here too.
        setTargeted(false);
        // Conditions may have changed since the last move, so accepts() is asked again before
        // drop() runs.
        if (accepts(dropped->mimeData()) && drop(dropped->mimeData()))
            dropped->acceptProposedAction();
        else
            dropped->ignore();
        return true;
    }
    default:
        return false;
    }
}

} // namespace sleevebox
