/*
 * Pins down how a collection backup is written and read back: the exact bytes, the kinds of
 * refusal and their wording, and what a restore keeps. The usual path encodes a sample backup,
 * damages or rearranges the bytes by hand, and takes the answer of CollectionBackup::decode as the
 * reference for CollectionBackup::read on the same bytes in a temporary file. JSON, Markdown and
 * CSV carry one payload in base64 under one SHA-256 digest, so the same damage can be tried in all
 * three. The piece window and the opened-file hook are static settings that outlive a call, so
 * whoever sets one puts it back right after the read.
 */
#include "core/backup/archive_input.h"
#include "core/backup/backup_verification.h"
#include "core/backup/collection_backup.h"
#include "core/exports/csv_exporter.h"
#include "core/library/smart_collection.h"
#include "core/store/bounded_file.h"

#include "backup_file_samples.h"
#include "support/manual_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using Kind = CollectionBackupError::Kind;

// A read that succeeded gives false here, and so does a failure of another kind. Callers that
// expect a refusal therefore print either "read" or the error's message to tell the two apart.
bool isBackupError(const Result<CollectionBackup, CollectionBackupFailure> &read, Kind kind)
{
    return !read && read.error().isBackupError(kind);
}

// A failed encoding is recorded without ending the test, and the caller goes on with empty bytes.
// The message is streamed only when the expectation fails, so error() is not touched on a good
// result.
QByteArray encodedAs(const CollectionBackup &backup, CollectionBackupFormat format)
{
    auto bytes = backup.encoded(format);
    EXPECT_TRUE(bytes) << qPrintable(bytes.error().message());
    return bytes ? *bytes : QByteArray();
}

// A backup whose payload needs three CSV chunks.
CollectionBackup largeBackup()
{
    // One repeated letter is enough here because only the size matters. Tests that need rows 0, 1
    // and 2 to exist rely on this length, so a smaller cover would leave them searching for rows
    // that are not there.
    QByteArray cover(40'000, 'c');
    return CollectionBackup(documentOf({ copy(1), copy(2) }), { { coverUrl, cover } }, Timestamp(5.5));
}

// Changes the first occurrence only and works on its own copy, so the caller's bytes stay as they
// were. Text that is not found is recorded as a failure; otherwise a case could go on testing an
// unaltered file without anyone noticing.
QByteArray replacedOnce(QByteArray bytes, QByteArrayView from, QByteArrayView to)
{
    const qsizetype at = bytes.indexOf(from);
    EXPECT_GE(at, 0) << from.toByteArray().constData();
    return at < 0 ? bytes : bytes.replace(at, from.size(), to.toByteArray());
}

// The opening fence with its line feed is 23 characters long (3 backquotes, 19 of text, 1 line
// feed), and the digest after it is 64 hexadecimal digits. The fence has to be present: a failed
// search gives -1, and the slice would then start at 22 in unrelated text.
QByteArray digestLine(const QByteArray &markdown)
{
    const qsizetype start = markdown.indexOf("```sleevebox-backup-v1\n") + 23;
    return markdown.mid(start, 64);
}

// A file and what reading it gives: the backup itself when no kind is named.
struct ReadCase {
    const char *name;
    QByteArray bytes;
    std::optional<Kind> kind;
};

// A case that should read but does not ends the whole list, because ASSERT_TRUE returns from this
// function and the result could not be dereferenced. A wrong refusal is merely recorded, and the
// cases after it still run.
void expectReads(std::initializer_list<ReadCase> cases, QStringView format, const CollectionBackup &backup)
{
    for (const ReadCase &c : cases) {
        const auto read = CollectionBackup::decode(c.bytes, format);
        if (!c.kind) {
            ASSERT_TRUE(read) << c.name << ": " << qPrintable(read.error().message());
            EXPECT_TRUE(*read == backup) << c.name;
        } else {
            EXPECT_TRUE(isBackupError(read, *c.kind))
                << c.name << ": " << (read ? "read" : qPrintable(read.error().message()));
        }
    }
}

// What reading `bytes` as a file named by `extension` gives, read in pieces
// of at most `window` bytes.
Result<CollectionBackup, CollectionBackupFailure> readAsFile(
    const QByteArray &bytes, QStringView extension, qsizetype window)
{
    // The directory and the file in it are removed when this function returns, so the result
    // handed back has to stand on its own.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup."_s + extension);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing flushes what QFile still buffers; without it the reader could find a shorter file
    // than the one the case describes.
    file.close();
    // The window is static, so it would also apply to readings after this one. It is put back to 0
    // before returning, whether the read worked or not. Callers pass 0 as well, to compare under
    // the setting that the other tests run with.
    CollectionBackup::setPieceWindow(window);
    auto read = CollectionBackup::read(path);
    CollectionBackup::setPieceWindow(0);
    return read;
}

// The same backup, or the same failure in the same words.
void expectSameReading(const Result<CollectionBackup, CollectionBackupFailure> &read,
    const Result<CollectionBackup, CollectionBackupFailure> &expected, const std::string &name)
{
    // Both must have read or both must have failed before anything else is compared, since the
    // lines below dereference either two values or two errors.
    ASSERT_EQ(bool(read), bool(expected)) << name << ": " << (read ? "read" : qPrintable(read.error().message()))
                                          << " / " << (expected ? "read" : qPrintable(expected.error().message()));
    if (read) {
        EXPECT_TRUE(*read == *expected) << name;
    } else {
        // Comparing the wording rather than a kind also covers failures that are not backup
        // errors, such as those of the CSV parser or of the file itself.
        EXPECT_EQ(read.error().message(), expected.error().message()) << name;
    }
}

// Gives nothing both for a read that succeeded and for a failure of another type, so comparing the
// result with a kind checks success, type and kind in one step.
std::optional<CsvReadError::Kind> csvErrorOf(const Result<CollectionBackup, CollectionBackupFailure> &read)
{
    const auto *error = read ? nullptr : read.error().as<CsvReadError>();
    return error ? std::optional(error->kind()) : std::nullopt;
}

} // namespace

// The lists are filled in the order of collectionBackupFormats and compared as sequences, so
// moving a format fails here just as renaming one does.
TEST(CollectionBackupFormatTest, KindsTheirTextsAndOrder)
{
    QStringList raw, extensions, labels;
    for (const CollectionBackupFormat format : collectionBackupFormats) {
        raw.append(toString(format));
        extensions.append(fileExtension(format));
        labels.append(label(format));
        // The raw text must lead back to the format it came from.
        EXPECT_EQ(collectionBackupFormat(toString(format)), format);
    }
    EXPECT_EQ(raw, QStringList({ u"archive"_s, u"json"_s, u"csv"_s, u"markdown"_s }));
    EXPECT_EQ(extensions, QStringList({ u"sleeveboxbackup"_s, u"json"_s, u"csv"_s, u"md"_s }));
    EXPECT_EQ(labels, QStringList({ u"Archive"_s, u"JSON"_s, u"CSV"_s, u"Markdown"_s }));
    // Parsing a format name is exact: case counts, and a file extension is no substitute for the
    // name. Markdown is "markdown" here and "md" only as an extension, while decode takes either
    // of the two.
    EXPECT_FALSE(collectionBackupFormat(u"JSON"));
    EXPECT_FALSE(collectionBackupFormat(u"md"));
}

