// Recognized label text kept as pressing evidence. Input: the label text
// typed so far, a zero byte, then the recognized text (both UTF-8, any
// bytes). What is kept fits the stored evidence and reads back the same.
#include "core/model/pressing_evidence.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString typed = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString recognized = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));

    PressingEvidence evidence;
    evidence.setLabelText(typed);
    try {
        evidence.validate();
    } catch (const CodingError &) {
        return 0; // typed text beyond the limit is refused where it is typed
    }
    const auto kept = PressingEvidence::labelTextKeeping(typed, recognized);
    if (!kept)
        return 0;
    // (An empty text is no part: a null result must not fail the check.)
    if ((!typed.isEmpty() && !kept->startsWith(typed)) || (!recognized.isEmpty() && !kept->endsWith(recognized)))
        std::abort();
    evidence.setLabelText(*kept);
    try {
        evidence.validate();
    } catch (const CodingError &) {
        std::abort(); // kept text must always be storable
    }
    JsonWriter writer;
    evidence.encode(writer);
    const auto read = decodeJson<PressingEvidence>(writer.takeBytes());
    if (!read || !(read.value() == evidence))
        std::abort();
    return 0;
}
