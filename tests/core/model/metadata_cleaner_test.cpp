/*
 * Checks text clean-up through tables of input and expected result: titles lose outer spaces and
 * one pair of quotes, and tag text is split, trimmed and freed of duplicates. The middle test
 * cleans a whole record and compares it with the same record changed by hand in title and tags, so
 * a change to another field fails it as well.
 */
#include "core/model/metadata_cleaner.h"
#include "core/model/record_item.h"
#include "record_item_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

TEST(MetadataCleaner, Title)
{
    // A pair is removed only if its opening and closing marks belong together in that order, and
    // the space inside it goes too. A lone quote is ordinary text, and a doubled pair loses its
    // outer layer only.
    const std::pair<QString, QString> cases[] = {
        { u"  \"Kind of Blue\"  "_s, u"Kind of Blue"_s },
        { u"\u00ABAmour\u00BB"_s, u"Amour"_s },
        { u"\u201C Quoted \u201D"_s, u"Quoted"_s },
        { u"\u201ELow\u201D"_s, u"Low"_s },
        { u"\u201ELow\u201C"_s, u"\u201ELow\u201C"_s },
        { u"\"Only at the start"_s, u"\"Only at the start"_s },
        { u"\"\""_s, QString() },
        { u"\"\"Double\"\""_s, u"\"Double\""_s },
        { u"\""_s, u"\""_s },
        { u"\u00BBReversed\u00AB"_s, u"\u00BBReversed\u00AB"_s },
        { u"\n Plain\t"_s, u"Plain"_s },
        { QString(), QString() },
    };
    for (const auto &[text, cleaned] : cases)
        EXPECT_EQ(MetadataCleaner::title(text), cleaned) << text.toStdString();
}

TEST(MetadataCleaner, RecordCleansOnlyTitleAndTags)
{
    RecordItem record = samples::plainRecord();
    record.setTitle(u" \"Kind of Blue\" "_s);
    record.setTags({ u" Jazz"_s, u"jazz "_s, QString(), u"Blues"_s });
    record.setNotes(u" \"keep\" "_s);

    RecordItem expected = record;
    expected.setTitle(u"Kind of Blue"_s);
    expected.setTags({ u"Jazz"_s, u"Blues"_s });
    EXPECT_EQ(MetadataCleaner::record(record), expected);
}

TEST(MetadataCleaner, ParsedTags)
{
    // Commas and line feeds separate tags, while a lone carriage return stays inside one.
    // Duplicates are found without regard to case or accents, and the first spelling is kept.
    const std::pair<QString, QStringList> cases[] = {
        { u"Rock, jazz\nROCK,Jazz ,\n, Blues"_s, { u"Rock"_s, u"jazz"_s, u"Blues"_s } },
        { u"Live\r\nRare"_s, { u"Live"_s, u"Rare"_s } },
        { u"One\rTwo"_s, { u"One\rTwo"_s } },
        { u"Électro,electro"_s, { u"Électro"_s } },
        { u" , \n "_s, {} },
        { QString(), {} },
    };
    for (const auto &[text, tags] : cases)
        EXPECT_EQ(TagNormalizer::parsed(text), tags) << text.toStdString();
}
