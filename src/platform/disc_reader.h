#pragma once

#include "core/audiocd/audio_cd.h"
#include "core/base/result.h"

#include <QString>

namespace sleevebox {

// What a drive tells of the disc in it: the table of contents and the disc's
// name (its CD-Text album title, else "Audio CD").
struct DiscContents {
    AudioCD cd;
    QString name;
};

// Reads the disc in an optical drive. read() blocks while the drive answers (a
// scratched disc can take long), so callers run it on a worker thread; it is
// safe from any thread.
class DiscReader {
public:
    virtual ~DiscReader() = default;
    // noDrive for a path that is no optical drive, noPermission for a drive
    // the user may not open, noDisc for an empty drive or an open tray, noAudio
    // for a disc without readable audio tracks; invalidTOC for a table out of bounds.
    virtual Result<DiscContents, AudioCDReadError> read(const QString &device) const = 0;
};

// libdiscid for the table of contents, libcdio for the audio tracks and CD-Text.
class DriveDiscReader final : public DiscReader {
public:
    Result<DiscContents, AudioCDReadError> read(const QString &device) const override;
};

// The name of a disc without CD-Text (a title key the matching ignores).
QString unnamedDiscName();

} // namespace sleevebox
