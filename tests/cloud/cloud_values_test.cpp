// The cloud transport's plain values: record codecs, engine state, retry state, status.
#include "cloud/pg_cloud_records.h"
#include "cloud/pg_sync_engine.h"
#include "cloud/phone_cloud_retry.h"
#include "cloud/phone_cloud_sync_status.h"
#include "cloud_test_support.h"
#include "core/replica/phone_cloud_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// Checks the plain values behind the cloud transport with fixed inputs and fixed times, so no
// server or real clock takes part. A value is written by its encoder and read back, then tables of
// near-miss inputs check which error the reader gives. The retry tests feed failures to a
// PhoneCloudRetry one after another, and each step depends on the attempt count and pause the
// earlier ones left behind. Hashes come from this alias, which digests a small number, so two
// different numbers stand for two different snapshots.
const auto valueHash = cloudtest::hashOf;

TEST(PgCloudRecords, HeadFieldsAreReadOnlyWhenExactlyOurs)
{
    // The pair is the snapshot hash and its generation; reading the encoded bytes back must give
    // both unchanged before the refusals below mean anything.
    const QByteArray fields = PgCloudRecords::headFields({ valueHash(1), 3 });
    const auto head = PgCloudRecords::validateHead(u"SBCollectionHead", fields);
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->head, valueHash(1));
    EXPECT_EQ(head->generation, 3);

    // One refused record. Unsupported is expected for another record type or protocol version,
    // invalid for a record of our type and version whose content breaks a rule.
    struct Case {
        const char *name;
        QString type;
        QByteArray fields;
        PhoneCloudError error;
    };
    // Kept as bytes so it can be spliced into the raw JSON below. The rows vary the accepted form,
    // generation 3, protocolVersion 1 and a lower-case hash, in one respect at a time, so a wrong
    // result points at a single rule.
    const QByteArray hash = valueHash(1).toLatin1();
    const QList<Case> cases = {
        { "another type", u"SBContent"_s, fields, PhoneCloudError::unsupported },
        { "version 2", u"SBCollectionHead"_s, R"({"generation":3,"protocolVersion":2,"snapshot":")" + hash + "\"}",
            PhoneCloudError::unsupported },
        { "generation 0", u"SBCollectionHead"_s, R"({"generation":0,"protocolVersion":1,"snapshot":")" + hash + "\"}",
            PhoneCloudError::invalid },
        { "negative generation", u"SBCollectionHead"_s,
            R"({"generation":-4,"protocolVersion":1,"snapshot":")" + hash + "\"}", PhoneCloudError::invalid },
        { "upper-case hash", u"SBCollectionHead"_s,
            R"({"generation":3,"protocolVersion":1,"snapshot":")" + hash.toUpper() + "\"}", PhoneCloudError::invalid },
        { "extra key", u"SBCollectionHead"_s,
            R"({"generation":3,"protocolVersion":1,"snapshot":")" + hash + "\",\"x\":1}", PhoneCloudError::invalid },
        { "not JSON", u"SBCollectionHead"_s, "{", PhoneCloudError::invalid },
        { "empty", u"SBCollectionHead"_s, "", PhoneCloudError::invalid },
    };
    // An accepted record ends the whole test here, and the name in the message tells which row it
    // was.
    for (const Case &c : cases) {
        const auto read = PgCloudRecords::validateHead(c.type, c.fields);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_TRUE(read.error().is(c.error)) << c.name;
    }
}

