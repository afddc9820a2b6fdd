#pragma once

#include <QByteArray>

namespace sleevebox {

// Uninitialized room for a large buffer that is filled right after. Its
// memory is asked of the system in large pages where it offers them: on some
// virtual machines touching a fresh small page costs more than filling it.
QByteArray largeBuffer(qsizetype size);

} // namespace sleevebox
