#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace sleevebox::Barcode {

// The characters of the text that are numbers by their Unicode properties, in
// order and unconverted (full-width digits stay full-width); all else dropped.
QString digits(QStringView text);

// The codes a release is looked up under: the digits first; a 12-digit UPC-A
// also with a leading "0" (its EAN-13 form); a 13-digit code starting with "0"
// also without it. Other lengths give just the digits; no digits, no codes.
QStringList normalizedCandidates(QStringView text);

} // namespace sleevebox::Barcode