TEST(PgCloudRecords, ARestorePointIsReadOnlyUnderItsOwnTypeAndWithTheHeadsChecks)
{
    // A restore point uses the same encoder as a head, so the bytes alone cannot tell the two
    // apart. The record type passed beside them decides, which is why the same fields are tried
    // under both types below.
    const QByteArray fields = PgCloudRecords::headFields({ valueHash(2), 10 });
    const auto point = PgCloudRecords::validateRestorePoint(u"SBRestorePoint", fields);
    ASSERT_TRUE(point.ok());
    EXPECT_EQ(point->head, valueHash(2));
    EXPECT_EQ(point->generation, 10);
    // A head record is no restore point, nor the other way round.
    EXPECT_TRUE(PgCloudRecords::validateRestorePoint(u"SBCollectionHead", fields).error().is(
        PhoneCloudError::unsupported));
    EXPECT_TRUE(PgCloudRecords::validateHead(u"SBRestorePoint", fields).error().is(PhoneCloudError::unsupported));
    // Differs from an accepted record by the key x alone, so it shows that unknown keys are
    // refused for restore points as they are for heads.
    const QByteArray extra = R"({"generation":3,"protocolVersion":1,"snapshot":")" + valueHash(2).toLatin1() + "\",\"x\":1}";
    EXPECT_TRUE(PgCloudRecords::validateRestorePoint(u"SBRestorePoint", extra).error().is(PhoneCloudError::invalid));
    EXPECT_TRUE(PgCloudRecords::validateRestorePoint(u"SBRestorePoint", "{").error().is(PhoneCloudError::invalid));
}

TEST(PgCloudRecords, AHeadSaveFollowsTheFirstHeadAndServerFieldRules)
{
    // These bytes carry the change tag 42. A later save hands them back, and headSave takes from
    // them the tag the server's row must still have.
    const QByteArray fields = PgCloudRecords::serverFields(42);
    EXPECT_EQ(*PgCloudRecords::changeTag(fields), 42);
    // The first head has neither a base nor server fields, so there is no tag to expect.
    // Generation 2 with both gives 42.
    EXPECT_EQ(PgCloudRecords::headSave(valueHash(1), 1, std::nullopt, std::nullopt)->expectedTag, std::nullopt);
    EXPECT_EQ(PgCloudRecords::headSave(valueHash(2), 2, valueHash(1), fields)->expectedTag, 42);

    // One refused combination of arguments. Generation 1 goes with no base and no fields, a later
    // generation needs both, and every mix below must be invalid.
    struct Case {
        const char *name;
        QString head;
        qint64 generation;
        std::optional<QString> base;
        std::optional<QByteArray> fields;
    };
    // The last three rows keep generation and base right and vary the fields alone. One added
    // space is enough for refusal, so the bytes must match the encoder's own form and not merely
    // parse; 1'048'577 bytes is one more than 1 MiB.
    for (const Case &c : {
             Case { "first head with a base", valueHash(1), 1, valueHash(0), std::nullopt },
             Case { "generation 2 without fields", valueHash(1), 2, std::nullopt, std::nullopt },
             Case { "generation 1 with fields", valueHash(1), 1, valueHash(0), fields },
             Case { "no base with fields", valueHash(1), 2, std::nullopt, fields },
             Case { "invalid head", u"xyz"_s, 1, std::nullopt, std::nullopt },
             Case { "generation 0", valueHash(1), 0, std::nullopt, std::nullopt },
             Case { "foreign fields", valueHash(1), 2, valueHash(0),
                 R"({"changeTag":4,"name":"x","type":"SBCollectionHead","zone":"SleeveboxCollection"})"_ba },
             Case { "spaced fields", valueHash(1), 2, valueHash(0), fields + ' ' },
             Case { "oversized fields", valueHash(1), 2, valueHash(0), QByteArray(1'048'577, '{') },
         }) {
        const auto save = PgCloudRecords::headSave(c.head, c.generation, c.base, c.fields);
        ASSERT_FALSE(save.ok()) << c.name;
        EXPECT_TRUE(save.error().is(PhoneCloudError::invalid)) << c.name;
    }
}

