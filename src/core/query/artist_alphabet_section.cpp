#include "core/query/artist_alphabet_section.h"

#include "core/query/artist_alphabet.h"

namespace sleevebox {

QList<ArtistAlphabetSection> ArtistAlphabetSection::sections(const QList<RecordItem> &records)
{
    QList<ArtistAlphabetSection> result;
    for (const RecordItem &record : records) {
        QString letter = ArtistAlphabet::letter(record.effectiveArtistSortName());
        if (!result.isEmpty() && result.last().letter == letter)
            result.last().records.append(record);
        else
            result.append(ArtistAlphabetSection { std::move(letter), { record } });
    }
    return result;
}

} // namespace sleevebox
