#pragma once

#include "core/backup/collection_backup.h"
#include "core/library/library_document.h"

#include <QUuid>

namespace sleevebox {

// One cloud recovery point opened for review: the point read as a complete
// backup, and the library that was open when it finished loading, which every
// restore from it must still find. A fresh id each time a point is opened.
struct CloudRecoveryPreview {
    QUuid id = QUuid::createUuid();
    CollectionBackup backup;
    LibraryDocument expected;
};

} // namespace sleevebox
