/*
 * Runs DesktopAutomation on a started model with a handful of seeded copies and checks its
 * searches, id lookups, listening entries and navigation requests. The fixture starts the model,
 * seeds it and only then builds the automation, so each test begins from a known list. Searches
 * and lookups return futures that the tests block on, while logging a listening answers through a
 * callback that may need the event loop to spin. Refusals are checked both as error values and as
 * the texts that describe them.
 */
#include "app/desktop/desktop_automation.h"

#include "app/model/app_model.h"
#include "app/model/app_model_edits_support.h"
#include "core/values/text.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

QString automationIdText(int n)
{
    return Text::uuidString(samples::uuid(n));
}

// The answer of a call run on the automation's worker.
QList<SystemRecord> answered(QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> future)
{
    // result() blocks this thread until the worker has answered, and no events are processed
    // meanwhile.
    const DesktopAutomation::Answer<QList<SystemRecord>> answer = future.result();
    EXPECT_TRUE(answer.ok());
    // A refusal fails the expectation above but still yields an empty list, so the caller's
    // comparison runs without reading a value that is not there.
    return answer.ok() ? answer.value() : QList<SystemRecord>();
}

QList<QUuid> automationIds(const QList<SystemRecord> &records)
{
    QList<QUuid> list;
    for (const SystemRecord &record : records)
        list.append(record.id);
    return list;
}

struct AutomationFixture {
    // Declared before the automation, which is built on the model by reference, so that on
    // destruction the automation goes first.
    ModelHarness h;
    std::unique_ptr<DesktopAutomation> automation;

    explicit AutomationFixture(const QList<RecordItem> &records)
    {
        h.start();
        EXPECT_TRUE(seed(h, records));
        automation = std::make_unique<DesktopAutomation>(*h.model);
    }
    const RecordItem *stored(int n) const
    {
        for (const RecordItem &record : h.model->records()) {
            if (record.id() == samples::uuid(n))
                return &record;
        }
        return nullptr;
    }
    // Logs a listening and waits for the answer. The outer optional tells whether the callback has
    // run, the inner one is its argument and is empty when the entry was saved; with a single
    // optional a success would look like no answer yet.
    std::optional<DesktopAutomation::Error> log(const QString &id)
    {
        std::optional<std::optional<DesktopAutomation::Error>> answer;
        automation->logListening(id, [&](std::optional<DesktopAutomation::Error> error) { answer = error; });
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
        h.waitForChange();
        // If no answer came, the expectation has already failed, and saveFailed keeps the silence
        // from passing as a success.
        return answer.value_or(DesktopAutomation::Error::saveFailed);
    }
};

TEST(DesktopAutomation, FindsOwnedCopiesWithTheirCount)
{
    AutomationFixture f({ makeRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s),
        makeRecord(2, u"Blue Train"_s, u"John Coltrane"_s), makeRecord(3, u"Giant Steps"_s, u"John Coltrane"_s) });
    EXPECT_EQ(automationIds(answered(f.automation->findOwnedRecords(u"blue"_s))),
        (QList<QUuid> { samples::uuid(1), samples::uuid(2) }));
    // A query of blanks alone is accepted and finds nothing; it is neither refused nor taken as a
    // request for the whole list.
    EXPECT_TRUE(answered(f.automation->findOwnedRecords(u"   "_s)).isEmpty());
    EXPECT_EQ(DesktopAutomation::foundText(0), u"0 owned copies found."_s);
    EXPECT_EQ(DesktopAutomation::foundText(2), u"2 owned copies found."_s);
}

TEST(DesktopAutomation, ResolvesIdsInTheOrderAskedAndSuggestsTheFirstFifty)
{
    QList<RecordItem> records;
    // Ten copies more than the fifty that are suggested, so the cut is visible: the last
    // suggestion has to be copy 50, not 60.
    for (int n = 1; n <= 60; ++n)
        records.append(makeRecord(n, u"Album %1"_s.arg(n)));
    AutomationFixture f(records);
    // The malformed id and the id without a copy are skipped without failing the request. The
    // others come back as 2, 1, the order asked, where collection order would give 1, 2.
    EXPECT_EQ(automationIds(answered(f.automation->records(
                  { automationIdText(2), u"not-an-id"_s, automationIdText(99), automationIdText(1) }))),
        (QList<QUuid> { samples::uuid(2), samples::uuid(1) }));
    const QList<SystemRecord> suggested = f.automation->suggestedRecords();
    ASSERT_EQ(suggested.size(), 50);
    EXPECT_EQ(suggested.first().id, samples::uuid(1));
    EXPECT_EQ(suggested.last().id, samples::uuid(50));
}

