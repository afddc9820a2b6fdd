#pragma once

#include "core/store/file_error.h"

#include <QString>

#include <sys/types.h>

namespace sleevebox {

// Creating folders with a precise result: the errno of the step that failed, and
// an exact mode for folders that must stay private.
class Folder {
public:
    // Creates the folder and any missing parents; an existing folder is fine.
    // New folders get the mode less the umask, except that a private mode (no
    // group or other bits) is set exactly on the last one.
    static FileStatus makePath(const QString &path, mode_t mode = 0777);
    // True when the path is a folder itself, not a link to one.
    static bool isRealFolder(const QString &path);
};

} // namespace sleevebox
