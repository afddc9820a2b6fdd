/*
 * Checks how pressing evidence and its references behave as values: their defaults, their JSON
 * form, the limits that validate() enforces, equality and search text. Small builders supply data
 * that is valid as it stands; the limit tests then run tables of cases that change it and compare
 * the outcome of validate() with the expected one. Decoding and validating are separate steps: the
 * confirmation cases decode without error and only then pass or fail.
 */
#include "core/model/pressing_evidence.h"
#include "record_item_samples.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

using Method = RunoutObservation::Method;

// The number alone decides the id, so two calls with the same number give the duplicate ids that
// one of the limit cases needs, whatever the other arguments are.
RunoutObservation observation(
    int number, qint64 disc = 1, const QString &side = u"A"_s, const QString &inscription = u"XLP 1A"_s)
{
    return RunoutObservation(samples::uuid(number), disc, side, inscription, Method::etched);
}

// The values lie within the limits that ReferenceLimits tests, so a case that changes one field
// fails only because of that field. The id is taken as given, which lets reference(0) serve as the
// invalid one.
PressingReference reference(qint64 id)
{
    PressingReference result;
    result.id = id;
    result.title = u"Kind of Blue"_s;
    result.country = u"US"_s;
    result.year = 1959;
    result.identifiers = { PressingIdentifier { u"XLP 47324-1A"_s, u"Side A runout"_s } };
    result.checkedAt = Timestamp(700000000);
    return result;
}

// Turns the exception of validate() into a bool that the case tables can compare. Another
// exception type leaves the helper and fails the test, and a rejection of a kind other than
// dataCorrupted is a failure even where a rejection is expected.
bool passes(const std::function<void()> &validate)
{
    try {
        validate();
        return true;
    } catch (const CodingError &error) {
        EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted);
        return false;
    }
}

// An evidence with a confirmation, which only decoding can set.
PressingEvidence confirmed(const QString &digest)
{
    // The digest goes into the text without escaping, so it must not hold quotes or backslashes.
    const QByteArray json = R"({"observations":[],"labelText":"","notes":"","references":[],"confirmationDigest":")"
        + digest.toUtf8() + R"(","confirmedAt":700000000})";
    const auto decoded = decodeJson<PressingEvidence>(json);
    EXPECT_TRUE(decoded.ok());
    return decoded.ok() ? *decoded : PressingEvidence();
}

} // namespace

TEST(PressingEvidence, NewValuesHaveTheirDefaults)
{
    const RunoutObservation fresh;
    EXPECT_FALSE(fresh.id.isNull());
    EXPECT_EQ(fresh.disc, 1);
    EXPECT_EQ(fresh.side, u"A"_s);
    EXPECT_TRUE(fresh.inscription.isEmpty());
    EXPECT_EQ(fresh.method, Method::unknown);
    // The two ids must differ, or new observations in one evidence would count as duplicates.
    EXPECT_NE(RunoutObservation().id, fresh.id);

    const PressingEvidence empty;
    EXPECT_NO_THROW(empty.validate());
    EXPECT_EQ(samples::encodeJson(empty), R"({"labelText":"","notes":"","observations":[],"references":[]})");
    EXPECT_FALSE(empty.selectedReference());
    EXPECT_EQ(reference(42).sourceURL().toString(), u"https://www.discogs.com/release/42"_s);
}

