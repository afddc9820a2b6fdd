#include "search/provider_index.h"

#include "core/values/text.h"
#include "platform/file_search_index.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// One bit per ASCII letter and digit; other characters set none.
quint64 letterBit(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return quint64(1) << (c - u'a');
    if (c >= u'0' && c <= u'9')
        return quint64(1) << (26 + (c - u'0'));
    return 0;
}

quint64 lettersOf(QStringView key)
{
    quint64 letters = 0;
    for (QChar c : key)
        letters |= letterBit(c.unicode());
    return letters;
}

// The pieces of the desktop's terms; none when they are blank or over the
// query's bounds (checked before the terms are joined or folded).
QStringList termPieces(const QStringList &terms)
{
    if (terms.size() > SystemRecord::maximumQueryPieces)
        return {};
    qsizetype length = terms.size();
    for (const QString &term : terms)
        length += term.size();
    if (length > SystemRecord::maximumQueryLength + 1)
        return {};
    return SystemRecord::boundedQueryPieces(terms.join(u' ')).value_or(QStringList());
}

} // namespace

ProviderIndex::ProviderIndex(QString path)
    : m_path(std::move(path))
{ }

void ProviderIndex::refresh()
{
    // The stamp is taken before the read: a file replaced meanwhile shows a
    // new stamp next time and is read again.
    const FileResult<FileStamp> stamp = FileStamp::read(m_path);
    const std::optional<FileStamp> now = stamp ? std::optional<FileStamp>(*stamp) : std::nullopt;
    if (m_loaded && now == m_stamp)
        return;
    if (!now) {
        take({});
        m_stamp.reset();
        m_loaded = true;
        return;
    }
    Result<QList<SystemRecord>, QString> read = SearchIndexFile::read(m_path);
    if (!read)
        return;
    take(std::move(read).value());
    m_stamp = now;
    m_loaded = true;
}

void ProviderIndex::take(QList<SystemRecord> records)
{
    m_records = std::move(records);
    m_ids.clear();
    m_keys.clear();
    m_positions.clear();
    m_letters.clear();
    m_letters.reserve(size_t(m_records.size()));
    m_ids.reserve(m_records.size());
    m_keys.reserve(m_records.size());
    m_positions.reserve(m_records.size());
    // The ids first, in a pass of their own: an answer copies every found id,
    // and ids lying side by side in memory are read in one stream.
    for (const SystemRecord &record : std::as_const(m_records))
        m_ids.append(Text::uuidString(record.id));
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        m_keys.append(Text::searchKey(m_records.at(i).searchText()));
        m_letters.push_back(lettersOf(m_keys.last()));
        m_positions.insert(m_ids.at(i), i);
    }
}

QStringList ProviderIndex::idsAt(const std::vector<qsizetype> &positions) const
{
    // Copying an id bumps its count: a locked write that waits for its line,
    // so the lines of the ids a few places ahead are asked for early.
    constexpr size_t ahead = 16;
    QStringList ids;
    ids.reserve(qsizetype(positions.size()));
    for (size_t k = 0; k < positions.size(); ++k) {
        if (k + ahead < positions.size())
            __builtin_prefetch(reinterpret_cast<const char *>(m_ids.at(positions[k + ahead]).constData()) - sizeof(QArrayData), 1);
        ids.append(m_ids.at(positions[k]));
    }
    return ids;
}

bool ProviderIndex::holds(qsizetype position, const QStringList &pieces, quint64 needs) const
{
    if ((needs & ~m_letters[size_t(position)]) != 0)
        return false;
    for (const QString &piece : pieces) {
        // A single letter or digit is decided by the set alone.
        if (piece.size() == 1 && letterBit(piece.at(0).unicode()) != 0)
            continue;
        if (!Text::containsSearchKey(m_keys.at(position), piece))
            return false;
    }
    return true;
}

QStringList ProviderIndex::matching(const QStringList &terms) const
{
    const QStringList pieces = termPieces(terms);
    if (pieces.isEmpty())
        return {};
    const quint64 needs = lettersOf(pieces.join(QString()));
    std::vector<qsizetype> found;
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (holds(i, pieces, needs))
            found.push_back(i);
    }
    return idsAt(found);
}

QStringList ProviderIndex::matchingAmong(const QStringList &previous, const QStringList &terms) const
{
    const QStringList pieces = termPieces(terms);
    QStringList found;
    if (pieces.isEmpty())
        return found;
    const quint64 needs = lettersOf(pieces.join(QString()));
    for (const QString &id : previous) {
        const auto position = m_positions.constFind(id);
        if (position != m_positions.constEnd() && holds(*position, pieces, needs))
            found.append(id);
    }
    return found;
}

const SystemRecord *ProviderIndex::find(const QString &id) const
{
    const auto position = m_positions.constFind(id);
    return position == m_positions.constEnd() ? nullptr : &m_records.at(*position);
}

} // namespace sleevebox
