/*
 * Checks the three-way merge of location names, where each case gives a base, a local and a remote
 * list and the merged list expected from them. In these cases additions survive, a removal on one
 * side wins over a respelling on the other, and names with the same key collapse into one.
 */
#include "core/judgement/location_merge.h"
#include "core/values/location_options.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(LocationOptions, ThreeWayMerge)
{
    // The last row tells code-point order from UTF-16 order: U+FF21 comes before U+1F4E6, but the
    // latter's first surrogate, 0xD83D, would sort ahead of 0xFF21.
    const struct {
        const char *name;
        QStringList base;
        QStringList local;
        QStringList remote;
        QStringList merged;
    } cases[] = {
        { "added locally, removed remotely", { u"A"_s, u"B"_s }, { u"A"_s, u"B"_s, u"C"_s }, { u"A"_s },
            { u"A"_s, u"C"_s } },
        { "one location spelt twice", {}, { u"Shelf"_s }, { u"shelf"_s }, { u"Shelf"_s } },
        { "removed on both sides", { u"A"_s, u"B"_s }, { u"A"_s }, { u"A"_s }, { u"A"_s } },
        { "nothing changed", { u"Loft"_s, u"Cellar"_s }, { u"Loft"_s, u"Cellar"_s }, { u"Loft"_s, u"Cellar"_s },
            { u"Cellar"_s, u"Loft"_s } },
        { "removed even when the other side respelt it", { u"Kellér"_s }, {}, { u" KELLER "_s }, {} },
        { "blank names and repeated keys", {}, { u"  "_s, u"Box"_s, u"box "_s }, { QString(), u"BOX"_s },
            { u"BOX"_s } },
        { "untrimmed texts sort as they are", {}, { u"b"_s }, { u" c"_s }, { u"c"_s, u"b"_s } },
        { "code-point order beyond the basic plane", {}, { u"\U0001F4E6 Crate"_s }, { u"\uFF21 Shelf"_s },
            { u"\uFF21 Shelf"_s, u"\U0001F4E6 Crate"_s } },
    };
    for (const auto &c : cases) {
        const QStringList merged = LocationOptions::merged(c.base, c.local, c.remote);
        EXPECT_EQ(merged, c.merged) << c.name;

        // If two merged names shared a key, the set would end up smaller than the list.
        QSet<QString> keys;
        for (const QString &name : merged) {
            EXPECT_FALSE(LocationOptions::key(name).isEmpty()) << c.name;
            keys.insert(LocationOptions::key(name));
        }
        EXPECT_EQ(keys.size(), merged.size()) << c.name;
    }
}

} // namespace
} // namespace sleevebox
