#pragma once

#include "core/model/media_format.h"
#include "core/query/collection_vocabularies.h"
#include "core/query/record_drag_payload.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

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

// A sidebar row that takes dropped copies: the highlight while a drag that it
// would take hovers over it, and the drop itself. Drops are refused while a
// library change is being prepared.
class RecordDropTarget : public QObject {
    Q_OBJECT

public:
    bool isTargeted() const { return m_targeted; }
    // The drop itself, as the row's drop event runs it.
    virtual bool drop(const QMimeData *mime) = 0;

protected:
    RecordDropTarget(AppModel &model, QWidget *row);
    // Installs the event filter and help text; a row without it takes no drop.
    void acceptDrops(const QString &help);
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppModel &m_model;

private:
    void setTargeted(bool targeted);
    bool accepts(const QMimeData *mime) const;

    QWidget *m_row = nullptr;
    bool m_targeted = false;
};

// Makes a row of the active or the storage scope take dropped copies and move
// them there; the all-copies scope is left unchanged. Drops made by another
// run are refused.
class StorageDropTarget : public RecordDropTarget {
    Q_OBJECT

public:
    StorageDropTarget(AppModel &model, CollectionStorageFilter scope, QWidget *row);
    bool drop(const QMimeData *mime) override;

private:
    CollectionStorageFilter m_scope;
};

// Makes the row of a smart collection tag dropped copies into it; a
// collection whose rule holds no tags takes no drop.
class SmartCollectionDropTarget : public RecordDropTarget {
    Q_OBJECT

public:
    SmartCollectionDropTarget(AppModel &model, const QUuid &collectionID, const QStringList &ruleTags, QWidget *row);
    bool drop(const QMimeData *mime) override;

private:
    QUuid m_collectionID;
};

} // namespace sleevebox
