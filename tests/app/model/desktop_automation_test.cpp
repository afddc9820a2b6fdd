/*
 * Tests DesktopAutomation, which finds copies, logs listenings and requests navigation for callers
 * that know a copy by its id as text. AutomationFixture starts a model, seeds it with records and
 * builds the automation on top. Answers are checked against the model itself: its listening logs,
 * its alert and its latest systemNavigation. Since logging a listening is a record change, it is
 * refused while another change is being prepared.
 */
#include "app/model/desktop_automation.h"

#include "app/model/app_model.h"
#include "app_model_edits_support.h"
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

QList<QUuid> automationIds(const QList<SystemRecord> &records)
{
    QList<QUuid> list;
    for (const SystemRecord &record : records)
        list.append(record.id);
    return list;
}

struct AutomationFixture {
    ModelHarness h;
    // Declared after the harness so that it is destroyed first, before the model it was built on.
    std::unique_ptr<DesktopAutomation> automation;

    explicit AutomationFixture(const QList<RecordItem> &records)
    {
        h.start();
        EXPECT_TRUE(seed(h, records));
        automation = std::make_unique<DesktopAutomation>(*h.model);
    }
    // Gives nullptr for an unknown id. Tests look the record up again after a change instead of
    // keeping the pointer.
    const RecordItem *stored(int n) const
    {
        for (const RecordItem &record : h.model->records()) {
            if (record.id() == samples::uuid(n))
                return &record;
        }
        return nullptr;
    }
    std::optional<DesktopAutomation::Error> log(const QString &id)
    {
        // The outer optional tells whether an answer came, the inner one whether it was an error.
        // A success assigns an empty inner value, which still fills the outer one and ends the
        // spin.
        std::optional<std::optional<DesktopAutomation::Error>> answer;
        automation->logListening(id, [&](std::optional<DesktopAutomation::Error> error) { answer = error; });
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
        h.waitForChange();
        // If no answer came, this reports saveFailed, so a timeout cannot pass for a success.
        return answer.value_or(DesktopAutomation::Error::saveFailed);
    }
};

TEST(DesktopAutomation, FindsOwnedCopiesWithTheirCount)
{
    AutomationFixture f({ makeRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s),
        makeRecord(2, u"Blue Train"_s, u"John Coltrane"_s), makeRecord(3, u"Giant Steps"_s, u"John Coltrane"_s) });
    // The lower-case query matches "Blue" in two titles. A blank query finds nothing instead of
    // listing the whole collection.
    EXPECT_EQ(automationIds(f.automation->findOwnedRecords(u"blue"_s)),
        (QList<QUuid> { samples::uuid(1), samples::uuid(2) }));
    EXPECT_TRUE(f.automation->findOwnedRecords(u"   "_s).isEmpty());
    EXPECT_EQ(DesktopAutomation::foundText(0), u"0 owned copies found."_s);
    EXPECT_EQ(DesktopAutomation::foundText(2), u"2 owned copies found."_s);
}

TEST(DesktopAutomation, ResolvesIdsInTheOrderAskedAndSuggestsTheFirstFifty)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 60; ++n)
        records.append(makeRecord(n, u"Album %1"_s.arg(n)));
    AutomationFixture f(records);
    // The malformed id and the unknown 99 are skipped without leaving a gap, and the rest keep the
    // order asked, 2 before 1, not the order of the collection.
    EXPECT_EQ(automationIds(f.automation->records(
                  { automationIdText(2), u"not-an-id"_s, automationIdText(99), automationIdText(1) })),
        (QList<QUuid> { samples::uuid(2), samples::uuid(1) }));
    const QList<SystemRecord> suggested = f.automation->suggestedRecords();
    // Sixty records are seeded so that the limit of 50 takes effect. The size is asserted first
    // because first and last need a list that is not empty.
    ASSERT_EQ(suggested.size(), 50);
    EXPECT_EQ(suggested.first().id, samples::uuid(1));
    EXPECT_EQ(suggested.last().id, samples::uuid(50));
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
    // An unknown id, text that is no id and an empty string all get the same answer as a deleted
    // copy.
    for (const QString &id : { automationIdText(7), u"garbage"_s, QString() })
        EXPECT_EQ(f.log(id), DesktopAutomation::Error::missingRecord) << id.toStdString();
    EXPECT_EQ(DesktopAutomation::description(DesktopAutomation::Error::missingRecord),
        u"This copy is no longer in the collection."_s);

    // While another change is prepared nothing is logged.
    LibraryDocument document = f.h.model->libraryDocument();
    QList<RecordItem> records = document.records();
    // The pending edit touches record 2, so it cannot affect the log of record 1 that is checked
    // at the end.
    records[1].setTitle(u"Renamed"_s);
    document.setRecords(records);
    f.h.model->prepareRecordChange(document, u"Edit"_s, false, [](bool) {});
    // The refusal below means something just while the change is still being prepared, so the test
    // stops here if it is not.
    ASSERT_TRUE(f.h.model->isPreparingRecordChange());
    std::optional<DesktopAutomation::Error> refused;
    // Called directly because the fixture's log would wait for the pending change to finish. The
    // refusal is expected before the call returns, so nothing spins here.
    f.automation->logListening(
        automationIdText(1), [&](std::optional<DesktopAutomation::Error> error) { refused = error; });
    EXPECT_EQ(refused, DesktopAutomation::Error::saveFailed);
    EXPECT_EQ(DesktopAutomation::description(DesktopAutomation::Error::saveFailed),
        u"The listening entry was not saved. Check Sleevebox and retry."_s);
    // Once the other change is done the log must still be empty: the refused listening was
    // dropped, not queued.
    f.h.waitForChange();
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
    // A fresh id lets two otherwise equal requests be told apart, so asking twice counts as two
    // requests.
    EXPECT_NE(f.h.model->systemNavigation()->id, first->id) << "each request is a fresh one";

    // The id is accepted in lower case too.
    EXPECT_TRUE(f.automation->showRecord(automationIdText(1).toLower()));
    EXPECT_EQ(f.h.model->systemNavigation()->recordID, samples::uuid(1));
    EXPECT_FALSE(f.h.model->alert().has_value());

    // A result for a copy deleted since it was indexed alerts and asks nothing.
    const SystemNavigation before = *f.h.model->systemNavigation();
    // The second id belongs to a copy that exists, but its braces make it unacceptable, although
    // QUuid itself can parse that form.
    for (const QString &id : QStringList { automationIdText(9), u"{"_s + automationIdText(1) + u"}"_s }) {
        // Cleared on each pass, so that an alert left by the previous id cannot satisfy the
        // checks.
        f.h.model->setAlert(std::nullopt);
        EXPECT_FALSE(f.automation->showRecord(id));
        EXPECT_EQ(alertTitle(*f.h.model), u"Record unavailable"_s);
        EXPECT_EQ(alertMessage(*f.h.model), u"This copy is no longer in the collection."_s);
        EXPECT_EQ(*f.h.model->systemNavigation(), before);
    }
}

} // namespace
