#pragma once

// Revisions and checks shared by the folder sync tests.

#include "core/backup/archive_samples.h"
#include "core/sync/library_sync_revision.h"

#include <gtest/gtest.h>

namespace sleevebox::samples {

template <class T, class E> bool failsWith(const Result<T, E> &result, LibrarySyncError error)
{
    return !result && result.error().template as<LibrarySyncError>()
        && *result.error().template as<LibrarySyncError>() == error;
}

inline LibrarySyncRevision prepared(int id, QList<QUuid> parents = {},
    const CollectionBackup &backup = CollectionBackup(documentOf({ copy(1) }), {}, Timestamp(700000000)),
    Timestamp createdAt = Timestamp(700000000))
{
    auto revision = LibrarySyncRevision::preparing(uuid(id), parents, QStringLiteral("Studio Mac"), backup, createdAt);
    EXPECT_TRUE(revision) << qPrintable(revision.error().message());
    return revision.value();
}

} // namespace sleevebox::samples
