#pragma once

#include "core/judgement/shopping_match.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace sleevebox {

class AppModel;

// The owned copies that match a release or a barcode; nothing at all when none
// does. With `selectable` each row can be chosen, which reports the copy's id
// through `selected`. Each row leads with the copy's cover.
class ShoppingMatchesView : public QWidget {
    Q_OBJECT

public:
    ShoppingMatchesView(AppModel &model, bool selectable, QWidget *parent = nullptr);

    void present(const QList<ShoppingMatch> &matches, const std::optional<QUuid> &selection);

    const QList<QUuid> &shownIDs() const { return m_ids; }

Q_SIGNALS:
    void selected(const QUuid &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppModel &m_model;
    bool m_selectable;
    QVBoxLayout *m_rows;
    QList<QUuid> m_ids;
};

} // namespace sleevebox
