/*
 * Gives Qt its own accessible objects for the kit's widgets. The public functions leave marks on a
 * widget, as dynamic properties or a child object, and see that the factory is installed. The
 * accessible object is built later, when Qt asks for one, and kitFactory reads the marks then. Its
 * tests run in a fixed order: hidden wins over the labelled combo box, that over a press action,
 * and that over a plain role.
 */
#include "settings/kit/kit_accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace brim {

namespace {

constexpr const char* hiddenProperty = "brimAccessibilityHidden";
constexpr const char* roleProperty = "brimAccessibleRole";
constexpr const char* labelledComboProperty = "brimLabelledCombo";
constexpr const char* pressHolderName = "brimAccessiblePress";

// The widget still gets an object, but one that reports itself invisible and without children, so
// that what lies inside it cannot be reached through it either.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// A read-only text of one line: what a control shows as its value.
class ShownText : public QAccessibleTextInterface {
public:
    // The one thing a subclass supplies; length and substrings are worked out from it at each
    // call, so they follow the control without being told of changes.
    virtual QString shownText() const = 0;

    // There is no caret and no selection, but the caller reads both offsets, so they must be set.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString whole = shownText();
        // The end is settled first, because clamp needs its upper bound to be no less than 0. For
        // "Large", 1 to -1 gives "arge", and 4 to 2 gives an empty text, as the start is pulled
        // back to 2.
        if (endOffset < 0 || endOffset > whole.size()) endOffset = static_cast<int>(whole.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return whole.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shownText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }
};

// Presents a combo box under its label, with the current item as both its value and its readable
// text.
class LabelledComboAccessible final : public QAccessibleWidget, public ShownText {
public:
    explicit LabelledComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the text interface is the second base and lies at another address than
        // the object, and the caller gets only a bare pointer.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString shownText() const override { return combo()->currentText(); }
    // Hides the text(int, int) of ShownText by name only; that one is still reached through the
    // text interface.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return shownText();
        return QAccessibleWidget::text(t);  // the name: the label
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        return s;
    }
    // This count, child and indexOfChild must agree: the list is child 0 and there is no other.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    // Both added names open the list in doAction; a name offered here needs its branch there.
    QStringList actionNames() const override { return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The static cast holds because the constructor accepts nothing but a QComboBox.
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// The role and press action of a painted widget, kept as a child of the widget.
class Press final : public QObject {
public:
    // As a child of the widget, the holder is deleted along with it.
    Press(QWidget& widget, QAccessible::Role role, std::function<void()> run)
        : QObject(&widget), role(role), run(std::move(run)) {
        setObjectName(QLatin1String(pressHolderName));
    }
    static const Press* of(QWidget& widget) {
        // The class has no Q_OBJECT, so the search goes by object name and a dynamic_cast confirms
        // the type; without a holder the result is null.
        return dynamic_cast<const Press*>(widget.findChild<QObject*>(QLatin1String(pressHolderName), Qt::FindDirectChildrenOnly));
    }

    QAccessible::Role role;
    std::function<void()> run;
};

class PressAccessible final : public QAccessibleWidget {
public:
    // Copies the function, so the object does not depend on the holder, which setAccessiblePress
    // may delete.
    PressAccessible(QWidget* widget, const Press& press) : QAccessibleWidget(widget, press.role), press_(press.run) {}

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        // With an empty function the action goes to the base class, as calling it would throw.
        if (action == pressAction() && press_)
            press_();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    std::function<void()> press_;
};

// Returning null leaves the object to Qt's other factories, so widgets without marks keep their
// usual presentation.
QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (widget->property(hiddenProperty).toBool()) return new HiddenAccessible(widget);
    if (widget->property(labelledComboProperty).toBool()) {
        if (auto* combo = qobject_cast<QComboBox*>(widget)) return new LabelledComboAccessible(combo);
    }
    if (const Press* press = Press::of(*widget)) return new PressAccessible(widget, *press);
    // An unset property gives an invalid variant, which tells "no role given" apart from a role
    // whose number is 0.
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

void installFactory() {
    // A local static is initialised once, so however many widgets are marked, the factory is
    // installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(kitFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void hideFromAccessibility(QWidget& widget) {
    installFactory();
    widget.setProperty(hiddenProperty, true);
}

void setAccessibleRole(QWidget& widget, QAccessible::Role role) {
    installFactory();
    widget.setProperty(roleProperty, static_cast<int>(role));
}

void nameComboBoxByLabel(QComboBox& combo, const QString& label) {
    installFactory();
    combo.setProperty(labelledComboProperty, true);
    combo.setAccessibleName(label);
}

void setAccessiblePress(QWidget& widget, QAccessible::Role role, std::function<void()> press) {
    installFactory();
    // The old holder has to go first, or the search by name could still find it. Where there is
    // none, deleting null does nothing.
    delete Press::of(widget);
    new Press(widget, role, std::move(press));
}

}  // namespace brim
