/*
 * Shows selected copies one at a time in a floating tool panel. The presenter turns a request into
 * a panel holding one view, and the view steps through the request's ids and looks each record up
 * in the model at every drawing, so edits and deletions show at once. Closing runs through the
 * panel: its close event tells the presenter, which stores the size, forgets the request and emits
 * closed(). When the presenter itself ends the view through stop(), it detaches the panel first
 * and clears its own state.
 */
#include "app/inspector/record_quick_view.h"

#include "app/widgets/inspector_widgets.h"
#include "app/inspector/record_detail_view.h"
#include "app/model/app_model.h"
#include "app/boxes/storage_actions.h"
#include "app/browser/browse_state.h"
#include "app/inspector/record_editing.h"
#include "app/widgets/symbol_icons.h"
#include "core/base/settings_store.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

using namespace InspectorWidgets;

namespace {

// Settings key for the panel's size, written when the user closes the panel and read when the next
// one opens.
const QString frameKey = u"SleeveboxQuickView"_s;

// Read-only text does not count as editable, so Space still closes the panel from there. A null
// widget gives false, because qobject_cast passes null through.
bool isEditableText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    return false;
}

} // namespace

// --- RecordQuickView ---------------------------------------------------------------------

RecordQuickView::RecordQuickView(AppModel &model, RecordQuickViewRequest request, std::function<void()> close,
    std::function<void(const QUuid &)> edit, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_request(std::move(request))
    , m_close(std::move(close))
    , m_edit(std::move(edit))
{
    setObjectName(u"record-quick-view"_s);
    // The same limits are used in present() to judge a saved size; change both together.
    setMinimumSize(760, 480);
    // The view must accept focus for present() to give it the arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_navigation = new QWidget(this);
    auto *row = new QHBoxLayout(m_navigation);
    row->setContentsMargins(10, 10, 10, 10);
    m_previous = new QToolButton(m_navigation);
    identify(m_previous, u"quick-view-previous"_s, tr("Previous copy"));
    m_previous->setIcon(symbolIcon(u"chevron.left"));
    m_previous->setText(u"‹"_s);
    m_previous->setToolTip(tr("Previous copy"));
    m_position = plainLabel(QString(), m_navigation);
    m_position->setObjectName(u"quick-view-position"_s);
    m_position->setWordWrap(false);
    m_position->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_next = new QToolButton(m_navigation);
    identify(m_next, u"quick-view-next"_s, tr("Next copy"));
    m_next->setIcon(symbolIcon(u"chevron.right"));
    m_next->setText(u"›"_s);
    m_next->setToolTip(tr("Next copy"));
    connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { step(1); });
    row->addWidget(m_previous);
    row->addWidget(m_position);
    row->addWidget(m_next);
    row->addStretch(1);
    auto *navigation = new QWidget(this);
    auto *navigationColumn = new QVBoxLayout(navigation);
    navigationColumn->setContentsMargins(0, 0, 0, 0);
    navigationColumn->setSpacing(0);
    navigationColumn->addWidget(m_navigation);
    navigationColumn->addWidget(divider(navigation));
    // Hides the buttons together with the divider when there is nothing to step to. The outer
    // widget is the one hidden, since the divider is not part of m_navigation.
    navigation->setVisible(m_request.recordIDs.size() >= 2);
    column->addWidget(navigation);

    m_pages = new QStackedWidget(this);
    m_placeholder = new QWidget(m_pages);
    m_placeholder->setObjectName(u"quick-view-missing"_s);
    auto *missing = new QVBoxLayout(m_placeholder);
    missing->addStretch(1);
    auto *icon = new QLabel(m_placeholder);
    icon->setPixmap(symbolIcon(u"opticaldisc").pixmap(48, 48, QIcon::Disabled));
    icon->setAlignment(Qt::AlignCenter);
    QLabel *text = plainLabel(tr("Copy no longer in collection"), m_placeholder);
    text->setAlignment(Qt::AlignCenter);
    makeHeadline(text, 1.2);
    auto *done = new QPushButton(tr("Done"), m_placeholder);
    identify(done, u"quick-view-done"_s, tr("Done"));
    connect(done, &QPushButton::clicked, this, [this] { m_close(); });
    missing->addWidget(icon);
    missing->addWidget(text);
    missing->addWidget(done, 0, Qt::AlignCenter);
    missing->addStretch(1);
    m_pages->addWidget(m_placeholder);
    column->addWidget(m_pages, 1);

    // Besides the records, the two storage members matter because the details show the copy's
    // physical address.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::storageLayout
            || member == AppModel::Member::savedBoxes)
            refresh();
    });
    refresh();
}

