/*
 * Offers choices behind a fixed-height button or a combo box, both cutting long text to the room
 * they have. FullWidthMenu keeps the choices apart from the menu built from them: its items know a
 * position, and choose looks up the action when one is triggered, so a kept menu runs the newest
 * actions. The value is held whole, and elide derives the face from it after a rebuild and on each
 * resize. ElidedComboBox cuts its current text while painting.
 */
#include "app/widgets/menu_field.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace sleevebox {

FullWidthMenu::FullWidthMenu(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFixedHeight(30);
    setMinimumWidth(0);
    // The text takes no part in the width: elide sets it on each resize, and a width that followed
    // the text would feed back into the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setEnabled(false);
}

void FullWidthMenu::update(const QString &title, const QString &value, const QList<MenuChoice> &choices)
{
    m_choices = choices;
    // Qt disables a child of a disabled parent by itself; here only the
    // choices decide.
    setEnabled(!choices.isEmpty());
    setAccessibleName(title);
    setAccessibleDescription(value);
    setToolTip(value);

    // The value leads the titles, so a new value alone also causes a rebuild and a new face: value
    // A with choices A and B compares as A, A, B.
    QStringList labels { value };
    QList<bool> states;
    for (const MenuChoice &choice : choices) {
        labels.append(choice.title);
        states.append(choice.selected);
    }
    if (m_menu && labels == m_labels && states == m_states)
        return;
    m_labels = labels;
    m_states = states;
    m_value = value;
    ++m_rebuilds;

    auto *menu = new QMenu(this);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        QAction *item = menu->addAction(choices.at(i).title);
        item->setCheckable(true);
        item->setChecked(choices.at(i).selected);
        connect(item, &QAction::triggered, this, [this, i] { choose(i); });
    }
    setMenu(menu);
    // Deleted later, not here: this may run from an action of the old menu, whose signal is still
    // being delivered.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = menu;
    elide();
}

void FullWidthMenu::choose(qsizetype index)
{
    if (index < 0 || index >= m_choices.size() || !m_choices.at(index).action)
        return;
    // A copy: the action usually updates this menu, which replaces the choices.
    const std::function<void()> action = m_choices.at(index).action;
    action();
}

void FullWidthMenu::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    elide();
}

void FullWidthMenu::elide()
{
    // Long values are cut at the tail on the face; the tooltip keeps them whole.
    const int room = std::max(0, width() - 36);
    setText(fontMetrics().elidedText(m_value, Qt::ElideRight, room));
}

void FullWidthMenu::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 1));
    // Inset by half a pixel so the pen of width 1 covers whole pixels: at a width of 100 the
    // outline runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

ElidedComboBox::ElidedComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view()->setTextElideMode(Qt::ElideRight);
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &text) { setToolTip(text); });
}

void ElidedComboBox::showPopup()
{
    QComboBox::showPopup();
    // The list is as wide as the field, or a little wider for short fields;
    // longer choices are cut, never widen it off screen.
    QWidget *popup = view()->window();
    // The base call has already placed the list. A field 200 wide allows a list of 320, one 500
    // wide allows 500.
    const int widest = std::max(width(), 320);
    if (popup->width() > widest)
        popup->setGeometry(mapToGlobal(QPoint(0, 0)).x(), popup->y(), widest, popup->height());
}

void ElidedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The cut is made in the option's copy; the item and the tooltip keep the full text.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace sleevebox
