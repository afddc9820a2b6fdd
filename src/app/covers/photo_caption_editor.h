#pragma once

#include "core/model/record_photo.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace sleevebox {

// The one-line caption editor of the selected photo: the field shows the
// draft (or the stored caption), Return or the check button saves it unless
// it is longer than 2000 characters.
class PhotoCaptionEditor : public QWidget {
    Q_OBJECT

public:
    using Save = std::function<void(const QString &)>;
    using DraftWrite = std::function<void(const QString &)>;

    PhotoCaptionEditor(const RecordPhoto &photo, const QString &draft, DraftWrite writeDraft, Save save,
        QWidget *parent = nullptr);

    // The stored photo changed (same id): the button compares with it.
    void setPhoto(const RecordPhoto &photo, const QString &draft);
    void commit();
    QLineEdit *field() const { return m_field; }
    QToolButton *saveButton() const { return m_save; }

private:
    void refresh();

    RecordPhoto m_photo;
    DraftWrite m_writeDraft;
    Save m_saveAction;
    QLineEdit *m_field;
    QToolButton *m_save;
};

} // namespace sleevebox
