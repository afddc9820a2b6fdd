/*
 * Makes sync revisions with fixed, repeatable contents and takes failed results apart. There are
 * two ways to look at an error: failsWith() answers quietly with a bool, while syncError() itself
 * records a test failure when the error is missing or of another type.
 */
#pragma once

// Revisions and checks shared by the folder sync tests.

#include "core/backup/archive_samples.h"
#include "core/sync/library_sync_failure.h"
#include "core/sync/library_sync_revision.h"
#include "core/values/text.h"

#include <gtest/gtest.h>

namespace sleevebox::samples {

// False for success and for errors of another type, since as() then gives a null pointer that is
// never followed.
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
    // The streamed message is evaluated only if the expectation fails, so error() is not called on
    // a good revision.
    EXPECT_TRUE(revision) << qPrintable(revision.error().message());
    return revision.value();
}

inline QString syncFileName(const QUuid &id)
{
    return Text::uuidString(id) + QStringLiteral(".sleeveboxsync");
}

// The sync error of a failed operation; a test failure for success or another error.
template <class T> LibrarySyncError syncError(const Result<T, LibrarySyncFailure> &result)
{
    EXPECT_FALSE(result);
    const LibrarySyncError *error = result ? nullptr : result.error().template as<LibrarySyncError>();
    // This expectation also fails when the result was a success, so the message must be guarded
    // against reading an error that is not there.
    EXPECT_TRUE(error) << (result ? "" : qPrintable(result.error().message()));
    // The fallback is reached only after an expectation has failed, so a match with it cannot make
    // a test pass.
    return error ? *error : LibrarySyncError::nonemptyDestination;
}

// A Status is true when it holds a failure, the reverse of a Result, hence EXPECT_TRUE here.
inline LibrarySyncError syncError(const Status<LibrarySyncFailure> &failure)
{
    EXPECT_TRUE(failure);
    const LibrarySyncError *error = failure ? failure->as<LibrarySyncError>() : nullptr;
    EXPECT_TRUE(error) << (failure ? qPrintable(failure->message()) : "");
    return error ? *error : LibrarySyncError::nonemptyDestination;
}

} // namespace sleevebox::samples
