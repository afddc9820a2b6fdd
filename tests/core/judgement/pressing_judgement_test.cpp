/*
 * Checks how the evidence for a pressing is judged as unresolved, likely or confirmed, and how a
 * confirmation is sealed, ended and removed. The helpers build a copy and evidence that fit each
 * other, and each test then breaks one condition. confirm() stores a digest of the identifying
 * data in the evidence, and status() holds it against the evidence and copy it is given, so a
 * later edit ends the confirmation without touching the digest. applying() is the step that puts
 * edited evidence onto a copy, and it refuses if the copy's evidence or title changed in the
 * meantime.
 */
#include "core/judgement/pressing_judgement.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "support/manual_clock.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using Status = PressingEvidenceStatus;

// Pads n with zeros to twelve decimal digits. The sealed text below spells out uuid(1) and
// uuid(101), so this form must not change.
QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

RunoutObservation observation(int n, const QString &inscription, const QString &side = u"A"_s)
{
    // Adding 100 keeps observation ids apart from the copy's id, uuid(1): observation(1) gets
    // uuid(101).
    return RunoutObservation(uuid(100 + n), 1, side, inscription, RunoutObservation::Method::etched);
}

PressingReference reference(qint64 id, const QStringList &identifiers = { u"UAS 29211 A-1"_s, u"UAS 29211 B-1"_s })
{
    PressingReference result;
    result.id = id;
    result.title = u"Tago Mago"_s;
    result.country = u"Germany"_s;
    result.year = 1971;
    for (const QString &value : identifiers)
        result.identifiers.append({ value, u"Matrix"_s });
    // The half second shows that fractions reach the sealed text, where this appears as
    // 700000000.5.
    result.checkedAt = Timestamp(700000000.5);
    return result;
}

RecordItem copy()
{
    RecordItem record;
    record.setId(uuid(1));
    record.setArtist(u"Can"_s);
    record.setTitle(u"Tago Mago"_s);
    record.setFormat(MediaFormat::vinyl);
    record.setLabel(u"United Artists"_s);
    // The slash here and the one in the matrix text appear escaped in the sealed text.
    record.setCatalogNumber(u"UAS 29 211/12 X"_s);
    record.setCountry(u"DE"_s);
    record.setReleaseYear(1971);
    record.setMatrixRunout(u"A1/B1"_s);
    record.setDiscogsReleaseID(42);
    record.setLocation(u"Shelf 3"_s);
    return record;
}

// Fits copy() in each point that counts: reference 42 is selected, the copy is linked to release
// 42, and the one inscription equals an identifier of that reference. Reference 43 does not match
// and is there to be switched to or replaced.
PressingEvidence evidence()
{
    PressingEvidence result;
    result.setObservations({ observation(1, u"UAS 29211 A-1"_s) });
    result.setLabelText(u"United Artists Records"_s);
    result.setNotes(u"Compared with the reference \u2014 matches."_s);
    result.setReferences({ reference(42), reference(43, { u"OTHER 1"_s }) });
    result.setSelectedReferenceID(42);
    return result;
}

PressingEvidence confirmed(const RecordItem &record)
{
    PressingEvidence result = evidence();
    // confirm() writes into the evidence it is given and returns an error or nothing. EXPECT is
    // used because a fatal ASSERT needs a function returning void.
    EXPECT_EQ(PressingJudgement::confirm(result, record, Timestamp(800000000.25)), std::nullopt);
    return result;
}

