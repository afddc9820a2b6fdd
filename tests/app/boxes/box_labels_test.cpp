/*
 * Checks the printed labels of saved boxes, from page geometry and name size to QR codes that a
 * decoder can read back. Layout tests question BoxLabelSheet directly, while the view tests put
 * fakes behind SavedBoxesView and steer printLabels() to a chosen outcome. The last tests print
 * real PDFs and examine them with poppler-utils programs, comparing decoded codes with the boxes'
 * mobile URLs and word positions with the name's column.
 */
#include "boxes_fixture.h"

#include "app/boxes/box_label_sheet.h"
#include "app/boxes/saved_boxes_view.h"
#include "platform/fake_label_printer.h"
#include "platform/fake_qr_code.h"
#include "support/programs.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The number selects the id through samples::uuid(), so boxes used together should be given
// different numbers.
SavedBox labelBox(int n, const QString &name, qint64 capacity)
{
    return SavedBox { samples::uuid(n), name, capacity, {}, {}, CollectionSort::artist, true };
}

// Ids count from 200 and names from 1: a count of 3 gives ids 200 to 202, named Box 1 to Box 3. A
// count of 0 gives an empty list.
QList<SavedBox> labelBoxes(int count)
{
    QList<SavedBox> boxes;
    for (int i = 0; i < count; ++i)
        boxes.append(labelBox(200 + i, u"Box %1"_s.arg(i + 1), 40));
    return boxes;
}

// Returns the texts sorted, since the decoder's order need not follow the labels' places. Callers
// expecting several codes must sort their list too.
QStringList decodedCodes(const QImage &page)
{
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // The view borrows the pixels of the grey image, which must stay alive while codes are read.
    // The row stride is passed because QImage pads rows to four bytes: a grey row 102 pixels wide
    // takes 104 bytes.
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            texts.append(QString::fromStdString(result.text()));
    }
    texts.sort();
    return texts;
}

