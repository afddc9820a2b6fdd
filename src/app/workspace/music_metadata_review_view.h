#pragma once

#include "core/editing/music_metadata_selection.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace sleevebox {

// The review of fetched music data beside the draft: the user ticks the
// fields to take over; the host's apply answers whether it took them.
class MusicMetadataReviewView : public QDialog {
    Q_OBJECT

public:
    using Apply = std::function<bool(const MusicMetadataFields &)>;

    MusicMetadataReviewView(const MusicMetadataReview &review, Apply apply, QWidget *parent = nullptr);

    const MusicMetadataFields &fields() const { return m_fields; }
    bool failed() const { return m_failed; }
    void setFieldChecked(MusicMetadataField field, bool on);
    void applyToDraft();

private:
    void refresh();

    MusicMetadataReview m_review;
    Apply m_apply;
    MusicMetadataFields m_fields;
    MusicMetadataFields m_available;
    bool m_failed = false;
    QHash<MusicMetadataField, QCheckBox *> m_boxes;
    QLabel *m_count = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_applyButton = nullptr;
};

} // namespace sleevebox
