#pragma once

#include "core/query/system_record.h"
#include "core/store/file_stamp.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sleevebox {

// The search provider's view of the index file: read again only when the
// file's stamp changed, with each copy's folded search text made once, so a
// query costs one pass of containment tests. Never opens the library.
class ProviderIndex {
public:
    explicit ProviderIndex(QString path);

    // Reads the file again when its stamp moved (a missing file is an empty
    // index; an unreadable one keeps what was read before).
    void refresh();

    // The ids (canonical texts) of the copies every term matches, in index
    // order; none for terms over SystemRecord's query bounds.
    QStringList matching(const QStringList &terms) const;
    // matching() among `previous` only, in their order (a narrowed search).
    QStringList matchingAmong(const QStringList &previous, const QStringList &terms) const;
    // The summary of an id, or null.
    const SystemRecord *find(const QString &id) const;
    qsizetype size() const { return m_records.size(); }

private:
    void take(QList<SystemRecord> records);
    // Whether copy `position` holds every piece; `needs` are the pieces'
    // letters and digits, which the copy's own set must hold first.
    bool holds(qsizetype position, const QStringList &pieces, quint64 needs) const;
    QStringList idsAt(const std::vector<qsizetype> &positions) const;

    QString m_path;
    std::optional<FileStamp> m_stamp;
    bool m_loaded = false;
    QList<SystemRecord> m_records;
    QStringList m_ids;
    QStringList m_keys;
    // Per copy, which ASCII letters and digits its folded text holds: most
    // copies are ruled out, and a one-letter query decided, without reading text.
    std::vector<quint64> m_letters;
    QHash<QString, qsizetype> m_positions;
};

} // namespace sleevebox