// Stops at both ends without wrapping and reports whether it moved. With three copies and index 2,
// step(1) aims at 3, changes nothing and returns false.
bool RecordQuickView::step(int by)
{
    const int target = m_index + by;
    if (target < 0 || target >= m_request.recordIDs.size())
        return false;
    m_index = target;
    refresh();
    return true;
}

void RecordQuickView::refresh()
{
    const qsizetype count = m_request.recordIDs.size();
    m_position->setText(QString::number(m_index + 1) + u" of "_s + QString::number(count) + u" selected"_s);
    m_previous->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < count);
    // The index is tested before at(), which requires a valid position. An empty request, or a
    // copy that has since been deleted, both end up at the placeholder.
    const auto record = m_index >= 0 && m_index < count
        ? m_model.recordEditing().record(m_request.recordIDs.at(m_index))
        : std::nullopt;
    if (!record) {
        m_pages->setCurrentWidget(m_placeholder);
        return;
    }
    // The detail view is made for the first record found and reused after that, so stepping only
    // replaces its contents. It survives a switch to the placeholder.
    if (!m_details) {
        RecordDetailView::Actions actions;
        actions.close = [this] { m_close(); };
        actions.openInCollection = [this] {
            // Closing brings down the panel that owns this view, so the id and the model are taken
            // into locals first and no member is used after m_close().
            const QUuid id = m_details->record().id();
            AppModel &model = m_model;
            m_close();
            model.browse().openRecordInCollection(id);
        };
        actions.edit = [this] {
            const QUuid id = m_details->record().id();
            // The callback is copied for the same reason as the id: it is called after the view
            // has been closed. It may be empty.
            const auto edit = m_edit;
            m_close();
            if (edit)
                edit(id);
        };
        m_details = new RecordDetailView(*record, m_model, actions, m_model.storageActions().physicalAddress(*record), m_pages);
        m_pages->addWidget(m_details);
    } else {
        m_details->setRecord(*record, m_model.storageActions().physicalAddress(*record));
    }
    m_pages->setCurrentWidget(m_details);
}

// An arrow key is consumed only if it led to another copy. At either end it goes to the base
// class, which leaves it for the parent.
void RecordQuickView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left && step(-1))
        return;
    if (event->key() == Qt::Key_Right && step(1))
        return;
    QWidget::keyPressEvent(event);
}

// --- RecordQuickViewPanel ----------------------------------------------------------------

RecordQuickViewPanel::RecordQuickViewPanel(QWidget *owner)
    : QWidget(owner, Qt::Tool)
{
    setObjectName(u"quick-view-panel"_s);
    setWindowTitle(tr("Quick View"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The filter sits on the application because keys go to whichever child has focus, and a
    // button would otherwise take Space for itself. eventFilter narrows it down to this window.
    qApp->installEventFilter(this);
    // Hides the panel while another application is active. The flag records that it was hidden
    // here, so on return it is shown again only in that case.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            if (m_hiddenWhileInactive)
                show();
            m_hiddenWhileInactive = false;
        } else if (isVisible() && state != Qt::ApplicationActive) {
            m_hiddenWhileInactive = true;
            hide();
        }
    });
}

RecordQuickViewPanel::~RecordQuickViewPanel()
{
    qApp->removeEventFilter(this);
}