TEST(PressingEvidence, JsonRoundTripAndMissingKeys)
{
    PressingEvidence evidence = confirmed(QString(64, u'a'));
    evidence.setObservations({ observation(1), observation(2, 2, u"D"_s, QString()) });
    evidence.setLabelText(u"Six eye"_s);
    evidence.setNotes(u"Deep groove / both sides"_s);
    PressingReference undated = reference(7);
    // The second reference has no year, to show that an absent optional value comes back absent
    // and not as 0.
    undated.year.reset();
    evidence.setReferences({ reference(42), undated });
    evidence.setSelectedReferenceID(42);
    EXPECT_NO_THROW(evidence.validate());

    const QByteArray bytes = samples::encodeJson(evidence);
    EXPECT_TRUE(bytes.contains(R"("method":"etched")"));
    EXPECT_TRUE(bytes.contains(R"("selectedReferenceID":42)"));
    // The writer escapes the slash with a backslash, which JSON allows; reading gives back the
    // plain slash, as the equality below shows.
    EXPECT_TRUE(bytes.contains(R"("notes":"Deep groove \/ both sides")"));
    const auto decoded = decodeJson<PressingEvidence>(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    EXPECT_EQ(*decoded, evidence);
    EXPECT_FALSE(decoded->references().at(1).year.has_value());
    EXPECT_EQ(decoded->selectedReference()->id, 42);

    struct Case {
        const char *json;
        CodingError::Kind kind;
    };
    // The kind tells how the JSON is wrong: a key that is not there, null for a required value, a
    // value of another JSON type, or one of the right type that can't be used. So disc 1.5 is a
    // number but not a whole one and gives dataCorrupted, while disc "1" is a string and gives
    // typeMismatch. Method names are matched by case: Etched fails where etched is read.
    const Case failures[] = {
        { R"({"observations":[],"labelText":"","references":[]})", CodingError::Kind::keyNotFound },
        { R"({"observations":[],"labelText":"","notes":"","references":null})", CodingError::Kind::valueNotFound },
        { R"({"observations":[{"id":"00000000-0000-4000-8000-000000000001","disc":1,"side":"A","inscription":"","method":"Etched"}],"labelText":"","notes":"","references":[]})",
            CodingError::Kind::dataCorrupted },
        { R"({"observations":[{"id":"not-a-uuid","disc":1,"side":"A","inscription":"","method":"etched"}],"labelText":"","notes":"","references":[]})",
            CodingError::Kind::dataCorrupted },
        { R"({"observations":[{"id":"00000000-0000-4000-8000-000000000001","disc":1.5,"side":"A","inscription":"","method":"etched"}],"labelText":"","notes":"","references":[]})",
            CodingError::Kind::dataCorrupted },
        { R"({"observations":[{"id":"00000000-0000-4000-8000-000000000001","disc":"1","side":"A","inscription":"","method":"etched"}],"labelText":"","notes":"","references":[]})",
            CodingError::Kind::typeMismatch },
        { R"({"observations":[],"labelText":"","notes":"","references":[{"id":1,"title":"","country":"","identifiers":[]}]})",
            CodingError::Kind::keyNotFound },
        { R"({"observations":[],"labelText":"","notes":"","references":[{"id":1,"title":"","country":"","identifiers":[{"value":"x"}],"checkedAt":0}]})",
            CodingError::Kind::keyNotFound },
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.json);
        const auto result = decodeJson<PressingEvidence>(QByteArray(c.json));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), c.kind);
    }

    // Null is accepted for the optional selection and reads like a missing key, unlike the null
    // references list above.
    const auto minimal = decodeJson<PressingEvidence>(
        R"({"observations":[],"labelText":"","notes":"","references":[],"selectedReferenceID":null})");
    ASSERT_TRUE(minimal.ok());
    EXPECT_EQ(*minimal, PressingEvidence());
}