TEST(PressingJudgement, NormalizedInscription)
{
    // Outer white space goes, inner runs, no-break spaces included, become one space, and the text
    // is upper-cased. Upper-casing can lengthen it, as the sharp s turns into SS.
    const struct {
        QString text;
        QString normalized;
    } cases[] = {
        { u"  uas 29211\t a-1 \n"_s, u"UAS 29211 A-1"_s },
        { u"a\u00A0\u2003b"_s, u"A B"_s },
        { u"stra\u00DFe"_s, u"STRASSE"_s },
        { u" \t\n"_s, QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PressingJudgement::normalizedInscription(c.text), c.normalized) << qPrintable(c.text);
}

TEST(PressingJudgement, MatchCount)
{
    // The count is of observations and not of identifiers, so one identifier found by two
    // inscriptions gives 2. Text must have at least six characters, hence 0 for "ab-12" and 1 for
    // "ab-123". "Matrix" is long enough and equals each identifier's description, but descriptions
    // are not searched.
    const struct {
        const char *name;
        QStringList inscriptions;
        QStringList identifiers;
        qsizetype count;
    } cases[] = {
        { "case and spacing", { u"uas 29211\t a-1"_s }, { u"UAS 29211 A-1"_s }, 1 },
        { "five characters never count", { u"ab-12"_s }, { u"AB-12"_s }, 0 },
        { "six characters do", { u"ab-123"_s }, { u"AB-123"_s }, 1 },
        { "the same inscription twice counts twice", { u"UAS 29211 A-1"_s, u"uas 29211 a-1"_s }, { u"UAS 29211 A-1"_s },
            2 },
        { "descriptions are not identifiers", { u"Matrix"_s }, { u"UAS 29211 A-1"_s }, 0 },
        { "no match", { u"UAS 29211 A-2"_s }, { u"UAS 29211 A-1"_s }, 0 },
    };
    for (const auto &c : cases) {
        PressingEvidence e;
        QList<RunoutObservation> observations;
        // The index gives each observation its own id, even where the inscription repeats.
        for (qsizetype i = 0; i < c.inscriptions.size(); ++i)
            observations.append(observation(int(i), c.inscriptions[i]));
        e.setObservations(observations);
        EXPECT_EQ(PressingJudgement::matchCount(e, reference(42, c.identifiers)), c.count) << c.name;
    }
}

TEST(PressingJudgement, StatusWithoutConfirmation)
{
    using Change = std::function<void(PressingEvidence &, RecordItem &)>;
    // Likely needs a selected reference whose id is the copy's Discogs release, at least one
    // observation, and a match for each of them. An inscription repeated in another spelling
    // leaves the status unresolved even though both spellings match, because both normalise to UAS
    // 29211 A-1.
    const struct {
        const char *name;
        Change change;
        Status status;
    } cases[] = {
        { "every observation matches", [](PressingEvidence &, RecordItem &) {}, Status::likely },
        { "two sides match",
            [](PressingEvidence &e, RecordItem &) {
                e.setObservations({ observation(1, u"UAS 29211 A-1"_s), observation(2, u"UAS 29211 B-1"_s, u"B"_s) });
            },
            Status::likely },
        { "nothing selected", [](PressingEvidence &e, RecordItem &) { e.setSelectedReferenceID(std::nullopt); },
            Status::unresolved },
        { "copy not linked to Discogs", [](PressingEvidence &, RecordItem &r) { r.setDiscogsReleaseID(std::nullopt); },
            Status::unresolved },
        { "copy linked to another release", [](PressingEvidence &, RecordItem &r) { r.setDiscogsReleaseID(43); },
            Status::unresolved },
        { "no observations", [](PressingEvidence &e, RecordItem &) { e.setObservations({}); }, Status::unresolved },
        { "one observation does not match",
            [](PressingEvidence &e, RecordItem &) {
                e.setObservations({ observation(1, u"UAS 29211 A-1"_s), observation(2, u"UAS 29211 B-2"_s, u"B"_s) });
            },
            Status::unresolved },
        { "the same inscription written twice",
            [](PressingEvidence &e, RecordItem &) {
                e.setObservations({ observation(1, u"UAS 29211 A-1"_s), observation(2, u"uas  29211 a-1"_s, u"B"_s) });
            },
            Status::unresolved },
    };
    for (const auto &c : cases) {
        PressingEvidence e = evidence();
        RecordItem record = copy();
        c.change(e, record);
        EXPECT_EQ(PressingJudgement::status(e, record), c.status) << c.name;
    }
}

TEST(PressingJudgement, TheSealCoversExactlyTheIdentifyingData)
{
    // What is hashed, byte for byte: stored seals only verify while this stays.
    const QByteArray basis = QStringLiteral(
        R"({"artist":"Can","barcode":"","catalog":"UAS 29 211\/12 X","copy":"00000000-0000-4000-8000-000000000001",)"
        R"("country":"DE","discogs":42,"format":"Vinyl","label":"United Artists","matrix":"A1\/B1",)"
        R"("notes":"Compared with the reference — matches.","observations":[{"disc":1,)"
        R"("id":"00000000-0000-4000-8000-000000000101","inscription":"UAS 29211 A-1","method":"etched","side":"A"}],)"
        R"("reference":{"checkedAt":700000000.5,"country":"Germany","id":42,"identifiers":[{"description":"Matrix",)"
        R"("value":"UAS 29211 A-1"},{"description":"Matrix","value":"UAS 29211 B-1"}],"title":"Tago Mago",)"
        R"("year":1971},"title":"Tago Mago","year":1971})")
                                 .toUtf8();
    // The same evidence and copy that the text above spells out are confirmed here through the
    // real code.
    const PressingEvidence sealed = confirmed(copy());
    // The seal is the SHA-256 of the UTF-8 text in lower-case hex. In that text keys are in
    // alphabetical order, slashes are written as \/, the empty barcode is still present, and the
    // missing MusicBrainz id has no key at all. A change to any of these would end the
    // confirmations already stored.
    EXPECT_EQ(sealed.confirmationDigest(),
        QString::fromLatin1(QCryptographicHash::hash(basis, QCryptographicHash::Sha256).toHex()));
    // The confirmation time is kept beside the seal and is not part of the hashed text.
    EXPECT_EQ(sealed.confirmedAt(), Timestamp(800000000.25));
    EXPECT_EQ(PressingJudgement::status(sealed, copy()), Status::confirmed);
    EXPECT_NO_THROW(sealed.validate());
}

TEST(PressingJudgement, LaterEditsEndTheConfirmation)
{
    using Change = std::function<void(PressingEvidence &, RecordItem &)>;
    const auto editCopy = [](std::function<void(RecordItem &)> edit) -> Change {
        return [edit](PressingEvidence &, RecordItem &r) { edit(r); };
    };
    const auto editEvidence = [](std::function<void(PressingEvidence &)> edit) -> Change {
        return [edit](PressingEvidence &e, RecordItem &) { edit(e); };
    };
    // Sealed texts are compared exactly, so a trailing space in the title or "CAN" for "Can"
    // already ends the confirmation. The last three rows change things outside the seal: the label
    // text, a reference that is not selected, and the location and original barcode.
    const struct {
        const char *name;
        Change change;
        bool stillConfirmed;
    } cases[] = {
        { "artist", editCopy([](RecordItem &r) { r.setArtist(u"CAN"_s); }), false },
        { "title", editCopy([](RecordItem &r) { r.setTitle(u"Tago Mago "_s); }), false },
        { "format", editCopy([](RecordItem &r) { r.setFormat(MediaFormat::cd); }), false },
        { "label", editCopy([](RecordItem &r) { r.setLabel(u"UA"_s); }), false },
        { "catalogue number", editCopy([](RecordItem &r) { r.setCatalogNumber(u"UAS 29211"_s); }), false },
        { "country", editCopy([](RecordItem &r) { r.setCountry(u"Germany"_s); }), false },
        { "year", editCopy([](RecordItem &r) { r.setReleaseYear(std::nullopt); }), false },
        { "normalised barcode", editCopy([](RecordItem &r) { r.setBarcodeNormalized(u"5012345678900"_s); }), false },
        { "matrix field", editCopy([](RecordItem &r) { r.setMatrixRunout(u"A1"_s); }), false },
        { "MusicBrainz release",
            editCopy([](RecordItem &r) { r.setMusicBrainzReleaseID(u"b1f1c4a4-0000-4000-8000-000000000001"_s); }),
            false },
        { "notes", editEvidence([](PressingEvidence &e) { e.setNotes(e.notes() + u'.'); }), false },
        { "observation added", editEvidence([](PressingEvidence &e) {
             e.setObservations(
                 QList<RunoutObservation>(e.observations()) << observation(2, u"UAS 29211 B-1"_s, u"B"_s));
         }),
            false },
        { "observation removed", editEvidence([](PressingEvidence &e) { e.setObservations({}); }), false },
        { "observations reordered",
            [](PressingEvidence &e, RecordItem &) {
                e.setObservations({ observation(1, u"UAS 29211 A-1"_s), observation(2, u"UAS 29211 B-1"_s, u"B"_s) });
                // The evidence is confirmed again with both observations in place. Without this
                // step the seal would already fail on the added observation, and the swap below
                // would prove nothing.
                EXPECT_EQ(PressingJudgement::confirm(e, copy(), Timestamp(1)), std::nullopt);
                e.setObservations({ e.observations()[1], e.observations()[0] });
            },
            false },
        { "observation edited", editEvidence([](PressingEvidence &e) {
             QList<RunoutObservation> observations = e.observations();
             observations[0].method = RunoutObservation::Method::stamped;
             e.setObservations(observations);
         }),
            false },
        { "another reference selected", editEvidence([](PressingEvidence &e) { e.setSelectedReferenceID(43); }),
            false },
        { "selected reference fetched again", editEvidence([](PressingEvidence &e) {
             QList<PressingReference> references = e.references();
             // Half a second later than the sealed time, with the rest of the reference unchanged.
             references[0].checkedAt = Timestamp(700000001);
             e.setReferences(references);
         }),
            false },
        { "label text", editEvidence([](PressingEvidence &e) { e.setLabelText(u"Something else"_s); }), true },
        { "other reference", editEvidence([](PressingEvidence &e) {
             // Reference 42 stays first and selected, while 43 is replaced by 44.
             e.setReferences({ e.references()[0], reference(44) });
         }),
            true },
        { "location and original barcode", editCopy([](RecordItem &r) {
             r.setLocation(u"Crate"_s);
             r.setBarcodeOriginal(u"0 12345"_s);
         }),
            true },
    };
    for (const auto &c : cases) {
        RecordItem record = copy();
        PressingEvidence e = confirmed(record);
        c.change(e, record);
        // Compared as a yes or no, because the edited cases may fall back to either likely or
        // unresolved.
        EXPECT_EQ(PressingJudgement::status(e, record) == Status::confirmed, c.stillConfirmed) << c.name;
        EXPECT_TRUE(e.confirmationDigest().has_value()) << c.name; // kept, just no longer counting
    }
}

TEST(PressingJudgement, UndoingAnEditRestoresTheConfirmation)
{
    RecordItem record = copy();
    const PressingEvidence e = confirmed(record);
    // The evidence is const and is not confirmed again. The status is worked out afresh on each
    // call, so it follows the title away from the seal and back.
    record.setTitle(u"Ege Bamyasi"_s);
    EXPECT_NE(PressingJudgement::status(e, record), Status::confirmed);
    record.setTitle(u"Tago Mago"_s);
    EXPECT_EQ(PressingJudgement::status(e, record), Status::confirmed);
}

TEST(PressingJudgement, ASealWrittenInAnotherFormIsNotAConfirmation)
{
    const PressingEvidence sealed = confirmed(copy());
    JsonWriter out;
    sealed.encode(out);
    const QByteArray stored = out.takeBytes();
    const QByteArray lower = sealed.confirmationDigest()->toLatin1();
    // If the digest did not occur in the stored bytes, the replacements below would change nothing
    // and the test would lose its meaning.
    ASSERT_TRUE(stored.contains(lower));

    const QString fullWidth = [&] {
        QString text;
        for (QChar c : QString::fromLatin1(lower))
            text.append(c.isDigit() ? QChar(char16_t(0xFF10 + c.digitValue())) : c);
        return text;
    }();
    // replace() edits in place, so each variant works on its own copy of the stored bytes.
    const QByteArray rewritten[] = {
        QByteArray(stored).replace(lower, lower.toUpper()),
        QByteArray(stored).replace(lower, fullWidth.toUtf8()),
    };
    for (const QByteArray &bytes : rewritten) {
        const CodingResult<PressingEvidence> decoded = decodeJsonWith(
            bytes, [](const JsonValueReader &value) { return PressingEvidence::decode(value.toObject()); });
        ASSERT_TRUE(decoded.ok());
        // The altered seal still decodes and validates, so it is the exact comparison with a fresh
        // digest that rejects it. The matching evidence then counts on its own, which gives
        // likely.
        EXPECT_NO_THROW(decoded->validate());
        EXPECT_NE(decoded->confirmationDigest(), sealed.confirmationDigest());
        EXPECT_EQ(PressingJudgement::status(*decoded, copy()), Status::likely);
    }
}

TEST(PressingJudgement, RefusedConfirmationsChangeNothing)
{
    using Change = std::function<void(PressingEvidence &, RecordItem &, Timestamp &)>;
    // Evidence that fails validation, here with a disc number of 0, is reported as
    // invalidEvidence. The other rows are valid evidence, or an unusable time, that does not
    // suffice for a confirmation, and give invalidValue.
    const struct {
        const char *name;
        Change change;
        PressingEvidenceError::Kind kind;
    } cases[] = {
        { "notes of only spaces", [](PressingEvidence &e, RecordItem &, Timestamp &) { e.setNotes(u"  \n"_s); },
            PressingEvidenceError::Kind::invalidValue },
        { "blank inscription",
            [](PressingEvidence &e, RecordItem &, Timestamp &) {
                // The first inscription still matches; one blank among them is enough for a
                // refusal.
                e.setObservations({ observation(1, u"UAS 29211 A-1"_s), observation(2, u" \t "_s, u"B"_s) });
            },
            PressingEvidenceError::Kind::invalidValue },
        { "no observations", [](PressingEvidence &e, RecordItem &, Timestamp &) { e.setObservations({}); },
            PressingEvidenceError::Kind::invalidValue },
        { "nothing selected",
            [](PressingEvidence &e, RecordItem &, Timestamp &) { e.setSelectedReferenceID(std::nullopt); },
            PressingEvidenceError::Kind::invalidValue },
        { "copy linked elsewhere", [](PressingEvidence &, RecordItem &r, Timestamp &) { r.setDiscogsReleaseID(43); },
            PressingEvidenceError::Kind::invalidValue },
        { "time not finite",
            [](PressingEvidence &, RecordItem &, Timestamp &at) {
                at = Timestamp(std::numeric_limits<double>::infinity());
            },
            PressingEvidenceError::Kind::invalidValue },
        { "invalid evidence",
            [](PressingEvidence &e, RecordItem &, Timestamp &) {
                e.setObservations({ RunoutObservation(uuid(9), 0, u"A"_s, u"UAS 29211 A-1"_s, {}) });
            },
            PressingEvidenceError::Kind::invalidEvidence },
    };
    for (const auto &c : cases) {
        // Start from an earlier confirmation: a refusal must not touch it either.
        RecordItem record = copy();
        PressingEvidence e = confirmed(record);
        // Differs from the time of the earlier confirmation, so a new time written before the
        // refusal would show up in the comparison below.
        Timestamp at(900000000);
        c.change(e, record, at);
        // Taken after the case's own change, so that any difference afterwards comes from
        // confirm().
        const PressingEvidence before = e;
        const std::optional<PressingEvidenceError> error = PressingJudgement::confirm(e, record, at);
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        // The validation detail comes with invalidEvidence and with no other kind in these cases.
        EXPECT_EQ(error->validation().has_value(), c.kind == PressingEvidenceError::Kind::invalidEvidence) << c.name;
        EXPECT_EQ(e, before) << c.name;
    }
}

TEST(PressingJudgement, RemovingTheConfirmationKeepsTheRest)
{
    PressingEvidence e = confirmed(copy());
    PressingJudgement::removeConfirmation(e);
    // Equality with evidence that was never confirmed shows that both the seal and its time are
    // gone, and nothing else.
    EXPECT_EQ(e, evidence());
    EXPECT_EQ(PressingJudgement::status(e, copy()), Status::likely);
}

TEST(PressingJudgement, ApplyingEditedEvidence)
{
    const test::ManualClock clock;
    PressingEvidence edited = evidence();
    edited.setNotes(u"Rechecked."_s);

    using Change = std::function<void(RecordItem & current)>;
    // applying() receives the copy as it is now and as it was when editing began. A change to the
    // evidence or the title in between refuses the edit, while a new location does not matter to
    // the judgement and is accepted.
    const struct {
        const char *name;
        Change change;
        bool accepted;
    } cases[] = {
        { "copy unchanged", [](RecordItem &) {}, true },
        { "only the location changed", [](RecordItem &r) { r.setLocation(u"Crate"_s); }, true },
        { "evidence changed meanwhile",
            [](RecordItem &r) {
                PressingEvidence other;
                other.setNotes(u"Someone else's notes"_s);
                r.setPressing(other);
            },
            false },
        { "title changed meanwhile", [](RecordItem &r) { r.setTitle(u"Tago Mago (Remastered)"_s); }, false },
    };
    for (const auto &c : cases) {
        const RecordItem original = copy();
        RecordItem current = original;
        c.change(current);
        const auto result = PressingJudgement::applying(edited, current, original, clock);
        ASSERT_EQ(result.ok(), c.accepted) << c.name;
        if (!result) {
            EXPECT_EQ(result.error().kind(), PressingEvidenceError::Kind::invalidValue) << c.name;
            continue;
        }
        // The expected copy is built from the current one, so a location changed meanwhile
        // survives. Just the evidence and the update time are replaced.
        RecordItem expected = current;
        expected.setPressing(edited);
        expected.setUpdatedAt(Timestamp::fromDateTime(clock.now()));
        EXPECT_EQ(result.value(), expected) << c.name;
    }

    PressingEvidence invalid = evidence();
    // The references are 42 and 43, so the selection points at nothing and the evidence fails
    // validation even though the copy did not change.
    invalid.setSelectedReferenceID(99);
    const auto refused = PressingJudgement::applying(invalid, copy(), copy(), clock);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), PressingEvidenceError::Kind::invalidEvidence);
}

