#pragma once

#include <QComboBox>
#include <QList>
#include <QPushButton>
#include <QString>

#include <functional>

class QMenu;

namespace sleevebox {

// One item of a menu: its title, whether it shows a tick, what choosing it does.
struct MenuChoice {
    QString title;
    bool selected = false;
    std::function<void()> action;
};

// The full-width, fixed-height menu button of every window: its face shows the
// current value, its pull-down menu the choices with a tick at the current one.
class FullWidthMenu : public QPushButton {
    Q_OBJECT

public:
    explicit FullWidthMenu(QWidget *parent = nullptr);

    // The choices are always taken (so fresh actions count at once); the menu
    // is rebuilt only when its texts or ticks changed.
    void update(const QString &title, const QString &value, const QList<MenuChoice> &choices);
    // Runs the choice at that position; nothing for a stale position.
    void choose(qsizetype index);

    QMenu *nativeMenu() const { return m_menu; }
    const QString &value() const { return m_value; }
    int rebuildCount() const { return m_rebuilds; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void elide();

    QMenu *m_menu = nullptr;
    QString m_value;
    QList<MenuChoice> m_choices;
    QStringList m_labels;
    QList<bool> m_states;
    int m_rebuilds = 0;
};

// A pop-up choice that never widens its column: it asks for the room of a
// short text only, draws its current choice cut at the tail with the whole
// text as its tooltip, and cuts long choices in its list the same way.
class ElidedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget *parent = nullptr);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A single choice among the cases of a value type, titled by the caller, in
// the order given; choosing an item assigns its value.
template <typename T> class MenuField {
public:
    struct Option {
        QString title;
        T value;
    };

    explicit MenuField(FullWidthMenu *menu)
        : m_menu(menu)
    { }

    FullWidthMenu *widget() const { return m_menu; }

    void update(const QString &title, const QString &value, const T &selection, const QList<Option> &options,
        std::function<void(const T &)> assign)
    {
        QList<MenuChoice> choices;
        choices.reserve(options.size());
        for (const Option &option : options) {
            choices.append(MenuChoice {
                option.title, option.value == selection, [assign, value = option.value] { assign(value); } });
        }
        m_menu->update(title, value, choices);
    }

private:
    FullWidthMenu *m_menu = nullptr;
};

} // namespace sleevebox
