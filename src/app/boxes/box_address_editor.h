#pragma once

#include "core/library/box_address.h"
#include "core/library/saved_box.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// The "Storage Address" sheet of one saved box: up to eight levels from the
// outermost place inwards, saved through the app model with the box and the
// address the sheet opened with. They are not refreshed while the sheet is
// open, so a change made meanwhile elsewhere is refused, never overwritten.
class BoxAddressEditor : public QDialog {
    Q_OBJECT

public:
    BoxAddressEditor(AppModel &model, const SavedBox &box, const std::optional<BoxAddress> &address,
        QWidget *parent = nullptr);

    // The address Save would store: the levels trimmed, empty ones kept.
    BoxAddress proposed() const;
    const QStringList &levels() const { return m_parents; }

    void addLevel();
    void removeLevel(qsizetype index);
    void save();
    void reject() override;

private:
    void rebuildRows();
    void refresh();

    AppModel &m_model;
    SavedBox m_box;
    std::optional<BoxAddress> m_original;
    QStringList m_parents;
    bool m_saving = false;
    std::optional<QString> m_error;

    QVBoxLayout *m_rows = nullptr;
    QList<QWidget *> m_rowWidgets;
    QPushButton *m_addLevel = nullptr;
    QLabel *m_boxName = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace sleevebox
