#pragma once

#include "core/model/media_format.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace sleevebox {

class AppModel;
class BulkSaleView;
class FullWidthMenu;
class OwnedCopyComparisonView;
class RecordItem;
class SelectionValueSummary;

// The inspector's panel for two or more selected copies: their count and
// value totals, the bulk tools for them (music data and value reviews, sale
// listing, comparison) and one edit of location, grades, storage status and
// tags for all of them. Its choices live as long as the panel; a new set of
// copies keeps them and only forgets that the last edit was applied.
class BulkEditView : public QWidget {
    Q_OBJECT

public:
    BulkEditView(AppModel &model, const QSet<QUuid> &ids, QWidget *parent = nullptr);

    const QSet<QUuid> &ids() const { return m_ids; }
    // Another selection of two or more copies.
    void setIds(const QSet<QUuid> &ids);
    // Draws everything again from the model (copies, locations, a running change).
    void refresh();

    // The choices; absent keeps each copy's own value.
    const std::optional<QString> &location() const { return m_location; }
    void setLocation(const std::optional<QString> &location);
    const std::optional<MediaCondition> &condition() const { return m_condition; }
    void setCondition(const std::optional<MediaCondition> &condition);
    const std::optional<MediaCondition> &sleeve() const { return m_sleeve; }
    void setSleeve(const std::optional<MediaCondition> &sleeve);
    const std::optional<RecordStorageStatus> &storageStatus() const { return m_storageStatus; }
    void setStorageStatus(const std::optional<RecordStorageStatus> &status);
    bool applied() const { return m_applied; }
    bool applying() const { return m_applying; }

    void apply();
    void compareCopies();
    void listForSale();

    SelectionValueSummary *valueSummary() const { return m_summary; }
    QPushButton *applyButton() const { return m_apply; }
    QToolButton *compareButton() const { return m_compare; }
    QPushButton *listForSaleButton() const { return m_listForSale; }
    QPushButton *musicDataButton() const { return m_musicData; }
    QPushButton *valuesButton() const { return m_values; }
    QLineEdit *addTagsField() const { return m_addTags; }
    QLineEdit *removeTagsField() const { return m_removeTags; }
    FullWidthMenu *storageStatusMenu() const { return m_storageMenu; }
    FullWidthMenu *locationMenu() const { return m_locationMenu; }
    FullWidthMenu *conditionMenu() const { return m_conditionMenu; }
    FullWidthMenu *sleeveMenu() const { return m_sleeveMenu; }
    QLabel *countLabel() const { return m_count; }
    QLabel *statusLine() const { return m_status; }
    // The sheets opened from the panel while they are open.
    OwnedCopyComparisonView *comparisonSheet() const;
    BulkSaleView *saleSheet() const;

Q_SIGNALS:
    // The selected copies, in collection order, for the review windows.
    void musicReviewRequested(const QList<QUuid> &ids);
    void valueReviewRequested(const QList<QUuid> &ids);

private:
    QList<RecordItem> selectedRecords() const;
    QList<QUuid> orderedIds() const;
    void refreshMenus();
    void refreshApply();

    AppModel &m_model;
    QSet<QUuid> m_ids;
    std::optional<QString> m_location;
    std::optional<MediaCondition> m_condition;
    std::optional<MediaCondition> m_sleeve;
    std::optional<RecordStorageStatus> m_storageStatus;
    bool m_applied = false;
    bool m_applying = false;

    QLabel *m_count = nullptr;
    QToolButton *m_compare = nullptr;
    SelectionValueSummary *m_summary = nullptr;
    QPushButton *m_musicData = nullptr;
    QPushButton *m_values = nullptr;
    QPushButton *m_listForSale = nullptr;
    FullWidthMenu *m_storageMenu = nullptr;
    FullWidthMenu *m_locationMenu = nullptr;
    FullWidthMenu *m_conditionMenu = nullptr;
    FullWidthMenu *m_sleeveMenu = nullptr;
    QLineEdit *m_addTags = nullptr;
    QLineEdit *m_removeTags = nullptr;
    QPushButton *m_apply = nullptr;
    QLabel *m_status = nullptr;
    QPointer<OwnedCopyComparisonView> m_comparisonSheet;
    QPointer<BulkSaleView> m_saleSheet;
};

} // namespace sleevebox