TEST(PressingJudgement, SummaryAndStatusTexts)
{
    PressingEvidence e;
    EXPECT_EQ(PressingJudgement::summary(e), QString());
    // Each observation gives one line, with no line break after the last. The inscription appears
    // as written and not normalised, so the spaces around "sterling" stay.
    e.setObservations({ observation(1, u"UAS 29211 A-1"_s),
        RunoutObservation(uuid(2), 2, u"D"_s, u"  sterling "_s, RunoutObservation::Method::stamped) });
    EXPECT_EQ(PressingJudgement::summary(e), u"Disc 1, A [etched]: UAS 29211 A-1\nDisc 2, D [stamped]:   sterling "_s);

    const struct {
        Status status;
        QString text;
    } texts[] = {
        { Status::unresolved, u"Unresolved"_s },
        { Status::likely, u"Likely"_s },
        { Status::confirmed, u"Confirmed by you"_s },
    };
    // The texts must lead back to their status as well, so they work as stored names and not just
    // as display.
    for (const auto &t : texts) {
        EXPECT_EQ(toString(t.status), t.text);
        EXPECT_EQ(pressingEvidenceStatusFromString(t.text), t.status);
    }
    // The match is on the whole text: a mere beginning of "Confirmed by you" is not recognised.
    EXPECT_EQ(pressingEvidenceStatusFromString(u"Confirmed"), std::nullopt);
}

} // namespace
} // namespace sleevebox
