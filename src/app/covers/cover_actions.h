#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class Clock;

// Sets, replaces and removes a copy's own cover through the app model's change
// pipeline under "Change Cover". The image is prepared (upright, at most 1600
// pixels, JPEG without metadata) on the pipeline's worker, so a refused image
// changes nothing and its message reaches the alert.
class CoverActions : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumFileBytes = 30 * 1024 * 1024;

    CoverActions(AppModel &model, const Clock &clock);

    // Bytes replace the custom cover; nothing removes it.
    void setCover(const std::optional<QByteArray> &bytes, const QUuid &id);
    // A file chosen or dropped by the user, read within the size limit.
    void importCover(const QString &path, const QUuid &id);
    void removeCover(const QUuid &id) { setCover(std::nullopt, id); }

private:
    using Reader = std::function<std::optional<QByteArray>()>; // throws ChangeError
    void prepareCover(const QUuid &id, Reader readData);

    AppModel &m_model;
    const Clock &m_clock;
};

} // namespace sleevebox
