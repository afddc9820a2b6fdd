#pragma once

#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The search text of each copy by record id, built once and reused across
// queries so a keystroke does not rebuild and fold the text of every copy.
// Each entry also keeps the folded form the containment search compares, and
// the copy it was made from: rebuilding after a change takes every entry whose
// copy still shares its data from the previous index (a pointer comparison)
// and works out only the changed copies.
class CollectionSearchIndex {
public:
    CollectionSearchIndex() = default;

    // Each copy's searchableText under its id; where an id repeats, the first
    // copy's text is kept.
    static CollectionSearchIndex build(
        const QList<RecordItem> &records, const CollectionSearchIndex *previous = nullptr);

    // An entry with a text of the caller's choosing (replaces one of that id).
    void insert(const QUuid &id, const QString &text);

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    std::optional<QString> text(const QUuid &id) const;
    // The folded text that Text::containsSearchKey compares, or nullptr.
    const QString *searchKey(const QUuid &id) const;

private:
    struct Entry {
        RecordItem record; // a default record for texts inserted by hand
        QString text;
        QString key;
    };
    QHash<QUuid, Entry> m_entries;
};

} // namespace sleevebox
