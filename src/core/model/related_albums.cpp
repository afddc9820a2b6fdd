/*
 * Matches copies to an album by a key built from artist and cleaned title. records() builds the
 * key of its subject once, then derives one for each other copy in the list and keeps those that
 * agree.
 */
#include "core/model/related_albums.h"

#include "core/model/metadata_cleaner.h"
#include "core/model/record_item.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

namespace sleevebox {

// An artist key "abc" with a title key "de" gives "3:abc2:de".
std::optional<QString> RelatedAlbums::key(const RecordItem &record)
{
    // The credited artist as stored: a preferred spelling must not split an album.
    const QString artist = TagNormalizer::key(record.artist());
    const QString title = TagNormalizer::key(MetadataCleaner::title(record.title()));
    if (artist.isEmpty() || title.isEmpty())
        return std::nullopt;
    // Length prefixes keep "ab" + "c" apart from "a" + "bc".
    return QString::number(Text::characterCount(artist)) + u':' + artist + QString::number(Text::characterCount(title))
        + u':' + title;
}

QString RelatedAlbums::artistKey(const QString &artist)
{
    return Text::folded(Text::trimmed(artist), Text::Fold::caseInsensitive, Text::posixLocale())
        .normalized(QString::NormalizationForm_C);
}

QList<RecordItem> RelatedAlbums::records(const RecordItem &relatedTo, const QList<RecordItem> &in)
{
    const auto albumKey = key(relatedTo);
    if (!albumKey)
        return {};
    QList<RecordItem> result;
    for (const RecordItem &record : in) {
        // Compared by id, so the copy is skipped even if the list holds a differently edited state
        // of it.
        if (record.id() == relatedTo.id())
            continue;
        // albumKey has a value here, so a copy without a key compares unequal and stays out.
        if (key(record) == albumKey)
            result.append(record);
    }
    return result;
}

} // namespace sleevebox
