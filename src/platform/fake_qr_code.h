#pragma once

#include "platform/qr_code.h"

#include <QHash>
#include <QSet>

namespace sleevebox {

// Answers with the real generator's symbol, except for contents it is told to
// refuse or to make with a given number of modules per side (a checkerboard).
class FakeQrCodeGenerator final : public QrCodeGenerator {
public:
    QSet<QByteArray> refused;
    QHash<QByteArray, int> widths;
    mutable QList<QByteArray> asked;

    std::optional<QrSymbol> encode(const QByteArray &data) const override
    {
        asked.append(data);
        if (refused.contains(data))
            return std::nullopt;
        if (const auto width = widths.constFind(data); width != widths.cend()) {
            QrSymbol symbol { *width, QList<bool>(qsizetype(*width) * *width) };
            for (qsizetype i = 0; i < symbol.dark.size(); ++i)
                symbol.dark[i] = (i % *width + i / *width) % 2 == 0;
            return symbol;
        }
        return QrencodeGenerator().encode(data);
    }
};

} // namespace sleevebox
