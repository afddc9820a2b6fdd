/*
 * Writes index files with SearchIndexFile::encode and checks what ProviderIndex answers from them.
 * The index is a snapshot: the tests call refresh() after each change of the file and before they
 * query it. matching() searches all copies and matchingAmong() only the ids it is given, and both
 * return ids as text. Artist, title and barcode are searched, while the detail line is only
 * carried along.
 */
#include "search/provider_index.h"

#include "core/values/text.h"
#include "platform/file_search_index.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The number is padded to the last 12 digits of the id, so 1 ends in 000000000001. Each copy has
// the same detail text, so a search that wrongly read it would find them all.
SystemRecord providerCopy(int n, const QString &artist, const QString &title, const QString &barcode = {})
{
    return { QUuid(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QChar(u'0'))), artist, title,
        u"CD \u00B7 Mint \u00B7 Active"_s, barcode };
}

// Returns false when opening, writing in full or renaming fails.
bool writeIndexFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path + u".new"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // Renamed over the old one, as the app replaces it: a new stamp.
    QFile::remove(path);
    // QFile::rename does not replace an existing file, hence the removal before it. On the first
    // write there is nothing to remove, and that result is ignored.
    return QFile::rename(path + u".new"_s, path);
}

TEST(ProviderIndex, AnswersFromTheFileAndFollowsItsChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SearchIndexFile::fileName);
    ProviderIndex index(path);
    index.refresh();
    EXPECT_EQ(index.size(), 0) << "no file is an empty index";

    const SystemRecord blue = providerCopy(1, u"Miles Davis"_s, u"Kind of Blue"_s, u"5099902894225"_s);
    const SystemRecord train = providerCopy(2, u"John Coltrane"_s, u"Blue Train"_s);
    ASSERT_TRUE(writeIndexFile(path, SearchIndexFile::encode({ blue, train })));
    index.refresh();
    const QString blueId = Text::uuidString(blue.id);
    const QString trainId = Text::uuidString(train.id);
    EXPECT_EQ(index.matching({ u"blue"_s }), (QStringList { blueId, trainId }));
    // Each term has to match, but in any field and in any case: "BLUE" is in the title and "davis"
    // in the artist. Blue Train has only the first.
    EXPECT_EQ(index.matching({ u"BLUE"_s, u"davis"_s }), QStringList { blueId });
    // Terms match inside a word or number as well: 2894 lies in the middle of 5099902894225.
    EXPECT_EQ(index.matching({ u"2894"_s }), QStringList { blueId });
    // One letter or digit is decided by the letters a copy holds.
    EXPECT_EQ(index.matching({ u"K"_s }), QStringList { blueId });
    EXPECT_EQ(index.matching({ u"9"_s }), QStringList { blueId });
    EXPECT_EQ(index.matching({ u"q"_s }), QStringList());
    EXPECT_EQ(index.matching({ u"mint"_s }), QStringList()) << "the detail is not searched";
    // A blank term finds nothing, not everything.
    EXPECT_EQ(index.matching({ u" "_s }), QStringList());
    // The answer keeps the caller's order, not the file's, and drops ids the index does not hold.
    EXPECT_EQ(index.matchingAmong({ trainId, blueId, u"gone"_s }, { u"blue"_s }), (QStringList { trainId, blueId }));
    ASSERT_NE(index.find(blueId), nullptr);
    EXPECT_EQ(index.find(blueId)->title, u"Kind of Blue"_s);

    // A damaged file keeps the index read before; a new good one replaces it.
    ASSERT_TRUE(writeIndexFile(path, "{\"records\":"));
    index.refresh();
    EXPECT_EQ(index.size(), 2);
    ASSERT_TRUE(writeIndexFile(path, SearchIndexFile::encode({ train })));
    index.refresh();
    EXPECT_EQ(index.matching({ u"blue"_s }), QStringList { trainId });
    EXPECT_EQ(index.find(blueId), nullptr);

    // Removed when indexing was switched off.
    ASSERT_TRUE(QFile::remove(path));
    // A missing file empties the index, unlike a damaged one, which leaves it as it was.
    index.refresh();
    EXPECT_EQ(index.size(), 0);
}

