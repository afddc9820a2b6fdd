#include "app/scan/cover_thumbnail.h"

#include "app/covers/cover_view.h"
#include "app/model/app_model.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

CoverView *makeCoverThumbnail(AppModel &model, const std::optional<QUrl> &url,
    const std::optional<QByteArray> &localData, int side, int placeholderSize, int cornerRadius, QWidget *parent)
{
    auto *cover = new CoverView(model, parent);
    cover->setObjectName(u"cover-thumbnail"_s);
    cover->setFixedSize(side, side);
    cover->setFrameStyle({ placeholderSize, qreal(cornerRadius), 0.35 });
    cover->setRequest({ url, localData, model.servicesEnabled() });
    return cover;
}

} // namespace sleevebox
