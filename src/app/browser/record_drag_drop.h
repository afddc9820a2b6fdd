#pragma once

#include "core/model/media_format.h"
#include "core/query/collection_vocabularies.h"
#include "core/query/record_drag_payload.h"

#include <QObject>
#include <QString>

#include <optional>

class QMimeData;
class QWidget;

namespace sleevebox {

class AppModel;

// The drag item of copies: the payload's JSON under its own type, nothing else.
QMimeData *makeRecordDragMimeData(const RecordDragPayload &payload);
// The payload of a dropped item; none when it carries no payload or one that
// does not decode.
std::optional<RecordDragPayload> recordDragPayload(const QMimeData *mime);
// The payload for dragging one shown copy: the whole selection in shown order
// when `includeSelection` and the copy is selected, else the copy alone.
RecordDragPayload recordDragPayload(const AppModel &model, const QUuid &recordID, bool includeSelection);

// Makes a row of the active or the storage scope take dropped copies and move
// them there; the all-copies scope is left unchanged. Drops are refused while a
// library change is being prepared and when made by another run.
class StorageDropTarget : public QObject {
    Q_OBJECT

public:
    StorageDropTarget(AppModel &model, CollectionStorageFilter scope, QWidget *row);

    bool isTargeted() const { return m_targeted; }
    // The drop itself, as the row's drop event runs it.
    bool drop(const QMimeData *mime);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTargeted(bool targeted);
    bool accepts(const QMimeData *mime) const;

    AppModel &m_model;
    CollectionStorageFilter m_scope;
    QWidget *m_row = nullptr;
    bool m_targeted = false;
};

} // namespace sleevebox
