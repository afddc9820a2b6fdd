#include "app/widgets/line_edit_frame_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommonStyle>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace sleevebox;

namespace {

// Qt's common style, counting the field frames it draws.
class FrameCountingStyle : public QCommonStyle {
public:
    void drawPrimitive(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == PE_FrameLineEdit)
            ++frames;
        QCommonStyle::drawPrimitive(element, option, painter, widget);
    }
    mutable int frames = 0;
};

struct FieldLook {
    QSize size;
    bool enabled = true;
    bool readOnly = false;
    bool focused = false;
    QColor window;
    QColor base;
};

// Fields of every kind on a tinted background, each drawn by `style`.
std::unique_ptr<QWidget> fieldsOn(const QList<FieldLook> &list, QStyle *style)
{
    auto host = std::make_unique<QWidget>();
    host->setAutoFillBackground(true);
    QPalette tint = host->palette();
    tint.setColor(QPalette::Window, QColor(214, 96, 40));
    host->setPalette(tint);
    auto *grid = new QGridLayout(host.get());
    for (qsizetype index = 0; index < list.size(); ++index) {
        const FieldLook &field = list.at(index);
        auto *edit = new QLineEdit(QStringLiteral("FieldLook %1 Ag").arg(index));
        edit->setStyle(style);
        edit->setFixedSize(field.size);
        edit->setEnabled(field.enabled);
        edit->setReadOnly(field.readOnly);
        QPalette palette = edit->palette();
        if (field.window.isValid())
            palette.setColor(QPalette::Window, field.window);
        if (field.base.isValid())
            palette.setColor(QPalette::Base, field.base);
        edit->setPalette(palette);
        grid->addWidget(edit, int(index / 4), int(index % 4));
    }
    host->show();
    QCoreApplication::processEvents();
    return host;
}

// Makes `host` the active window, its field marked focused with the focus.
QWidget &focusedIn(QWidget &host, const QList<FieldLook> &list)
{
    QApplication::setActiveWindow(&host);
    for (QLineEdit *edit : host.findChildren<QLineEdit *>()) {
        if (list.at(host.layout()->indexOf(edit)).focused)
            edit->setFocus();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.focusWidget() && host.focusWidget()->hasFocus());
    return host;
}

QList<FieldLook> everyKindOfFieldLook()
{
    QList<FieldLook> list;
    int kind = 0;
    for (int width : { 7, 8, 9, 10, 12, 16, 24, 77, 150, 208, 333 }) {
        for (int height : { 7, 8, 9, 10, 12, 16, 18, 22, 23, 32 }) {
            FieldLook field { QSize(width, height) };
            field.enabled = kind % 5 != 1;
            field.readOnly = kind % 7 == 3;
            if (kind % 4 == 2)
                field.window = QColor(30, 60, 200);
            if (kind % 6 == 5)
                field.base = QColor(250, 240, 160);
            list.append(field);
            ++kind;
        }
    }
    list.append({ QSize(208, 22), true, false, true });
    return list;
}

} // namespace

// Fusion's panels come out of their kept images bit for bit as Fusion draws
// them, the first time and from the images, over any background and palette,
// focused or not, onto the window's image or a pixmap of either format.
TEST(LineEditFrameStyle, DrawsEveryFieldBitForBitAsFusion)
{
    const QList<FieldLook> list = everyKindOfFieldLook();
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    LineEditFrameStyle kept;
    const auto expected = fieldsOn(list, fusion.get());
    const auto shown = fieldsOn(list, &kept);
    const auto rendered = [](QWidget &host, QImage::Format format) {
        QImage image(host.size(), format);
        image.fill(Qt::black);
        host.render(&image);
        return image;
    };
    // One window at a time has the focus: each is drawn while it has it.
    for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
        SCOPED_TRACE(format);
        const QImage direct = rendered(focusedIn(*expected, list), format);
        focusedIn(*shown, list);
        for (const char *paint : { "first paint", "from the kept panels" }) {
            SCOPED_TRACE(paint);
            EXPECT_TRUE(rendered(*shown, format) == direct);
        }
    }
    const QImage direct = focusedIn(*expected, list).grab().toImage();
    EXPECT_TRUE(focusedIn(*shown, list).grab().toImage() == direct);
}

// Fields of one size and look are drawn by the style only for the first of
// them, however often they are painted; a field of another size is drawn anew.
TEST(LineEditFrameStyle, DrawsAPanelOfOneSizeAndLookOnlyTheFirstTime)
{
    auto *counting = new FrameCountingStyle;
    LineEditFrameStyle style(counting);
    const auto still = fieldsOn({ { QSize(120, 22) }, { QSize(120, 22) }, { QSize(120, 22) } }, &style);
    const int first = counting->frames;
    EXPECT_GT(first, 0);
    still->grab();
    still->repaint();
    still->grab();
    EXPECT_EQ(counting->frames, first);

    still->findChild<QLineEdit *>()->setFixedSize(140, 22);
    QCoreApplication::processEvents();
    still->grab();
    EXPECT_GT(counting->frames, first);
}

