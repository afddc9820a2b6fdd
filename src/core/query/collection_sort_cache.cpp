#include "core/query/collection_sort_cache.h"

#include "core/base/in_pieces.h"

#include <QLocale>

#include <algorithm>

namespace sleevebox {

std::vector<const QByteArray *> CollectionSortCache::keys(
    const QList<RecordItem> &records, CollectionSort field, bool ascending)
{
    const QString localeName = QLocale().name();
    if (field != m_field || localeName != m_localeName) {
        m_entries.clear();
        m_field = field;
        m_localeName = localeName;
    }
    if (ascending != m_ascending) {
        m_ascending = ascending;
        for (Entry &entry : m_entries)
            entry.bytes = entry.key.bytes(ascending);
    }
    // Collating is most of a first sort, and looking up tens of thousands of
    // copies takes milliseconds: a long list is done on the pool, in pieces,
    // the calling thread taking its share. Only inserting is done here.
    const qsizetype total = records.size();
    std::vector<char> known(static_cast<size_t>(total));
    inPieces(total, total < parallelFrom ? total : lookupPieceSize, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const auto found = m_entries.constFind(records[i].id());
            known[size_t(i)] = found != m_entries.cend() && found->record.sharesDataWith(records[i]);
        }
    });
    std::vector<qsizetype> missing;
    for (qsizetype i = 0; i < total; ++i) {
        if (!known[size_t(i)])
            missing.push_back(i);
    }
    std::vector<RecordSortKey> made(missing.size());
    std::vector<QByteArray> madeBytes(missing.size());
    const qsizetype count = qsizetype(missing.size());
    inPieces(count, count < parallelFrom ? count : pieceSize, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            made[size_t(k)] = RecordSortKey::make(records[missing[size_t(k)]], field);
            madeBytes[size_t(k)] = made[size_t(k)].bytes(ascending);
        }
    });
    m_entries.reserve(m_entries.size() + count);
    for (size_t k = 0; k < missing.size(); ++k) {
        m_entries.insert(
            records[missing[k]].id(), Entry { records[missing[k]], std::move(made[k]), std::move(madeBytes[k]) });
    }
    // Pointers are taken only once the table no longer changes (inserting may
    // move entries). A repeated id keeps the last copy's entry; the others get
    // keys of their own.
    std::vector<const QByteArray *> result(static_cast<size_t>(total));
    inPieces(total, total < parallelFrom ? total : lookupPieceSize, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const Entry &entry = *m_entries.constFind(records[i].id());
            result[size_t(i)] = entry.record.sharesDataWith(records[i]) ? &entry.bytes : nullptr;
        }
    });
    m_strays.clear();
    for (qsizetype i = 0; i < total; ++i) {
        if (!result[size_t(i)]) {
            m_strays.push_back(RecordSortKey::make(records[i], field).bytes(ascending));
            result[size_t(i)] = &m_strays.back();
        }
    }
    return result;
}

} // namespace sleevebox
