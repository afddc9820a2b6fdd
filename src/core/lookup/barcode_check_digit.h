#pragma once

#include <QStringView>

namespace sleevebox::Barcode {

// Whether the digits of the text (Barcode::digits) form a GTIN-8, -12, -13 or
// -14 with a correct GS1 check digit. Spaces and hyphens are ignored.
bool isValidGTIN(QStringView text);

} // namespace sleevebox::Barcode
