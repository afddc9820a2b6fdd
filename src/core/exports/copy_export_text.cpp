/*
 * Writes track and credit texts for record copies, words the state of their stored value, builds
 * release page addresses and produces large exports in blocks on the Qt thread pool. The text
 * writers hand small pieces to a callback, and the QString overloads merely collect those pieces.
 * For block work, the caller's function renders one index range at a time, between a head and a
 * tail; the result is either joined in index order at once or returned as futures, which
 * madeParts() waits for. Block functions run on several threads at the same time, so they must not
 * change shared data without their own locking.
 */
#include "core/exports/copy_export_text.h"

#include "core/model/provider_sites.h"
#include "core/model/record_item.h"

#include <QList>
#include <QtConcurrent>

#include <algorithm>
#include <charconv>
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

void trackText(const RecordItem &record, const std::function<void(QStringView)> &part)
{
    // The break goes before every track but the first, so the text has no trailing line break. A
    // row reads like "1:A1 Title 3:45".
    bool first = true;
    for (const RecordTrack &track : record.music().tracks()) {
        if (!std::exchange(first, false))
            part(u"\n");
        // The disc number's digits, without a text of their own.
        char16_t disc[24];
        // 24 characters hold any 64-bit integer with its sign, so the conversion's error code is
        // not examined.
        char digits[24];
        char *const end = std::to_chars(digits, digits + sizeof digits, track.disc).ptr;
        std::copy(digits, end, disc);
        // This view points into a buffer of the current loop pass; a callback must copy the
        // characters if it needs them after returning.
        part(QStringView(disc, end - digits));
        part(u":");
        part(track.position);
        part(u" ");
        part(track.title);
        part(u" ");
        part(track.durationText());
    }
}

void creditText(const RecordItem &record, const std::function<void(QStringView)> &part)
{
    // Shared by all calls of the lambda below, so a line break also separates the last release
    // credit from the first track credit.
    bool first = true;
    const auto lines = [&](const QList<MusicCredit> &credits) {
        for (const MusicCredit &credit : credits) {
            if (!std::exchange(first, false))
                part(u"\n");
            part(credit.name);
            part(u" - ");
            part(credit.role);
            part(u" ");
            part(credit.scope);
        }
    };
    // The release's credits, then each track's, as allCredits() lists them.
    lines(record.music().credits());
    for (const RecordTrack &track : record.music().tracks())
        lines(track.credits);
}

QString trackText(const RecordItem &record)
{
    QString text;
    trackText(record, [&text](QStringView part) { text += part; });
    return text;
}

QString creditText(const RecordItem &record)
{
    QString text;
    creditText(record, [&text](QStringView part) { text += part; });
    return text;
}

QString valueStatus(const RecordItem &record, Timestamp now)
{
    const PriceRange &value = record.value();
    // Without a best value there is nothing to date, and the status stays empty.
    if (!value.bestValue())
        return QString();
    // The limit of 21600 seconds is 6 * 3600, the six hours named in the text; change both
    // together.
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
    // For 600 copies the starts are 0, 256 and 512, and the last block ends at 600. A count of
    // zero leaves only head and tail.
    QList<qsizetype> starts;
    for (qsizetype begin = 0; begin < count; begin += blockSize)
        starts.append(begin);
    // Results come back in the order of the starts, whichever block finishes first, so no sorting
    // is needed.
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
        // Stores where each part begins: sizes 3, 5 and 2 give offsets 0, 3 and 8 and a total of
        // 10. The pointers refer to `parts`, which must stay unchanged until the copying ends.
        places.emplace_back(&part, size);
        size += part.size();
    }
    Text joined;
    joined.resize(size);
    // Fetched once, after the resize and before the tasks start. The tasks then write to separate
    // ranges through the raw pointer, so they need no lock.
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
    return joined(blockParts(count, block, head, tail));
}

QByteArray joined(const QList<QByteArray> &parts)
{
    return joinedParts(parts);
}

QList<QFuture<QByteArray>> inParts(qsizetype count, std::function<QByteArray(qsizetype begin, qsizetype end)> block,
    const QByteArray &head, const QByteArray &tail)
{
    // The tasks can outlive this call, so they share ownership of the function. Anything it
    // captures by reference must live until the last future has finished.
    const auto shared = std::make_shared<const std::function<QByteArray(qsizetype, qsizetype)>>(std::move(block));
    QList<QFuture<QByteArray>> parts { QtFuture::makeReadyFuture(QByteArray(head)) };
    for (qsizetype begin = 0; begin < count; begin += blockSize) {
        const qsizetype end = std::min(begin + blockSize, count);
        parts.append(QtConcurrent::run([shared, begin, end] { return (*shared)(begin, end); }));
    }
    parts.append(QtFuture::makeReadyFuture(QByteArray(tail)));
    return parts;
}

QList<QByteArray> madeParts(QList<QFuture<QByteArray>> parts)
{
    QList<QByteArray> texts;
    texts.reserve(parts.size());
    // Waits for each part in turn and moves its result out, which leaves that future invalid; a
    // set of futures can be collected only once.
    for (QFuture<QByteArray> &part : parts)
        texts.append(part.takeResult());
    return texts;
}

} // namespace sleevebox::CopyExportText
