#pragma once

#include "core/judgement/owned_copy_comparison.h"
#include "core/judgement/owned_copy_field.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace sleevebox {

class AppModel;
class BulkSaleView;
class RecordItem;

// Two or more owned copies side by side, one column each: an overview of the
// recorded fields (optionally only those that differ), the track lists and
// the copy photos. The copies are a snapshot, checked against the collection
// whenever it changes; chosen copies go on to the bulk sale sheet.
class OwnedCopyComparisonView : public QDialog {
    Q_OBJECT

public:
    enum class Tab { overview, tracks, photos };
    static QString toString(Tab tab);
    static std::optional<Tab> tabFromString(QStringView text);

    // Values of this many characters or more get a "Read full" button.
    static constexpr qsizetype readFullCharacters = 61;
    static constexpr int minimumColumnWidth = 280;

    OwnedCopyComparisonView(AppModel &model, const OwnedCopyComparison &comparison, QWidget *parent = nullptr);

    // (W − 40) divided by the smaller of the copy count and 3, never below 280.
    static int columnWidth(int available, qsizetype copies);
    // The overview's rows: every field, or only those that differ.
    static QList<OwnedCopyField> shownFields(const OwnedCopyComparison &comparison, bool differencesOnly);
    // "Read full <title in lower case>" when the value needs it, else nothing.
    static std::optional<QString> readFullTip(OwnedCopyField field, const QString &value);

    const OwnedCopyComparison &comparison() const { return m_comparison; }
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    bool differencesOnly() const { return m_differencesOnly; }
    void setDifferencesOnly(bool on);
    const QSet<QUuid> &saleIDs() const { return m_saleIDs; }
    void setSaleSelected(const QUuid &id, bool on);
    const std::optional<QString> &error() const { return m_error; }
    // The snapshot no longer matches the collection.
    bool isStale() const;

    void refresh();
    void priceSelectedCopies();
    void openInCollection(const QUuid &id);
    void showDetail(const QString &title, const QString &text);
    void openPhotos(const RecordItem &record, const QUuid &photoID);

    QPushButton *priceButton() const { return m_price; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *doneButton() const { return m_done; }
    QWidget *warningRow() const { return m_warning; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *footerLabel() const { return m_footer; }
    QCheckBox *differencesOnlyBox() const { return m_differencesBox; }
    QScrollArea *columnsArea() const { return m_scroll; }
    // The column of the copy at `index` once it has been built, else null.
    QWidget *column(qsizetype index) const;
    qsizetype builtColumnCount() const;
    int currentColumnWidth() const { return m_columnWidth; }
    BulkSaleView *saleSheet() const;
    QDialog *detailSheet() const { return m_detailSheet; }
    QDialog *photoSheet() const { return m_photoSheet; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuildColumns();
    void layoutColumns();
    void buildVisibleColumns();
    QWidget *buildColumn(qsizetype index);
    QWidget *copyHeader(const RecordItem &record, qsizetype index, QWidget *parent);
    QWidget *fieldCell(OwnedCopyField field, const RecordItem &record, QWidget *parent);
    QWidget *tracks(const RecordItem &record, QWidget *parent);
    QWidget *photos(const RecordItem &record, int width, QWidget *parent);
    void refreshState();

    AppModel &m_model;
    OwnedCopyComparison m_comparison;
    Tab m_tab = Tab::overview;
    bool m_differencesOnly = false;
    QSet<QUuid> m_saleIDs;
    std::optional<QString> m_error;
    int m_columnWidth = minimumColumnWidth;

    QLabel *m_count = nullptr;
    QButtonGroup *m_tabs = nullptr;
    QCheckBox *m_differencesBox = nullptr;
    QWidget *m_warning = nullptr;
    QPushButton *m_refresh = nullptr;
    QLabel *m_errorLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_host = nullptr;
    QList<QPointer<QWidget>> m_columns;
    QHash<QUuid, QPointer<QCheckBox>> m_saleBoxes;
    QList<QPointer<QPushButton>> m_openButtons;
    QLabel *m_footer = nullptr;
    QPushButton *m_price = nullptr;
    QPushButton *m_done = nullptr;
    QPointer<BulkSaleView> m_saleSheet;
    QPointer<QDialog> m_detailSheet;
    QPointer<QDialog> m_photoSheet;
};

} // namespace sleevebox
