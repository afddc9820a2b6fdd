/*
 * Pins down which collections a CollectionBackup accepts and the exact bytes it produces.
 * Libraries are built from samples, wrapped with covers and a creation time, and sent down two
 * routes that must agree: the measured size against the built payload, pieces against the whole,
 * validate() against a full encode, a written file against the encoded one. Where a call returns
 * an optional failure, an empty one means success, so EXPECT_FALSE there expects it to work.
 * Limits are tested on both sides, at the last accepted value and one step past it.
 */
#include "core/backup/collection_backup.h"
#include "core/backup/archive_samples.h"
#include "core/model/record_item_samples.h"
#include "core/values/json_writer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// One full record and nothing else, so a refusal comes from the version or the covers a test
// passes in.
LibraryDocument library(qint64 version = LibraryDocument::currentFormatVersion)
{
    return LibraryDocument(version, { samples::fullRecord() }, {}, {}, {}, {}, {}, {}, {}, {}, {});
}

// No value means either a valid backup or a failure of another type, such as a
// LibraryValidationError; only a CollectionBackupError gives its kind.
std::optional<CollectionBackupError::Kind> backupErrorOf(const CollectionBackup &backup)
{
    const auto failure = backup.validate();
    if (!failure)
        return std::nullopt;
    const auto *error = failure->as<CollectionBackupError>();
    return error ? std::optional(error->kind()) : std::nullopt;
}

} // namespace

TEST(CollectionBackup, RefusesVersionsOutsideOneToNineteen)
{
    using Kind = CollectionBackupError::Kind;
    // Both ends of the range with their neighbours. If version 1 breaks a library rule,
    // backupErrorOf() still gives no value, as the row expects.
    const struct {
        qint64 version;
        std::optional<Kind> expected;
    } cases[] = { { 0, Kind::Unsupported }, { 1, std::nullopt }, { 19, std::nullopt }, { 20, Kind::Unsupported } };
    for (const auto &c : cases) {
        const CollectionBackup backup(library(c.version), {}, Timestamp(1.5));
        // Versions inside the range may still fail the library's own rules.
        EXPECT_EQ(backupErrorOf(backup), c.expected) << c.version;
    }
}

TEST(CollectionBackup, CoversMustBeHttpsAddressesOfAtMostTwentyMebibytes)
{
    using Kind = CollectionBackupError::Kind;
    // Built from the constant, so the row one byte longer stays one byte past the limit if the
    // limit changes.
    const QByteArray limit(CollectionBackup::maximumCoverBytes, 'x');
    const struct {
        const char *name;
        QString key;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        { "https", u"https://coverartarchive.org/a.jpg"_s, "x", true },
        { "exactly 20 MiB", u"https://example.com/a"_s, limit, true },
        { "one byte more", u"https://example.com/a"_s, limit + 'x', false },
        { "http", u"http://example.com/a"_s, "x", false },
        { "no host", u"https:///a"_s, "x", false },
        { "not an address", u"::"_s, "x", false },
    };
    for (const auto &c : cases) {
        const CollectionBackup backup(library(), { { c.key, c.bytes } }, Timestamp(2));
        EXPECT_EQ(backupErrorOf(backup), c.valid ? std::nullopt : std::optional(Kind::Invalid)) << c.name;
    }
}

TEST(CollectionBackup, JsonEnvelopeCarriesThePayloadAndItsDigest)
{
    // The two bytes ff d8 regroup into the six-bit values 63, 61 and 32, which base64 writes as
    // "/9g=", the text looked for below. The slash also sends an escaped character through the
    // encoder.
    const CollectionBackup backup(
        library(), { { u"https://example.com/c.jpg"_s, QByteArray("\xff\xd8", 2) } }, Timestamp(123.25));
    const auto payload = backup.payload();
    ASSERT_TRUE(payload);
    const auto encoded = backup.encodedJson();
    ASSERT_TRUE(encoded);
    // Keys are in sorted order, so kind comes first and version last, around the payload and
    // sha256.
    EXPECT_TRUE(encoded->startsWith("{\"kind\":\"ZQ8-Sleevebox-Backup\",\"payload\":\""));
    EXPECT_TRUE(encoded->endsWith(",\"version\":1}"));
    const QJsonObject envelope = QJsonDocument::fromJson(*encoded).object();
    // The envelope holds the payload as base64, while the digest is taken over the decoded bytes
    // and not over that text.
    const QByteArray decoded = QByteArray::fromBase64(envelope.value(u"payload"_s).toString().toLatin1());
    EXPECT_EQ(decoded, *payload);
    EXPECT_EQ(envelope.value(u"sha256"_s).toString().toLatin1(),
        QCryptographicHash::hash(decoded, QCryptographicHash::Sha256).toHex());
    const QJsonObject inner = QJsonDocument::fromJson(decoded).object();
    EXPECT_EQ(inner.keys(), (QStringList { u"cachedCovers"_s, u"createdAt"_s, u"document"_s }));
    EXPECT_EQ(inner.value(u"createdAt"_s).toDouble(), 123.25);
    EXPECT_EQ(inner.value(u"cachedCovers"_s).toObject().value(u"https://example.com/c.jpg"_s).toString(), u"/9g="_s);

    // A payload of exactly the limit is written; one byte over is too large.
    EXPECT_TRUE(backup.encodedJson(payload->size()));
    const auto over = backup.encodedJson(payload->size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge).message());
    // The text names the limit the library data is held to.
    EXPECT_EQ(CollectionBackup::maximumPayloadBytes, 268'435'456);
    EXPECT_TRUE(over.error().message().contains(u"256 MB"_s)) << qPrintable(over.error().message());
}

