#include "app/widgets/workspace_status_line.h"

#include "app/model/app_model.h"

namespace sleevebox {

WorkspaceStatusLine::WorkspaceStatusLine(AppModel &model, const QString &name, QWidget *parent)
    : QLabel(parent)
    , m_model(model)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setForegroundRole(QPalette::PlaceholderText);
    hide();
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member != AppModel::Member::statusMessage)
            return;
        const QString text = m_model.statusMessage();
        // Only an outcome reached while this workspace is shown is its own.
        if (!parentWidget() || !parentWidget()->isVisible())
            return;
        setText(text);
        setAccessibleName(text);
        setVisible(!text.isEmpty());
    });
}

void WorkspaceStatusLine::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    // Leaving the workspace ends its last outcome.
    if (!parentWidget() || !parentWidget()->isVisible()) {
        clear();
        setHidden(true);
    }
}

} // namespace sleevebox
