#pragma once

#include <QString>
#include <QStringList>

namespace sleevebox {

class RecordItem;

// The one cleaning of looked-up titles and of a copy's title and tags.
namespace MetadataCleaner {

// Trimmed, with one layer of surrounding quotes ("", “”, „”, «») removed and
// the rest trimmed again.
QString title(const QString &text);

// The copy with its title cleaned and its tags normalised; nothing else changes.
RecordItem record(const RecordItem &record);

} // namespace MetadataCleaner

namespace TagNormalizer {

// A typed tag list: split at every comma and line feed (a carriage return is
// not a separator), then cleaned as TagNormalizer::normalized cleans a list.
QStringList parsed(const QString &text);

} // namespace TagNormalizer

} // namespace sleevebox