// The size is measured before the payload is built: images are counted in
// place (their base64 length and each "/" written as "\\/"), so the measure
// must be exact for every remainder and every place a "/" can fall.
TEST(CollectionBackup, TheMeasuredPayloadIsExactlyTheBuiltOne)
{
    using Kind = CollectionBackupError::Kind;
    QByteArray mixed(1000, Qt::Uninitialized);
    // 37 is odd, so each run of 256 bytes takes every value once, and 1000 bytes leave a remainder
    // of 1 after division by 3, which ends the base64 in two padding signs.
    for (qsizetype i = 0; i < mixed.size(); ++i)
        mixed[i] = char((i * 37 + 11) & 0xff);
    // Base64 turns fc into "/A==", 03 f0 into "A/A=" and ff ff ff into "////". With every slash
    // escaped the last takes 8 characters instead of 4. Four ff bytes give "/////w==", 8
    // characters with 5 slashes among them, so 13.
    const struct {
        const char *name;
        QByteArray image;
        int copies; // sharing the one image
    } cases[] = {
        { "one byte, slash first", QByteArray("\xfc", 1), 1 },
        { "two bytes, slash second", QByteArray("\x03\xf0", 2), 1 },
        { "three bytes, all slashes", QByteArray("\xff\xff\xff", 3), 1 },
        { "four bytes", QByteArray("\xff\xff\xff\xff", 4), 2 },
        { "mixed bytes shared by many copies", mixed, 40 },
    };
    for (const auto &c : cases) {
        QList<RecordItem> records;
        for (int n = 0; n < c.copies; ++n) {
            RecordItem record = samples::copy(n + 1);
            // Photo ids differ from copy to copy, while the image bytes are one implicitly shared
            // array that the payload still repeats for each copy.
            record.setPhotos({ RecordPhoto(
                samples::uuid(500 + n), RecordPhotoCategory::front, QString(), Timestamp(double(n)), c.image) });
            records.append(record);
        }
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setRecords(records);
        const CollectionBackup backup(document, { { u"https://example.com/c.jpg"_s, c.image } }, Timestamp(9));
        const auto payload = backup.payload();
        ASSERT_TRUE(payload) << c.name;
        EXPECT_FALSE(backup.checkPayloadSize(payload->size())) << c.name;
        // Passing at the built size and failing one byte below it leaves only one value the
        // measure can have.
        const auto over = backup.checkPayloadSize(payload->size() - 1);
        ASSERT_TRUE(over) << c.name;
        EXPECT_TRUE(over->isBackupError(Kind::PayloadTooLarge)) << c.name;
        EXPECT_FALSE(backup.payload(payload->size() - 1)) << c.name;
        // Handed over in pieces: the same bytes, and the same refusal with nothing past the limit.
        for (const qsizetype limit : { payload->size(), payload->size() - 1 }) {
            QByteArray joined;
            const auto failed
                = backup.payloadInPieces([&joined](QByteArrayView piece) { joined.append(piece); }, limit);
            if (limit == payload->size()) {
                EXPECT_FALSE(failed) << c.name;
                EXPECT_EQ(joined, *payload) << c.name;
            } else {
                ASSERT_TRUE(failed) << c.name;
                EXPECT_TRUE(failed->isBackupError(Kind::PayloadTooLarge)) << c.name;
                // Pieces may have been handed over before the refusal, so a receiver has to
                // discard them on failure; what it got stays within the limit.
                EXPECT_LE(joined.size(), limit) << c.name;
            }
        }
    }
}

