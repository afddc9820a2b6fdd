#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

class QWidget;

namespace sleevebox {

// A square cover of `side` pixels for a release or a copy: the copy's own
// image when given, else the provider's cover, with the "record.circle"
// placeholder while none is shown. One place, so the scan views follow the
// application's cover view when it changes.
QWidget *makeCoverThumbnail(const std::optional<QUrl> &url, const std::optional<QByteArray> &localData, int side,
    int placeholderSize, int cornerRadius, QWidget *parent);

} // namespace sleevebox
