#pragma once

#include <QStringView>

#include <optional>

namespace sleevebox {

// The case of an enumeration whose text (its toString) is exactly `text`; the
// stored raw texts are read case-sensitively. `cases` lists every case.
template <typename Enum, typename Cases>
std::optional<Enum> enumFromText(QStringView text, const Cases &cases)
{
    for (const Enum value : cases) {
        if (toString(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace sleevebox
