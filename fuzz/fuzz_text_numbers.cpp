// The strict parsers of typed and stored text: decimals, integers, UUIDs,
// library dates and money amounts. Whatever reads must write back the same.
#include "core/library/wanted_release.h"
#include "core/values/decimal.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"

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
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    if (const auto value = Decimal::fromString(text)) {
        const auto again = Decimal::fromString(value->toString());
        check(again.has_value() && *again == *value);
    }
    if (const auto value = Decimal::fromJsonNumber(bytes)) {
        const auto again = Decimal::fromString(value->toString());
        check(value->isNaN() || (again.has_value() && *again == *value));
    }
    if (const auto value = Text::parseInt64(text))
        check(Text::parseInt64(QString::number(*value)) == value);
    if (const auto uuid = Text::parseUuid(text))
        check(Text::parseUuid(Text::uuidString(*uuid)) == uuid);
    if (const auto date = Timestamp::fromIso8601(text)) {
        // A date that reads is one the library can write and show.
        check(date->isInStoredRange());
        const QString written = date->toIso8601();
        check(!written.isEmpty() && Timestamp::fromIso8601(written) == date);
        check(date->toDateTime().isValid());
    }
    (void)WantedRelease::amount(text);
    (void)Text::characterCount(text);
    (void)Text::searchKey(text);
    return 0;
}
