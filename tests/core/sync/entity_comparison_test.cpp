/*
 * Checks the three-way merge of entity lists, where each entity has a base, a local and a remote
 * version. One table drives two tests: projected() must give the merged list, and
 * compareEntities() must report a conflict or stay silent for the same versions. The other tests
 * cover a resolver that merges single fields, skipped ids, the order of conflicts, and the rules
 * by which two edited records or batches merge without a conflict.
 */
#include "core/sync/entity_comparison.h"
#include "core/sync/projected_entity_list.h"

#include "review_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

// One loan (id 31) in each version: absent, as in base ("b"), or with notes.
std::optional<RecordLoan> version(const char *notes)
{
    if (!notes)
        return std::nullopt;
    // The id is the same for each version, so the three lists are matched as one entity and only
    // the notes tell them apart.
    RecordLoan loan = Review::loan(31, 1);
    loan.notes = QString::fromLatin1(notes);
    return loan;
}

QList<RecordLoan> listOf(const std::optional<RecordLoan> &loan)
{
    return loan ? QList<RecordLoan> { *loan } : QList<RecordLoan>();
}

// The notes of each element, in order.
QStringList notesOf(const QList<RecordLoan> &loans)
{
    QStringList notes;
    for (const RecordLoan &loan : loans)
        notes.append(loan.notes);
    return notes;
}

// A null version means that the entity is absent there. A change on one side wins, and equal
// changes count as one. Differing versions conflict and are both projected, local first; when one
// side deleted what the other edited, the edited version alone is projected, still as a conflict.
const struct ThreeWayCase {
    const char *name;
    const char *base;
    const char *local;
    const char *remote;
    QStringList projected; // notes of the projected loans
    bool conflict; // of the whole-entity comparison
    const char *localText; // the conflict's local text when it differs from the version's
} threeWayCases[] = {
    { "only in base", "b", nullptr, nullptr, {}, false, nullptr },
    { "only in local", nullptr, "l", nullptr, { u"l"_s }, false, nullptr },
    { "only in remote", nullptr, nullptr, "r", { u"r"_s }, false, nullptr },
    { "deleted locally, unchanged remotely", "b", nullptr, "b", {}, false, nullptr },
    { "deleted locally, edited remotely", "b", nullptr, "r", { u"r"_s }, true, "Removed" },
    { "edited locally, deleted remotely", "b", "l", nullptr, { u"l"_s }, true, nullptr },
    { "edited alike", "b", "x", "x", { u"x"_s }, false, nullptr },
    { "edited differently", "b", "l", "r", { u"l"_s, u"r"_s }, true, nullptr },
    { "added differently", nullptr, "l", "r", { u"l"_s, u"r"_s }, true, nullptr },
    { "added alike", nullptr, "x", "x", { u"x"_s }, false, nullptr },
    { "deleted on both sides", "b", nullptr, nullptr, {}, false, nullptr },
};

// The label becomes the conflict's field and the start of its id, the first function gives the
// title and the second the text of a version. An id for which skip returns true is left out.
EntityComparison<RecordLoan> loanComparison(std::function<bool(const QUuid &)> skip = {})
{
    return { u"Loan"_s, [](const RecordLoan &loan) { return loan.notes; },
        [](const RecordLoan &loan) -> QString { return u"notes "_s + loan.notes; }, std::move(skip) };
}

} // namespace

TEST(ProjectedEntityList, ThreeWayRules)
{
    for (const ThreeWayCase &c : threeWayCases) {
        const auto merged = projected(listOf(version(c.base)), listOf(version(c.local)), listOf(version(c.remote)));
        EXPECT_EQ(notesOf(merged), c.projected) << c.name;
    }
    EXPECT_TRUE(projected(QList<RecordLoan>(), QList<RecordLoan>(), QList<RecordLoan>()).isEmpty());
}

TEST(ProjectedEntityList, TheCopyResolverMergesFieldsButNotACollision)
{
    RecordItem local = copy(1);
    local.setNotes(u"local notes"_s);
    RecordItem remote = copy(1);
    remote.setLocation(u"Shelf B"_s);
    const EntityResolver<RecordItem> resolve = mergedCopy;
    // Local changed only the notes and remote only the location, so the resolver can make one copy
    // carrying both changes.
    const QList<RecordItem> merged = projected<RecordItem>({ copy(1) }, { local }, { remote }, resolve);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first().notes(), u"local notes"_s);
    EXPECT_EQ(merged.first().location(), u"Shelf B"_s);
    // Now both sides have changed the notes, which the resolver does not merge, so both copies
    // stay.
    remote.setNotes(u"remote notes"_s);
    EXPECT_EQ(projected<RecordItem>({ copy(1) }, { local }, { remote }, resolve).size(), 2);
    // Added on both sides: no base, so no resolver.
    EXPECT_EQ(projected<RecordItem>({}, { copy(1) }, { remote }, resolve).size(), 2);
}

