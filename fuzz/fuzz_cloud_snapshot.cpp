// A snapshot opened from blobs as a server or the replica folder delivers
// them: the input is the manifest and further blobs separated by NUL bytes,
// each named by its own hash. "@N@" in a piece stands for the hash of piece N
// (a later one: the pieces are hashed from the last), so the manifest's and
// entries' references are made for the input and the readers see its bytes.
// An opened snapshot rebuilds its document, whose own snapshot opens and
// rebuilds to the same document.
#include "core/replica/phone_cloud_snapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> pieces = bytes.split('\0');
    QList<QByteArray> hashes(pieces.size());
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        if (pieces[i].contains('@')) {
            for (qsizetype later = i + 1; later < std::min<qsizetype>(pieces.size(), i + 100); ++later)
                pieces[i].replace(QByteArray("@" + QByteArray::number(later) + "@"), hashes[later]);
        }
        hashes[i] = PhoneCloudSnapshot::digest(pieces[i]).toLatin1();
    }
    PhoneCloudSnapshot::Blobs blobs;
    for (const QByteArray &piece : pieces)
        blobs.insert(PhoneCloudSnapshot::digest(piece), piece);
    const QString head = PhoneCloudSnapshot::digest(pieces.first());
    (void)PhoneCloudSnapshot::Manifest::decode(pieces.first(), head);
    const auto snapshot = PhoneCloudSnapshot::open(head, blobs);
    if (!snapshot)
        return 0;
    const auto document = snapshot->document();
    if (!document)
        std::abort(); // open() rebuilt it already
    const auto again = PhoneCloudSnapshot::make(*document);
    if (!again)
        return 0; // an older format's document may not encode again
    const auto reopened = PhoneCloudSnapshot::open(again->head(), again->blobs());
    if (!reopened || !(reopened->document().value() == *document))
        std::abort();
    return 0;
}