// A poppler-utils program's output.
QString run(const QString &program, const QStringList &arguments)
{
    // Without a path nothing is started and the caller gets an empty string.
    const QString path = requiredProgram(program, "poppler-utils");
    if (path.isEmpty())
        return {};
    QProcess process;
    process.start(path, arguments);
    // EXPECT is used rather than ASSERT because gtest's fatal checks need a function returning
    // void. The limit is one minute.
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(BoxLabels, PagesAndLabelPlaces)
{
    const QrencodeGenerator generator;
    struct Case {
        int boxes;
        int pages;
    };
    // Three labels go on a page and a started page counts in full, so 4 boxes need 2 pages and 7
    // need 3. An empty list still has one page.
    for (const Case &c : QList<Case> { { 0, 1 }, { 1, 1 }, { 3, 1 }, { 4, 2 }, { 7, 3 } })
        EXPECT_EQ(BoxLabelSheet(labelBoxes(c.boxes), generator).pageCount(), c.pages) << c.boxes;
    // Labels are numbered from 0 and pages from 1. Pages are 650 units high and labels 210 apart,
    // so label 5 is the third on the second page, at 650 + 2 * 210 = 1070. Its code would start 16
    // units further in, as label 1 shows with 210 + 16 = 226.
    EXPECT_EQ(BoxLabelSheet::labelRect(3), QRectF(0, 650, 520, 200));
    EXPECT_EQ(BoxLabelSheet::labelRect(5), QRectF(0, 1070, 520, 200));
    EXPECT_EQ(BoxLabelSheet::labelRect(6), QRectF(0, 1300, 520, 200));
    EXPECT_EQ(BoxLabelSheet::codeRect(1), QRectF(16, 226, 150, 150));
    EXPECT_EQ(BoxLabelSheet::rectForPage(2), QRectF(0, 650, 520, 650));
    EXPECT_EQ(BoxLabelSheet::capacityLine(40), u"Capacity: 40 album copies"_s);
}

TEST(BoxLabels, NameSizeShrinksToFitThenStopsAtTwelve)
{
    EXPECT_EQ(BoxLabelSheet::nameFontSize(u"Box 1"_s), 22);
    // Sizes between the limits depend on font metrics, so only bounds are checked for the names of
    // middle length. The exact values are the ceiling of 22 for a short name and the floor of 12
    // for one of 239 characters.
    const int middle = BoxLabelSheet::nameFontSize(QStringList(9, u"Wordy"_s).join(u' ') + u" Shelf"_s);
    EXPECT_LE(middle, 22);
    const int longer = BoxLabelSheet::nameFontSize(QStringList(16, u"Wordy"_s).join(u' '));
    EXPECT_LT(longer, 22);
    EXPECT_GE(longer, 13);
    EXPECT_EQ(BoxLabelSheet::nameFontSize(QStringList(40, u"Wordy"_s).join(u' ')), 12);
}

TEST(BoxLabels, CodesMissingOrTooFineAreNamed)
{
    QList<SavedBox> boxes = labelBoxes(3);
    FakeQrCodeGenerator generator;
    generator.refused.insert(boxes.at(0).mobileURL().toUtf8());
    generator.widths.insert(boxes.at(1).mobileURL().toUtf8(), 109); // 0.49 mm modules
    generator.widths.insert(boxes.at(2).mobileURL().toUtf8(), 105); // 0.50 mm
    const BoxLabelSheet sheet(boxes, generator);
    // The first box has no code at all and the second has one whose modules are too small; both
    // are listed, in sheet order. The third, at 0.50 mm, is accepted, so the limit lies between
    // the two widths.
    EXPECT_EQ(sheet.unreadableNames(), (QStringList { u"Box 1"_s, u"Box 2"_s }));
    EXPECT_FALSE(sheet.code(0));

    // The real generator: 80 characters with combining marks percent-encode past what level M holds.
    QString name;
    // Each character is a letter with five marks of two UTF-8 bytes, which percent-encode to 1 + 5
    // * 6 = 31 characters. Eighty of them make 2480, more than the 2331 bytes of the largest QR
    // code at level M.
    for (int i = 0; i < 80; ++i)
        name += u"a"_s + QString(5, QChar(0x0301));
    const SavedBox marks = labelBox(300, name, 10);
    // The box itself must be valid, so that the refusal below comes from the length of the code
    // and not from a bad box.
    ASSERT_TRUE(marks.isValid());
    EXPECT_FALSE(QrencodeGenerator().encode(marks.mobileURL().toUtf8()));
    // A long CJK name (four UTF-8 bytes a character) fits, but with modules too fine to scan.
    QString ideographs;
    for (int i = 0; i < 80; ++i)
        ideographs += QString::fromUcs4(U"\U00020000");
    const SavedBox cjk = labelBox(301, ideographs, 10);
    const auto fine = QrencodeGenerator().encode(cjk.mobileURL().toUtf8());
    ASSERT_TRUE(fine);
    EXPECT_LT(BoxLabelSheet::moduleMillimetres(*fine), BoxLabelSheet::minimumModuleMillimetres);
    EXPECT_EQ(BoxLabelSheet({ marks }, QrencodeGenerator()).unreadableNames(), QStringList { marks.name });
}

TEST(BoxLabels, ALabelWithoutACodeIsListedAndAskedAbout)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    FakeQrCodeGenerator generator;
    // Only the shelf's code is refused. The other box still gets one, which is decoded from the
    // printed page further down.
    generator.refused.insert(f.shelf.mobileURL().toUtf8());
    FakeLabelPrinter printer;
    FakeConfirmer confirmer;
    view.setQrCodeGenerator(&generator);
    view.setLabelPrinter(&printer);
    view.setConfirmer(&confirmer);

    // Declining must stop the job before the printer is reached, and the question must name only
    // the box without a code.
    confirmer.answer = false;
    view.printLabels();
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_TRUE(confirmer.asked.first().informativeText.contains(u"Shelf"_s));
    EXPECT_FALSE(confirmer.asked.first().informativeText.contains(u"Box A"_s));
    EXPECT_EQ(printer.jobs, 0);

    confirmer.answer = true;
    view.printLabels();
    EXPECT_EQ(printer.jobs, 1);
    ASSERT_EQ(printer.pages.size(), 1);
    // The shelf's label is printed without a code, so the page yields just the one URL.
    EXPECT_EQ(decodedCodes(printer.pages.first()), QStringList { f.boxA.mobileURL() });
    EXPECT_FALSE(view.error());
}

TEST(BoxLabels, PrinterFailureIsToldAndCancelIsNot)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    FakeLabelPrinter printer;
    view.setLabelPrinter(&printer);
    // A cancelled job leaves the error empty, while a failed one joins the view's own sentence and
    // the printer's text.
    printer.answer = PrintOutcome::cancelled();
    view.printLabels();
    EXPECT_FALSE(view.error());
    printer.answer = PrintOutcome::failed(u"Printer \"Office\" is out of paper."_s);
    view.printLabels();
    EXPECT_EQ(view.error(), u"The labels were not printed. Printer \"Office\" is out of paper."_s);
}

