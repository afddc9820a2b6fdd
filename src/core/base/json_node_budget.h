#pragma once

#include <QByteArrayView>

namespace sleevebox {

// The most JSON values (keys count too) a reader builds for a file of `bytes`:
// no file the app writes reaches it (even copies with every field empty take
// eight bytes a value), and it bounds a parsed tree to a few times the bytes.
constexpr qsizetype jsonNodeBudget(qsizetype bytes)
{
    return bytes / 6 + 4096;
}

// Whether JSON bytes hold at most jsonNodeBudget() values, counted in one pass
// without building anything (each value or key follows "[", "{", "," or ":"
// outside strings, or starts the text). The gate of readers that build a
// QJsonDocument, which costs over twenty times the bytes of dense input.
bool jsonFitsNodeBudget(QByteArrayView bytes);

} // namespace sleevebox