TEST(PressingEvidence, ValidationLimits)
{
    struct Case {
        const char *name;
        std::function<void(PressingEvidence &)> change;
        bool valid;
    };
    const auto observations = [](int count) {
        QList<RunoutObservation> list;
        for (int i = 1; i <= count; ++i)
            list.append(observation(i));
        return list;
    };
    // Starts at 1 because a reference with id 0 is itself invalid and would spoil the count cases.
    const auto references = [](int count) {
        QList<PressingReference> list;
        for (int i = 1; i <= count; ++i)
            list.append(reference(i));
        return list;
    };
    // Several limits are tested in pairs, the last accepted value and the first rejected one, such
    // as disc 100 and 101. Text length is counted in characters as a reader sees them: the emoji
    // with its skin tone takes 4 UTF-16 units, so 10000 of them make 40000 units and still pass,
    // while 10001 plain letters fail.
    const Case cases[] = {
        { "100 observations", [&](PressingEvidence &e) { e.setObservations(observations(100)); }, true },
        { "101 observations", [&](PressingEvidence &e) { e.setObservations(observations(101)); }, false },
        { "same observation id twice",
            [](PressingEvidence &e) {
                // Disc and side differ, so the repeated id alone makes this fail.
                e.setObservations({ observation(1), observation(1, 2, u"B"_s) });
            },
            false },
        { "disc 0", [](PressingEvidence &e) { e.setObservations({ observation(1, 0) }); }, false },
        { "disc 100", [](PressingEvidence &e) { e.setObservations({ observation(1, 100) }); }, true },
        { "disc 101", [](PressingEvidence &e) { e.setObservations({ observation(1, 101) }); }, false },
        { "side of spaces", [](PressingEvidence &e) { e.setObservations({ observation(1, 1, u"  "_s) }); }, false },
        { "side of 40", [](PressingEvidence &e) { e.setObservations({ observation(1, 1, QString(40, u'A')) }); },
            true },
        { "side of 41", [](PressingEvidence &e) { e.setObservations({ observation(1, 1, QString(41, u'A')) }); },
            false },
        { "empty inscription", [](PressingEvidence &e) { e.setObservations({ observation(1, 1, u"A"_s, {}) }); },
            true },
        { "inscription of 4001",
            [](PressingEvidence &e) { e.setObservations({ observation(1, 1, u"A"_s, QString(4001, u'x')) }); }, false },
        { "label text of 40000", [](PressingEvidence &e) { e.setLabelText(QString(40000, u'x')); }, true },
        { "label text of 40001", [](PressingEvidence &e) { e.setLabelText(QString(40001, u'x')); }, false },
        { "notes of 10000 emoji", [](PressingEvidence &e) { e.setNotes(u"👍🏽"_s.repeated(10000)); }, true },
        { "notes of 10001", [](PressingEvidence &e) { e.setNotes(QString(10001, u'x')); }, false },
        { "20 references", [&](PressingEvidence &e) { e.setReferences(references(20)); }, true },
        { "21 references", [&](PressingEvidence &e) { e.setReferences(references(21)); }, false },
        { "same reference twice",
            [](PressingEvidence &e) {
                e.setReferences({ reference(5), reference(5) });
            },
            false },
        { "selected reference missing",
            [](PressingEvidence &e) {
                e.setReferences({ reference(5) });
                // The selection must name a reference in the list, which holds 5 and not 6.
                e.setSelectedReferenceID(6);
            },
            false },
        { "selected without references", [](PressingEvidence &e) { e.setSelectedReferenceID(6); }, false },
        { "reference invalid", [](PressingEvidence &e) { e.setReferences({ reference(0) }); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PressingEvidence evidence;
        c.change(evidence);
        EXPECT_EQ(passes([&] { evidence.validate(); }), c.valid);
    }
}

TEST(PressingEvidence, ConfirmationNeedsDigestAndDate)
{
    struct Case {
        QByteArray fields;
        bool valid;
    };
    const auto digest = [](const QByteArray &text) -> QByteArray { return "\"confirmationDigest\":\"" + text + "\""; };
    const QByteArray date = ",\"confirmedAt\":1";
    // Three full-width characters repeated 21 times make 63, and one more makes 64. In UTF-8 each
    // takes 3 bytes, 192 in all, so this case passes only if the digest is counted in characters
    // and full-width hex digits are accepted.
    const QByteArray fullWidth = QString(u"０ａＦ"_s).repeated(21).append(u"０"_s).toUtf8();
    // Digest and date must come together, and the digest must be 64 hex digits in either letter
    // case. The 63 letters followed by g or a space have the right length and fail on the last
    // character alone. The date itself may be negative.
    const Case cases[] = {
        { digest(QByteArray(64, 'F')) + date, true },
        { digest(QByteArray(64, 'a')) + ",\"confirmedAt\":-1e3", true },
        { digest(fullWidth) + date, true },
        { digest(QByteArray(64, 'F')), false },
        { "\"confirmedAt\":1", false },
        { digest(QByteArray(63, 'a')) + date, false },
        { digest(QByteArray(65, 'a')) + date, false },
        { digest(QByteArray(63, 'a') + "g") + date, false },
        { digest(QByteArray(63, 'a') + " ") + date, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields.constData());
        const auto decoded = decodeJson<PressingEvidence>(
            R"({"observations":[],"labelText":"","notes":"","references":[],)" + c.fields + "}");
        ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
        EXPECT_EQ(passes([&] { decoded->validate(); }), c.valid);
    }
}

TEST(PressingEvidence, ReferenceLimits)
{
    struct Case {
        const char *name;
        std::function<void(PressingReference &)> change;
        bool valid;
    };
    // The year is optional but must lie from 1800 to 2200 when present, both ends included. An
    // identifier value needs only to be non-empty, so a single space passes here, while a side
    // made of spaces is rejected in ValidationLimits.
    const Case cases[] = {
        { "plain", [](PressingReference &) {}, true },
        { "id 0", [](PressingReference &r) { r.id = 0; }, false },
        { "no year", [](PressingReference &r) { r.year.reset(); }, true },
        { "year 1799", [](PressingReference &r) { r.year = 1799; }, false },
        { "year 1800", [](PressingReference &r) { r.year = 1800; }, true },
        { "year 2200", [](PressingReference &r) { r.year = 2200; }, true },
        { "year 2201", [](PressingReference &r) { r.year = 2201; }, false },
        { "title of 2001", [](PressingReference &r) { r.title = QString(2001, u'x'); }, false },
        { "country of 200", [](PressingReference &r) { r.country = QString(200, u'x'); }, true },
        { "country of 201", [](PressingReference &r) { r.country = QString(201, u'x'); }, false },
        { "date not finite",
            [](PressingReference &r) { r.checkedAt = Timestamp(std::numeric_limits<double>::quiet_NaN()); }, false },
        { "identifier of one space",
            [](PressingReference &r) {
                r.identifiers = { { u" "_s, {} } };
            },
            true },
        { "empty identifier",
            [](PressingReference &r) {
                r.identifiers = { { QString(), u"note"_s } };
            },
            false },
        { "identifier description of 4001",
            [](PressingReference &r) {
                r.identifiers = { { u"x"_s, QString(4001, u'x') } };
            },
            false },
        { "2000 identifiers",
            [](PressingReference &r) {
                // The count constructor of QList repeats one identifier, so equal identifiers are
                // allowed, unlike equal observation or reference ids.
                r.identifiers = QList<PressingIdentifier>(2000, { u"x"_s, {} });
            },
            true },
        { "2001 identifiers",
            [](PressingReference &r) {
                r.identifiers = QList<PressingIdentifier>(2001, { u"x"_s, {} });
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PressingReference value = reference(9);
        c.change(value);
        EXPECT_EQ(passes([&] { value.validate(); }), c.valid);
    }
}

TEST(PressingEvidence, EqualityAndSearchText)
{
    PressingEvidence a;
    a.setReferences({ reference(1), reference(2) });
    PressingEvidence b;
    b.setReferences({ reference(2), reference(1) });
    EXPECT_NE(a, b);
    b.setReferences({ reference(1), reference(2) });
    EXPECT_EQ(a, b);

    // Canonically equivalent texts are equal.
    a.setNotes(u"Caf\u00e9"_s);
    // Here the accent is a separate combining character, 5 code units against 4 for the form
    // above.
    b.setNotes(u"Cafe\u0301"_s);
    EXPECT_EQ(a, b);

    PressingEvidence search;
    search.setObservations({ observation(1, 1, u"A"_s, u"XLP 1A"_s), observation(2, 1, u"B"_s, u"XLP 2A"_s) });
    search.setLabelText(u"Six eye"_s);
    // The two spaces after the label text surround the empty notes, which keep their place.
    // Inscriptions follow in list order, and the sides A and B are left out.
    EXPECT_EQ(search.searchableText(), u"Six eye  XLP 1A XLP 2A"_s);
}
