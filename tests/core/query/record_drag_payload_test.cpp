/*
 * Checks the JSON forms of two small value types, the payload of a record drag and the column
 * layout of a table. Both are written with toJson and read with fromJson, which gives either a
 * value or an error. The payload tests pin the exact bytes, the size limit and the kinds of error,
 * while the layout tests check a round trip and a set of refused inputs.
 */
#include "core/query/record_drag_payload.h"
#include "core/query/table_column_layout.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

const QUuid session(u"5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"_s);
const QUuid first(u"00000000-0000-4000-8000-000000000001"_s);
const QUuid second(u"00000000-0000-4000-8000-000000000002"_s);

TEST(RecordDragPayload, WritesBothMembersAndReadsThemBackInOrder)
{
    // second comes before first, so that sorting the ids on either side would show.
    const RecordDragPayload payload { session, { second, first } };
    const QByteArray json = payload.toJson();
    // The bytes are compared as a whole: recordIDs before sessionID, and ids in capitals without
    // braces.
    EXPECT_EQ(json,
        R"({"recordIDs":["00000000-0000-4000-8000-000000000002","00000000-0000-4000-8000-000000000001"],)"
        R"("sessionID":"5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"})");
    const auto decoded = RecordDragPayload::fromJson(json);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, payload);
}

// Another program may offer anything under the type: more than the ids of
// 400,000 copies is refused unread.
TEST(RecordDragPayload, RefusesPayloadsOverItsSizeUnread)
{
    QByteArray json = R"({"recordIDs":[],"sessionID":"5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"})";
    // The blanks go in after the opening brace, where JSON allows white space, so the content
    // stays valid while the length grows to exactly the limit.
    json.insert(1, QByteArray(RecordDragPayload::maximumBytes - json.size(), ' '));
    ASSERT_EQ(json.size(), RecordDragPayload::maximumBytes);
    EXPECT_TRUE(RecordDragPayload::fromJson(json).ok());
    // With one more blank, size is the sole reason left for a refusal.
    json.insert(1, ' ');
    const auto refused = RecordDragPayload::fromJson(json);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), CodingError::Kind::dataCorrupted);
}

TEST(RecordDragPayload, IgnoresOtherMembers)
{
    // The session id is in small letters here and still equals session, as QUuid compares values
    // and not text.
    const auto decoded = RecordDragPayload::fromJson(
        R"({"extra":{"a":1},"recordIDs":[],"sessionID":"5c3f2e0a-1b2c-4d5e-8f90-a1b2c3d4e5f6"})");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->sessionID, session);
    EXPECT_TRUE(decoded->recordIDs.isEmpty());
}

TEST(RecordDragPayload, RefusesMissingMembersWrongTypesAndLooseIdentifiers)
{
    struct Case {
        const char *json;
        CodingError::Kind kind;
    };
    // A missing member, a null and a wrong type give three different kinds. The id in braces is a
    // form that QUuid itself can parse, yet it is refused as corrupted data.
    const Case cases[] = {
        { R"({"sessionID":"5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"})", CodingError::Kind::keyNotFound },
        { R"({"recordIDs":[]})", CodingError::Kind::keyNotFound },
        { R"({"recordIDs":"x","sessionID":"5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"})", CodingError::Kind::typeMismatch },
        { R"({"recordIDs":[7],"sessionID":"5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"})", CodingError::Kind::typeMismatch },
        { R"({"recordIDs":[],"sessionID":"{5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6}"})", CodingError::Kind::dataCorrupted },
        { R"({"recordIDs":[],"sessionID":null})", CodingError::Kind::valueNotFound },
    };
    for (const Case &c : cases) {
        const auto decoded = RecordDragPayload::fromJson(QByteArray(c.json));
        ASSERT_FALSE(decoded.ok()) << c.json;
        EXPECT_EQ(decoded.error().kind(), c.kind) << c.json;
    }
    EXPECT_FALSE(RecordDragPayload::fromJson("not json").ok());
    EXPECT_FALSE(RecordDragPayload::fromJson("[]").ok());
}

TEST(TableColumnLayout, RoundTripsVisibilityOrderAndWidths)
{
    TableColumnLayout layout;
    layout.order = { u"title"_s, u"artist"_s };
    layout.visibility.insert(u"paid"_s, TableColumnLayout::Visibility::visible);
    layout.visibility.insert(u"location"_s, TableColumnLayout::Visibility::hidden);
    layout.widths.insert(u"artist"_s, 210);
    const auto decoded = TableColumnLayout::fromJson(layout.toJson());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, layout);
    EXPECT_EQ(decoded->visibilityOf(u"paid"_s), TableColumnLayout::Visibility::visible);
    // A column that was not set has no visibility at all, which is different from hidden.
    EXPECT_EQ(decoded->visibilityOf(u"value"_s), std::nullopt);
    // Members may be left out: an empty object is a valid, empty layout.
    EXPECT_TRUE(TableColumnLayout::fromJson("{}")->isEmpty());
}

TEST(TableColumnLayout, RefusesWhatItCannotUse)
{
    // In turn: an unknown visibility word, widths of 0 and 10001, which lie outside the accepted
    // range, an order that is not a list, a width that is not a number, and a root that is not an
    // object.
    for (const char *json : { R"({"visibility":{"paid":"shown"}})", R"({"widths":{"artist":0}})",
             R"({"widths":{"artist":10001}})", R"({"order":"artist"})", R"({"widths":{"artist":"wide"}})", "[1]" }) {
        EXPECT_FALSE(TableColumnLayout::fromJson(QByteArray(json)).ok()) << json;
    }
}

} // namespace
} // namespace sleevebox