TEST(PgCloudRecords, ARecoveryCursorRoundTripsExactly)
{
    // Near 1.7 billion neighbouring doubles lie about 0.00000024 apart, so the literal is already
    // rounded to the nearest one. The cursor must come back as that same double, which a text form
    // with too few digits would miss.
    const PgCloudRecords::RecoveryCursor cursor { 1'700'000'000.123456789, valueHash(5) };
    EXPECT_EQ(*PgCloudRecords::decodeCursor(PgCloudRecords::encodeCursor(cursor)), cursor);
    // In turn: no bytes, an array, a negative time, a hash of the wrong form, no head, and a time
    // given as a string.
    for (const QByteArray &bad : QList<QByteArray> { ""_ba, "[]"_ba,
             R"({"createdAt":-1,"head":")" + valueHash(1).toLatin1() + "\"}", R"({"createdAt":1,"head":"abc"})"_ba,
             R"({"createdAt":1})"_ba, R"({"createdAt":"1","head":")" + valueHash(1).toLatin1() + "\"}" })
        EXPECT_TRUE(PgCloudRecords::decodeCursor(bad).error().is(PhoneCloudError::invalid)) << bad.constData();
}

TEST(PgSyncEngine, ItsStateIsReadOnlyWhenExactlyOurs)
{
    // Both numbers must survive the round trip, and so must the state with 0 and no tag, since an
    // absent tag differs from a tag of 0.
    const PgSyncEngine::State state { 17, 12 };
    EXPECT_EQ(*PgSyncEngine::decodeState(PgSyncEngine::encodeState(state)), state);
    EXPECT_EQ(*PgSyncEngine::decodeState(PgSyncEngine::encodeState({ 0, std::nullopt })),
        (PgSyncEngine::State { 0, std::nullopt }));
    // A tag of 0 is refused although a missing one is fine. The last entry is valid JSON with one
    // space too many, so just the compact form that encodeState writes is read.
    for (const QByteArray &bad :
        { ""_ba, R"({"lastSeq":-1})"_ba, R"({"lastSeq":1,"lastTag":0})"_ba, R"({ "lastSeq":1})"_ba })
        EXPECT_FALSE(PgSyncEngine::decodeState(bad).ok()) << bad.constData();
}

using Kind = PhoneCloudRetry::Failure::Kind;
// A passing failure for which the server named no pause and the network was not at fault, so the
// retry's own delays apply.
const PhoneCloudRetry::Failure transient { Kind::transient, std::nullopt, false };

TEST(PhoneCloudRetry, BacksOffSixTimesThenIsExhausted)
{
    // The time passed in stays at 1000, so each expected value is 1000 plus that step's delay:
    // 1002, 1005, 1015 and so on. A jitter of 1 leaves the delays as they are.
    PhoneCloudRetry retry;
    const Timestamp now(1000);
    for (double delay : { 2, 5, 15, 45, 120, 300 })
        EXPECT_EQ(retry.failed(transient, now, 1), Timestamp(1000 + delay));
    // The seventh failure finds no delay left: it yields no time, sets exhausted and leaves the
    // count at 6. A request by the user then clears everything, so the state equals a new one.
    EXPECT_EQ(retry.failed(transient, now, 1), std::nullopt);
    EXPECT_TRUE(retry.exhausted);
    EXPECT_EQ(retry.attempt, 6);
    EXPECT_EQ(retry.userRequested(now), std::nullopt);
    EXPECT_EQ(retry, PhoneCloudRetry());
}