// Checks writer and reader separately against stored files. The writer's output is compared with
// the stored bytes, and the reader is given the stored file rather than the one just written, so a
// change made to both sides alike still shows up.
TEST(CollectionBackupFiles, GoldenFilesByteForByteAndReadBackEqual)
{
    const CollectionBackup backup = goldenBackup();
    const struct {
        CollectionBackupFormat format;
        const char *extension;
    } kinds[] = {
        { CollectionBackupFormat::json, "json" },
        { CollectionBackupFormat::markdown, "md" },
        { CollectionBackupFormat::csv, "csv" },
    };
    QTemporaryDir dir;
    for (const auto &kind : kinds) {
        const QString path = dir.filePath(u"backup."_s + QLatin1StringView(kind.extension));
        // The result of write converts to true when there is an error, so false means the file was
        // written.
        ASSERT_FALSE(backup.write(path, kind.format));
        EXPECT_EQ(fileBytes(path), fileBytes(goldenPath(kind.extension))) << kind.extension;
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The file holds private notes and prices, so its mode gives read and write to the owner
        // and nothing to group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << kind.extension;
        const auto read = CollectionBackup::read(goldenPath(kind.extension));
        ASSERT_TRUE(read) << kind.extension << ": " << qPrintable(read.error().message());
        EXPECT_TRUE(*read == backup) << kind.extension;
        // An exact comparison of doubles on purpose: the creation time must survive the text
        // without losing a bit. Near 700,001,000 neighbouring doubles are about 0.00000012 apart,
        // so both sides are the same rounded value, not the nine decimals as typed.
        EXPECT_EQ(read->createdAt().secondsSinceReferenceDate(), 700001000.123456789);
    }

    // The layouts, checked without the reader.
    const QByteArray json = fileBytes(goldenPath("json"));
    // The envelope's members come in alphabetical order: kind, payload, sha256, version. Checking
    // literal text keeps the layout fixed even if the reader would accept another one.
    EXPECT_TRUE(json.startsWith("{\"kind\":\"ZQ8-Sleevebox-Backup\",\"payload\":\""));
    EXPECT_TRUE(json.endsWith("\",\"version\":1}"));
    const QByteArray markdown = fileBytes(goldenPath("md"));
    EXPECT_TRUE(markdown.startsWith("# Sleevebox Collection Backup"));
    // The counts come from the golden library, one entry of each sort. The blank lines and the
    // fence belong to the expected text, so a change of spacing fails here too.
    EXPECT_TRUE(markdown.contains("\n\nComplete backup: 1 owned, 1 wanted, 1 sold, 1 loan entries. Includes private "
                                  "notes and prices.\n\nThe recovery block is authoritative; edits to the table do "
                                  "not change a restore.\n\n```sleevebox-backup-v1\n"));
    EXPECT_TRUE(markdown.endsWith("\n```\n"));
    // Markdown is written with bare line feeds. The tampering test shows why this matters: the
    // same file with CR LF line ends is refused as Incomplete.
    EXPECT_FALSE(markdown.contains('\r'));
    const QByteArray csv = fileBytes(goldenPath("csv"));
    EXPECT_TRUE(
        csv.startsWith("\"Section\",\"Entry\",\"Value\"\r\n\"Backup\",\"Version\",\"1\"\r\n\"Backup\",\"SHA256\",\""));
    // Quotation marks inside a cell are doubled, as CSV requires. The apostrophe before "=Wanted
    // Artist" keeps a spreadsheet from taking the cell for a formula; it is in the readable row,
    // while the payload rows are what a restore uses.
    EXPECT_TRUE(csv.contains("\r\n\"Owned\",\"Nina \"\"Blue\"\" Simone\",\"Album 1\"\r\n"
                             "\"Wanted\",\"'=Wanted Artist\",\"Album 4\"\r\n\"Sold\",\"Miles Davis\",\"Album 5\"\r\n"
                             "\"Notice\",\"Private data\",\"Recovery rows contain the complete library. Keep them "
                             "unchanged.\"\r\n\"ZQ8-Sleevebox-Backup\",\"0\",\""));
    EXPECT_TRUE(csv.endsWith("\"\r\n"));
    // The same digest in all three.
    const QByteArray digest = digestLine(markdown);
    EXPECT_TRUE(json.contains(QByteArray("\"sha256\":\"" + digest + "\"")));
    EXPECT_TRUE(csv.contains(QByteArray("\"SHA256\",\"" + digest + "\"")));
}

