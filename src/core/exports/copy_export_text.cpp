#include "core/exports/copy_export_text.h"

#include "core/model/provider_sites.h"
#include "core/model/record_item.h"

#include <QList>
#include <QtConcurrent>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox::CopyExportText {

namespace {
// A marketplace value older than this is shown as needing a refresh.
constexpr double staleValueSeconds = 21600;
// Copies per block of an export; the library's encoder uses the same size.
constexpr qsizetype blockSize = 256;
} // namespace

QStringList trackLines(const RecordItem &record)
{
    const QList<RecordTrack> &tracks = record.music().tracks();
    QStringList lines;
    lines.reserve(tracks.size());
    for (const RecordTrack &track : tracks) {
        lines.append(
            QString::number(track.disc) + u':' + track.position + u' ' + track.title + u' ' + track.durationText());
    }
    return lines;
}

QStringList creditLines(const RecordItem &record)
{
    QStringList lines;
    for (const MusicCredit &credit : record.music().allCredits())
        lines.append(credit.name + u" - "_s + credit.role + u' ' + credit.scope);
    return lines;
}

QString valueStatus(const RecordItem &record, Timestamp now)
{
    const PriceRange &value = record.value();
    if (!value.bestValue())
        return QString();
    return value.isStale(now, staleValueSeconds) ? u"Stored estimate - refresh recommended"_s
                                                 : u"Checked within six hours"_s;
}

QUrl discogsReleasePage(qint64 releaseID)
{
    return ProviderSites::page(ProviderSites::publicSites().discogsWeb, u"release/"_s + QString::number(releaseID));
}

QUrl musicBrainzReleasePage(const QString &releaseID)
{
    return ProviderSites::page(ProviderSites::publicSites().musicBrainzWeb, u"release/"_s + releaseID);
}

namespace {

template <typename Text>
QList<Text> blockParts(qsizetype count, const std::function<Text(qsizetype begin, qsizetype end)> &block,
    const Text &head, const Text &tail)
{
    QList<qsizetype> starts;
    for (qsizetype begin = 0; begin < count; begin += blockSize)
        starts.append(begin);
    QList<Text> parts = QtConcurrent::blockingMapped<QList<Text>>(
        starts, [&](qsizetype begin) { return block(begin, std::min(begin + blockSize, count)); });
    parts.prepend(head);
    parts.append(tail);
    return parts;
}

template <typename Text> Text joinedParts(const QList<Text> &parts)
{
    // Each part copied to its place on the pool: one thread copying and
    // faulting in the whole text would cost most of the export.
    std::vector<std::pair<const Text *, qsizetype>> places;
    places.reserve(size_t(parts.size()));
    qsizetype size = 0;
    for (const Text &part : parts) {
        places.emplace_back(&part, size);
        size += part.size();
    }
    Text joined;
    joined.resize(size);
    auto *out = joined.data();
    QtConcurrent::blockingMap(places, [out](const std::pair<const Text *, qsizetype> &at) {
        std::copy(at.first->cbegin(), at.first->cend(), out + at.second);
    });
    return joined;
}

} // namespace

QString inBlocks(qsizetype count, const std::function<QString(qsizetype begin, qsizetype end)> &block,
    const QString &head, const QString &tail)
{
    return joinedParts(blockParts(count, block, head, tail));
}

QByteArray inBlocks(qsizetype count, const std::function<QByteArray(qsizetype begin, qsizetype end)> &block,
    const QByteArray &head, const QByteArray &tail)
{
    return joined(inParts(count, block, head, tail));
}

QByteArray joined(const QList<QByteArray> &parts)
{
    return joinedParts(parts);
}

QList<QByteArray> inParts(qsizetype count, const std::function<QByteArray(qsizetype begin, qsizetype end)> &block,
    const QByteArray &head, const QByteArray &tail)
{
    return blockParts(count, block, head, tail);
}

} // namespace sleevebox::CopyExportText
