/*
 * Runs the exports of the whole collection and of a smart collection and compares the written
 * files with the expected text byte for byte. The fixture answers the question for a file:
 * f.answer is the path it gives, or empty to cancel, and f.suggested is the name that was offered.
 * Each export goes through f.run, whose outcome is checked along with the model's status message
 * and alert.
 */
#include "export_fixture.h"

#include "app/browser/browse_state.h"
#include "app/exports/export_actions.h"
#include "core/exports/csv_exporter.h"
#include "core/exports/markdown_exporter.h"
#include "core/library/smart_collection.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

TEST(ExportActions, WholeCollectionIncludesHiddenAndStoredCopies)
{
    ExportFixture f;
    ASSERT_TRUE(f.ok);
    // Narrows what the browser shows. The expected texts are made from all of the model's records
    // and the status has to count 3, so an export that followed the search would fail.
    f.model().browse().setSearchText(u"Coltrane"_s);
    struct Case {
        bool markdown;
        QString name;
        QString text;
        QString status;
    };
    const QList<RecordItem> records = f.model().records();
    const Case cases[] = {
        { false, u"Sleevebox Collection.csv"_s, CSVExporter::exportRecords(records, f.now()),
            u"Exported 3 records as CSV."_s },
        { true, u"Sleevebox Collection.md"_s,
            MarkdownExporter::exportDocument(records, u"Sleevebox Collection"_s, f.now()),
            u"Exported 3 records as Markdown."_s },
    };
    for (const Case &c : cases) {
        f.answer = f.dir.filePath(c.name);
        const ExportOutcome outcome = f.run([&] {
            if (c.markdown)
                f.exports().exportMarkdown();
            else
                f.exports().exportCSV();
        });
        EXPECT_TRUE(outcome.written());
        EXPECT_EQ(f.suggested, c.name);
        EXPECT_EQ(f.suggestedMarkdown, c.markdown);
        EXPECT_EQ(readAll(*f.answer), c.text.toUtf8());
        // Prices, notes and loans: readable by the owner only.
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(*f.answer).constData(), &info), 0);
        // The mask also keeps the set-id and sticky bits, so the mode has to be exactly read and
        // write for the owner.
        EXPECT_EQ(info.st_mode & 07777, mode_t(0600)) << qPrintable(c.name);
        EXPECT_EQ(f.model().statusMessage(), c.status);
        EXPECT_FALSE(f.model().alert());
    }
}

TEST(ExportActions, CancellingChangesNothingAndAFailedWriteAlerts)
{
    ExportFixture f;
    ASSERT_TRUE(f.ok);
    f.model().setStatusMessage(u"Before"_s);
    f.answer = std::nullopt;
    EXPECT_TRUE(f.run([&] { f.exports().exportCSV(); }).cancelled);
    EXPECT_EQ(f.model().statusMessage(), u"Before"_s);
    EXPECT_FALSE(f.model().alert());

    // The folder "missing" was not created, so the file cannot be opened for writing.
    f.answer = f.dir.filePath(u"missing/out.csv"_s);
    const ExportOutcome failed = f.run([&] { f.exports().exportMarkdown(); });
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(f.alertTitle(), u"Export failed"_s);
    EXPECT_EQ(f.model().alert()->message, *failed.error);
    // A failed export reports through the alert alone and leaves the earlier status standing.
    EXPECT_EQ(f.model().statusMessage(), u"Before"_s);
    EXPECT_FALSE(QFile::exists(*f.answer));
}

TEST(ExportActions, SmartCollection)
{
    ExportFixture f;
    ASSERT_TRUE(f.ok);
    // The last argument, false, asks for descending order, and the search "blue" matches two of
    // the three copies.
    SmartCollection blue { QUuid::createUuid(), u"Jazz/Blues: 1960s"_s,
        SmartCollectionQuery(u"blue"_s, CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::title, false) };
    f.answer = f.dir.filePath(u"smart.md"_s);
    EXPECT_TRUE(f.run([&] { f.exports().exportSmartCollection(blue, true); }).written());
    // The slash and the colon each become a dash in the file name, while the heading inside the
    // document keeps the name as it was typed.
    EXPECT_EQ(f.suggested, u"Sleevebox Jazz-Blues- 1960s.md"_s);
    const QString content = f.exports().smartCollectionExportContent(blue, true);
    EXPECT_EQ(readAll(*f.answer), content.toUtf8());
    EXPECT_TRUE(content.startsWith(u"# Jazz/Blues: 1960s\n\n- **Records:** 2\n"_s));
    // Descending by title: Kind of Blue before Blue Train.
    EXPECT_LT(content.indexOf(u"Kind of Blue"_s), content.indexOf(u"Blue Train"_s));
    EXPECT_EQ(f.model().statusMessage(), u"Exported 2 records as Markdown."_s);

    f.answer = f.dir.filePath(u"smart.csv"_s);
    EXPECT_TRUE(f.run([&] { f.exports().exportSmartCollection(blue, false); }).written());
    EXPECT_EQ(f.suggested, u"Sleevebox Jazz-Blues- 1960s.csv"_s);
    EXPECT_EQ(readAll(*f.answer), f.exports().smartCollectionExportContent(blue, false).toUtf8());
    EXPECT_EQ(f.model().statusMessage(), u"Exported 2 records as CSV."_s);

    // Tab, line break and backslash are replaced as well, each by one dash.
    EXPECT_EQ(ExportActions::safeCollectionName(u"a\tb\nc\\d"_s), u"a-b-c-d"_s);
}

} // namespace