// Searches follow the collection as it changes, also when the worker has
// folded the copies' texts for an earlier version of it.
TEST(DesktopAutomation, SearchesFollowTheCollection)
{
    AutomationFixture f({ makeRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s),
        makeRecord(2, u"Blue Train"_s, u"John Coltrane"_s), makeRecord(3, u"Giant Steps"_s, u"John Coltrane"_s) });
    // Searching before the edit gives the worker a chance to keep texts of the older list, which
    // the later search must not use.
    EXPECT_EQ(answered(f.automation->findOwnedRecords(u"coltrane"_s)).size(), 2);
    QList<RecordItem> records = f.h.model->records();
    // Edited before the insertion, which moves copy 2 from index 1 to 2. The list then runs 1, 4,
    // 2, 3, and since copy 2 has lost its artist, "coltrane" finds 4 and then 3.
    records[1].setArtist(u"Someone Else"_s);
    records.insert(1, makeRecord(4, u"Ballads"_s, u"John Coltrane"_s));
    ASSERT_TRUE(seed(f.h, records));
    EXPECT_EQ(automationIds(answered(f.automation->findOwnedRecords(u"coltrane"_s))),
        (QList<QUuid> { samples::uuid(4), samples::uuid(3) }));
    EXPECT_EQ(automationIds(answered(f.automation->records({ automationIdText(4) }))),
        QList<QUuid> { samples::uuid(4) });
}

// Hostile arguments are refused before any work, or bounded; none is
// searched or resolved at length.
TEST(DesktopAutomation, RefusesArgumentsOverTheirBounds)
{
    AutomationFixture f({ makeRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s) });
    using Error = DesktopAutomation::Error;
    // An empty refusal means that the query has to be accepted.
    struct Case {
        const char *name;
        QString query;
        std::optional<Error> refusal;
    };
    // Each bound is tried alone. 33 times "blue" with 32 spaces is 164 characters, so only the
    // word count can refuse it, and 1,025 letters without a space are one word, so only the length
    // can.
    const QList<Case> searches {
        { "32 words", QStringList(32, u"blue"_s).join(u' '), std::nullopt },
        { "33 words", QStringList(33, u"blue"_s).join(u' '), Error::queryTooLong },
        { "100,000 words", QStringList(100000, u"blue"_s).join(u' '), Error::queryTooLong },
        { "1,025 characters", QString(1025, u'b'), Error::queryTooLong },
        { "16 MiB", QString(16 * 1024 * 1024, u'e'), Error::queryTooLong },
    };
    for (const Case &c : searches) {
        // Read directly, since answered() would report an expected refusal as a failure.
        const DesktopAutomation::Answer<QList<SystemRecord>> answer = f.automation->findOwnedRecords(c.query).result();
        EXPECT_EQ(answer.ok(), !c.refusal) << c.name;
        if (c.refusal && !answer.ok())
            EXPECT_EQ(answer.error(), *c.refusal) << c.name;
    }
    EXPECT_EQ(DesktopAutomation::description(Error::queryTooLong),
        u"A search can have at most 1,024 characters and 32 words."_s);

    // Repeated ids are not merged: asking for copy 1 maximumIds times returns it that many times,
    // and one id more refuses the whole request.
    QStringList ids(DesktopAutomation::maximumIds, automationIdText(1));
    EXPECT_EQ(answered(f.automation->records(ids)).size(), DesktopAutomation::maximumIds);
    ids.append(automationIdText(1));
    const DesktopAutomation::Answer<QList<SystemRecord>> refused = f.automation->records(ids).result();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), Error::tooManyIds);
    EXPECT_EQ(DesktopAutomation::description(Error::tooManyIds), u"At most 10,000 copies can be asked for at once."_s);
    // The bound is on the number of ids, so a single oversized one is accepted and simply resolves
    // to no copy.
    EXPECT_TRUE(answered(f.automation->records({ QString(16 * 1024 * 1024, u'0') })).isEmpty());

    // A 16 MiB id is no id.
    const QString huge(16 * 1024 * 1024, u'0');
    EXPECT_EQ(f.log(huge), Error::missingRecord);
    EXPECT_FALSE(f.automation->showRecord(huge));
    EXPECT_EQ(alertTitle(*f.h.model), u"Record unavailable"_s);
}

