#pragma once

#include <QWidget>

class QLabel;

namespace sleevebox {

// A centred symbol, title and optional description for a view with nothing
// to list ("Ready to scan", "No releases found", ...).
class EmptyStatePanel : public QWidget {
    Q_OBJECT

public:
    explicit EmptyStatePanel(QWidget *parent = nullptr);

    void present(const QString &symbol, const QString &title, const QString &description = {});

    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }

private:
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace sleevebox
