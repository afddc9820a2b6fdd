#pragma once

#include <QStringList>

namespace sleevebox::LocationOptions {

// The location list after two copies of the library met: locations on both
// sides, plus those either side added since the common base; a location one
// side removed stays removed. Sorted by code point, one spelling per key (the
// one that sorts first), no blank names.
QStringList merged(const QStringList &base, const QStringList &local, const QStringList &remote);

} // namespace sleevebox::LocationOptions
