#include "core/backup/collection_backup.h"
#include "core/model/record_item_samples.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

LibraryDocument library(qint64 version = LibraryDocument::currentFormatVersion)
{
    return LibraryDocument(version, { samples::fullRecord() }, {}, {}, {}, {}, {}, {}, {}, {}, {});
}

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
    const CollectionBackup backup(
        library(), { { u"https://example.com/c.jpg"_s, QByteArray("\xff\xd8", 2) } }, Timestamp(123.25));
    const auto payload = backup.payload();
    ASSERT_TRUE(payload);
    const auto encoded = backup.encodedJson();
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->startsWith("{\"kind\":\"ZQ8-Sleevebox-Backup\",\"payload\":\""));
    EXPECT_TRUE(encoded->endsWith(",\"version\":1}"));
    const QJsonObject envelope = QJsonDocument::fromJson(*encoded).object();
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
    EXPECT_EQ(over.error().message(), CollectionBackupError(CollectionBackupError::Kind::TooLarge).message());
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
    EXPECT_TRUE(failure->as<LibraryValidationError>());
    EXPECT_FALSE(failure->message().isEmpty());
    EXPECT_FALSE(backup.encodedJson());
}
