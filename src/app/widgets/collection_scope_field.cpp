/*
 * Offers a menu of collection scopes with their copy counts and describes the chosen one. Picking
 * an option runs setScope, which redraws through refresh and then reports a real change. Model and
 * browse signals go through scheduleRefresh instead, which merges them into one refresh on a later
 * turn of the event loop.
 */
#include "app/widgets/collection_scope_field.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/widgets/menu_field.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

CollectionScopeField::CollectionScopeField(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"collection-scope-field"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    m_menu = new FullWidthMenu(this);
    m_menu->setObjectName(u"collection-scope-menu"_s);
    stack->addWidget(m_menu);

    m_description = new QLabel(this);
    m_description->setObjectName(u"collection-scope-description"_s);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    QFont callout = m_description->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_description->setFont(callout);
    m_description->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack->addWidget(m_description);
    stack->addStretch();

    connect(&m_model.browse(), &BrowseState::changed, this, &CollectionScopeField::scheduleRefresh);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::smartCollections)
            scheduleRefresh();
    });
    refresh();
}

void CollectionScopeField::setScope(CollectionReportScope scope)
{
    // Compared before m_scope is overwritten. Setting the same scope again still redraws but emits
    // nothing, and listeners are told after menu and description already show the new scope.
    const bool changed = scope != m_scope;
    m_scope = scope;
    refresh();
    if (changed)
        Q_EMIT scopeChanged(scope);
}

void CollectionScopeField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on the model changes that were skipped while the field was hidden.
    refresh();
}

void CollectionScopeField::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the visibility test and the refresh, so a skipped refresh does not block
        // later ones and a change arriving during this one can schedule another.
        m_refreshScheduled = false;
        if (isVisible())
            refresh();
    });
}

void CollectionScopeField::refresh()
{
    const BrowseState &browse = m_model.browse();
    QList<MenuField<CollectionReportScope>::Option> options;
    // Each option reads as the scope's name and its count, such as "(12)" after the name, while
    // the menu's current text below carries the name alone.
    for (const CollectionReportScope scope : allCollectionReportScopes)
        options.append({ toString(scope) + u" ("_s + QString::number(browse.reportCount(scope)) + u')', scope });
    MenuField<CollectionReportScope>(m_menu).update(
        tr("Copies to include"), toString(m_scope), m_scope, options,
        [this](const CollectionReportScope &scope) { setScope(scope); });
    m_description->setText(browse.reportScopeDescription(m_scope));
}

} // namespace sleevebox
