#pragma once

#include "app/model/app_model_edits_support.h"
#include "core/replica/phone_cloud_recovery_point.h"
#include "core/replica/phone_cloud_review_seam.h"

#include <QPushButton>
#include <QWidget>

namespace sleevebox::test {

// A review that lists the given conflicts.
class ListedReview final : public PhoneCloudReviewMerge {
public:
    explicit ListedReview(QList<PhoneCloudConflict> conflicts)
        : m_conflicts(std::move(conflicts))
    { }
    const LibraryDocument &remote() const override { return m_remote; }
    PhoneCloudResult<LibraryDocument> resolved(const PhoneCloudReviewChoices &) const override { return m_remote; }
    QList<PhoneCloudConflict> conflicts() const override { return m_conflicts; }

private:
    QList<PhoneCloudConflict> m_conflicts;
    LibraryDocument m_remote;
};

// A recovery point whose head is the number in hexadecimal, padded to 64 digits.
inline PhoneCloudRecoveryPoint recoveryPoint(int n)
{
    return PhoneCloudRecoveryPoint::make(QString::number(n, 16).rightJustified(64, u'0'), Timestamp(700000000 + n))
        .value();
}

// Whether the named control is shown (its window shown too) and enabled.
inline bool shownAndEnabled(const QWidget *parent, const QString &name)
{
    const auto *widget = parent->findChild<QWidget *>(name);
    return widget && widget->isVisibleTo(parent) && widget->isEnabled();
}

inline QString buttonText(const QWidget *parent, const QString &name)
{
    const auto *button = parent->findChild<QPushButton *>(name);
    return button ? button->text() : QString();
}

} // namespace sleevebox::test
