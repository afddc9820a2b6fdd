#pragma once

#include <QString>
#include <QStringView>

// Text rules shared by box names, address levels and inventory snapshots:
// lengths count user-perceived characters, trimming removes white space and
// line breaks, and control characters (Cc, Cf) are refused, never cleaned.
namespace sleevebox::StorageText {

bool containsControlCharacter(QStringView text);
// Non-empty, already trimmed, at most `maximumLength` characters, no control characters.
bool isCleanLevel(const QString &text, qsizetype maximumLength);

} // namespace sleevebox::StorageText
