/*
 * Places the search field between two expanding spaces with the action buttons last, and passes
 * the field's signals on as the toolbar's own. An event filter on the attached window refits the
 * field's width at each resize. The setters bring in the window's state; a switch of workspace
 * also clears the window's focus, but on a later turn of the event loop.
 */
#include "app/shell/window_toolbar.h"

#include "app/widgets/text_fields.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QUuid>

namespace sleevebox {

using namespace Qt::StringLiterals;

const QString CollectionWindowToolbar::searchID = u"sleevebox.collection.search"_s;
const QString CollectionWindowToolbar::actionsID = u"sleevebox.collection.actions"_s;

namespace {

QWidget *flexibleSpace(QWidget *parent)
{
    auto *space = new QWidget(parent);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

} // namespace

CollectionWindowToolbar::CollectionWindowToolbar(QWidget *actions, QWidget *parent)
    : QToolBar(parent)
    , m_actionsView(actions)
{
    // Two windows never share a toolbar.
    setObjectName(u"sleevebox.collection."_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    setWindowTitle(tr("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContextMenuPolicy(Qt::PreventContextMenu); // not customisable

    m_searchField = new CollectionSearchField(tr("Search collection"), this);
    m_searchField->setObjectName(u"collection-toolbar-search"_s);
    QFont font = m_searchField->font();
    font.setPointSize(14);
    m_searchField->setFont(font);
    m_searchField->setFixedHeight(32);
    m_searchField->setFixedWidth(640);
    connect(m_searchField, &CollectionSearchField::edited, this, &CollectionWindowToolbar::searchEdited);
    connect(m_searchField, &CollectionSearchField::resultsRequested, this,
        &CollectionWindowToolbar::searchResultsRequested);

    addWidget(flexibleSpace(this));
    m_searchItem = addWidget(m_searchField);
    m_searchItem->setObjectName(searchID);
    m_searchItem->setText(tr("Search collection"));
    addWidget(flexibleSpace(this));
    m_actionsView->setParent(this);
    m_actionsItem = addWidget(m_actionsView);
    m_actionsItem->setObjectName(actionsID);
    m_actionsItem->setText(tr("Collection actions"));
    m_actionsView->setAccessibleName(tr("Collection actions"));

    // Built without a parent, the toolbar watches no window and the field keeps the 640 set above.
    if (parent)
        attach(parent->window());
}

// A window 1000 wide gives 440; one of 800 gives 240, raised to 300; one of 1400 gives 840, cut to
// 780.
int CollectionWindowToolbar::searchWidth(int windowWidth)
{
    return std::clamp(windowWidth - 560, 300, 780);
}

void CollectionWindowToolbar::attach(QWidget *window)
{
    if (window == m_attachedWindow)
        return;
    // The filter comes off the former window first, or its resizes would go on reaching this
    // toolbar. A window destroyed meanwhile has already cleared the pointer.
    if (m_attachedWindow)
        m_attachedWindow->removeEventFilter(this);
    m_attachedWindow = window;
    if (!window)
        return;
    window->installEventFilter(this);
    updateSearchWidth();
}

bool CollectionWindowToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_attachedWindow && event->type() == QEvent::Resize)
        updateSearchWidth();
    return QToolBar::eventFilter(watched, event);
}

void CollectionWindowToolbar::updateSearchWidth()
{
    if (m_attachedWindow)
        m_searchField->setFixedWidth(searchWidth(m_attachedWindow->width()));
}

void CollectionWindowToolbar::setWorkspace(CollectionWorkspace workspace)
{
    const std::optional<CollectionWorkspace> previous = m_workspace;
    m_workspace = workspace;
    // The first workspace handed over is no switch, and the same one again changes nothing, so
    // neither touches the focus.
    if (!previous || *previous == workspace)
        return;
    // On a later turn the focus leaves the control of the workspace just left,
    // so typing never goes to a hidden field; a sheet opened meanwhile keeps
    // its focus and a second switch cancels this one.
    const int turn = ++m_workspaceTurn;
    QPointer<CollectionWindowToolbar> self(this);
    // Two switches before the event loop runs take turns 1 and 2; the first timer then finds 2 and
    // returns, and only the second acts.
    QTimer::singleShot(0, this, [self, turn, workspace] {
        if (!self || self->m_workspaceTurn != turn || self->m_workspace != workspace)
            return;
        QWidget *window = self->window();
        if (!window || QApplication::activeModalWidget())
            return;
        if (QWidget *focus = window->focusWidget())
            focus->clearFocus();
    });
}

void CollectionWindowToolbar::setShowsSearch(bool shows)
{
    m_showsSearch = shows;
    // A widget in a toolbar is shown and hidden through its action; calling setVisible on the
    // field itself would not hold.
    m_searchItem->setVisible(shows);
}

void CollectionWindowToolbar::setSearchEnabled(bool enabled)
{
    m_searchField->setEnabled(enabled);
}

void CollectionWindowToolbar::setSearchText(const QString &text)
{
    m_searchField->setBoundText(text);
}

} // namespace sleevebox
