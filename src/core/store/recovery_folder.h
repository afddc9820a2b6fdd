#pragma once

#include "core/store/file_error.h"

#include <QByteArrayView>
#include <QString>

namespace sleevebox {

// The owner-only "Recovery" folder beside a library file, one subfolder per
// recovery. What was there before a recovery is preserved here, so every copy is
// checked by reading it back before the library file may be replaced.
class RecoveryFolder {
public:
    static const QString folderName; // "Recovery"

    // Creates "Recovery" (when missing) and a new subfolder named by an upper-case
    // UUID, both 0700. Returns the subfolder's path.
    static FileResult<QString> create(const QString &libraryFolder);

    // Writes a private file atomically and reads it back; a copy that differs
    // fails with WriteUnverified.
    static FileStatus writeVerified(const QString &path, QByteArrayView bytes);
};

} // namespace sleevebox
