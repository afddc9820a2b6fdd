#include "app/browser/inspector_column.h"

#include "app/model/app_model.h"
#include "app/model/browse_state.h"
#include "core/lookup/edition_display_title.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

InspectorColumn::InspectorColumn(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"inspector-column"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(this);
    content->setObjectName(u"inspector-top"_s);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(18);
    m_placeholder = new QLabel(content);
    m_placeholder->setObjectName(u"inspector-placeholder"_s);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setContentsMargins(0, 28, 0, 28);
    m_placeholder->setText(tr("Ready to scan") + u"\n\n"_s + tr("Scan a UPC/EAN barcode to find a release."));
    m_selection = new QLabel(content);
    m_selection->setObjectName(u"inspector-selection"_s);
    m_selection->setTextFormat(Qt::PlainText);
    m_selection->setWordWrap(true);
    m_selection->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(m_placeholder);
    stack->addWidget(m_selection);
    stack->addStretch();
    setWidget(content);
    refresh();
}

QString InspectorColumn::scrollIdentity() const
{
    const auto &primary = m_model.browse().selectedRecordID();
    // No scan session yet: no candidates and no owned matches.
    return (primary ? primary->toString(QUuid::WithoutBraces).toUpper() : u"none"_s) + u":true:true"_s;
}

void InspectorColumn::refresh()
{
    const BrowseState &browse = m_model.browse();
    const qsizetype selected = browse.selectedRecordIDs().size();
    const auto record = browse.selectedRecord();
    if (selected >= 2) {
        m_selection->setText(tr("%1 records selected").arg(selected));
    } else if (record) {
        m_selection->setText(editionDisplayTitle(*record) + u'\n' + ArtistNamePreference::effectiveArtistName(*record)
            + u'\n' + toString(record->format()));
    }
    m_selection->setVisible(selected >= 2 || record);
    m_placeholder->setVisible(selected < 2 && !record);
    const QString identity = scrollIdentity();
    if (identity != m_identity) {
        const bool first = m_identity.isEmpty();
        m_identity = identity;
        if (!first)
            verticalScrollBar()->setValue(0);
    }
}

} // namespace sleevebox
