#pragma once

#include <QString>

namespace sleevebox {

// Why a folder sync step stopped; every case keeps the local library.
enum class LibrarySyncError {
    invalid,
    waiting,
    conflict,
    limit,
    nonemptyDestination,
    unreconciledHistory,
};

// The user text of the case.
QString errorMessage(LibrarySyncError error);

} // namespace sleevebox