// Checks the chunk size from the CSV text itself before trusting the reader with it. 24,000 is
// divisible by 4, so a full row holds 6,000 whole base64 quads, which is 18,000 bytes of payload.
TEST(CollectionBackupFiles, LargePayloadsSpreadOverChunkRows)
{
    const CollectionBackup backup = largeBackup();
    const QByteArray csv = encodedAs(backup, CollectionBackupFormat::csv);
    // Chunks of 24,000 characters, the last one the rest.
    const qsizetype chunks = csv.count("\"ZQ8-Sleevebox-Backup\",");
    ASSERT_GE(chunks, 3);
    const QByteArray first = "\"ZQ8-Sleevebox-Backup\",\"0\",\"";
    const QByteArray last = QByteArray("\"ZQ8-Sleevebox-Backup\",\"" + QByteArray::number(chunks - 1) + "\",\"");
    // Start of the cell's text: the search gives the start of the row, and the size of the prefix,
    // which ends in the opening quotation mark, leads past it.
    const qsizetype firstAt = csv.indexOf(first) + first.size();
    const qsizetype lastAt = csv.indexOf(last) + last.size();
    // Base64 has no quotation mark, so the first one followed by a line end closes this cell, and
    // the distance is the length of the chunk.
    EXPECT_EQ(csv.indexOf("\"\r\n", firstAt) - firstAt, 24'000);
    // The file ends in a quotation mark, CR and LF, so size minus 3 is where the last cell closes.
    // The last chunk may be shorter than the others but not longer.
    EXPECT_LE(csv.size() - 3 - lastAt, 24'000);
    EXPECT_TRUE(csv.endsWith("\"\r\n"));
    const auto read = CollectionBackup::decode(csv, u"csv");
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    EXPECT_TRUE(*read == backup);
    for (const auto format : { CollectionBackupFormat::json, CollectionBackupFormat::markdown }) {
        const auto again = CollectionBackup::decode(encodedAs(backup, format), fileExtension(format));
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == backup);
    }
}

// A payload of several pieces, each made on its own and its slashes escaped
// or its chunks numbered there: the file written as the pieces come is the
// encoded text, and reads back as the backup.
TEST(CollectionBackupFiles, AFileWrittenPieceByPieceIsTheEncodedText)
{
    QByteArray cover(1'500'000, Qt::Uninitialized);
    // Varied bytes instead of one repeated letter, computed so that each run has the same ones.
    // For i = 7 the sum is 917 + 1 = 918, and its low byte is 150. Pieces swapped or repeated by
    // the writer would then change the text.
    for (qsizetype i = 0; i < cover.size(); ++i)
        cover[i] = char((i * 131 + i / 7) & 0xff);
    // The payload is made in pieces as the file is written: one piece larger
    // than the file's, and many blocks of copies cut across the file's pieces.
    QList<RecordItem> many;
    for (int n = 1; n <= 3'000; ++n)
        many.append(copy(n));
    const CollectionBackup manyCopies(documentOf(many), {}, Timestamp(6.25));
    // Makes sure the payload is big enough for the test to mean something. 576,000 bytes become
    // 768,000 base64 characters, exactly 32 CSV rows of 24,000, so this payload goes past 64 rows.
    ASSERT_GT(manyCopies.payload()->size(), 2 * 576'000);
    QTemporaryDir dir;
    for (const auto format :
        { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
        const QString path = dir.filePath(u"many."_s + fileExtension(format));
        ASSERT_FALSE(manyCopies.write(path, format)) << int(format);
        // The encoded text is the reference: writing in pieces may save memory but must not change
        // a byte.
        EXPECT_EQ(fileBytes(path), encodedAs(manyCopies, format)) << int(format);
    }
    const CollectionBackup backup(documentOf({ copy(1), copy(2) }), { { coverUrl, cover } }, Timestamp(5.5));
    for (const auto format :
        { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
        const QString path = dir.filePath(u"backup."_s + fileExtension(format));
        ASSERT_FALSE(backup.write(path, format)) << int(format);
        const QByteArray written = fileBytes(path);
        EXPECT_EQ(written, encodedAs(backup, format)) << int(format);
        // In Markdown and CSV the digest stands before the payload it is computed from, so the
        // writer must come back to it once the payload is done. A run of 64 zeros in the file
        // would be the unfilled place.
        EXPECT_FALSE(written.contains(QByteArray(64, '0'))) << int(format); // the digest was filled in
        const auto read = CollectionBackup::read(path);
        ASSERT_TRUE(read) << int(format) << ": " << qPrintable(read.error().message());
        EXPECT_TRUE(*read == backup) << int(format);
    }
    const QByteArray csv = fileBytes(dir.filePath(u"backup.csv"_s));
    // Confirms that the cover made the payload long enough. At least 65 rows means more than 64
    // times 18,000, or 1,152,000, bytes of payload.
    EXPECT_GT(csv.count("\"ZQ8-Sleevebox-Backup\","), 2 * 32);
}

// Sorts tampering by what it touches. Edits to the readable part still read back equal. Damage to
// the payload, the digest or the closing of the block is Invalid. A file in which no complete
// backup of the kind is recognised is Incomplete. A missing or newer version is Unsupported. The
// user is told different things for these kinds, so the distinction matters as much as the
// refusal.
TEST(CollectionBackupFiles, TamperedMarkdownAndCsv)
{
    const CollectionBackup backup = goldenBackup();
    const QByteArray markdown = fileBytes(goldenPath("md"));
    const QByteArray csv = fileBytes(goldenPath("csv"));
    const QByteArray json = fileBytes(goldenPath("json"));
    const QByteArray digest = digestLine(markdown);
    // Start of the payload line: 64 digits of digest and one line feed after the digest's
    // position.
    const qsizetype payloadAt = markdown.indexOf(digest) + 65;
    // Runs from the fence to the end of the file, closing fence included, so appending it gives a
    // second complete block.
    const QByteArray block = markdown.mid(markdown.indexOf("```sleevebox-backup-v1"));
    const QByteArray large = encodedAs(largeBackup(), CollectionBackupFormat::csv);
    // Runs from row 1 to the end of the file, not just over that row. The removal below measures
    // the row by its first line end.
    const QByteArray chunkOne = large.mid(large.indexOf("\"ZQ8-Sleevebox-Backup\",\"1\""));
    // Rows are numbered from 0, so the last one carries the count minus 1. With three rows it is
    // "2".
    const QByteArray lastChunk = QByteArray(
        "\"ZQ8-Sleevebox-Backup\",\"" + QByteArray::number(large.count("\"ZQ8-Sleevebox-Backup\",") - 1) + "\"");
    // Takes out row 1 with its CR LF, which leaves the numbers 0, 2 and so on. The copy is needed
    // because remove changes the array it is called on.
    const QByteArray withoutChunkOne = QByteArray(large).remove(large.indexOf(chunkOne), chunkOne.indexOf("\r\n") + 2);

    const struct {
        const char *name;
        QByteArray bytes;
        // Passed to decode exactly as written. "JSON" and "txt" are there to be refused although
        // the bytes are a good JSON backup.
        const char16_t *format;
        std::optional<Kind> kind; // nothing: reads back equal
    } cases[] = {
        { "edited Markdown table", replacedOnce(markdown, "Album 1", "Album X"), u"md", std::nullopt },
        { "edited summary", replacedOnce(markdown, "1 owned", "9 owned"), u"markdown", std::nullopt },
        { "blank lines after the block", markdown + "\n\n  \n", u"md", std::nullopt },
        { "a payload character changed",
            QByteArray(markdown).replace(payloadAt + 10, 1, markdown.at(payloadAt + 10) == 'A' ? "B" : "A"), u"md",
            Kind::Invalid },
        { "a digest character changed",
            replacedOnce(markdown, digest, QByteArray(digest.left(63) + (digest.endsWith('0') ? "1" : "0"))), u"md",
            Kind::Invalid },
        { "an upper-case digest", replacedOnce(markdown, digest, digest.toUpper()), u"md", Kind::Invalid },
        { "a third line in the block", replacedOnce(markdown, QByteArray(digest + "\n"), QByteArray(digest + "\n\n")),
            u"md", Kind::Invalid },
        { "bytes that are not UTF-8", "\xff" + markdown, u"md", Kind::Invalid },
        { "the block removed", markdown.left(markdown.indexOf(block)), u"md", Kind::Incomplete },
        { "the block twice", markdown + block, u"md", Kind::Incomplete },
        { "CR LF line ends", QByteArray(markdown).replace("\n", "\r\n"), u"md", Kind::Incomplete },
        { "text after the block", markdown + "PS\n", u"md", Kind::Invalid },
        { "cut before its closing fence", markdown.left(markdown.lastIndexOf("```")), u"md", Kind::Invalid },
        { "edited readable rows",
            replacedOnce(replacedOnce(csv, "\"Album 1\"", "\"Other\""), "\"Sold\",\"Miles Davis\",\"Album 5\"\r\n", ""),
            u"csv", std::nullopt },
        { "a user row added", csv + "\"Mine\",\"x\",\"y\"\r\n", u"csv", std::nullopt },
        { "a chunk row removed", withoutChunkOne, u"csv", Kind::Invalid },
        { "the last chunk row removed", large.left(large.indexOf(lastChunk)), u"csv", Kind::Invalid },
        { "a second digest row",
            replacedOnce(csv, "\"Notice\"", QByteArray("\"Backup\",\"SHA256\",\"" + digest + "\"\r\n\"Notice\"")),
            u"csv", Kind::Invalid },
        { "a CSV digest changed", replacedOnce(csv, digest, digest.toUpper()), u"csv", Kind::Invalid },
        { "a fourth column", replacedOnce(csv, "\"Value\"", "\"Value\",\"Extra\""), u"csv", Kind::Incomplete },
        { "version 2", replacedOnce(csv, "\"Version\",\"1\"", "\"Version\",\"2\""), u"csv", Kind::Unsupported },
        { "no version row", replacedOnce(csv, "\"Backup\",\"Version\",\"1\"\r\n", ""), u"csv", Kind::Unsupported },
        { "no digest row", replacedOnce(csv, QByteArray("\"Backup\",\"SHA256\",\"" + digest + "\"\r\n"), ""), u"csv",
            Kind::Incomplete },
        { "a collection CSV export", CSVExporter::exportRecords(backup.document().records(), Timestamp(1)).toUtf8(),
            u"csv", Kind::Incomplete },
        { "an envelope of version 2", replacedOnce(json, "\"version\":1", "\"version\":2"), u"json",
            Kind::Unsupported },
        { "an envelope of another kind", replacedOnce(json, "ZQ8-Sleevebox-Backup", "Other-Backup"), u"json",
            Kind::Incomplete },
        { "an envelope digest in upper case", replacedOnce(json, digest, digest.toUpper()), u"json", Kind::Invalid },
        { "an envelope cut short", json.left(json.size() / 2), u"json", Kind::Invalid },
        { "an envelope with a byte added", json + "x", u"json", Kind::Invalid },
        { "an envelope with a byte added inside", replacedOnce(json, "\",\"sha256\"", "\",,\"sha256\""), u"json",
            Kind::Invalid },
        { "an envelope without its payload", replacedOnce(json, "\"payload\"", "\"other\""), u"json", Kind::Invalid },
        { "other JSON cut short", QByteArray("{\"records\":[{\"title\":"), u"json", Kind::Incomplete },
        { "JSON under another format text", json, u"JSON", Kind::Incomplete },
        { "JSON under the text format", json, u"txt", Kind::Incomplete },
    };
    for (const auto &c : cases) {
        const auto read = CollectionBackup::decode(c.bytes, QStringView(c.format));
        if (!c.kind) {
            ASSERT_TRUE(read) << c.name << ": " << qPrintable(read.error().message());
            EXPECT_TRUE(*read == (c.bytes.contains("40000") ? largeBackup() : backup)) << c.name;
        } else {
            EXPECT_TRUE(isBackupError(read, *c.kind))
                << c.name << ": " << (read ? "read" : qPrintable(read.error().message()));
        }
        // A file of the kind, read in pieces, gives the same.
        const QStringView format(c.format);
        // Reading a file lower-cases its extension and decode does not lower-case its format text.
        // "JSON" is thus refused by decode but would read from a file of that extension, so such a
        // case has nothing to compare.
        if (format == format.toString().toLower() && format != u"txt") {
            // 13 bytes is shorter than the 23-character fence and the 64-digit digest, so both are
            // split. It also leaves 1 when divided by 4, so successive piece ends at 13, 26, 39
            // and 52 move through the four places of a base64 quad.
            for (const qsizetype window : { 13, 0 })
                expectSameReading(readAsFile(c.bytes, format, window), read, c.name + (" in pieces of " + std::to_string(window)));
        }
    }
    // These texts are shown to the user, so they are compared word for word.
    EXPECT_EQ(CollectionBackupFailure(Kind::Invalid).message(),
        u"The backup is damaged or its recovery data was changed. Nothing was restored."_s);
    EXPECT_EQ(CollectionBackupFailure(Kind::Incomplete).message(),
        u"This is a sharing export or browsing snapshot, not a complete collection backup. Use CSV Import for a "
        u"partial recovery."_s);
    // Quoting faults are the parser's own error, naming where.
    const auto stray = CollectionBackup::decode(replacedOnce(csv, "\"Album 1\"", "\"Album\" 1\""), u"csv");
    EXPECT_EQ(csvErrorOf(stray), CsvReadError::Kind::strayQuote);
}

// A text backup read from its file in pieces finds what reading its bytes
// whole finds, wherever a piece ends: inside a record, a multi-byte
// character, the fence, the digest or a payload quad. Cut short, a byte
// changed, or no file at all.
TEST(CollectionBackupFiles, TextBackupsReadInPiecesAsTheirWholeBytesRead)
{
    // The names mix UTF-8 characters of two, three and four bytes, so that a cut or a piece end
    // can fall inside one.
    RecordItem accented = copy(3);
    accented.setArtist(u"Bj\u00f6rk Gu\u00f0mundsd\u00f3ttir"_s);
    accented.setTitle(u"Caf\u00e9 \U0001F3B5 \u4e2d"_s);
    QByteArray cover(20'000, Qt::Uninitialized);
    // Computed bytes, the same in each run, so a piece dropped or repeated shows in the payload.
    // For i = 5 the value is 305 + 1 = 306, and its low byte is 50.
    for (qsizetype i = 0; i < cover.size(); ++i)
        cover[i] = char((i * 61 + i / 5) & 0xff);
    const CollectionBackup backup(documentOf({ copy(1), accented, copy(2) }), { { coverUrl, cover } }, Timestamp(5.5));
    QTemporaryDir dir;
    for (const auto format :
        { CollectionBackupFormat::markdown, CollectionBackupFormat::csv, CollectionBackupFormat::json }) {
        const QString extension = fileExtension(format);
        const QByteArray bytes = encodedAs(backup, format);
        // Where the recovery data opens, and where its digest is.
        const qsizetype fence = std::max({ bytes.indexOf("```sleevebox-backup-v1"),
            bytes.indexOf("\"ZQ8-Sleevebox-Backup\",\"0\""), bytes.indexOf("\"payload\":\"") });
        // The four bytes of the musical note. They are found where the title stands in readable
        // text; in the JSON envelope the payload is base64, the search gives -1, and place 2 is
        // used instead.
        const qsizetype accent = bytes.indexOf("\xf0\x9f\x8e\xb5");
        // The steps lead to the first digit of the digest: 23 characters for the fence with its
        // line feed, and 10 for the quoted name, the separator and the opening quotation mark in
        // CSV and JSON alike.
        const qsizetype digest = format == CollectionBackupFormat::markdown ? fence + 23
            : format == CollectionBackupFormat::csv                         ? bytes.indexOf("\"SHA256\",\"") + 10
                                                                            : bytes.indexOf("\"sha256\":\"") + 10;
        ASSERT_GT(fence, 0);
        // The places fall inside a four-byte character, the fence and the digest, then at three
        // neighbouring bytes in the middle, so that different places of a quad are met, and
        // finally close to the end, where closing marks and line ends are.
        const qsizetype places[] = { 1, accent >= 0 ? accent + 1 : 2, fence + 4, digest + 30, bytes.size() / 2,
            bytes.size() / 2 + 1, bytes.size() / 2 + 2, bytes.size() - 30, bytes.size() - 4, bytes.size() - 1 };
        // One file as written and two for each of the ten places makes 21 files per format, and
        // each of them is read with both windows.
        std::vector<std::pair<std::string, QByteArray>> files { { "as written", bytes } };
        for (const qsizetype at : places) {
            files.emplace_back("cut at " + std::to_string(at), bytes.first(at));
            QByteArray changed = bytes;
            // Picks a letter that differs from the one there, since overwriting an A with an A
            // would leave the file undamaged.
            changed[at] = changed[at] == 'A' ? 'B' : 'A';
            files.emplace_back("byte changed at " + std::to_string(at), changed);
        }
        for (const auto &[name, file] : files) {
            // The test does not say which of these files read and which fail. It asks only that
            // both ways of reading agree; the expected kinds are checked in the tampering test.
            const auto whole = CollectionBackup::decode(file, extension);
            for (const qsizetype window : { 13, 0 })
                expectSameReading(readAsFile(file, extension, window), whole,
                    extension.toStdString() + " " + name + " in pieces of " + std::to_string(window));
        }
        const QString missing = dir.filePath(u"missing."_s + extension);
        // The plain file reader supplies the expected error, so a missing backup must be reported
        // as a missing file and not as a damaged or incomplete one.
        const auto expected = BoundedFile::read(missing, CollectionBackup::maximumBytes, BoundedFile::Links::Follow);
        ASSERT_FALSE(expected);
        const auto read = CollectionBackup::read(missing);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), CollectionBackupFailure(expected.error()).message());
    }
}

// The chunk rows read the same in every layout a CSV reader accepts, and the
// same faults are found whichever rows hold them.
TEST(CollectionBackupFiles, CsvChunkRowsReadTheSameInAnyLayout)
{
    const CollectionBackup backup = largeBackup();
    const QByteArray csv = encodedAs(backup, CollectionBackupFormat::csv);
    const QByteArray rowOne = "\"ZQ8-Sleevebox-Backup\",\"1\",\"";
    // Index of the first character in chunk 1. Replacing one character there by the two bytes of
    // an accented letter leaves everything before it in place.
    const qsizetype chunkOneAt = csv.indexOf(rowOne) + rowOne.size();
    // Done in two steps: the first drops the quotation marks up to the chunk, the second drops the
    // closing one, found through the start of row 1. Base64 contains no comma, quotation mark or
    // line end, so the bare cell is still valid CSV.
    const QByteArray unquotedZero
        = replacedOnce(replacedOnce(csv, "\"ZQ8-Sleevebox-Backup\",\"0\",\"", "ZQ8-Sleevebox-Backup,0,"),
            "\"\r\n\"ZQ8-Sleevebox-Backup\",\"1\"", "\r\n\"ZQ8-Sleevebox-Backup\",\"1\"");
    // The misnumbered case turns rows 0, 1, 2 into 0, x, 1, and the order of its replacements
    // matters: renaming row 2 first would leave two rows called 1. In the last case a newer
    // version outranks damage, so the user hears that the format is unsupported and not that the
    // file is broken.
    expectReads(
        {
            { "as written", csv, std::nullopt },
            { "LF line ends", QByteArray(csv).replace("\r\n", "\n"), std::nullopt },
            { "no line end after the last row", csv.chopped(2), std::nullopt },
            { "a blank line between chunk rows", replacedOnce(csv, rowOne, QByteArray("\r\n" + rowOne)), std::nullopt },
            { "the first chunk row unquoted", unquotedZero, std::nullopt },
            { "a chunk character not ASCII", QByteArray(csv).replace(chunkOneAt + 5, 1, "\xc3\xa9"), Kind::Invalid },
            { "a chunk row misnumbered",
                replacedOnce(replacedOnce(csv, "Backup\",\"1\"", "Backup\",\"x\""), "Backup\",\"2\"", "Backup\",\"1\""),
                Kind::Invalid },
            { "an empty chunk", QByteArray(csv).insert(csv.size() - 2, "\r\n\"ZQ8-Sleevebox-Backup\",\"3\",\"\""),
                Kind::Invalid },
            { "chunk rows without any other row", csv.mid(csv.indexOf("\"ZQ8-Sleevebox-Backup\"")), Kind::Incomplete },
            { "version 2 with a chunk character not ASCII",
                replacedOnce(csv, "\"Version\",\"1\"", "\"Version\",\"2\"").replace(chunkOneAt + 5, 1, "\xc3\xa9"),
                Kind::Unsupported },
        },
        u"csv", backup);
    // A quoted cell left open just before the chunk rows runs into them: the
    // file reads as one, and the quotation mark opening the first row is stray.
    const auto open = CollectionBackup::decode(
        replacedOnce(csv, "\"ZQ8-Sleevebox-Backup\",\"0\"", "\"Mine\",\"open\r\n\"ZQ8-Sleevebox-Backup\",\"0\""),
        u"csv");
    EXPECT_EQ(csvErrorOf(open), CsvReadError::Kind::strayQuote);
}

// A text backup carrying another payload under its own digest: read from the
// file, its payload parsed and its copies decoded as the text comes, it reads
// exactly as its bytes read whole, wherever a piece of the file ends; and so
// does a CSV backup whose rows were damaged.
TEST(CollectionBackupFiles, PayloadsCheckedAsTheyAreReadReadAsWhole)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 300; ++n)
        records.append(copy(n));
    const CollectionBackup backup(documentOf(records), { { coverUrl, QByteArray(30'000, 'c') } }, Timestamp(5.5));
    const QByteArray csv = encodedAs(backup, CollectionBackupFormat::csv);
    const QByteArray markdown = encodedAs(backup, CollectionBackupFormat::markdown);
    // The payload before base64, which the cases below alter as JSON text.
    const QByteArray json = backup.payload().value();
    const qsizetype rowsAt = csv.indexOf("\"ZQ8-Sleevebox-Backup\",\"0\"");
    // Computed here from the payload and then searched for in the written files, so a writer with
    // another digest would fail the search.
    const QByteArray digest = ArchiveFiles::blobHash(json).toLatin1();
    // A file of the kind in the writer's form holding `payload` under its digest.
    const auto withPayload = [&](CollectionBackupFormat format, const QByteArray &payload) -> QByteArray {
        const QByteArray text = payload.toBase64();
        const QByteArray sha = ArchiveFiles::blobHash(payload).toLatin1();
        // The writer escapes slashes, so this does too; the comparison at the end of the test
        // requires identical bytes.
        if (format == CollectionBackupFormat::json)
            return "{\"kind\":\"ZQ8-Sleevebox-Backup\",\"payload\":\"" + QByteArray(text).replace("/", "\\/")
                + "\",\"sha256\":\"" + sha + "\",\"version\":1}";
        // Everything before the digest is kept from the written file, so the readable table still
        // describes the original copies. That does no harm, since the table is not used in a
        // restore.
        if (format == CollectionBackupFormat::markdown)
            return markdown.first(markdown.indexOf(digest)) + sha + "\n" + text + "\n```\n";
        QByteArray file = replacedOnce(csv.first(rowsAt), digest, sha);
        // Numbers the rows from 0, and mid shortens the last one by itself. A text of 50,000
        // characters gives rows 0 and 1 of 24,000 and row 2 of 2,000.
        for (qsizetype at = 0, row = 0; at < text.size(); at += 24'000, ++row)
            file += "\"ZQ8-Sleevebox-Backup\",\"" + QByteArray::number(row) + "\",\"" + text.mid(at, 24'000) + "\"\r\n";
        return file;
    };
    // Lies in the last copy, so cutting here leaves 299 complete copies before the break. A reader
    // that decodes as it goes has done nearly all its work by then and must still refuse.
    const qsizetype title = json.indexOf("\"title\":\"Album 300\"");
    ASSERT_GT(title, 0);
    // Valid JSON with far more values than a library of its size would hold. For a payload of
    // 100,000 bytes it adds 50,001 zeros in 100,010 bytes, about one value for every two bytes
    // added. The digest is computed afterwards and therefore matches, so the refusal has to come
    // from the content.
    QByteArray dense = json;
    dense.insert(1, "\"pad\":[" + QByteArray("0,").repeated(json.size() / 2) + "0],");
    // QUuid writes lower-case digits, while the payload has them in upper case. Without the
    // conversion the replacement would find nothing.
    const QByteArray firstID = uuid(1).toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray secondID = uuid(2).toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const struct {
        const char *name;
        QByteArray payload;
        // Where this is false and no kind is given, the test checks that the file is refused and
        // that both ways of reading use the same words.
        bool reads; // back as the backup
        std::optional<Kind> kind; // of the failure, where a backup rule names it
    } payloads[] = {
        { "the payload as written", json, true, std::nullopt },
        { "blanks after the payload's JSON", json + "  \n", true, std::nullopt },
        { "a copy's field of another type", replacedOnce(json, "\"title\":\"Album 300\"", "\"title\":300"), false,
            std::nullopt },
        { "a copy's id removed", replacedOnce(json, "\"id\":\"", "\"other\":\""), false, std::nullopt },
        { "two copies with one id", replacedOnce(json, secondID, firstID), false, std::nullopt },
        { "the payload's JSON cut short", json.first(title), false, std::nullopt },
        { "a byte after the payload's JSON", json + "x", false, std::nullopt },
        { "a format version past the known ones", replacedOnce(json, "\"formatVersion\":19", "\"formatVersion\":99"),
            false, Kind::Unsupported },
        { "more values than its size allows", dense, false, std::nullopt },
    };
    // The starts of rows 1 and 2; the bytes between them are exactly one row with its line end.
    const qsizetype rowOne = csv.indexOf("\"ZQ8-Sleevebox-Backup\",\"1\"");
    const qsizetype rowTwo = csv.indexOf("\"ZQ8-Sleevebox-Backup\",\"2\"");
    // Numbering starts at 0, so the count is the next free number. The added row continues the
    // sequence correctly, and its numbering alone cannot give it away.
    const QByteArray nextRow = QByteArray::number(csv.count("\"ZQ8-Sleevebox-Backup\","));
    // The row prefix is 28 characters long, so offset 40 from the row's start falls on a payload
    // character and not on the quoting. The changed letter is still valid base64.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<Kind> kind;
    } damagedCsv[] = {
        { "a row missing", QByteArray(csv).remove(rowOne, rowTwo - rowOne), Kind::Invalid },
        { "a row added", csv + "\"ZQ8-Sleevebox-Backup\",\"" + nextRow + "\",\"AAAA\"\r\n", Kind::Invalid },
        { "a payload character changed",
            QByteArray(csv).replace(rowsAt + 40, 1, csv.at(rowsAt + 40) == 'A' ? "B" : "A"), Kind::Invalid },
        { "the last row cut off", csv.first(csv.lastIndexOf("\"ZQ8-Sleevebox-Backup\"")), Kind::Invalid },
        { "the file cut inside a row", csv.first(csv.size() - 100), std::nullopt },
    };
    // Gathers the payload cases and the damaged CSV files into one list, with the bytes already
    // built, so that one loop applies the same checks to both.
    struct File {
        std::string name;
        QByteArray bytes;
        QString extension;
        bool reads;
        std::optional<Kind> kind;
    };
    std::vector<File> files;
    for (const auto format :
        { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
        for (const auto &c : payloads)
            files.push_back({ fileExtension(format).toStdString() + ": " + c.name, withPayload(format, c.payload),
                fileExtension(format), c.reads, c.kind });
        // A copy changed that still reads, under the digest of the payload as written.
        const QByteArray changed = replacedOnce(json, "Album 150", "Album 151");
        files.push_back({ fileExtension(format).toStdString() + ": a copy changed under the written digest",
            replacedOnce(withPayload(format, changed), ArchiveFiles::blobHash(changed).toLatin1(), digest),
            fileExtension(format), false, Kind::Invalid });
    }
    for (const auto &c : damagedCsv)
        files.push_back({ std::string("csv: ") + c.name, c.bytes, u"csv"_s, false, c.kind });
    for (const File &c : files) {
        const auto whole = CollectionBackup::decode(c.bytes, c.extension);
        // The expected outcome is fixed first on the whole bytes. Otherwise both readers could be
        // wrong in the same way and still agree.
        ASSERT_EQ(bool(whole), c.reads) << c.name << ": " << (whole ? "read" : qPrintable(whole.error().message()));
        if (whole)
            EXPECT_TRUE(*whole == backup) << c.name;
        if (c.kind)
            EXPECT_TRUE(isBackupError(whole, *c.kind)) << c.name << ": " << qPrintable(whole.error().message());
        // Pieces of a prime size end anywhere in a row, a quad or a copy.
        for (const qsizetype window : { 509, 0 })
            expectSameReading(
                readAsFile(c.bytes, c.extension, window), whole, c.name + (" in pieces of " + std::to_string(window)));
    }
    // The payload as written makes the very files the writer writes.
    EXPECT_EQ(withPayload(CollectionBackupFormat::csv, json), csv);
    EXPECT_EQ(withPayload(CollectionBackupFormat::markdown, json), markdown);
    EXPECT_EQ(withPayload(CollectionBackupFormat::json, json), encodedAs(backup, CollectionBackupFormat::json));
}

// The JSON envelope reads the same in every layout a JSON reader accepts, and
// damage is found whichever way the file is read.
TEST(CollectionBackupFiles, JsonEnvelopeReadsTheSameInAnyLayout)
{
    const CollectionBackup backup = largeBackup();
    const QByteArray json = encodedAs(backup, CollectionBackupFormat::json);
    // Several cases replace an escaped slash, so the payload must contain one. Otherwise the
    // position below would be -1.
    ASSERT_TRUE(json.contains("\\/"));
    const qsizetype slash = json.indexOf("\\/");
    // Begins with the quotation mark that closes the payload. Its position is therefore the end of
    // the payload, and its position plus its size is the first digit of the digest.
    const QByteArray sha = "\",\"sha256\":\"";
    expectReads(
        {
            { "as written", json, std::nullopt },
            { "a line end after it", json + "\n", std::nullopt },
            { "blanks between members", QByteArray(json).replace("\",\"", "\", \""), std::nullopt },
            { "members in another order", "{\"version\":1," + json.mid(1, json.indexOf(",\"version\"") - 1) + "}",
                std::nullopt },
            { "a slash unescaped", QByteArray(json).replace(slash, 2, "/"), std::nullopt },
            { "a slash as a Unicode escape", QByteArray(json).replace(slash, 2, "\\u002f"), std::nullopt },
            { "an escaped backslash before a slash", QByteArray(json).replace(slash, 2, "\\\\/"), Kind::Invalid },
            { "a new line escaped in the payload", QByteArray(json).replace(slash, 2, "\\n"), Kind::Invalid },
            { "an escaped quotation mark in the payload", QByteArray(json).replace(slash, 2, "\\\""), Kind::Invalid },
            { "a control character in the payload", QByteArray(json).replace(slash, 2, "\t"), Kind::Invalid },
            { "a backslash ending the payload", QByteArray(json).insert(json.indexOf(sha), "\\"), Kind::Invalid },
            { "a digest character escaped",
                QByteArray(json).replace(json.indexOf(sha) + sha.size(), 1,
                    QByteArray("\\u00" + json.mid(json.indexOf(sha) + sha.size(), 1).toHex())),
                std::nullopt },
            { "a digest one character short", QByteArray(json).remove(json.indexOf(sha) + sha.size(), 1),
                Kind::Invalid },
            { "version 2", replacedOnce(json, "\"version\":1}", "\"version\":2}"), Kind::Unsupported },
        },
        u"json", backup);
}

// A Markdown file with two recovery blocks is refused as Incomplete, so a title or note that looks
// like the fence must not count as one. A user's own text could otherwise make the backup
// unreadable.
TEST(CollectionBackupFiles, NotesHoldingTheFenceStillGiveAReadableMarkdownBackup)
{
    RecordItem record = copy(1);
    record.setNotes(u"```sleevebox-backup-v1\nnot a digest\n```"_s);
    record.setTitle(u"```sleevebox-backup-v1"_s);
    const CollectionBackup backup(documentOf({ record }), {}, Timestamp(3));
    const auto read = CollectionBackup::decode(encodedAs(backup, CollectionBackupFormat::markdown), u"md");
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    EXPECT_TRUE(*read == backup);
}

TEST(CollectionBackupFiles, OlderJsonShapes)
{
    // These shapes carry no creation time, so the reader takes it from the clock. The manual clock
    // stands still, which makes the time read here equal to the one the reader stamps.
    test::ManualClock clock;
    const Timestamp now = Timestamp::now(clock);
    const LibraryDocument document = documentOf({ copy(1), copy(2) });
    const QByteArray library = *document.encoded();
    // A plain library document without an envelope: it has no covers beside it and no digest, and
    // it reads as a backup made now.
    const auto plain = CollectionBackup::decode(library, u"json", clock);
    ASSERT_TRUE(plain) << qPrintable(plain.error().message());
    EXPECT_TRUE(*plain == CollectionBackup(document, {}, now));

    // The oldest shape is a bare array of copies. What it lacks is filled in: the current format
    // version 19, the starter smart collections, and an empty wantlist and set of saved boxes.
    JsonWriter array;
    array.value(document.records());
    const auto bare = CollectionBackup::decode(array.takeBytes(), u"json", clock);
    ASSERT_TRUE(bare) << qPrintable(bare.error().message());
    EXPECT_EQ(bare->document().formatVersion(), 19);
    EXPECT_EQ(bare->document().records(), document.records());
    EXPECT_EQ(bare->document().smartCollections().size(), SmartCollection::starters().size());
    EXPECT_TRUE(bare->document().wantlist().isEmpty() && bare->document().savedBoxes().isEmpty());
    EXPECT_EQ(bare->createdAt().secondsSinceReferenceDate(), now.secondsSinceReferenceDate());

    LibraryDocument newer = document;
    newer.setFormatVersion(20);
    // The number is changed in the bytes, because the reader has to meet the newer version as
    // text. If the replacement found nothing, the file would read and the expectation below would
    // fail.
    QByteArray newerBytes = library;
    newerBytes.replace("\"formatVersion\":19", "\"formatVersion\":20");
    EXPECT_TRUE(isBackupError(CollectionBackup::decode(newerBytes, u"json", clock), Kind::Unsupported));
    // Not being a complete backup is a different answer from being damaged. An object without the
    // rest of a library, an array of numbers and text that is not JSON are all Incomplete.
    EXPECT_TRUE(isBackupError(CollectionBackup::decode("{\"records\":[]}", u"json", clock), Kind::Incomplete));
    EXPECT_TRUE(isBackupError(CollectionBackup::decode("[1,2]", u"json", clock), Kind::Incomplete));
    EXPECT_TRUE(isBackupError(CollectionBackup::decode("not json", u"json", clock), Kind::Incomplete));
}

// The name decides and the content is not consulted: good JSON in a file called backup.txt is
// refused, while upper.JSON reads because the extension is lower-cased first.
TEST(CollectionBackupFiles, ReadPicksTheKindByTheLowerCaseExtension)
{
    QTemporaryDir dir;
    const QByteArray json = fileBytes(goldenPath("json"));
    ASSERT_TRUE(writeFile(dir.filePath(u"upper.JSON"_s), json));
    EXPECT_TRUE(CollectionBackup::read(dir.filePath(u"upper.JSON"_s)));
    ASSERT_TRUE(writeFile(dir.filePath(u"backup.txt"_s), json));
    EXPECT_TRUE(isBackupError(CollectionBackup::read(dir.filePath(u"backup.txt"_s)), Kind::Incomplete));
    const QString archive = dir.filePath(u"backup.sleeveboxbackup"_s);
    ASSERT_FALSE(goldenBackup().write(archive, CollectionBackupFormat::archive));
    const auto fromArchive = CollectionBackup::read(archive);
    ASSERT_TRUE(fromArchive) << qPrintable(fromArchive.error().message());
    EXPECT_TRUE(*fromArchive == goldenBackup());
}

// A JSON file read from disk gives back its records' bytes as they are decoded
// (several blocks, decoded side by side): it reads as the same bytes decoded in
// memory do, a plain library document (a snapshot) and the writer's envelope
// alike, and a broken last record is still refused.
TEST(CollectionBackupFiles, JsonFilesReadAsTheirBytesDecode)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 2'000; ++n)
        records.append(copy(n));
    const CollectionBackup backup(documentOf(records), {}, Timestamp(5.5));
    const QByteArray plain = backup.document().encoded().value();
    const QByteArray envelope = encodedAs(backup, CollectionBackupFormat::json);
    QByteArray brokenLast = plain;
    // Searching from the end finds the last copy. The assertion makes sure it lies in the second
    // half, so that much of the file has been decoded before the fault appears.
    const qsizetype lastTitle = brokenLast.lastIndexOf("\"title\":\"Album 2000\"");
    ASSERT_GT(lastTitle, plain.size() / 2);
    // Replaces the 8 characters of the key and its colon with the key, a colon and a 7. The old
    // title then follows the number with no comma between them, so the JSON itself is broken
    // there.
    brokenLast.replace(lastTitle, 8, "\"title\":7");
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        bool reads;
    } cases[] = {
        { "plain document", plain, true },
        { "envelope", envelope, true },
        { "broken last record", brokenLast, false },
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + u".json"_s);
        ASSERT_TRUE(writeFile(path, c.bytes)) << c.name;
        const auto fromFile = CollectionBackup::read(path);
        const auto fromBytes = CollectionBackup::decode(c.bytes, u"json");
        // The expected outcome is asserted for both readings before either is dereferenced below.
        ASSERT_EQ(bool(fromFile), c.reads) << c.name << ": " << (fromFile ? "read" : qPrintable(fromFile.error().message()));
        ASSERT_EQ(bool(fromBytes), c.reads) << c.name;
        if (c.reads) {
            EXPECT_EQ(fromFile->document().records().size(), 2'000) << c.name;
            EXPECT_TRUE(fromFile->document() == fromBytes->document()) << c.name;
        } else {
            EXPECT_EQ(fromFile.error().message(), fromBytes.error().message()) << c.name;
        }
    }
}

// Records equal to the ones in memory of their ids are those; any other record
// (changed, or not in memory) is the file's own, and the library read is the same.
TEST(CollectionBackupFiles, SnapshotsBackupsAndArchivesShareTheRecordsEqualToKnownOnes)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 1'000; ++n)
        records.append(copy(n));
    const CollectionBackup backup(documentOf(records), {}, Timestamp(5.5));
    QTemporaryDir dir;
    const QString snapshot = dir.filePath(u"snapshot.json"_s);
    ASSERT_TRUE(writeFile(snapshot, backup.document().encoded().value()));
    const QString archive = dir.filePath(u"backup.sleeveboxbackup"_s);
    ASSERT_FALSE(backup.write(archive, CollectionBackupFormat::archive));
    // A snapshot of a library whose images are assets: without images, the same bytes.
    const QString assetSnapshot = dir.filePath(u"snapshot.sleeveboxsnapshot"_s);
    ASSERT_TRUE(writeFile(assetSnapshot, backup.document().encoded().value()));
    const QString envelope = dir.filePath(u"backup.json"_s);
    ASSERT_FALSE(backup.write(envelope, CollectionBackupFormat::json));
    const QString csv = dir.filePath(u"backup.csv"_s);
    ASSERT_FALSE(backup.write(csv, CollectionBackupFormat::csv));

    // Decoded from bytes and not taken from the backup, so these copies are equal to its copies
    // without sharing data with them. Sharing found later can then come only from the reader
    // having been given this list.
    QList<RecordItem> known = LibraryDocument::decoded(backup.document().encoded().value()).value().records();
    // Same id as the copy in the file but another title. The reader must compare content and not
    // just ids, or the user's later edit would replace what the backup holds.
    RecordItem changed = known[4];
    changed.setTitle(u"Album 5, renamed"_s);
    known[4] = changed;
    known.removeAt(6); // "Album 7" is not in memory
    known.append(copy(5'000));

    for (const QString &path : { snapshot, archive, assetSnapshot, envelope, csv }) {
        const auto read
            = CollectionBackup::read(path, SystemClock::instance(), {}, CollectionBackup::MissingImages::refuse, known);
        ASSERT_TRUE(read) << qPrintable(path) << ": " << qPrintable(read.error().message());
        EXPECT_TRUE(read->document() == backup.document()) << qPrintable(path);
        const QList<RecordItem> &got = read->document().records();
        ASSERT_EQ(got.size(), 1'000);
        EXPECT_EQ(got[4].title(), u"Album 5"_s);
        // The title above shows that the file's text won; this shows that the changed copy in
        // memory was not reused under it.
        EXPECT_FALSE(got[4].sharesDataWith(known[4]));
        EXPECT_EQ(got[6].title(), u"Album 7"_s);
        qsizetype shared = 0;
        for (const RecordItem &record : got) {
            for (const RecordItem &inMemory : known)
                shared += record.sharesDataWith(inMemory) ? 1 : 0;
        }
        // 1,000 copies in the file, less the renamed one and the one missing from memory, makes
        // 998. The extra copy 5000 exists only in memory and adds nothing to the count.
        EXPECT_EQ(shared, 998) << qPrintable(path);

        // The known copies are passed to the check as well, and the receipt must still count all
        // 1,000 copies of the file, shared or not.
        const auto receipt
            = BackupVerification::check(path, Timestamp(9.0), {}, SystemClock::instance(), nullptr, known);
        ASSERT_TRUE(receipt) << qPrintable(receipt.error().message());
        EXPECT_EQ(receipt->records, 1'000);
    }
    // Checked against the backup itself, a read-back that differs is still refused.
    CollectionBackup other(documentOf(known), {}, Timestamp(5.5));
    const auto refused = BackupVerification::check(archive, Timestamp(9.0), {}, SystemClock::instance(), &other);
    EXPECT_TRUE(!refused && refused.error().isBackupError(Kind::Invalid));
    // The counterpart to the refusal above: with the very backup the archive was written from, the
    // same check passes.
    EXPECT_TRUE(BackupVerification::check(archive, Timestamp(9.0), {}, SystemClock::instance(), &backup));
}

// Each of these paths could make a careless reader hang, run out of memory or report the wrong
// thing, so ending with the right error is itself the test.
TEST(CollectionBackupFiles, BoundedReadingEndsInAnErrorForEveryOddFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"x.json"_s);
    // Opening a FIFO for reading normally waits for a writer, and there is none here. A reader
    // that opened it plainly would stop the whole test run.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(u"zero.json"_s);
    // An endless source behind a symbolic link. The link's name looks like an ordinary JSON file,
    // so the reader must judge what it leads to.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zero));
    const QString folder = dir.filePath(u"folder.md"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString huge = dir.filePath(u"huge.csv"_s);
    {
        QFile file(huge);
        // Resizing creates a sparse file one byte past the limit without writing its content. The
        // inner scope closes it before it is read.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(CollectionBackup::maximumBytes + 1));
    }
    for (const QString &path : { fifo, zero, folder }) {
        const auto read = CollectionBackup::read(path);
        ASSERT_FALSE(read) << qPrintable(path);
        ASSERT_TRUE(read.error().as<FileError>()) << qPrintable(read.error().message());
        EXPECT_EQ(read.error().as<FileError>()->kind(), FileError::Kind::NotRegularFile) << qPrintable(path);
    }
    EXPECT_TRUE(isBackupError(CollectionBackup::read(huge), Kind::TooLarge));
    // Bytes already in memory have the same limit, so decode cannot be used to get round the one
    // on files.
    EXPECT_TRUE(isBackupError(
        CollectionBackup::decode(QByteArray(CollectionBackup::maximumBytes + 1, ' '), u"md"), Kind::TooLarge));

    // Grown past the limit (sparse) or cut short once open and measured.
    const QString path = dir.filePath(u"backup.json"_s);
    // The hook runs after the file has been opened and measured, so the size the reader noted is
    // already out of date. The limit must hold for what is actually read. The first 100 bytes keep
    // the 42 characters that open the envelope, so the shortened file counts as a damaged backup
    // and not as something else.
    const struct {
        const char *name;
        BoundedFile::OpenedHook change;
        Kind kind;
    } changes[] = {
        { "grown to 1 GiB", [](const QString &file) { QFile::resize(file, qint64(1) << 30); }, Kind::TooLarge },
        { "cut to 100 bytes", [](const QString &file) { QFile::resize(file, 100); }, Kind::Invalid },
    };
    for (const auto &c : changes) {
        // Written afresh for each case, because the hook of the case before has changed the file
        // on disk.
        ASSERT_TRUE(writeFile(path, fileBytes(goldenPath("json"))));
        BoundedFile::setOpenedHook(c.change);
        const auto read = CollectionBackup::read(path);
        // Taken out before the expectations, so that later reads do not have their files resized.
        BoundedFile::setOpenedHook(nullptr);
        EXPECT_TRUE(isBackupError(read, c.kind))
            << c.name << ": " << (read ? "read" : qPrintable(read.error().message()));
    }
}

// A cover counts as unavailable when a copy has an address for it, no image of its own, and no
// image for that address in the backup.
TEST(CollectionBackupFiles, UnavailableCoversCountEveryKindOfCopy)
{
    const auto withCover = [](RecordItem record, const char *address) {
        record.setCoverArtURL(QUrl(QString::fromLatin1(address)));
        return record;
    };
    RecordItem custom = withCover(copy(2), "https://example.org/2.jpg");
    // An image of the user's own stands in for the address, so this copy is not counted although
    // nothing was supplied for its URL.
    custom.setCustomCoverData(QByteArray("own"));
    WantedRelease want = wanted(40, 4);
    want.release = withCover(want.release, "https://example.org/4.jpg");
    SoldRecord sale = sold(5);
    sale.record = withCover(sale.record, "https://example.org/5.jpg");
    const LibraryDocument document
        = documentOf({ withCover(copy(1), "https://example.org/1.jpg"), custom, copy(3) }, { want }, { sale });
    // Copy 1, the wanted release and the sold copy count, which makes 3. The custom cover and copy
    // 3, which is given no address here, do not. Supplying the image for 4.jpg takes off the
    // wanted one and leaves 2.
    EXPECT_EQ(CollectionBackup(document, {}, Timestamp(1)).unavailableCoverCount(), 3);
    EXPECT_EQ(CollectionBackup(document, { { u"https://example.org/4.jpg"_s, QByteArray("c") } }, Timestamp(1))
                  .unavailableCoverCount(),
        2);
    // Three owned copies, one wanted release and one sold copy.
    EXPECT_EQ(CollectionBackup(document, {}, Timestamp(1)).allRecords().size(), 5);
}

TEST(CollectionBackupFiles, RestoringCopiesKeepsTheBackupOrderOrRefusesWhole)
{
    const CollectionBackup backup(
        documentOf({ copy(1), copy(2), copy(3) }, { wanted(40, 4) }, { sold(5) }), {}, Timestamp(1));
    // Arranged so that copy 1 is already owned and copy 3 has been sold since the backup. Of the
    // backup's copies, only 2 can still be restored here.
    const LibraryDocument current = documentOf({ copy(1), copy(9) }, {}, { sold(3) });

    const auto restored = backup.restoringCopies({ uuid(2) }, current);
    ASSERT_TRUE(restored) << qPrintable(restored.error().message());
    // Restored copies go after the ones already there, whose order is kept. The backup's own sale
    // of copy 5 is not brought in, as the sales stay those of the current library.
    EXPECT_EQ(restored->records(), QList<RecordItem>({ copy(1), copy(9), copy(2) }));
    EXPECT_EQ(restored->sales(), current.sales());

    const LibraryDocument empty = documentOf({});
    // The ids form a set and have no order, so asking for 3 and 1 gives 1 and 3, the order in the
    // backup.
    const auto both = backup.restoringCopies({ uuid(3), uuid(1) }, empty);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->records(), QList<RecordItem>({ copy(1), copy(3) }));

    // Only copies owned in the backup can be restored, and they must be neither owned nor sold in
    // the current library. One bad id refuses the request: 2 alone was accepted above, but 2
    // together with 1 is not. An empty set is refused too, not treated as a restore of nothing.
    const struct {
        const char *name;
        QSet<QUuid> ids;
    } refused[] = {
        { "present meanwhile", { uuid(1) } },
        { "sold meanwhile", { uuid(3) } },
        { "a wanted-only id", { uuid(4) } },
        { "a sale's copy in the backup", { uuid(5) } },
        { "a partly bad set", { uuid(2), uuid(1) } },
        { "an empty set", {} },
    };
    for (const auto &c : refused) {
        const auto result = backup.restoringCopies(c.ids, current);
        ASSERT_FALSE(result) << c.name;
        ASSERT_TRUE(result.error().as<PhoneLibraryError>()) << c.name;
        // The wording is the same for all these causes, so it cannot be used to find out which id
        // was at fault.
        EXPECT_EQ(result.error().message(), u"This copy changed while you were editing. Reopen it before saving."_s);
    }
}
