#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace sleevebox {

// A QR code as a square of modules, row by row from the top left; no quiet
// zone around it.
struct QrSymbol {
    int width = 0;
    QList<bool> dark; // width × width entries

    bool isDark(int x, int y) const { return dark.at(qsizetype(y) * width + x); }
    friend bool operator==(const QrSymbol &, const QrSymbol &) = default;
};

// Makes QR codes of byte contents at error correction level M.
class QrCodeGenerator {
public:
    virtual ~QrCodeGenerator() = default;
    // The smallest symbol holding the bytes; none when they do not fit.
    virtual std::optional<QrSymbol> encode(const QByteArray &data) const = 0;
};

// The real generator, libqrencode.
class QrencodeGenerator final : public QrCodeGenerator {
public:
    std::optional<QrSymbol> encode(const QByteArray &data) const override;
};

} // namespace sleevebox