TEST(EntityComparison, ThreeWayRulesAndTexts)
{
    for (const ThreeWayCase &c : threeWayCases) {
        // New for each row, because the call writes into both and the size checked below must
        // count this row alone.
        QList<PhoneCloudConflict> conflicts;
        QSet<QString> keys;
        compareEntities(loanComparison(), listOf(version(c.base)), listOf(version(c.local)), listOf(version(c.remote)),
            { conflicts, keys });
        // This has to be an ASSERT: first() below needs a list that is not empty.
        ASSERT_EQ(conflicts.size(), c.conflict ? 1 : 0) << c.name;
        if (!c.conflict)
            continue;
        const PhoneCloudConflict &conflict = conflicts.first();
        EXPECT_EQ(conflict.id, u"Loan:"_s + Review::id(31)) << c.name;
        EXPECT_EQ(keys, QSet<QString> { conflict.id }) << c.name;
        EXPECT_EQ(conflict.field, u"Loan"_s);
        // An absent base reads "Not present", while an absent side reads "Removed". In the row
        // "deleted locally, edited remotely" the three texts are "notes b", "Removed" and "notes
        // r".
        EXPECT_EQ(conflict.baseline, c.base ? u"notes b"_s : u"Not present"_s) << c.name;
        EXPECT_EQ(conflict.local, c.local ? u"notes "_s + QString::fromLatin1(c.local) : u"Removed"_s) << c.name;
        EXPECT_EQ(conflict.remote, c.remote ? u"notes "_s + QString::fromLatin1(c.remote) : u"Removed"_s) << c.name;
        // The title of the first present of local, remote, base.
        EXPECT_EQ(conflict.title, QString::fromLatin1(c.local ? c.local : c.remote)) << c.name;
        EXPECT_FALSE(conflict.offersBoth());
        EXPECT_FALSE(conflict.localRecord || conflict.remoteRecord);
    }
}

TEST(EntityComparison, SkippedIdsAndTheOrderOfIdTexts)
{
    // The ids are replaced so that their texts have a known order, 0FFFFFFF before A0000000, while
    // the lists are passed with the second loan first.
    RecordLoan first = Review::loan(31, 1);
    first.id = QUuid::fromString(u"{0fffffff-0000-4000-8000-000000000000}"_s);
    RecordLoan second = Review::loan(32, 1);
    second.id = QUuid::fromString(u"{a0000000-0000-4000-8000-000000000000}"_s);
    // Copies keep the ids, so the new notes on each side make two conflicts of the kind "edited
    // differently".
    RecordLoan firstLocal = first, secondLocal = second, firstRemote = first, secondRemote = second;
    firstLocal.notes = secondLocal.notes = u"l"_s;
    firstRemote.notes = secondRemote.notes = u"r"_s;
    QList<PhoneCloudConflict> conflicts;
    QSet<QString> keys;
    // The letter A comes after the digit 0 whatever the list order.
    compareEntities(loanComparison(), { second, first }, { secondLocal, firstLocal }, { secondRemote, firstRemote },
        { conflicts, keys });
    ASSERT_EQ(conflicts.size(), 2);
    EXPECT_TRUE(conflicts[0].id.startsWith(u"Loan:0FFFFFFF"_s));
    EXPECT_TRUE(conflicts[1].id.startsWith(u"Loan:A0000000"_s));
    // Emptied so that the second comparison is counted alone.
    conflicts.clear();
    keys.clear();
    compareEntities(loanComparison([&](const QUuid &id) { return id == second.id; }), { second, first },
        { secondLocal, firstLocal }, { secondRemote, firstRemote }, { conflicts, keys });
    // The second loan still differs on both sides; only the skip function keeps it out of both the
    // conflicts and the keys.
    ASSERT_EQ(conflicts.size(), 1);
    EXPECT_FALSE(keys.contains(u"Loan:"_s + Text::uuidString(second.id)));
}

TEST(EntityComparison, AutomaticRulesOfRecordsAndBatches)
{
    // A copy changed on both sides in different fields, its music still its own.
    RecordItem local = copy(1);
    local.setNotes(u"local"_s);
    RecordItem remote = copy(1);
    remote.setLocation(u"Shelf B"_s);
    EXPECT_TRUE(recordsMerge(copy(1), local, remote));
    // The notes now differ on both sides, and one such field is enough to stop the whole record
    // from merging.
    remote.setNotes(u"remote"_s);
    EXPECT_FALSE(recordsMerge(copy(1), local, remote));
    // A batch whose name only one side changed merges; both changing it does not.
    const CollectionBatch base = Review::batch(40, u"Fair"_s);
    CollectionBatch renamed = base;
    renamed.details.name = u"Spring fair"_s;
    CollectionBatch other = base;
    other.details.name = u"Autumn fair"_s;
    // Passing the base as the remote version stands for a side that changed nothing.
    EXPECT_TRUE(batchesMerge(base, renamed, base));
    EXPECT_FALSE(batchesMerge(base, renamed, other));
}
