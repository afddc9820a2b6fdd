#pragma once

#include <QWidget>

namespace sleevebox {

// The "About" pane: "Privacy" with its text and link, and "About" with the
// version and the maker's feedback and website links.
class AboutSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit AboutSettingsPage(QWidget *parent = nullptr);
};

} // namespace sleevebox
