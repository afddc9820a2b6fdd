#pragma once

#include "core/base/result.h"

#include <QString>

#include <functional>
#include <memory>

namespace sleevebox {

class CloudLibrary;
class CloudSyncDriver;

// Makes the cloud sync driver over `library` with its replica in
// `replicaFolder`; a refusal is the user's sentence.
using CloudSyncDriverFactory = std::function<Result<std::unique_ptr<CloudSyncDriver>, QString>(
    CloudLibrary &library, const QString &replicaFolder)>;

} // namespace sleevebox
