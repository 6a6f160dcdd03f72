/*
 * Asks Qt's accessibility layer what a screen reader would get from the settings widgets: role,
 * name, state, value and actions. Each test builds widgets under one window and queries their
 * interfaces. Where a control has a value, the test also acts through the interface and checks
 * that the change arrives in the bound Observable, so the spoken state and the stored setting
 * cannot drift apart.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/observation.h"
#include "settings/kit/app_icon_badge.h"
#include "settings/kit/capsule_picker.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/icon_chip.h"
#include "settings/kit/key_cap.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/value_badge.h"
#include "support/manual_main_loop.h"

using namespace brim;

namespace {

class AccessibilityTest : public ::testing::Test {
protected:
    // Qt creates the interface on the first query, keeps it in its cache and owns it, so the tests
    // never delete what they get here.
    static QAccessibleInterface* ax(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

    test::ManualMainLoop loop;
    KitEnvironment env{loop};
    // Parent of the widgets made with new, which it deletes. Declared last so that it goes first,
    // while the env and the loop its children use still exist.
    QWidget window;
};

}  // namespace

TEST_F(AccessibilityTest, SwitchIsACheckBoxNamedByItsTitle) {
    Observable<bool> value{true};
    auto* toggle = new GlossSwitch(env, {GlossTint::green()}, QStringLiteral("Gras"), &window);
    // The switch starts from the bound value, here true, which is why it is expected to be checked
    // before anything is toggled.
    toggle->setBinding(Binding<bool>::to(value));
    QAccessibleInterface* face = ax(toggle);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Gras"));
    EXPECT_TRUE(face->state().checkable);
    EXPECT_TRUE(face->state().checked);
    EXPECT_TRUE(face->state().focusable);
    // Toggling through the screen reader's action writes the binding like a click.
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Both ends are checked: the model has the new value, and the interface reports it at once,
    // without the loop being run.
    EXPECT_FALSE(value.peek());
    EXPECT_FALSE(face->state().checked);
}

TEST_F(AccessibilityTest, PickerIsAGroupOfRadioButtons) {
    Observable<int> value{2};
    // Values and positions differ: Gauche has the value 1 at index 0, Centre the value 2 at index
    // 1. The binding carries the value, selectedIndex() the position.
    auto* picker = new CapsulePicker<int>(
        env, {{1, QStringLiteral("Gauche"), {}, GlossTint::teal()}, {2, QStringLiteral("Centre"), {}, GlossTint::teal()}},
        Binding<int>::to(value), false, QStringLiteral("Alignement"), &window);
    QAccessibleInterface* group = ax(picker);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Alignement"));
    ASSERT_EQ(group->childCount(), 2);
    QAccessibleInterface* left = group->child(0);
    QAccessibleInterface* center = group->child(1);
    EXPECT_EQ(left->role(), QAccessible::RadioButton);
    EXPECT_EQ(left->text(QAccessible::Name), QStringLiteral("Gauche"));
    EXPECT_FALSE(left->state().checked);
    EXPECT_TRUE(center->state().checked);

    // The screen reader's action picks the segment like a click.
    ASSERT_TRUE(left->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    left->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(value.peek(), 1);
    EXPECT_TRUE(left->state().checked);
    // Picking one segment must uncheck the other, as in any group of radio buttons.
    EXPECT_FALSE(center->state().checked);
    EXPECT_EQ(picker->selectedIndex(), 0);
}

TEST_F(AccessibilityTest, SliderReportsItsValueRangeAndStep) {
    Observable<double> value{0.75};
    auto* slider = new GlossSlider(env, Binding<double>::to(value), 0.4, 1.0, 0.05, GlossTint::indigo(), &window);
    slider->setAccessibleName(QStringLiteral("Opacité"));
    // Text set here is what the screen reader says as the value, in place of the bare 0.75; the
    // numbers of the value interface are not affected.
    slider->setAccessibleValueText(QStringLiteral("75 %"));
    QAccessibleInterface* face = ax(slider);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Opacité"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("75 %"));
    QAccessibleValueInterface* values = face->valueInterface();
    ASSERT_NE(values, nullptr);
    EXPECT_DOUBLE_EQ(values->currentValue().toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(values->minimumValue().toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(values->maximumValue().toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(values->minimumStepSize().toDouble(), 0.05);
    // Set from the screen reader: snapped and kept in the range like the pointer's values.
    values->setCurrentValue(0.83);
    // Steps are counted from the minimum: (0.83 - 0.4) / 0.05 = 8.6, rounded to 9, gives 0.4 + 9 *
    // 0.05 = 0.85.
    EXPECT_DOUBLE_EQ(value.peek(), 0.85);
    EXPECT_DOUBLE_EQ(values->currentValue().toDouble(), 0.85);
    values->setCurrentValue(3.0);
    // 3.0 is beyond the range and ends at its maximum. The value stays at 1.0 for the second
    // slider below.
    EXPECT_DOUBLE_EQ(value.peek(), 1.0);

    // A step of 0 makes the slider continuous. The interface still reports a usable step, 0.1 for
    // the range 0 to 2, rather than 0.
    GlossSlider continuous(env, Binding<double>::to(value), 0, 2, 0, GlossTint::pink());
    EXPECT_DOUBLE_EQ(ax(&continuous)->valueInterface()->minimumStepSize().toDouble(), 0.1);
    // No value text was set on this slider, so it reads out the number itself, without decimals
    // for 1.0.
    EXPECT_EQ(ax(&continuous)->text(QAccessible::Value), QStringLiteral("1"));
}

TEST_F(AccessibilityTest, ButtonsSayTheirLabels) {
    // This button shows a symbol and no text, so its spoken name can only come from the label
    // passed to it.
    auto* circle = new GlossCircleButton(env, QStringLiteral("minus"), GlossTint::red(), 28, false,
                                         QStringLiteral("Supprimer la note"), {}, &window);
    EXPECT_EQ(ax(circle)->role(), QAccessible::Button);
    EXPECT_EQ(ax(circle)->text(QAccessible::Name), QStringLiteral("Supprimer la note"));
    EXPECT_TRUE(ax(circle)->state().disabled);
    auto* button = new GlossButton(env, QStringLiteral("Synchroniser"), {GlossTint::sky()}, QStringLiteral("arrow.triangle.2.circlepath"), &window);
    EXPECT_EQ(ax(button)->role(), QAccessible::Button);
    EXPECT_EQ(ax(button)->text(QAccessible::Name), QStringLiteral("Synchroniser"));
}

TEST_F(AccessibilityTest, SectionHeaderIsAHeadingAndTextsAreRead) {
    auto* section = new SettingsSection(env, QStringLiteral("Démarrage"), QStringLiteral("sunrise.fill"), GlossTint::green(), &window);
    // The role belongs to the header within the section, not to the section widget. As a heading
    // it lets screen reader users jump from section to section.
    EXPECT_EQ(ax(&section->header())->role(), QAccessible::Heading);
    EXPECT_EQ(ax(&section->header())->text(QAccessible::Name), QStringLiteral("Démarrage"));

    auto* badge = new ValueBadge(env, QStringLiteral("75 %"), GlossTint::indigo(), &window);
    EXPECT_EQ(ax(badge)->role(), QAccessible::StaticText);
    // The text is changed after the first query on purpose: the name has to follow the current
    // text and not the one given at construction.
    badge->setText(QStringLiteral("80 %"));
    EXPECT_EQ(ax(badge)->text(QAccessible::Name), QStringLiteral("80 %"));
    auto* cap = new KeyCap(env, QStringLiteral("⌥"), &window);
    EXPECT_EQ(ax(cap)->role(), QAccessible::StaticText);
    EXPECT_EQ(ax(cap)->text(QAccessible::Name), QStringLiteral("⌥"));
}

TEST_F(AccessibilityTest, DecorationsAreHidden) {
    auto* row = new SettingsRow(env, QStringLiteral("power"), GlossTint::green(), QStringLiteral("Ouvrir à la connexion"),
                                std::nullopt, nullptr, &window);
    // The row makes its chip itself, so the test has to look for it among the children.
    auto* chip = row->findChild<IconChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(ax(chip)->state().invisible);
    EXPECT_TRUE(ax(new AppIconBadge(env, 58, &window))->state().invisible);
    EXPECT_TRUE(ax(new RowDivider(env, &window))->state().invisible);
    // The row's title is read.
    EXPECT_EQ(ax(&row->titleLabel())->role(), QAccessible::StaticText);
}
