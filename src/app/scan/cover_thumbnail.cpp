/*
 * Builds a square CoverView from an optional cover address and optional image data, passing on the
 * model's servicesEnabled() value as it stands at the call; later changes are not followed here.
 */
#include "app/scan/cover_thumbnail.h"

#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

CoverView *makeCoverThumbnail(AppModel &model, const std::optional<QUrl> &url,
    const std::optional<QByteArray> &localData, int side, int placeholderSize, int cornerRadius, QWidget *parent)
{
    CoverView *cover = CoverView::square(model, { url, localData, model.servicesEnabled() }, side,
        { placeholderSize, qreal(cornerRadius), 0.35 }, parent);
    cover->setObjectName(u"cover-thumbnail"_s);
    return cover;
}

} // namespace sleevebox
