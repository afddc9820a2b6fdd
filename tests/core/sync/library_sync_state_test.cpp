/*
 * Pins down how a library's sync state is stored: encoded() turns it into one line of JSON, and
 * decode() turns such bytes back into a state or an error text. One test goes the whole way round,
 * and the others hand decode() written-out JSON to show which gaps it accepts and which faults
 * make it refuse.
 */
#include "core/sync/library_sync_state.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

TEST(LibrarySyncState, WritesCompactlyAndReadsBack)
{
    LibrarySyncState state;
    state.bookmark = u"/mnt/Geteilt/Sleevebox"_s.toUtf8();
    state.base = QUuid::fromString(u"0e4f2b7a-9c3d-4e21-8a6b-1f2e3d4c5b6a"_s);
    state.automaticArchiving = false;
    // A quarter is exact in a binary double, so the written number can be compared below without a
    // tolerance.
    state.lastArchiveCheck = Timestamp(800000000.25);
    const QByteArray bytes = state.encoded();
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // The id was given in lower case, yet it is written in upper case and without braces.
    EXPECT_EQ(object.value(u"base"_s).toString(), u"0E4F2B7A-9C3D-4E21-8A6B-1F2E3D4C5B6A"_s);
    EXPECT_EQ(object.value(u"bookmark"_s).toString(), QString::fromLatin1(state.bookmark.toBase64()));
    EXPECT_EQ(object.value(u"lastArchiveCheck"_s).toDouble(), 800000000.25);
    EXPECT_EQ(LibrarySyncState::decode(bytes).value(), state);

    // Absent values are left out, not written as null.
    LibrarySyncState bare;
    bare.bookmark = "/s";
    EXPECT_EQ(QJsonDocument::fromJson(bare.encoded()).object().keys(), (QStringList { u"bookmark"_s, u"version"_s }));
}

TEST(LibrarySyncState, NullsAndUnknownKeysReadAsAbsent)
{
    const auto state = LibrarySyncState::decode(
        R"({"version":1,"bookmark":"L3M=","base":null,"automaticArchiving":null,"lastArchiveCheck":null,"x":{}})");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->bookmark, "/s");
    EXPECT_FALSE(state->base);
    EXPECT_FALSE(state->automaticArchiving);
    EXPECT_FALSE(state->lastArchiveCheck);
}

TEST(LibrarySyncState, BadFilesAreRefusedWithAReason)
{
    // Beyond broken JSON, the cases fix the types: the version must be a whole number, not a
    // string or 1.5, and an id in braces is refused even though QUuid itself would read it.
    const char *cases[] = {
        "",
        "[]",
        "{\"version\":1,",
        R"({"bookmark":"L3M="})",
        R"({"version":"1","bookmark":"L3M="})",
        R"({"version":1.5,"bookmark":"L3M="})",
        R"({"version":1})",
        R"({"version":1,"bookmark":"not base64!"})",
        R"({"version":1,"bookmark":"L3M=","base":"not a uuid"})",
        R"({"version":1,"bookmark":"L3M=","base":"{0e4f2b7a-9c3d-4e21-8a6b-1f2e3d4c5b6a}"})",
        R"({"version":1,"bookmark":"L3M=","automaticArchiving":"yes"})",
        R"({"version":1,"bookmark":"L3M=","lastArchiveCheck":"today"})",
    };
    for (const char *bytes : cases) {
        SCOPED_TRACE(bytes);
        const auto state = LibrarySyncState::decode(bytes);
        ASSERT_FALSE(state);
        EXPECT_FALSE(state.error().isEmpty());
    }
    EXPECT_FALSE(LibrarySyncState::decode(QByteArray(LibrarySyncState::maximumFileBytes + 1, ' ')));
    // The version is read, not judged.
    EXPECT_EQ(LibrarySyncState::decode(R"({"version":2,"bookmark":"L3M="})")->version, 2);
}
