#include "settings/kit/kit_accessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace brim {

namespace {

constexpr const char* hiddenProperty = "brimAccessibilityHidden";
constexpr const char* roleProperty = "brimAccessibleRole";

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

QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (widget->property(hiddenProperty).toBool()) return new HiddenAccessible(widget);
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

void installFactory() {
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

}  // namespace brim
