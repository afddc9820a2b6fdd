#pragma once

#include "core/query/system_record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sleevebox {

// The only road to the desktop's search index of the collection: operations
// that each complete later, on the main thread, with nothing or a readable
// error. Changes may wait unseen by the desktop until the next commit, so a
// pass of many calls costs one write.
class SearchIndexClient {
public:
    using Done = std::function<void(const std::optional<QString> &error)>;

    virtual ~SearchIndexClient() = default;
    // Removes every item of the app's records.
    virtual void clear(Done done) = 0;
    // Removes the items with these ids (canonical UUID texts).
    virtual void remove(const QStringList &ids, Done done) = 0;
    // Puts the summaries in; one whose id is already there replaces it.
    virtual void add(const QList<SystemRecord> &records, Done done) = 0;
    // Makes the changes so far visible to the desktop's search.
    virtual void commit(Done done) = 0;
};

} // namespace sleevebox
