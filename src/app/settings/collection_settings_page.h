#pragma once

#include "app/widgets/menu_field.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// The "Collection" pane: "Artist sorting" and "Locations" (the default
// location, adding a location and the saved list with its "trash" buttons).
class CollectionSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit CollectionSettingsPage(AppModel &model, QWidget *parent = nullptr);

    QPushButton *artistSortNamesButton() const { return m_artistSortNames; }
    FullWidthMenu *defaultLocationMenu() const { return m_defaultLocation.widget(); }
    QLineEdit *newLocationField() const { return m_newLocation; }
    QToolButton *addLocationButton() const { return m_add; }
    // The "trash" button of a saved name, if listed.
    QToolButton *removeButton(const QString &name) const;
    // The names listed, each with " (Default)" when it carries the mark.
    QStringList listedLocations() const;

    // Who opens the artists' sort names as a sheet over `parent`; the button
    // stays disabled until one is set.
    void setArtistSortNamesOpener(std::function<void(QWidget *parent)> open);

    // Adds the field's text as typed (the model trims and normalises it);
    // the field is emptied only when the name was added.
    void addLocation();

private:
    void refreshMenu();
    void refreshRows();
    void refreshEnabled();

    AppModel &m_model;
    std::function<void(QWidget *)> m_openArtistSortNames;
    QPushButton *m_artistSortNames = nullptr;
    MenuField<QString> m_defaultLocation;
    QLineEdit *m_newLocation = nullptr;
    QToolButton *m_add = nullptr;
    QWidget *m_rows = nullptr;
    // The options and the default the rows show: every saved change publishes
    // both again, and the rows are built anew only when they differ.
    QStringList m_rowsShown;
    QVBoxLayout *m_rowsLayout = nullptr;
};

} // namespace sleevebox