namespace {

// Widgets whose every part the style draws (panels, frames, arrows,
// grooves, headers) in several states, in a window of `palette`.
std::unique_ptr<QWidget> controlsOn(QStyle *style, const QPalette &palette)
{
    auto host = std::make_unique<QWidget>();
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    auto *grid = new QGridLayout(host.get());
    QList<QWidget *> widgets;
    auto *plain = new QPushButton(QStringLiteral("Save"));
    auto *checked = new QPushButton(QStringLiteral("Checked"));
    checked->setCheckable(true);
    checked->setChecked(true);
    auto *flat = new QPushButton(QStringLiteral("Flat"));
    flat->setFlat(true);
    auto *byDefault = new QPushButton(QStringLiteral("Default"));
    byDefault->setDefault(true);
    auto *off = new QPushButton(QStringLiteral("Off"));
    off->setEnabled(false);
    widgets << plain << checked << flat << byDefault << off;
    for (const bool raised : { false, true }) {
        auto *tool = new QToolButton;
        tool->setText(QStringLiteral("Tool"));
        tool->setAutoRaise(raised);
        tool->setPopupMode(raised ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
        tool->setMenu(new QMenu(tool));
        widgets << tool;
    }
    for (const bool editable : { false, true }) {
        auto *combo = new QComboBox;
        combo->setEditable(editable);
        combo->addItems({ QStringLiteral("Vinyl"), QStringLiteral("CD") });
        widgets << combo;
    }
    auto *focused = new QLineEdit(QStringLiteral("Focused"));
    widgets << new QLineEdit(QStringLiteral("Field")) << focused << new QSpinBox << new QCheckBox(QStringLiteral("Box"))
            << new QRadioButton(QStringLiteral("Radio")) << new QSlider(Qt::Horizontal) << new QProgressBar;
    auto *bar = new QScrollBar(Qt::Vertical);
    bar->setRange(0, 100);
    bar->setValue(30);
    bar->setFixedHeight(120);
    widgets << bar;
    auto *table = new QTableWidget(3, 3);
    table->setHorizontalHeaderLabels({ QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Year") });
    table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("Cell")));
    table->setCurrentCell(1, 1);
    table->setFixedSize(260, 120);
    widgets << table << new QGroupBox(QStringLiteral("Group"));
    for (qsizetype index = 0; index < widgets.size(); ++index) {
        QList<QWidget *> parts = widgets.at(index)->findChildren<QWidget *>();
        parts.append(widgets.at(index));
        for (QWidget *part : std::as_const(parts))
            part->setStyle(style);
        grid->addWidget(widgets.at(index), int(index / 5), int(index % 5));
    }
    host->show();
    QCoreApplication::processEvents();
    focused->setFocus();
    return host;
}

// `palette` with its inactive colours set to its active ones.
QPalette withGroupsAlike(QPalette palette)
{
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colourRole = QPalette::ColorRole(role);
        palette.setBrush(QPalette::Inactive, colourRole, palette.brush(QPalette::Active, colourRole));
    }
    return palette;
}

// `host` painted onto an image, with none of the style's images kept from
// another style's paint.
QImage paintOf(QWidget &host)
{
    QPixmapCache::clear();
    QImage image(host.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    host.render(&image);
    return image;
}

} // namespace

// An inactive window whose colours are an active one's is drawn bit for bit
// as Fusion draws it, however the controls' looks were kept before; one whose
// inactive colours differ too, both before and after it becomes active.
TEST(LineEditFrameStyle, DrawsAnInactiveWindowAsFusionDoes)
{
    const QPalette alike = withGroupsAlike(QApplication::palette());
    ASSERT_TRUE(alike.isEqual(QPalette::Active, QPalette::Inactive));
    QPalette apart = alike;
    apart.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 120, 40));
    apart.setColor(QPalette::Inactive, QPalette::Button, QColor(190, 200, 230));
    apart.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(90, 20, 20));
    struct Case {
        const char *name;
        QPalette palette;
    };
    for (const Case &c : { Case { "colours alike", alike }, Case { "colours apart", apart } }) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        LineEditFrameStyle kept;
        const auto expected = controlsOn(fusion.get(), c.palette);
        const auto shown = controlsOn(&kept, c.palette);
        QWidget other;
        other.show();
        // Inactive, active (each window drawn while it is the active one),
        // and inactive again.
        for (const bool active : { false, true, false }) {
            SCOPED_TRACE(active ? "active" : "inactive");
            QApplication::setActiveWindow(active ? expected.get() : &other);
            QCoreApplication::processEvents();
            const QImage direct = paintOf(*expected);
            if (active) {
                QApplication::setActiveWindow(shown.get());
                QCoreApplication::processEvents();
            }
            EXPECT_TRUE(paintOf(*shown) == direct);
            // From what it kept of the paint before.
            EXPECT_TRUE(paintOf(*shown) == direct);
        }
    }
}

// A field painted in an active window whose inactive colours are its active
// ones is not drawn again once the window is inactive (nor the other way
// round); with inactive colours of their own it is.
TEST(LineEditFrameStyle, DrawsAFieldOnceForBothStatesOfAWindowWhereItsColoursAreAlike)
{
    for (const bool alike : { true, false }) {
        SCOPED_TRACE(alike ? "colours alike" : "colours apart");
        auto *counting = new FrameCountingStyle;
        LineEditFrameStyle style(counting);
        QWidget other;
        other.show();
        QPalette palette = withGroupsAlike(QApplication::palette());
        if (!alike)
            palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 120, 40));
        QApplication::setPalette(palette);
        const auto fields = fieldsOn({ { QSize(120, 22) }, { QSize(90, 22) } }, &style);
        // Neither takes the focus, so both look alike but for the window's state.
        for (QLineEdit *edit : fields->findChildren<QLineEdit *>()) {
            edit->setFocusPolicy(Qt::NoFocus);
            edit->clearFocus();
        }
        QApplication::setActiveWindow(fields.get());
        QCoreApplication::processEvents();
        fields->grab();
        const int active = counting->frames;
        EXPECT_GT(active, 0);
        QApplication::setActiveWindow(&other);
        QCoreApplication::processEvents();
        ASSERT_FALSE(fields->isActiveWindow());
        fields->grab();
        if (alike)
            EXPECT_EQ(counting->frames, active);
        else
            EXPECT_GT(counting->frames, active);
        QApplication::setPalette(QPalette());
    }
}
