#pragma once

#include "app/loans/loan_actions.h"
#include "app/widgets/list_detail_frame.h"
#include "core/library/record_loan.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace sleevebox {

class AppModel;
class CollectionSearchField;
class Confirmer;
class EmptyStatePanel;
class LoanListModel;
class LoanTimeline;

// The loans workspace: the loans by status with a search, and the chosen
// loan's details with returning, editing, removing and revealing its copy. It
// keeps only view state; the shown list is derived afresh from the model on
// every change and every minute's tick.
class LoansView : public QWidget {
    Q_OBJECT

public:
    explicit LoansView(AppModel &model, QWidget *parent = nullptr);
    ~LoansView() override;

    LoanFilter filter() const { return m_filter; }
    void setFilter(LoanFilter filter);
    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid> &id);

    // The shown loans at the view's reference time.
    const QList<RecordLoan> &items() const { return m_items; }
    std::optional<RecordLoan> selected() const;

    // The detail pane's actions.
    void markReturned(const RecordLoan &loan);
    void edit(const RecordLoan &loan);
    void confirmRemove(const RecordLoan &loan);
    QDialog *sheet() const { return m_sheet; }

    // Who confirms a removal; message boxes when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

private:
    void refresh();
    void refreshDetail();
    // What a detail pane is built from; a refresh that finds the same keeps the pane.
    struct DetailSource {
        std::optional<RecordLoan> loan;
        bool overdue = false;
        // The lent copy: in the collection, else as it was sold, else none.
        std::optional<RecordItem> copy;
        bool inCollection = false;
        bool services = false;
        friend bool operator==(const DetailSource &, const DetailSource &) = default;
    };
    DetailSource detailSource() const;
    QWidget *detail(const DetailSource &source);

    AppModel &m_model;
    LoanFilter m_filter = LoanFilter::active;
    QString m_search;
    std::optional<QUuid> m_selectedID;
    QList<RecordLoan> m_items;
    bool m_refreshing = false;
    LoanTimeline *m_timeline = nullptr;
    ListDetailFrame m_frame;
    QPointer<QDialog> m_sheet;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_messageBoxConfirmer;
    std::optional<DetailSource> m_shownDetail;

    QList<QPushButton *> m_segments;
    QLabel *m_count = nullptr;
    CollectionSearchField *m_searchField = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QListView *m_list = nullptr;
    LoanListModel *m_listModel = nullptr;
    EmptyStatePanel *m_empty = nullptr;
};

} // namespace sleevebox