TEST(PhoneCloudRetry, JitterIsClampedAndServerPausesAreKept)
{
    // The factor is held between 0.8 and 1.2 and applied to the first delay of 2 seconds: 0.5
    // gives 2 * 0.8 = 1.6 and 3 gives 2 * 1.2 = 2.4. Infinity and NaN count as 1, so the result is
    // always a usable time.
    struct Case {
        double jitter;
        double expected;
    };
    for (const Case &c : { Case { 0.5, 1.6 }, Case { 3, 2.4 }, Case { std::numeric_limits<double>::infinity(), 2 },
             Case { std::nan(""), 2 } }) {
        PhoneCloudRetry retry;
        EXPECT_EQ(retry.failed(transient, Timestamp(0), c.jitter), Timestamp(c.expected)) << c.jitter;
    }
    // The server's 600 seconds outweigh the first delay of 2. A later, shorter pause of 10 does
    // not pull the time forward, and neither does a user's request at 100, though that request
    // does reset the count.
    PhoneCloudRetry retry;
    EXPECT_EQ(retry.failed({ Kind::transient, 600, false }, Timestamp(0), 1), Timestamp(600));
    EXPECT_EQ(retry.failed({ Kind::transient, 10, false }, Timestamp(0), 1), Timestamp(600));
    EXPECT_EQ(retry.userRequested(Timestamp(100)), Timestamp(600));
    EXPECT_EQ(retry.attempt, 0);

    // A failure that needs the user drops the scheduled retry and does not count as an attempt, so
    // the count stays at the 1 from the failure before it.
    PhoneCloudRetry manual;
    manual.failed(transient, Timestamp(0), 1);
    EXPECT_EQ(manual.failed({ Kind::manual, std::nullopt, false }, Timestamp(0), 1), std::nullopt);
    EXPECT_EQ(manual.attempt, 1);
    EXPECT_FALSE(manual.nextAttempt);
}

TEST(PhoneCloudRetry, ARestoredNetworkBringsOnlyAConnectivityRetryForward)
{
    // After five failures at time 0 the next attempt would be due at 120. The network's return at
    // 10 brings it forward to 10.
    PhoneCloudRetry lost;
    for (int i = 0; i < 5; ++i)
        lost.failed({ Kind::transient, std::nullopt, true }, Timestamp(0), 1);
    EXPECT_EQ(lost.networkRestored(Timestamp(10)), Timestamp(10));
    // A failure that was not the network's gains nothing from the network coming back, so no new
    // time is given.
    PhoneCloudRetry busy;
    busy.failed(transient, Timestamp(0), 1);
    EXPECT_EQ(busy.networkRestored(Timestamp(1)), std::nullopt);
}

TEST(PhoneCloudRetry, FailuresAreClassifiedByWhatTheyNeed)
{
    using T = PhoneCloudTransportError::Kind;
    // Connectivity is checked apart from the kind: a lost connection and a busy server are both
    // transient, but the first alone may be brought forward by networkRestored.
    struct Case {
        PhoneCloudFailure failure;
        Kind kind;
        bool connectivity;
    };
    for (const Case &c : {
             Case { PhoneCloudTransportError { T::connectivity, {}, std::nullopt }, Kind::transient, true },
             Case { PhoneCloudTransportError { T::transient, {}, std::nullopt }, Kind::transient, false },
             Case { PhoneCloudTransportError { T::storageFull, {}, std::nullopt }, Kind::manual, false },
             Case { PhoneCloudTransportError { T::refused, {}, std::nullopt }, Kind::manual, false },
             Case { PhoneCloudError::accountChanged, Kind::account, false },
             Case { PhoneCloudCancelled {}, Kind::cancelled, false },
             Case { PhoneCloudError::invalid, Kind::manual, false },
         }) {
        const auto failure = PhoneCloudRetry::classify(c.failure);
        EXPECT_EQ(failure.kind, c.kind) << c.failure.message().toStdString();
        EXPECT_EQ(failure.connectivity, c.connectivity);
    }
}

