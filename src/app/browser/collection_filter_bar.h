#pragma once

#include <QFrame>

#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace sleevebox {

class AppModel;

// The band above the collection list: what it shows (scope or smart
// collection), letter grouping, columns, table or shelf, the eight filter and
// sort menus, and the count of shown copies with the button that clears search
// and filters. Every menu writes the app model's browse state.
class CollectionFilterBar : public QFrame {
    Q_OBJECT

public:
    explicit CollectionFilterBar(AppModel &model, QWidget *parent = nullptr);

    void refresh();
    QMenu *columnMenu() const { return m_columnMenu; }

Q_SIGNALS:
    // The view mode or the letter grouping preference was written.
    void preferencesChanged();

private:
    QComboBox *addMenu(int cell, const QString &caption, const QString &name);
    void placeCells(int columns);
    int rowsHeight(int columns) const;
    void fillLocations();
    void fillTags();

    AppModel &m_model;
    QLabel *m_title = nullptr;
    QToolButton *m_updateSmart = nullptr;
    QToolButton *m_group = nullptr;
    QToolButton *m_columns = nullptr;
    QMenu *m_columnMenu = nullptr;
    QToolButton *m_tableMode = nullptr;
    QToolButton *m_shelfMode = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<QWidget *> m_cells;
    QComboBox *m_format = nullptr;
    QComboBox *m_location = nullptr;
    QToolButton *m_tags = nullptr;
    QMenu *m_tagMenu = nullptr;
    QComboBox *m_sort = nullptr;
    QToolButton *m_direction = nullptr;
    QComboBox *m_storage = nullptr;
    QComboBox *m_value = nullptr;
    QComboBox *m_copies = nullptr;
    QComboBox *m_cover = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_clear = nullptr;
    int m_gridColumns = 0;
    // Whether any copy has a tag, for the records version it was found for:
    // the bar is refreshed on every click and keystroke.
    std::optional<quint64> m_tagsFoundFor;
    bool m_anyTags = false;
};

} // namespace sleevebox
