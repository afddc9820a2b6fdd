#pragma once

#include "app/model/collection_report_scope.h"

#include <QWidget>

class QLabel;

namespace sleevebox {

class AppModel;
class FullWidthMenu;

// The picker of the copies a collection tool works on: a menu of the four
// scopes with their counts, and below it the chosen scope's description.
// The chosen scope is the caller's (scope(), setScope(), scopeChanged());
// counts and description follow the model.
class CollectionScopeField : public QWidget {
    Q_OBJECT

public:
    explicit CollectionScopeField(AppModel &model, QWidget *parent = nullptr);

    CollectionReportScope scope() const { return m_scope; }
    void setScope(CollectionReportScope scope);

    FullWidthMenu *menu() const { return m_menu; }
    QLabel *description() const { return m_description; }
    // Reads the counts and the description from the model now.
    void refresh();

Q_SIGNALS:
    void scopeChanged(sleevebox::CollectionReportScope scope);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Counting walks the library, so a burst of model changes refreshes once,
    // and a hidden field not at all.
    void scheduleRefresh();

    AppModel &m_model;
    CollectionReportScope m_scope = CollectionReportScope::all;
    FullWidthMenu *m_menu = nullptr;
    QLabel *m_description = nullptr;
    bool m_refreshScheduled = false;
};

} // namespace sleevebox
