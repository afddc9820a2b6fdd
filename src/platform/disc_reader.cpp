#include "platform/disc_reader.h"

#include "core/values/text.h"
#include "platform/outside_text.h"

#include <QFile>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <discid/discid.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString unnamedDiscName()
{
    return u"Audio CD"_s;
}

namespace {

struct DiscTracks {
    bool hasAudio = true;
    QString title;
};

// Audio tracks and the album title by CD-Text; a drive libcdio cannot open
// leaves both to libdiscid's answer.
DiscTracks cdioTracks(const QByteArray &device)
{
    DiscTracks tracks;
    std::unique_ptr<CdIo_t, decltype(&cdio_destroy)> cdio(cdio_open(device.constData(), DRIVER_DEVICE), &cdio_destroy);
    if (!cdio)
        return tracks;
    const track_t first = cdio_get_first_track_num(cdio.get());
    const track_t count = cdio_get_num_tracks(cdio.get());
    if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK) {
        tracks.hasAudio = false;
        for (track_t t = first; t < first + count; ++t) {
            if (cdio_get_track_format(cdio.get(), t) == TRACK_FORMAT_AUDIO)
                tracks.hasAudio = true;
        }
    }
    if (const cdtext_t *text = cdio_get_cdtext(cdio.get())) {
        if (const char *title = cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0))
            tracks.title = Text::trimmed(cappedOutsideText(QString::fromUtf8(title, qsizetype(qstrnlen(title, 8192)))));
    }
    return tracks;
}

// Why the drive node cannot be read, asked of the node itself before any
// library reads it: none when a disc is in the drive.
std::optional<AudioCDReadError> driveRefusal(const QByteArray &path)
{
    struct stat status { };
    // Only drive nodes reach the drive libraries; an ordinary file holds no disc.
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0)
        return errno == EACCES ? AudioCDReadError::noPermission : AudioCDReadError::noDrive;
    if (!S_ISBLK(status.st_mode))
        return AudioCDReadError::noDrive;
    const int drive = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (drive < 0) {
        if (errno == EACCES || errno == EPERM)
            return AudioCDReadError::noPermission;
        return errno == ENOMEDIUM ? AudioCDReadError::noDisc : AudioCDReadError::noDrive;
    }
    const int state = ::ioctl(drive, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    const int failure = errno;
    ::close(drive);
    if (state == CDS_NO_DISC || state == CDS_TRAY_OPEN)
        return AudioCDReadError::noDisc;
    // A block device that answers no CD request is a disk, not a drive.
    if (state < 0 && (failure == ENOTTY || failure == EINVAL))
        return AudioCDReadError::noDrive;
    return std::nullopt;
}

} // namespace

Result<DiscContents, AudioCDReadError> DriveDiscReader::read(const QString &device) const
{
    const QByteArray path = QFile::encodeName(device);
    if (const std::optional<AudioCDReadError> refused = driveRefusal(path))
        return *refused;
    std::unique_ptr<DiscId, decltype(&discid_free)> disc(discid_new(), &discid_free);
    if (!disc || !discid_read_sparse(disc.get(), path.constData(), 0))
        return AudioCDReadError::noAudio;
    const DiscTracks tracks = cdioTracks(path);
    if (!tracks.hasAudio)
        return AudioCDReadError::noAudio;
    const int first = discid_get_first_track_num(disc.get());
    const int last = discid_get_last_track_num(disc.get());
    QList<qint64> offsets;
    for (int track = first; track <= last && track - first < 100; ++track)
        offsets.append(discid_get_track_offset(disc.get(), track));
    auto cd = AudioCD::make(first, offsets, discid_get_sectors(disc.get()));
    if (!cd)
        return cd.error();
    return DiscContents { .cd = std::move(cd.value()),
        .name = tracks.title.isEmpty() ? unnamedDiscName() : tracks.title };
}

} // namespace sleevebox
