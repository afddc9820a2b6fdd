/*
 * Drives a CoverLinkCheck through whole runs without any network, by handing it a question
 * function that the test controls. Most tests hold the questions and answer them one at a time,
 * which lets them read the status line and the missing covers between two answers. A run can also
 * be stopped and started again with a question still out, or be answered inside the question
 * itself.
 */
#include "core/covers/cover_link_check.h"
#include "core/model/record_item_samples.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

using Availability = CoverArtCache::Availability;

// Holds every question until the test answers it.
struct HeldAsks {
    // Keeps every address for later comparison, while pending shrinks with each answer.
    QList<QUrl> asked;
    QList<std::function<void(Availability)>> pending;

    CoverLinkCheck::Ask ask()
    {
        // The returned function points back to this object, so it has to be declared before the
        // check that uses it and so outlive it.
        return [this](const QUrl &url, std::function<void(Availability)> done) {
            asked.append(url);
            pending.append(std::move(done));
        };
    }
    // Answers the oldest question, and one must be waiting. It is taken off the list before it is
    // called, because the answer can make the check ask its next question and append to the same
    // list.
    void answer(Availability availability) { pending.takeFirst()(availability); }
};

QUrl link(const QString &name) { return QUrl(u"https://covers.example/"_s + name); }

// The id follows from n, so a test can find a copy's result again through samples::uuid(n).
RecordItem copyWith(int n, const std::optional<QUrl> &cover, const std::optional<QByteArray> &custom = std::nullopt)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = u"Title "_s + QString::number(n);
    RecordItem record(fields);
    record.setCoverArtURL(cover);
    record.setCustomCoverData(custom);
    return record;
}

} // namespace

TEST(CoverLinkCheck, TheLinesFollowTheRunCopyByCopy)
{
    const struct {
        const char *name;
        QList<Availability> answers;
        QStringList lines;
    } cases[] = {
        { "all load", { Availability::available, Availability::available },
            { u"Checked 1 of 2 covers"_s, u"Checked 2 of 2 covers"_s, u"2 covers checked"_s } },
        { "one missing", { Availability::missing, Availability::available },
            { u"Checked 1 of 2 covers"_s, u"Checked 2 of 2 covers"_s, u"2 covers checked"_s } },
        { "unverified", { Availability::unavailable, Availability::unavailable },
            { u"Checked 1 of 2 covers"_s, u"Checked 2 of 2 covers"_s,
                u"2 covers checked; 2 could not be verified"_s } },
    };
    for (const auto &c : cases) {
        HeldAsks asks;
        CoverLinkCheck check(asks.ask());
        QStringList lines;
        QObject::connect(&check, &CoverLinkCheck::changed, [&] {
            // The signal may come several times with the same line; only changes are kept. The
            // first line is recorded even when it is empty.
            if (lines.isEmpty() || lines.last() != check.status())
                lines.append(check.status());
        });
        check.start({ copyWith(1, link(u"a"_s)), copyWith(2, link(u"b"_s)) });
        EXPECT_TRUE(check.isChecking()) << c.name;
        // The previous line stays until the first copy is done.
        EXPECT_EQ(lines, QStringList { QString() }) << c.name;
        lines.clear();
        // The last answer yields two lines, the final count and then the summary. A missing cover
        // counts as checked; only unavailable ones are added up as not verified.
        for (const Availability answer : c.answers)
            asks.answer(answer);
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_FALSE(check.isChecking()) << c.name;
    }
}

