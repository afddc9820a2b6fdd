/*
 * Cuts an ordered list of copies into runs that share an index letter, in a single pass. The
 * overloads lead into one another, and the last does the grouping.
 */
#include "core/query/artist_alphabet_section.h"

#include "core/query/artist_alphabet.h"

namespace sleevebox {

QString ArtistAlphabetSection::letterOf(const RecordItem &record)
{
    return ArtistAlphabet::letter(record.effectiveArtistSortName());
}

QList<ArtistAlphabetSection> ArtistAlphabetSection::sections(const QList<RecordItem> &records)
{
    QStringList letters;
    letters.reserve(records.size());
    for (const RecordItem &record : records)
        letters.append(letterOf(record));
    return sections(records, letters);
}

QList<ArtistAlphabetSection> ArtistAlphabetSection::sections(const QList<RecordItem> &records, const QStringList &letters)
{
    // The spelled-out return type makes the lambda return a reference into `letters` instead of a
    // temporary copy. `letters` needs an entry for every record.
    return sections(records, [&letters](qsizetype i) -> const QString & { return letters.at(i); });
}

QList<ArtistAlphabetSection> ArtistAlphabetSection::sections(
    const QList<RecordItem> &records, const std::function<const QString &(qsizetype)> &letterAt)
{
    QList<ArtistAlphabetSection> result;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString &letter = letterAt(i);
        // Letters A, A, B, A give three sections, starting at 0, 2 and 3 with counts 2, 1 and 1.
        if (!result.isEmpty() && result.last().letter == letter)
            ++result.last().count;
        else
            result.append(ArtistAlphabetSection { letter, records, i, 1 });
    }
    return result;
}

} // namespace sleevebox
