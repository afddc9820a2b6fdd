#pragma once

#include "core/model/record_item.h"
#include "core/query/collection_search_match.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <stop_token>

namespace sleevebox {

// The search text of each copy by record id, built once and reused across
// queries so a keystroke does not rebuild and fold the text of every copy.
// Each entry also keeps the folded form the containment search compares, the
// folded fields that decide a match's category, and the copy it was made from:
// rebuilding after a change takes every entry whose copy still shares its data
// from the previous index (a pointer comparison) and works out only the changed
// copies. Immutable once built, so it may be built on one thread and read on
// another.
class CollectionSearchIndex {
public:
    struct Entry {
        RecordItem record; // a default record for texts inserted by hand
        QString text;
        QString key;
        // Folded artist, preferred and sort names; the title; track titles; credit names.
        QStringList artistKeys;
        QString titleKey;
        QStringList trackKeys;
        QStringList creditKeys;
    };

    CollectionSearchIndex() = default;

    // Each copy's searchableText under its id; where an id repeats, the first
    // copy's text is kept. A stop request ends the build early with a partial
    // index (the caller drops it).
    static CollectionSearchIndex build(const QList<RecordItem> &records,
        const CollectionSearchIndex *previous = nullptr, std::stop_token stop = {});

    // An entry with a text of the caller's choosing (replaces one of that id).
    void insert(const QUuid &id, const QString &text);

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    std::optional<QString> text(const QUuid &id) const;
    // The folded text that Text::containsSearchKey compares, or nullptr.
    const QString *searchKey(const QUuid &id) const;
    // The entry made from this very copy (its data shared), or nullptr when the
    // copy changed since or is not indexed.
    const Entry *entryFor(const RecordItem &record) const;

    // The category of the first match of a copy that passes the search for
    // `needleKey` (Text::searchKey of the trimmed search): the earliest of
    // artist, album title, tracks and credits whose field holds it, else other.
    // The same answer as the first of searchMatches(), without building them.
    static CollectionSearchCategory firstCategory(const Entry &entry, QStringView needleKey);

private:
    QHash<QUuid, Entry> m_entries;
};

} // namespace sleevebox
