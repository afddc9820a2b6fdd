/*
 * Cleans a copy's title and tags and splits typed tag lists. record() works on a duplicate of its
 * argument and sends the title through title() and the tags through TagNormalizer::normalized,
 * which parsed() also uses for its pieces.
 */
#include "core/model/metadata_cleaner.h"

#include "core/model/record_item.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <array>
#include <utility>

namespace sleevebox {

QString MetadataCleaner::title(const QString &text)
{
    // Pairs in the order they are tested; only one layer is removed.
    static constexpr std::array<std::pair<char16_t, char16_t>, 4> quotePairs = { {
        { u'"', u'"' },
        { u'\u201C', u'\u201D' },
        { u'\u201E', u'\u201D' },
        { u'\u00AB', u'\u00BB' },
    } };

    const QString cleaned = Text::trimmed(text);
    // A lone quote mark is both the first and the last character, so without this check it would
    // be stripped to nothing.
    if (cleaned.size() < 2)
        return cleaned;
    const QChar first = cleaned.front();
    const QChar last = cleaned.back();
    // A title in doubled quotes, ""Blue"", comes out as "Blue" with one pair left.
    for (const auto &[open, close] : quotePairs) {
        if (first == QChar(open) && last == QChar(close))
            return Text::trimmed(cleaned.mid(1, cleaned.size() - 2));
    }
    return cleaned;
}

RecordItem MetadataCleaner::record(const RecordItem &record)
{
    RecordItem cleaned = record;
    cleaned.setTitle(title(record.title()));
    cleaned.setTags(TagNormalizer::normalized(record.tags()));
    return cleaned;
}

QStringList TagNormalizer::parsed(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u',' || c == u'\n') {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The last piece has no separator after it: "a,b" yields "a" in the loop and "b" here.
    pieces.append(text.mid(start));
    return TagNormalizer::normalized(pieces);
}

} // namespace sleevebox
