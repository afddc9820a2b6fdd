// Replies the Discogs import reads: the account identity, folder and field
// names, one release's identifiers and a collection or wantlist page, each
// converted as the import converts it. Nothing may crash, and a converted page
// keeps its stored dates in range and its identities stable.
#include "core/base/clock.h"
#include "core/remote/discogs_import_replies.h"
#include "core/remote/discogs_import_response.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC); }
    std::chrono::milliseconds elapsed() const override { return std::chrono::milliseconds(0); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto name = DiscogsImportReplies::username(body))
        (void)DiscogsImportReplies::isValidUsername(name.value());
    (void)DiscogsImportReplies::names(body, QStringLiteral("folders"));
    (void)DiscogsImportReplies::names(body, QStringLiteral("fields"));
    if (const auto identifiers = DiscogsImportReplies::identifiers(body, 5001)) {
        for (const QString &barcode : identifiers.value().barcodes) {
            if (!DiscogsImportReplies::barcodeDigits(barcode))
                std::abort();
        }
    }

    const auto response = ImportResponse::parse(body);
    if (!response)
        return 0;
    static const FixedClock clock;
    const DiscogsImportContext context { QStringLiteral("Collector"), { { 1, QStringLiteral("Shelf") } },
        { { 1, QStringLiteral("Media Condition") }, { 2, QStringLiteral("Sleeve Condition") } } };
    for (const DiscogsImportKind kind : allDiscogsImportKinds) {
        const auto page = response.value().convert(
            context, kind, response.value().pagination.page, clock, RemoteEndpoints::defaults());
        if (!page)
            continue;
        for (const DiscogsImportEntry &entry : page.value().entries) {
            if (!entry.record.createdAt().isInStoredRange() || entry.record.discogsImportIdentity() != entry.id())
                std::abort();
            if (entry.record.coverArtURL() && entry.record.coverArtURL()->scheme() != u"https")
                std::abort();
        }
    }
    return 0;
}
