// The verified-backup receipt "VerifiedBackup.json": any bytes give a receipt
// or nothing, and a receipt written again reads back the same.
#include "core/backup/backup_verification.h"
#include "core/values/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const auto receipt
        = BackupVerification::decodeReceipt(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (receipt) {
        JsonWriter writer(JsonWriter::KeyOrder::asWritten);
        receipt->encode(writer);
        const auto again = BackupVerification::decodeReceipt(writer.takeBytes());
        if (!again || again->records != receipt->records || again->stamp != receipt->stamp)
            std::abort();
    }
    return 0;
}
