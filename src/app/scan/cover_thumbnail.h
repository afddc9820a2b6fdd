#pragma once

#include "app/widgets/cover_view.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace sleevebox {

class AppModel;

// A square cover of `side` pixels for a release or a copy on the faint cover
// backdrop: the copy's own image when given and it decodes, else the
// provider's cover through the shared cache, with the placeholder while none
// is shown.
CoverView *makeCoverThumbnail(AppModel &model, const std::optional<QUrl> &url,
    const std::optional<QByteArray> &localData, int side, int placeholderSize, int cornerRadius, QWidget *parent);

} // namespace sleevebox