// A photo shared by a thousand copies is one image in the library but a
// thousand in a text backup: refused with the limit's text, for every text
// kind, without building the gigabyte first.
TEST(CollectionBackup, ASharedPhotoMultipliedPastTheLimitIsRefusedBeforeItIsBuilt)
{
    // One MiB becomes 4 * 349,526 = 1,398,104 base64 characters, so 192 copies already pass the
    // limit of 268,435,456 and a thousand need about 1.4 billion.
    const QByteArray photo(1'048'576, 'p');
    QList<RecordItem> records;
    for (int n = 0; n < 1000; ++n) {
        RecordItem record = samples::copy(n + 1);
        record.setPhotos({ RecordPhoto(
            samples::uuid(5000 + n), RecordPhotoCategory::front, QString(), Timestamp(double(n)), photo) });
        records.append(record);
    }
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(records);
    const CollectionBackup backup(document, {}, Timestamp(9));
    const QString tooLarge = CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge).message();
    for (const auto format :
        { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
        const auto encoded = backup.encoded(format);
        ASSERT_FALSE(encoded) << int(format);
        EXPECT_EQ(encoded.error().message(), tooLarge) << int(format);
        // The file is begun before the payload is refused: nothing is left of it.
        QTemporaryDir dir;
        const auto written = backup.write(dir.filePath(u"backup."_s + fileExtension(format)), format);
        ASSERT_TRUE(written) << int(format);
        EXPECT_EQ(written->message(), tooLarge) << int(format);
        // Hidden entries are counted too, so a temporary file left beside the target would also
        // fail the test.
        EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << int(format);
    }
    const auto checked = backup.checkPayloadSize();
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->message(), tooLarge);
}

TEST(CollectionBackup, AnInvalidLibraryIsRefusedWithItsOwnMessage)
{
    RecordItem::Init fields = samples::init();
    fields.title = QString();
    fields.artist = QString();
    const RecordItem broken(fields);
    const CollectionBackup backup(
        LibraryDocument(19, { broken, broken }, {}, {}, {}, {}, {}, {}, {}, {}, {}), {}, Timestamp(0));
    const auto failure = backup.validate();
    ASSERT_TRUE(failure) << "two copies with one id";
    // The library's own error type comes through instead of being turned into a backup kind, which
    // is what lets backupErrorOf() tell them apart.
    EXPECT_TRUE(failure->as<LibraryValidationError>());
    EXPECT_FALSE(failure->message().isEmpty());
    EXPECT_FALSE(backup.encodedJson());
}