TEST(CoverLinkCheck, ASharedLinkIsAskedOnceAndMarksEveryCopy)
{
    HeldAsks asks;
    CoverLinkCheck check(asks.ask());
    const QUrl gone = link(u"gone"_s);
    // Three of the five copies count: 1, 3 and 5. Copy 2 has no link and copy 4 shows its own
    // cover, while the empty custom bytes of copy 5 do not count as a cover.
    const QList<RecordItem> records { copyWith(1, gone), copyWith(2, std::nullopt), copyWith(3, gone),
        copyWith(4, gone, QByteArray("img")), copyWith(5, link(u"kept"_s), QByteArray()) };
    check.start(records);
    // One answer settles copies 1 and 3 together, so the line goes straight to 2 of 3.
    asks.answer(Availability::missing);
    EXPECT_EQ(check.status(), u"Checked 2 of 3 covers"_s);
    asks.answer(Availability::available);
    EXPECT_EQ(asks.asked, (QList<QUrl> { gone, link(u"kept"_s) }));
    // Copy 4 has the same dead link but is not marked, since it was not part of the check.
    EXPECT_EQ(check.missingCovers(), (CollectionHealth::MissingCovers { { samples::uuid(1), gone }, { samples::uuid(3), gone } }));
    EXPECT_EQ(check.status(), u"3 covers checked"_s);
}

TEST(CoverLinkCheck, NothingToCheckEndsAtOnceWithZero)
{
    HeldAsks asks;
    CoverLinkCheck check(asks.ask());
    check.start({ copyWith(1, std::nullopt), copyWith(2, link(u"a"_s), QByteArray("img")) });
    EXPECT_FALSE(check.isChecking());
    EXPECT_EQ(check.status(), u"0 covers checked"_s);
    EXPECT_TRUE(asks.asked.isEmpty());
}

TEST(CoverLinkCheck, StoppingKeepsWhatWasFoundAndDropsTheLateAnswer)
{
    HeldAsks asks;
    CoverLinkCheck check(asks.ask());
    QList<RecordItem> records;
    for (int n = 1; n <= 5; ++n)
        records.append(copyWith(n, link(QString::number(n))));
    check.start(records);
    asks.answer(Availability::missing);
    asks.answer(Availability::missing);
    // The question for the third copy is still unanswered and stays first in the pending list.
    check.stop();
    EXPECT_FALSE(check.isChecking());
    EXPECT_EQ(check.status(), u"Checked 2 of 5 covers"_s);
    EXPECT_EQ(check.missingCovers().size(), 2);

    // A new run begins while the stopped run's question is still out.
    const QUuid stoppedRun = check.runID();
    // Starting again does not clear the earlier findings: the marks of copies 1 and 2 stay until
    // the new run reaches them.
    check.start(records);
    EXPECT_NE(check.runID(), stoppedRun);
    asks.answer(Availability::missing); // the stopped run's third copy
    EXPECT_EQ(check.status(), u"Checked 2 of 5 covers"_s);
    EXPECT_TRUE(check.isChecking());
    asks.answer(Availability::available); // the new run's first copy loads again
    EXPECT_EQ(check.status(), u"Checked 1 of 5 covers"_s);
    EXPECT_FALSE(check.missingCovers().contains(samples::uuid(1)));
    // Copy 2 keeps its mark from the first run because the new run has not reached it yet. Copy 3
    // has none, as its only answer came after the stop.
    EXPECT_TRUE(check.missingCovers().contains(samples::uuid(2)));
    EXPECT_FALSE(check.missingCovers().contains(samples::uuid(3)));
}

TEST(CoverLinkCheck, AnswersGivenAtOnceRunThroughWithoutRecursion)
{
    int asked = 0;
    CoverLinkCheck check([&asked](const QUrl &, std::function<void(Availability)> done) {
        ++asked;
        // Answers before the question returns. If each answer started the next question from
        // inside itself, 20000 copies would nest that deep and could exhaust the stack.
        done(Availability::unavailable);
    });
    QList<RecordItem> records;
    // Each copy has a link of its own, so none are merged and the question count equals the number
    // of copies.
    for (int n = 0; n < 20000; ++n)
        records.append(copyWith(n, link(QString::number(n))));
    check.start(records);
    EXPECT_EQ(asked, 20000);
    EXPECT_EQ(check.status(), u"20000 covers checked; 20000 could not be verified"_s);
}
