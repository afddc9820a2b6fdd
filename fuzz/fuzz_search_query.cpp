// A search from the session bus, as the automation's FindOwnedRecords and the
// desktop search provider take it: any text gives its pieces within the
// query's bounds, or a refusal for a text over them, and a piece found is
// matched against a few copies without error.
#include "core/query/system_record.h"
#include "core/values/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const QString query = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QStringList> pieces = SystemRecord::boundedQueryPieces(query);
    if (query.size() > SystemRecord::maximumQueryLength && pieces)
        std::abort();
    if (!pieces)
        return 0;
    if (pieces->size() > SystemRecord::maximumQueryPieces)
        std::abort();
    static const QList<SystemRecord> copies { { QUuid(), QStringLiteral("Miles Davis"), QStringLiteral("Kind of Blue"),
                                                  QString(), QStringLiteral("5099902894225") },
        { QUuid(), QStringLiteral("Sigur R\u00F3s"), QStringLiteral("\u00C1g\u00E6tis byrjun"), QString(), QString() } };
    (void)SystemRecord::matching(query, copies);
    // Each line read as a copy's id: refused unless a canonical UUID.
    for (const QString &line : query.split(QLatin1Char('\n'))) {
        if (const std::optional<QUuid> id = Text::parseUuid(line); id && line.size() != 36)
            std::abort();
    }
    return 0;
}
