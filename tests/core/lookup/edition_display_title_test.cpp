/*
 * Checks the title shown for an edition: the country is appended in parentheses unless it is empty
 * or already closes the title.
 */
#include "core/lookup/edition_display_title.h"
#include "core/model/record_item.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(EditionDisplayTitle, AddsTheShortCountryUnlessTheTitleEndsWithIt)
{
    struct Case {
        QString title;
        QString country;
        QString expected;
    };
    // The check for an existing country ignores case and trailing space, and such a title comes
    // back unchanged, its trailing space included.
    const Case cases[] = {
        { u"Kind of Blue"_s, u"US"_s, u"Kind of Blue (US)"_s },
        { u"Kind of Blue"_s, QString(), u"Kind of Blue"_s },
        { u"Kind of Blue (us) "_s, u"US"_s, u"Kind of Blue (us) "_s },
        { u"Rumours"_s, u"Europe"_s, u"Rumours (Europe)"_s },
    };
    for (const Case &c : cases) {
        RecordItem record;
        record.setTitle(c.title);
        record.setCountry(c.country);
        EXPECT_EQ(editionDisplayTitle(record), c.expected) << c.title.toStdString();
    }
}

} // namespace
} // namespace sleevebox