TEST(PhoneCloudRetry, RestoringChargesAnInterruptedPassAndRefusesBrokenStates)
{
    // A state stored with inFlight set belongs to a pass that never reported its end. Restoring
    // charges it as one failed attempt, so at 50 the first delay of 2 gives 52; otherwise a pass
    // that keeps killing the program would be repeated without any wait.
    PhoneCloudRetry flying;
    flying.inFlight = true;
    const auto restored = PhoneCloudRetry::restored(*flying.serialized(), Timestamp(50));
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored->attempt, 1);
    EXPECT_FALSE(restored->inFlight);
    EXPECT_EQ(restored->nextAttempt, Timestamp(52));
    // The exact bytes matter because they are stored. The keys are in alphabetical order, and
    // nextAttempt is left out when there is none.
    EXPECT_EQ(*PhoneCloudRetry().serialized(),
        R"({"attempt":0,"connectivityFailure":false,"exhausted":false,"inFlight":false,"version":1})"_ba);
    EXPECT_EQ(*PhoneCloudRetry::restored(std::nullopt, Timestamp(0)), PhoneCloudRetry());

    // Without an error set, the row asks just that the bytes are refused, whatever the reason
    // given.
    struct Case {
        QByteArray bytes;
        std::optional<PhoneCloudError> error;
    };
    // 4097 bytes is one more than 4096. Attempt 5 with exhausted set contradicts the schedule,
    // which is used up at 6, so a state can be refused for its meaning as well as its form.
    for (const Case &c :
        { Case { ""_ba, PhoneCloudError::invalid }, Case { QByteArray(4097, ' '), PhoneCloudError::invalid },
            Case { R"({"attempt":0,"connectivityFailure":false,"exhausted":false,"inFlight":false,"version":2})"_ba,
                PhoneCloudError::unsupported },
            Case { R"({"attempt":5,"connectivityFailure":false,"exhausted":true,"inFlight":false,"version":1})"_ba,
                PhoneCloudError::invalid },
            Case {
                R"({"attempt":0,"connectivityFailure":false,"exhausted":false,"inFlight":false,"nextAttempt":-978307201,"version":1})"_ba,
                PhoneCloudError::invalid },
            Case { R"({"attempt":0})"_ba, std::nullopt } }) {
        const auto read = PhoneCloudRetry::restored(c.bytes, Timestamp(0));
        ASSERT_FALSE(read.ok()) << c.bytes.constData();
        if (c.error) {
            EXPECT_TRUE(read.error().is(*c.error)) << c.bytes.constData();
        }
    }
}

TEST(PhoneCloudSyncStatus, ProgressKeepsItsTimesUntilSomethingChanges)
{
    EXPECT_EQ(PhoneCloudSyncStatus(), PhoneCloudSyncStatus(PhoneCloudSyncStatus::Phase::disconnected, std::nullopt));
    EXPECT_EQ(PhoneCloudSyncStatus::label(PhoneCloudSyncStatus::Phase::pending), u"Changes pending"_s);
    EXPECT_EQ(PhoneCloudSyncStatus::label(PhoneCloudSyncStatus::Phase::attention), u"Needs attention"_s);
    // The same report at 1 and 2 leaves both times at 1. Going from 1 of 4 to 2 of 4 moves
    // lastProgressAt to 3 while startedAt stays, so repeated reports cannot make a stalled
    // transfer look alive.
    PhoneCloudSyncStatus status;
    const PhoneCloudProgress uploading(PhoneCloudProgress::Stage::uploading, 1, 4);
    status.reportProgress(uploading, Timestamp(1));
    status.reportProgress(uploading, Timestamp(2));
    EXPECT_EQ(status.startedAt, Timestamp(1));
    EXPECT_EQ(status.lastProgressAt, Timestamp(1));
    status.reportProgress(PhoneCloudProgress(PhoneCloudProgress::Stage::uploading, 2, 4), Timestamp(3));
    EXPECT_EQ(status.startedAt, Timestamp(1));
    EXPECT_EQ(status.lastProgressAt, Timestamp(3));
    // Resting in a phase ends the transfer, so the progress and both its times must go together.
    status.rest(PhoneCloudSyncStatus::Phase::current, std::nullopt);
    EXPECT_FALSE(status.progress || status.startedAt || status.lastProgressAt);
}

} // namespace
} // namespace sleevebox
