#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace sleevebox {

class AppModel;
class RecordDetailView;

// What opens the quick view: a fresh id per request and the copies to step
// through, in order.
struct RecordQuickViewRequest {
    QUuid id = QUuid::createUuid();
    QList<QUuid> recordIDs;
};

// The quick view's content: the details of one copy of the request, with
// buttons and the arrow keys to step through them. The copy is looked up in
// the library at every change, so an edit elsewhere shows at once and a copy
// deleted while shown turns into a placeholder.
class RecordQuickView : public QWidget {
    Q_OBJECT

public:
    RecordQuickView(AppModel &model, RecordQuickViewRequest request, std::function<void()> close,
        std::function<void(const QUuid &)> edit, QWidget *parent = nullptr);

    int index() const { return m_index; }
    // Moves within the list; false (and nothing changes) at either end.
    bool step(int by);
    void refresh();
    RecordDetailView *details() const { return m_details; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppModel &m_model;
    RecordQuickViewRequest m_request;
    std::function<void()> m_close;
    std::function<void(const QUuid &)> m_edit;
    int m_index = 0;
    QWidget *m_navigation = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_position = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_placeholder = nullptr;
    RecordDetailView *m_details = nullptr;
};

// The floating tool window that holds the quick view. Space or Escape, without
// Shift, Ctrl, Alt or Meta, close it unless a dialog is up over it or the key
// goes into editable text. It hides while the application is inactive.
class RecordQuickViewPanel : public QWidget {
    Q_OBJECT

public:
    RecordQuickViewPanel(QWidget *owner);
    ~RecordQuickViewPanel() override;
    // Closing from now on no longer reports `closedByUser`.
    void detach() { m_detached = true; }

Q_SIGNALS:
    void closedByUser();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_detached = false;
    bool m_hiddenWhileInactive = false;
};

// Shows one quick-view panel per host for the host's optional request: a new
// request replaces the panel, the same request leaves it alone (its position
// survives), no request closes it without calling the host back, and a panel
// the user closes tells the host through `closed` so it clears its request.
class RecordQuickViewPresenter : public QObject {
    Q_OBJECT

public:
    RecordQuickViewPresenter(AppModel &model, std::function<void(const QUuid &)> edit, QObject *parent = nullptr);
    ~RecordQuickViewPresenter() override;

    // `owner` is the window the panel centres over; without one the request
    // waits for a later call that has one.
    void present(const std::optional<RecordQuickViewRequest> &request, QWidget *owner);
    void stop();

    RecordQuickViewPanel *panel() const { return m_panel; }
    RecordQuickView *view() const { return m_view; }

Q_SIGNALS:
    void closed();

private:
    AppModel &m_model;
    std::function<void(const QUuid &)> m_edit;
    QPointer<RecordQuickViewPanel> m_panel;
    QPointer<RecordQuickView> m_view;
    std::optional<QUuid> m_requestID;
};

} // namespace sleevebox
