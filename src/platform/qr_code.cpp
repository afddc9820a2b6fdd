#include "platform/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace sleevebox {

std::optional<QrSymbol> QrencodeGenerator::encode(const QByteArray &data) const
{
    if (data.isEmpty())
        return std::nullopt;
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0,
            QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    QrSymbol symbol;
    symbol.width = code->width;
    const qsizetype count = qsizetype(code->width) * code->width;
    symbol.dark.resize(count);
    // The lowest bit of each module byte is its colour; the others are libqrencode's bookkeeping.
    for (qsizetype i = 0; i < count; ++i)
        symbol.dark[i] = (code->data[i] & 1) != 0;
    return symbol;
}

} // namespace sleevebox
