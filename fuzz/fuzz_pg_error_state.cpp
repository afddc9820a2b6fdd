// The SQLSTATE read from a server's connection message: any text gives
// nothing or five code characters the text holds after a severity.
#include "cloud/pg_connection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString message = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray state = PgError::sqlStateIn(message);
    if (!state.isEmpty() && (state.size() != 5 || !message.contains(u":  " + QString::fromLatin1(state) + u": ")))
        std::abort();
    return 0;
}
