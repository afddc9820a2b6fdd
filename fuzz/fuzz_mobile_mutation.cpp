// A phone action's JSON: any bytes decode to an action or fail; a decoded
// action writes back to JSON that decodes to an equal action with the same
// fingerprint; validating and applying it to a small library either fails or
// gives the library with its receipt, and a second delivery repeats.
#include "core/library/mobile_mutation.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace sleevebox;

QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Ids 1 and 2 are copies, 3 a wanted release: seeds name them.
LibraryDocument smallLibrary()
{
    LibraryDocument document = LibraryDocument::newLibrary();
    QList<RecordItem> records;
    for (int n : { 1, 2 }) {
        RecordItem::Init init;
        init.id = uuid(n);
        init.title = QStringLiteral("Title %1").arg(n);
        init.artist = QStringLiteral("Artist");
        init.value.currency = QStringLiteral("EUR");
        records.append(RecordItem(init));
    }
    document.setRecords(records);
    RecordItem::Init wanted;
    wanted.id = uuid(30);
    wanted.title = QStringLiteral("Wanted");
    wanted.artist = QStringLiteral("Artist");
    wanted.value.currency = QStringLiteral("EUR");
    document.setWantlist({ WantedRelease {
        uuid(3), RecordItem(wanted), QString(), std::nullopt, QStringLiteral("EUR"), QString(), Timestamp(0.0) } });
    return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto decoded = MobileMutation::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded)
        return 0;
    const auto again = MobileMutation::fromJson(decoded->toJson());
    if (!again || !(*again == *decoded))
        std::abort();
    const auto print = MobileMutation::fingerprint(*decoded);
    if (!print || print.value() != MobileMutation::fingerprint(*again).value())
        std::abort();

    static const LibraryDocument library = smallLibrary();
    // Late enough that any creation time up to the year 2100 counts as past.
    const Timestamp at = Timestamp::fromUnixSeconds(4'102'444'800.0);
    const QByteArray photo(16, 'p');
    const MobileMutation::PhotoPreparer prepare
        = [](const QByteArray &bytes) { return Result<QByteArray, CodingError>(bytes); };
    const auto applied = decoded->applying(library, uuid(900), photo, prepare, at);
    if (!applied)
        return 0;
    if (applied->repeated || applied->document.mobileReceipts().size() != 1)
        std::abort();
    const auto repeated = decoded->applying(applied->document, uuid(900), photo, prepare, at);
    if (!repeated || !repeated->repeated || !(repeated->document == applied->document))
        std::abort();
    return 0;
}
