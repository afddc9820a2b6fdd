#pragma once

#include "core/model/record_item.h"
#include "platform/optical_drives.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace sleevebox {

class AppModel;
class AudioCDControls;
class AudioCDStatus;
class CoverView;

// For which disc and which library revision an answer holds.
struct AudioCDMatchKey {
    OpticalDisc volume;
    qint64 revision = 0;

    bool operator==(const AudioCDMatchKey &other) const = default;
};

// The owned copies the disc's name suggests, as of one key. Main thread; the
// matching itself runs on a worker over copies taken beforehand.
class AudioCDCollectionMatches : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<AudioCDMatchKey> &key() const { return m_key; }
    const QList<RecordItem> &records() const { return m_records; }

    // The key is none until this matching answers; an answer overtaken by a
    // later load is dropped.
    void load(const AudioCDMatchKey &key, std::function<QList<RecordItem>()> matching);

Q_SIGNALS:
    void changed();

private:
    std::optional<AudioCDMatchKey> m_key;
    QList<RecordItem> m_records;
    QUuid m_generation = QUuid::createUuid();
};

// The strip of one disc: the suggested copies, the status line, the CD
// buttons, "Find CD" and the dismiss button.
class AudioCDCollectionBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> didEject;
        std::function<void()> find;
        std::function<void()> dismiss;
        std::function<void(const QUuid &)> quickView;
    };

    AudioCDCollectionBar(
        AppModel &model, const OpticalDisc &volume, const QString &name, Actions actions, QWidget *parent = nullptr);

    const OpticalDisc &volume() const { return m_volume; }
    const QString &name() const { return m_name; }
    // The disc's name once the drive told it; matching starts again with it.
    void setName(const QString &name);

    // The copies shown: the answer for the current key only.
    QList<RecordItem> copies() const;
    AudioCDCollectionMatches &matches() { return *m_matches; }
    AudioCDStatus *status() const { return m_status; }
    AudioCDControls *controls() const { return m_controls; }
    QFrame *copyPicker() const { return m_picker; }
    bool isShowingCopies() const { return m_picker && m_picker->isVisible(); }

    // The help text of the single-copy open button.
    static QString openHelp(const RecordItem &record, const std::optional<QString> &physicalAddress);

private:
    AudioCDMatchKey currentKey() const;
    void startMatching();
    void showCopies();
    void toggleCopies();
    void closeCopies();
    void open(const QUuid &id);
    void preview(const QUuid &id);
    QToolButton *previewButton(const RecordItem &record, QWidget *parent);
    QString place(const RecordItem &record) const;

    AppModel &m_model;
    OpticalDisc m_volume;
    QString m_name;
    Actions m_actions;
    AudioCDCollectionMatches *m_matches = nullptr;
    CoverView *m_cover = nullptr;
    AudioCDStatus *m_status = nullptr;
    QWidget *m_middle = nullptr;
    AudioCDControls *m_controls = nullptr;
    QPointer<QFrame> m_picker;
    std::optional<AudioCDMatchKey> m_shownKey;
};

} // namespace sleevebox
