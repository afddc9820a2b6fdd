// A drive's table of contents: any first track, lead-out and offsets (32-bit
// little-endian integers in that order) into an AudioCD and its disc id.
#include "core/audiocd/audio_cd.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const size_t count = size / 4;
    if (count < 2)
        return 0;
    auto value = [&](size_t i) { return qint64(qFromLittleEndian<qint32>(data + i * 4)); };
    QList<qint64> offsets;
    for (size_t i = 2; i < count; ++i)
        offsets.append(value(i));
    const auto cd = AudioCD::make(value(0), offsets, value(1));
    if (!cd) {
        check(cd.error() == AudioCD::ReadError::invalidTOC);
        return 0;
    }
    check(cd->firstTrack() >= 1 && cd->lastTrack() <= 99 && cd->leadOut() <= AudioCD::maximumSector);
    check(cd->offsets().first() >= AudioCD::minimumSector && cd->offsets().last() < cd->leadOut());
    const QString id = cd->discID();
    check(id.size() == 28);
    for (const QChar c : id)
        check((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_'
            || c == u'-');
    return 0;
}
