#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>

class QPushButton;

namespace sleevebox {

class AppModel;
class CoverView;
class RecordItem;

// A copy's cover with its own-cover actions: choose an image file, drop one on
// the cover, or remove the own cover so the provider cover shows again. The
// changes go through the app model's cover actions ("Change Cover").
class CustomCoverEditor : public QWidget {
    Q_OBJECT

public:
    CustomCoverEditor(AppModel &model, int side, QWidget *parent = nullptr);

    void setRecord(const RecordItem &record);
    CoverView *cover() const { return m_cover; }

    // Where the open panel is asked; tests answer it.
    using ChooseFile = std::function<QString(QWidget *parent)>;
    void setChooseFile(ChooseFile choose) { m_chooseFile = std::move(choose); }
    void chooseCover();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    AppModel &m_model;
    QUuid m_recordID;
    CoverView *m_cover;
    QPushButton *m_choose;
    QPushButton *m_remove;
    ChooseFile m_chooseFile;
};

} // namespace sleevebox
