#include "record_item_samples.h"

#include "core/model/changed_span.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

QList<RecordItem> library(int size)
{
    QList<RecordItem> copies;
    for (int n = 0; n < size; ++n) {
        RecordItem copy = samples::plainRecord();
        copy.setTitle(u"Copy "_s + QString::number(n));
        copies.append(copy);
    }
    return copies;
}

QList<RecordItem> retitled(QList<RecordItem> copies, qsizetype at)
{
    copies[at].setTitle(u"Retitled"_s);
    return copies;
}

} // namespace

// While shared, the span of the last two versions asked about is kept for the
// lists that follow the same change; a list of the same size made or written
// since is another version and is scanned.
TEST(ChangedSpan, EachPairOfVersionsHasItsOwnSpan)
{
    const ChangedSpan::Shared shared;
    const QList<RecordItem> first = library(10);
    const QList<RecordItem> second = retitled(first, 3);
    const QList<RecordItem> third = retitled(second, 7);
    QList<RecordItem> written = second;
    written[3].setTitle(u"Written in place"_s); // detached from `second`
    const struct {
        const char *name;
        const QList<RecordItem> &previous;
        const QList<RecordItem> &library;
        qsizetype head;
        qsizetype tail;
    } cases[] = {
        { "one edit", first, second, 3, 6 },
        { "the same pair again", first, second, 3, 6 },
        { "the next edit", second, third, 7, 2 },
        { "two edits at once", first, third, 3, 2 },
        { "a copy of a version written since", first, written, 3, 6 },
        { "a version written since, against its source", second, written, 3, 6 },
        { "no change", third, third, 10, 0 },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const ChangedSpan span = ChangedSpan::between(each.previous, each.library);
        EXPECT_EQ(span.head, each.head);
        EXPECT_EQ(span.tail, each.tail);
    }
}