// Terms a hostile caller sends: too many or too long is answered with no
// result, without folding them; terms within the bounds still match.
TEST(ProviderIndex, RefusesTermsOverTheBounds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SearchIndexFile::fileName);
    const SystemRecord blue = providerCopy(1, u"Miles Davis"_s, u"Kind of Blue"_s);
    ASSERT_TRUE(writeIndexFile(path, SearchIndexFile::encode({ blue })));
    ProviderIndex index(path);
    index.refresh();
    const QStringList found { Text::uuidString(blue.id) };

    struct Case {
        const char *name;
        QStringList terms;
        bool answered;
    };
    // The length counts trailing spaces: "blue " is 5 characters, so maximumQueryLength - 5 spaces
    // reach the bound exactly and one more passes it. The repeated "b" and "blue" terms would all
    // match this copy, so an empty answer to them can only come from the bound.
    const QList<Case> cases {
        { "32 terms", QStringList(SystemRecord::maximumQueryPieces, u"b"_s), true },
        { "33 terms", QStringList(SystemRecord::maximumQueryPieces + 1, u"b"_s), false },
        { "20,000 terms", QStringList(20000, u"blue"_s), false },
        { "1,024 characters", { u"blue "_s + QString(SystemRecord::maximumQueryLength - 5, u' ') }, true },
        { "1,025 characters", { u"blue "_s + QString(SystemRecord::maximumQueryLength - 4, u' ') }, false },
        { "a query of 100 KB", { QString(100 * 1024, u'b') }, false },
        { "16 MiB in one term", { QString(16 * 1024 * 1024, u'e') }, false },
        { "100,000 words in one term", { QStringList(100000, u"blue"_s).join(u' ') }, false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(index.matching(c.terms), c.answered ? found : QStringList()) << c.name;
        EXPECT_EQ(index.matchingAmong(found, c.terms), c.answered ? found : QStringList()) << c.name;
    }
}

// What each kind of query finds, in the index file's order.
TEST(ProviderIndex, FindsEachKindOfQueryInFileOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SearchIndexFile::fileName);
    // The numbers follow the file order, so an expected list in rising order also checks the order
    // of the results.
    const QList<SystemRecord> copies { providerCopy(1, u"R\u00F6yksopp"_s, u"Melody A.M."_s),
        providerCopy(2, u"The Cure"_s, u"Disintegration"_s), providerCopy(3, u"Sade"_s, u"Love Deluxe"_s),
        providerCopy(4, u"Bj\u00F6rk"_s, u"Post"_s, u"0075679235228"_s),
        providerCopy(5, u"The Beloved"_s, u"Happiness"_s), providerCopy(6, u"Can"_s, u"Tago Mago"_s) };
    ASSERT_TRUE(writeIndexFile(path, SearchIndexFile::encode(copies)));
    ProviderIndex index(path);
    index.refresh();

    struct Case {
        const char *name;
        QStringList terms;
        QList<int> found;
    };
    const QList<Case> cases {
        { "one letter", { u"e"_s }, { 1, 2, 3, 5 } },
        { "one capital letter", { u"O"_s }, { 1, 2, 3, 4, 5, 6 } },
        { "one digit", { u"7"_s }, { 4 } },
        { "an accented letter alone", { u"\u00FC"_s }, { 2, 3 } },
        { "accented", { u"r\u00F6yks"_s }, { 1 } },
        { "without its accent", { u"royks"_s }, { 1 } },
        { "two words", { u"the"_s, u"love"_s }, { 5 } },
        { "two words in one term", { u"the love"_s }, { 5 } },
        { "words in any order", { u"deluxe"_s, u"sade"_s }, { 3 } },
        { "a word and a letter", { u"the"_s, u"c"_s }, { 2 } },
        { "nothing", { u"zz"_s }, {} },
    };
    for (const Case &c : cases) {
        QStringList expected;
        for (const int n : c.found)
            expected.append(Text::uuidString(copies.at(n - 1).id));
        EXPECT_EQ(index.matching(c.terms), expected) << c.name;
    }
}

} // namespace
