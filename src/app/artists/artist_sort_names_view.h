#pragma once

#include "app/artists/artist_sort_names_model.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableView;

namespace sleevebox {

class AppModel;
class CollectionSearchField;
class Confirmer;

// The sheet that sets one sort name on every copy of an artist. A window-modal
// dialog over any parent: the Artists workspace opens it now, the settings
// window may host it the same way (`new ArtistSortNamesView(model, window)`,
// then `open()`). `confirmer` answers the confirmation (a message box over the
// sheet when none).
class ArtistSortNamesView : public QDialog {
    Q_OBJECT

public:
    explicit ArtistSortNamesView(AppModel &model, QWidget *parent = nullptr, Confirmer *confirmer = nullptr);
    ~ArtistSortNamesView() override;

    // The rows shown now (the search applied).
    const QList<ArtistSortNamesModel::ArtistRow> &artists() const { return m_rows->shown(); }
    const std::optional<QString> &selectedArtist() const { return m_selectedArtist; }
    void setSelectedArtist(const std::optional<QString> &artist);
    QString proposedName() const;
    void setSearch(const QString &text);

    // "Apply to Artist": asks, then hands the name to the pipeline.
    void applyToArtist();

private:
    void refreshRows();
    void refreshControls();
    void showSelection();

    AppModel &m_model;
    std::unique_ptr<Confirmer> m_ownConfirmer;
    Confirmer *m_confirmer;
    QList<ArtistSortNamesModel::ArtistRow> m_allRows;
    QString m_search;
    std::optional<QString> m_selectedArtist;

    CollectionSearchField *m_searchField = nullptr;
    QTableView *m_table = nullptr;
    ArtistSortNamesModel *m_rows = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace sleevebox