TEST(BoxLabels, PdfPrinterWritesReadableLabels)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LibraryDocument document = f.model().libraryDocument();
    QList<SavedBox> boxes = document.savedBoxes();
    // The colon, ampersand and spaces in this name test that its URL survives the trip through the
    // printed code.
    boxes.append(labelBox(102, u"Cellar: Jazz & Soul"_s, 40));
    boxes.append(labelBox(103, u"Fourth"_s, 25));
    document.setSavedBoxes(boxes);
    ASSERT_TRUE(commit(f.h, document));

    const QString path = folder.filePath(u"labels.pdf"_s);
    PdfLabelPrinter printer(path);
    SavedBoxesView view(f.model());
    view.setLabelPrinter(&printer);
    view.printLabels();
    ASSERT_FALSE(view.error());

    // The newline in the pattern ends the number, so 20 pages would not pass as 2.
    EXPECT_TRUE(run(u"pdfinfo"_s, { path }).contains(QRegularExpression(u"Pages:\\s+2\\n"_s)));
    // Only the first page is rendered, at 300 dpi. pdftoppm appends the page number to the given
    // prefix, padded to the digits of the page count, hence page-1.png for a document of two
    // pages.
    run(u"pdftoppm"_s, { u"-r"_s, u"300"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, path,
                           folder.filePath(u"page"_s) });
    const QImage page(folder.filePath(u"page-1.png"_s));
    ASSERT_FALSE(page.isNull());
    // The fourth box falls on the second page, so its code is not expected in this image; its name
    // is looked for in the text of the whole document instead.
    QStringList expected { boxes.at(0).mobileURL(), boxes.at(1).mobileURL(), boxes.at(2).mobileURL() };
    expected.sort();
    EXPECT_EQ(decodedCodes(page), expected);
    const QString text = run(u"pdftotext"_s, { path, u"-"_s });
    EXPECT_TRUE(text.contains(u"Capacity: 40 album copies"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Sleevebox"_s));
    EXPECT_TRUE(text.contains(u"Fourth"_s));

    // A PDF that cannot be written is a failure with its text.
    PdfLabelPrinter nowhere(folder.filePath(u"missing/labels.pdf"_s));
    view.setLabelPrinter(&nowhere);
    view.printLabels();
    ASSERT_TRUE(view.error());
    EXPECT_TRUE(view.error()->contains(u"missing/labels.pdf"_s));
}

// An 80-character name without a space shrinks and breaks inside the word:
// printed to PDF, every piece of it lies within the name's column and area,
// and together the pieces are the whole name.
TEST(BoxLabels, ALongNameWithoutSpacesFitsItsColumnInThePdf)
{
    QString name;
    // The word has 18 characters, so the loop stops at 90 and the name is then cut to exactly 80.
    while (name.size() < 80)
        name += u"CellarJazzSoulFunk"_s;
    name.truncate(80);
    EXPECT_LT(BoxLabelSheet::nameFontSize(name), 22);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"labels.pdf"_s);
    const BoxLabelSheet sheet({ labelBox(310, name, 40) }, QrencodeGenerator());
    PdfLabelPrinter printer(path);
    const auto paint
        = [&](QPainter &painter, int page, const QRectF &target) { sheet.paintPage(painter, page, target); };
    ASSERT_EQ(printer.print(u"Labels"_s, sheet.pageCount(), paint, nullptr).kind, PrintOutcome::Kind::printed);

    // The printable area the PDF printer paints into, in PDF points.
    QPrinter reference(QPrinter::HighResolution);
    reference.setOutputFormat(QPrinter::PdfFormat);
    const QRectF area = reference.pageRect(QPrinter::Point);
    // Converts sheet units to PDF points.
    const qreal scale = area.width() / BoxLabelSheet::pageWidth;
    // In sheet units the column runs from 186 to 504 across and from 20 to 120 down. It starts 20
    // units right of the code, which ends at 16 + 150 = 166, and stops 16 short of the label's
    // width of 520.
    const QRectF column(area.left() + 186 * scale, area.top() + 20 * scale, 318 * scale, 100 * scale);

    const QString boxes = run(u"pdftotext"_s, { u"-bbox"_s, path, u"-"_s });
    // The first four groups are the word's edges in points, measured from the top left as in
    // QRectF, and the fifth is its text.
    static const QRegularExpression word(
        u"<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"_s);
    QString printed;
    int pieces = 0;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto match = it.next();
        const QRectF box(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
            QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
        // A piece of the name that slipped below the column would be skipped here as well, but the
        // comparison of the joined text at the end would then fail.
        if (box.top() >= column.bottom())
            continue; // the capacity and product lines
        SCOPED_TRACE(match.captured(5).toStdString());
        // Half a point of slack absorbs rounding in the scale and in the printed coordinates.
        EXPECT_GE(box.left(), column.left() - 0.5);
        EXPECT_LE(box.right(), column.right() + 0.5);
        EXPECT_GE(box.top(), column.top() - 0.5);
        EXPECT_LE(box.bottom(), column.bottom() + 0.5);
        printed += match.captured(5);
        ++pieces;
    }
    EXPECT_GE(pieces, 2);
    // The pieces are joined with nothing between them, so a lost letter, an added hyphen or a
    // changed order would break the match.
    EXPECT_EQ(printed, name);
}

} // namespace