TEST(DesktopAutomation, LogsAListeningNow)
{
    AutomationFixture f({ makeRecord(1, u"Kind of Blue"_s) });
    EXPECT_EQ(f.log(automationIdText(1)), std::nullopt);
    ASSERT_NE(f.stored(1), nullptr);
    ASSERT_EQ(f.stored(1)->listeningLog().size(), 1);
    EXPECT_TRUE(f.stored(1)->listeningLog().first().notes.isEmpty());
    EXPECT_EQ(DesktopAutomation::loggedText(), u"Listening saved."_s);
}

TEST(DesktopAutomation, RefusesAGoneCopyAndABusyModel)
{
    AutomationFixture f({ makeRecord(1, u"Kind of Blue"_s), makeRecord(2, u"Blue Train"_s) });
    // An id without a copy, a text that is no id and a null string all end in the same error.
    for (const QString &id : { automationIdText(7), u"garbage"_s, QString() })
        EXPECT_EQ(f.log(id), DesktopAutomation::Error::missingRecord) << id.toStdString();
    EXPECT_EQ(DesktopAutomation::description(DesktopAutomation::Error::missingRecord),
        u"This copy is no longer in the collection."_s);

    // While another change is prepared nothing is logged.
    LibraryDocument document = f.h.model->libraryDocument();
    QList<RecordItem> records = document.records();
    records[1].setTitle(u"Renamed"_s);
    document.setRecords(records);
    // Started but not waited for, so the model is still preparing the rename when the listening is
    // logged below.
    f.h.model->prepareRecordChange(document, u"Edit"_s, false, [](bool) {});
    ASSERT_TRUE(f.h.model->isPreparingRecordChange());
    std::optional<DesktopAutomation::Error> refused;
    f.automation->logListening(
        automationIdText(1), [&](std::optional<DesktopAutomation::Error> error) { refused = error; });
    // Read without spinning the event loop, so the refusal has to arrive before logListening
    // returns. A callback that never ran would leave this empty and fail the comparison too.
    EXPECT_EQ(refused, DesktopAutomation::Error::saveFailed);
    EXPECT_EQ(DesktopAutomation::description(DesktopAutomation::Error::saveFailed),
        u"The listening entry was not saved. Check Sleevebox and retry."_s);
    f.h.waitForChange();
    // Checked after the rename has ended: the refused entry was not put aside to be saved later.
    EXPECT_TRUE(f.stored(1)->listeningLog().isEmpty());
}

TEST(DesktopAutomation, PublishesNavigationRequests)
{
    AutomationFixture f({ makeRecord(1, u"Kind of Blue"_s) });
    f.automation->showPlayNext();
    const std::optional<SystemNavigation> first = f.h.model->systemNavigation();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->recordID.has_value());
    f.automation->showPlayNext();
    EXPECT_NE(f.h.model->systemNavigation()->id, first->id) << "each request is a fresh one";

    // Ids are matched whatever the case of their hex digits.
    EXPECT_TRUE(f.automation->showRecord(automationIdText(1).toLower()));
    EXPECT_EQ(f.h.model->systemNavigation()->recordID, samples::uuid(1));
    EXPECT_FALSE(f.h.model->alert().has_value());

    // A result for a copy deleted since it was indexed alerts and asks nothing.
    const SystemNavigation before = *f.h.model->systemNavigation();
    // The second id names a copy that exists, but in braces. QUuid::fromString would accept that
    // form; showRecord does not.
    for (const QString &id : QStringList { automationIdText(9), u"{"_s + automationIdText(1) + u"}"_s }) {
        // Cleared in each round, so that the second id cannot pass on the alert raised by the
        // first.
        f.h.model->setAlert(std::nullopt);
        EXPECT_FALSE(f.automation->showRecord(id));
        EXPECT_EQ(alertTitle(*f.h.model), u"Record unavailable"_s);
        EXPECT_EQ(alertMessage(*f.h.model), u"This copy is no longer in the collection."_s);
        EXPECT_EQ(*f.h.model->systemNavigation(), before);
    }
}

} // namespace
