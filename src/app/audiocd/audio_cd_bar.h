#pragma once

#include "app/audiocd/audio_cd_request.h"
#include "platform/optical_drives.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace sleevebox {

class AppModel;
class AudioCDCollectionBar;
class AudioCDView;

// The strip at the top of the main window: the bar of the first disc in a
// drive that the user has not dismissed, and its identification window.
// Takes no room without one.
class AudioCDBar : public QWidget {
    Q_OBJECT
public:
    AudioCDBar(AppModel &model, std::function<void(const QUuid &)> quickView, QWidget *parent = nullptr);

    AudioCDCollectionBar *collectionBar() const;
    AudioCDView *identification() const;
    const QList<OpticalDisc> &dismissed() const { return m_dismissed; }

private:
    void volumesChanged();
    void showFirstVolume();
    void readName();
    void find(const OpticalDisc &volume);

    AppModel &m_model;
    std::function<void(const QUuid &)> m_quickView;
    QList<OpticalDisc> m_dismissed;
    QPointer<AudioCDCollectionBar> m_bar;
    QPointer<AudioCDView> m_view;
};

} // namespace sleevebox
