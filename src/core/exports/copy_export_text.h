#pragma once

#include "core/values/timestamp.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace sleevebox {

class RecordItem;

// Texts of one copy that the CSV and Markdown exports write alike.
namespace CopyExportText {

// "disc:position title duration" per entry of the track list, headings
// included, joined by line feeds; without a duration a line ends with the blank.
QString trackText(const RecordItem &record);
// "name - role scope" per credit of the release, then of each track, joined
// by line feeds.
QString creditText(const RecordItem &record);
// The same texts handed to `part` piece by piece, with no text made for them.
void trackText(const RecordItem &record, const std::function<void(QStringView)> &part);
void creditText(const RecordItem &record, const std::function<void(QStringView)> &part);
// Empty without an amount; "Stored estimate - refresh recommended" for a
// Discogs value unchecked or checked more than six hours before `now`;
// "Checked within six hours" otherwise.
QString valueStatus(const RecordItem &record, Timestamp now);
// The public release pages of the two providers for a copy's ids.
QUrl discogsReleasePage(qint64 releaseID);
QUrl musicBrainzReleasePage(const QString &releaseID);

// `head`, the texts of blocks of `count` copies (`block` gets one block's
// first and end index) made on the global pool, and `tail`, joined in order
// with one copy: a large library's export takes about as long as its encode,
// which works the same way.
QString inBlocks(qsizetype count, const std::function<QString(qsizetype begin, qsizetype end)> &block,
    const QString &head = {}, const QString &tail = {});
// The same with blocks of encoded text (a large document never exists as UTF-16).
QByteArray inBlocks(qsizetype count, const std::function<QByteArray(qsizetype begin, qsizetype end)> &block,
    const QByteArray &head, const QByteArray &tail);
// Parts joined in order, copied on the pool.
QByteArray joined(const QList<QByteArray> &parts);
// The same parts in order, not joined, each still being made on the pool: a
// writer hands each on as soon as it is ready. Whatever `block` refers to
// must outlive every part.
QList<QFuture<QByteArray>> inParts(qsizetype count, std::function<QByteArray(qsizetype begin, qsizetype end)> block,
    const QByteArray &head, const QByteArray &tail);
// The parts' texts, in order, once each is made.
QList<QByteArray> madeParts(QList<QFuture<QByteArray>> parts);

} // namespace CopyExportText

} // namespace sleevebox