// validate() must give the verdict and the message of a full encode, so the expected text is
// computed with the library's own encoder and not written into the table.
TEST(CollectionBackup, RefusesExactlyWhatTheLibraryFileEncoderRefuses)
{
    using samples::copy;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Enough copies for several blocks of records.
    QList<RecordItem> copies;
    // The faults below sit at indexes 0, 70, 130, 200 and 299, so the first, the last and some
    // middle copies are reached.
    for (int n = 1; n <= 300; ++n)
        copies.append(copy(n));
    // Changes a list of its own: it detaches on the write through changed[at], so copies stays
    // good for the next row.
    const auto withCopy = [&copies](int at, const std::function<void(RecordItem &)> &change) {
        QList<RecordItem> changed = copies;
        change(changed[at]);
        return changed;
    };
    const auto nanPrice = [](RecordItem &record) { record.setPurchasePrice(Decimal::nan()); };
    SoldRecord nanFees = samples::sold(400);
    nanFees.fees = Decimal::nan();
    SoldRecord infiniteSale = samples::sold(400);
    infiniteSale.soldAt = Timestamp(-infinity);
    WantedRelease nanTarget = samples::wanted(401, 402);
    nanTarget.targetPrice = Decimal::nan();
    // The last two rows hold two faults each; only a validate() that looks in the encoder's order
    // names the same one.
    const struct {
        const char *name;
        LibraryDocument document;
    } cases[] = {
        { "encodable", samples::documentOf(copies, { samples::wanted(401, 402) }, { samples::sold(400) }) },
        { "NaN purchase price, last block", samples::documentOf(withCopy(299, nanPrice)) },
        { "NaN value amount",
            samples::documentOf(withCopy(70,
                [](RecordItem &record) {
                    PriceRange value = record.value();
                    value.median = Decimal::nan();
                    record.setValue(value);
                })) },
        { "infinite date",
            samples::documentOf(withCopy(0, [&](RecordItem &record) { record.setCreatedAt(Timestamp(infinity)); })) },
        { "NaN photo date",
            samples::documentOf(withCopy(130,
                [&](RecordItem &record) {
                    record.setPhotos({ RecordPhoto(samples::uuid(900), RecordPhotoCategory::label, QString(),
                        Timestamp(nan), QByteArray("photo")) });
                })) },
        { "NaN sale fees", samples::documentOf(copies, {}, { nanFees }) },
        { "infinite sale date", samples::documentOf(copies, {}, { infiniteSale }) },
        { "NaN target price", samples::documentOf(copies, { nanTarget }, {}) },
        // The first failure in the file is the one named.
        { "NaN copy before infinite sale", samples::documentOf(withCopy(200, nanPrice), {}, { infiniteSale }) },
        { "infinite sale after NaN target", samples::documentOf(copies, { nanTarget }, { infiniteSale }) },
    };
    for (const auto &[name, document] : cases) {
        SCOPED_TRACE(name);
        // The full check: the library's rules, then the whole file written out.
        std::optional<QString> expected;
        // Library rules come first; the encoder runs only if they hold. Its hook writes an image's
        // size in place of its bytes, which spares the base64 and leaves numbers and dates, where
        // the faults are, to be written as usual.
        if (auto invalid = document.validate()) {
            expected = invalid->message();
        } else if (auto encoded = document.encoded(
                       [](JsonWriter &writer, const QByteArray &bytes) { writer.writeInteger(bytes.size()); });
                   !encoded) {
            expected = CollectionBackupFailure(encoded.error()).message();
        }
        // Guards the samples: each row but the first must really fail, or the comparison below
        // would prove nothing.
        EXPECT_EQ(expected.has_value(), std::string_view(name) != "encodable");
        const CollectionBackup backup(document, {}, Timestamp(0));
        const auto failure = backup.validate();
        ASSERT_EQ(failure.has_value(), expected.has_value());
        if (failure)
            EXPECT_EQ(failure->message(), *expected);
        // A file whose payload is made as it is written fails as the whole payload does.
        for (const auto format :
            { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
            QTemporaryDir dir;
            const auto written = backup.write(dir.filePath(u"backup."_s + fileExtension(format)), format);
            const auto encoded = backup.encoded(format);
            // One returns a failure and the other a result, hence the negation.
            ASSERT_EQ(written.has_value(), !encoded) << int(format);
            if (written)
                EXPECT_EQ(written->message(), encoded.error().message()) << int(format);
        }
    }
}

// The backup handed over in pieces is the one writer's bytes, for a backup
// small enough for one block of copies and one of several, images through the
// same hook as many times; a value JSON cannot hold fails it as it fails the
// one writer.
TEST(CollectionBackup, PiecesJoinToTheSortedWritersBytes)
{
    int hookCalls = 0;
    const JsonWriter::BinaryWriter hook = [&hookCalls](JsonWriter &writer, const QByteArray &bytes) {
        // Counting shows that both routes pass images through the hook equally often; the size it
        // writes stands for the bytes.
        ++hookCalls;
        writer.writeInteger(bytes.size());
    };
    for (const int count : { 0, 3, 700 }) {
        QList<RecordItem> records;
        for (int n = 1; n <= count; ++n) {
            RecordItem record = samples::copy(n);
            // Gives covers to copies 1, 51, 101 and so on: one of 3, and 14 of 700, spread over
            // the list.
            if (n % 50 == 1)
                record.setCustomCoverData(QByteArray("cover ") + QByteArray::number(n));
            records.append(record);
        }
        const CollectionBackup backup(samples::documentOf(records, { samples::wanted(9001, 9002) }),
            { { samples::coverUrl, samples::sharedImage() }, { u"https://a.example/x/y.jpg"_s, "second" } },
            Timestamp(700001000.125));
        hookCalls = 0;
        JsonWriter whole(JsonWriter::KeyOrder::sorted, hook);
        backup.encode(whole);
        ASSERT_FALSE(whole.error());
        // Kept aside because both routes share the one counter, which is reset before the second.
        const int wholeCalls = hookCalls;
        hookCalls = 0;
        QByteArray joined;
        EXPECT_FALSE(backup.encodeInPieces([&](QByteArrayView piece) { joined += piece; }, hook)) << count;
        EXPECT_EQ(joined, whole.takeBytes()) << count;
        EXPECT_EQ(hookCalls, wholeCalls) << count;

        // An empty library has no last copy to break.
        if (count == 0)
            continue;
        QList<RecordItem> broken = records;
        // Breaking the last copy lets the writing go through all the others before it fails.
        broken.last().setPurchasePrice(Decimal::nan());
        LibraryDocument document = backup.document();
        document.setRecords(broken);
        const CollectionBackup unwritable(document, {}, Timestamp(1));
        JsonWriter refused(JsonWriter::KeyOrder::sorted);
        unwritable.encode(refused);
        ASSERT_TRUE(refused.error());
        const auto failed = unwritable.encodeInPieces([](QByteArrayView) {});
        ASSERT_TRUE(failed) << count;
        // Compared without the wrapping message: the underlying text must be the writer's own
        // error.
        EXPECT_EQ(failed->underlyingDescription(), *refused.error()) << count;
    }
}