// Closes the panel on plain Space or Escape. Returning true stops the key, so it does not also act
// on the focused widget; each false lets it go on as usual.
bool RecordQuickViewPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Only these four modifiers block the shortcut. Others, such as the keypad flag, are masked
    // out.
    const Qt::KeyboardModifiers held
        = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::NoModifier || (key->key() != Qt::Key_Space && key->key() != Qt::Key_Escape))
        return false;
    // A dialog over the panel takes its own keys; typed text keeps its spaces.
    const QWidget *focused = QApplication::focusWidget();
    // The focused widget is tested as well as the receiver, because a key that a text field
    // ignores is offered to its parents, and those are not editable themselves.
    if (QApplication::activeModalWidget() || isEditableText(widget)
        || (focused && focused->window() == this && isEditableText(focused)))
        return false;
    close();
    return true;
}

// Reports the close once, and not at all if m_detached was set before. The filter is removed here
// because deletion comes later, and keys should no longer reach a closed panel.
void RecordQuickViewPanel::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    qApp->removeEventFilter(this);
    if (!m_detached) {
        m_detached = true;
        Q_EMIT closedByUser();
    }
}

// --- RecordQuickViewPresenter --------------------------------------------------------------

RecordQuickViewPresenter::RecordQuickViewPresenter(
    AppModel &model, std::function<void(const QUuid &)> edit, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_edit(std::move(edit))
{ }

RecordQuickViewPresenter::~RecordQuickViewPresenter()
{
    stop();
}

// Without a request it closes what is open. A request that is already showing is left alone, which
// keeps the user's place in it; a different one replaces the panel.
void RecordQuickViewPresenter::present(const std::optional<RecordQuickViewRequest> &request, QWidget *owner)
{
    if (!request) {
        stop();
        return;
    }
    if (m_requestID == request->id || !owner)
        return;
    // stop() clears m_requestID, so the new id has to be stored after it.
    stop();
    m_requestID = request->id;
    auto *panel = new RecordQuickViewPanel(owner->window());
    m_panel = panel;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view may live a little longer than the presenter, since the panel is deleted after its
    // close. The guarded pointer makes a late callback do nothing.
    QPointer<RecordQuickViewPresenter> self(this);
    m_view = new RecordQuickView(
        m_model, *request,
        [self] {
            if (self && self->m_panel)
                self->m_panel->close();
        },
        m_edit, panel);
    layout->addWidget(m_view);
    // The size is read while the panel still exists. The members are cleared before closed() is
    // emitted, so a receiver can present the same request again straight away.
    connect(panel, &RecordQuickViewPanel::closedByUser, this, [this, panel] {
        m_model.settings().setValue(frameKey, panel->size());
        m_panel = nullptr;
        m_view = nullptr;
        m_requestID.reset();
        Q_EMIT closed();
    });
    QSize size(900, 720);
    const QSize saved = m_model.settings().value(frameKey).toSize();
    // A saved size is used only if both sides reach the view's minimum. For example, 700 by 600 is
    // too narrow and gives 900 by 720.
    if (saved.isValid() && saved.width() >= 760 && saved.height() >= 480)
        size = saved;
    panel->resize(size);
    const QRect frame = owner->window()->frameGeometry();
    // 450 and 360 are half of the default 900 by 720. An owner centered at (1000, 600) puts the
    // panel's corner at (550, 240).
    panel->move(frame.center().x() - 450, frame.center().y() - 360);
    panel->show();
    panel->raise();
    panel->activateWindow();
    m_view->setFocus();
}

// With no panel open this only clears the id. Otherwise detach() must come before close(), because
// closeEvent looks at m_detached to decide whether to report a close by the user.
void RecordQuickViewPresenter::stop()
{
    if (m_panel) {
        RecordQuickViewPanel *panel = m_panel;
        panel->detach();
        m_panel = nullptr;
        m_view = nullptr;
        panel->close();
    }
    m_requestID.reset();
}

} // namespace sleevebox
