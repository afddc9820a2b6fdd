/*
 * Drives the Markdown export sheet through its own widgets and checks its count line, its Export
 * button and the file it writes. A test builds a request from generated copies, opens the sheet on
 * the fixture's model and presses Export through exportFrom(). The fixture answers the save panel
 * with `answer`, which a test sets before the press.
 */
#include "app/model/app_model_edits_support.h"

#include "app/exports/export_actions.h"
#include "app/exports/markdown_export_view.h"
#include "core/exports/markdown_exporter.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// copies(2) gives "Title 1" and "Title 2" by "R&B | Artist_1" and "R&B | Artist_2". The pipe and
// the underscore have a meaning in Markdown, so the records are not plain text for the exporter.
QList<RecordItem> copies(int count)
{
    QList<RecordItem> result;
    for (int i = 1; i <= count; ++i)
        result.append(makeRecord(i, u"Title %1"_s.arg(i), u"R&B | Artist_%1"_s.arg(i)));
    return result;
}

// Fills the struct directly so that an empty list can reach the sheet; make() gives nothing for an
// empty list, as the first test checks.
MarkdownExportRequest request(const QList<RecordItem> &records, MarkdownFields fields = defaultMarkdownFields())
{
    return MarkdownExportRequest { QUuid::createUuid(), records, {}, fields, u"Export Shown Records"_s };
}

struct SheetFixture {
    ModelHarness h;
    QTemporaryDir dir;
    std::optional<QString> answer;
    int panels = 0;

    SheetFixture()
    {
        h.start();
        h.model->exports().setSavePanel([this](const QString &name, bool markdown) {
            ++panels;
            EXPECT_EQ(name, u"Sleevebox Records.md"_s);
            EXPECT_TRUE(markdown);
            return answer;
        });
    }
    // Presses Export and waits until the save has ended.
    void exportFrom(MarkdownExportView &sheet)
    {
        // The spy has to exist before the click, since a save may end within it.
        QSignalSpy finished(&sheet, &MarkdownExportView::saveFinished);
        sheet.exportButton()->click();
        if (finished.isEmpty())
            finished.wait(20000);
        // A failed ASSERT returns from this helper but does not stop the calling test.
        ASSERT_EQ(finished.size(), 1);
    }
};

QString countLine(MarkdownExportView &sheet)
{
    return sheet.findChild<QLabel *>(u"markdown-export-count"_s)->text();
}

TEST(MarkdownExportView, CountLineAndExportEnabled)
{
    SheetFixture f;
    struct Case {
        int count;
        QString line;
        bool enabled;
    };
    // One copy takes the singular; zero takes the plural and also disables Export.
    const Case cases[] = {
        { 1, u"1 copy \u00b7 Markdown"_s, true },
        { 0, u"0 copies \u00b7 Markdown"_s, false },
        { 12, u"12 copies \u00b7 Markdown"_s, true },
    };
    for (const Case &c : cases) {
        MarkdownExportView sheet(*f.h.model, request(copies(c.count)));
        EXPECT_EQ(countLine(sheet), c.line);
        EXPECT_EQ(sheet.exportButton()->isEnabled(), c.enabled) << c.count;
        EXPECT_EQ(sheet.layout(), MarkdownLayout::table);
    }
    EXPECT_FALSE(MarkdownExportRequest::make({}, {}, defaultMarkdownFields(), u"x"_s));
}

TEST(MarkdownExportView, NoTickedFieldDisablesExport)
{
    SheetFixture f;
    MarkdownExportView sheet(*f.h.model, request(copies(2)));
    // A click flips a box, and the defaults start out ticked, so one click on each leaves no field
    // chosen.
    for (MarkdownField field : defaultMarkdownFields())
        sheet.fieldBox(field)->click();
    EXPECT_TRUE(sheet.fields().isEmpty());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    sheet.fieldBox(MarkdownField::notes)->click();
    EXPECT_EQ(sheet.fields(), MarkdownFields { MarkdownField::notes });
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    // The bulk sale's start: the defaults and the asking price ticked.
    MarkdownFields withAsking = defaultMarkdownFields();
    withAsking.insert(MarkdownField::askingPrice);
    MarkdownExportView bulk(*f.h.model, request(copies(1), withAsking));
    EXPECT_TRUE(bulk.fieldBox(MarkdownField::askingPrice)->isChecked());
    EXPECT_FALSE(bulk.fieldBox(MarkdownField::notes)->isChecked());
}

// One sheet goes through a failed save, a cancelled panel and a good save in turn. The choices
// made at the start must last through all three, because the final file is compared with them.
TEST(MarkdownExportView, WritesTheExportersTextAndKeepsChoicesAfterAFailure)
{
    SheetFixture f;
    const QList<RecordItem> records = copies(3);
    MarkdownExportView sheet(*f.h.model, request(records));
    sheet.show();
    sheet.findChild<QPushButton *>(u"markdown-export-layout-list"_s)->click();
    // Flipping two boxes makes the set differ from the defaults, so the later checks can tell kept
    // choices from reset ones.
    sheet.fieldBox(MarkdownField::title)->click();
    sheet.fieldBox(MarkdownField::catalogNumber)->click();
    const MarkdownFields chosen = sheet.fields();

    // The folder "missing" is not created in the temporary directory, so the panel's answer is a
    // path that cannot be written.
    f.answer = f.dir.filePath(u"missing/out.md"_s);
    f.exportFrom(sheet);
    ASSERT_TRUE(sheet.error());
    EXPECT_TRUE(sheet.isVisible());
    auto *line = sheet.findChild<QLabel *>(u"markdown-export-error"_s);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), *sheet.error());
    EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(sheet.fields(), chosen);
    EXPECT_EQ(sheet.layout(), MarkdownLayout::list);

    // Cancelling the panel keeps the sheet and the earlier error.
    f.answer = std::nullopt;
    // exportFrom() expects its one signal here too: a cancelled panel also ends in saveFinished.
    f.exportFrom(sheet);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.error());

    f.answer = f.dir.filePath(u"out.md"_s);
    f.exportFrom(sheet);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    QFile file(*f.answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expected text comes from the exporter itself, so this checks which records, fields and
    // layout the sheet passes on, not the Markdown format.
    EXPECT_EQ(file.readAll(), MarkdownExporter::exportFields(records, chosen, MarkdownLayout::list, {}).toUtf8());
    // One panel for each press: the failure, the cancel and the success.
    EXPECT_EQ(f.panels, 3);
}

} // namespace
