// What the settings kit costs to draw: the backdrop and a card's shadow, made once per size and
// scheme, and a repaint of a form at rest or while a switch's hover animates.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>

#include "settings/kit/aurora_background.h"
#include "settings/kit/glass_card.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/value_badge.h"
#include "ui/painting.h"

namespace {

using namespace brim;

// A main loop that never runs anything: the benchmarks drive time themselves.
class IdleLoop final : public MainLoop {
public:
    void post(Task) override {}
    TimerHandle after(Duration, Task) override { return {}; }
    TimerHandle every(Duration, Duration, Task) override { return TimerHandle(std::make_shared<TimerHandle::State>()); }
    TimePoint now() const override { return {}; }
};

void Backdrop(benchmark::State& state) {
    const qreal scale = static_cast<qreal>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(AuroraBackground::backdrop(QSize(780, 730), scale, ColorScheme::dark));
}

void CardShadow(benchmark::State& state) {
    const qreal scale = static_cast<qreal>(state.range(0));
    const QList<KitShadow> shadows = GlassCard::shadows(QRectF(0, 0, 728, 200), 16, std::nullopt, ColorScheme::dark);
    const QTransform device = QTransform::fromScale(scale, scale);
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderShadow(shadows[0].path, device, {shadows[0].color, 2 * shadows[0].radius, shadows[0].offset}));
    }
}

// A section of five rows (switches, sliders with badges) on the backdrop.
struct Form {
    IdleLoop loop;
    KitEnvironment env{loop};
    Observable<bool> on{true};
    Observable<double> value{0.75};
    AuroraBackground root{env};
    GlossSwitch* firstSwitch = nullptr;

    Form() {
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(26, 26, 26, 26);
        auto* section = new SettingsSection(env, QStringLiteral("Texte"), QStringLiteral("textformat"), GlossTint::teal());
        for (int i = 0; i < 5; ++i) {
            QWidget* trailing = nullptr;
            if (i % 2 == 0) {
                auto* toggle = new GlossSwitch(env, {GlossTint::teal()}, QStringLiteral("Gras"));
                toggle->setBinding(Binding<bool>::to(on));
                if (!firstSwitch) firstSwitch = toggle;
                trailing = toggle;
            } else {
                auto* slider = new GlossSlider(env, Binding<double>::to(value), 0.4, 1, 0.05, GlossTint::indigo());
                slider->setFixedWidth(166);
                trailing = kitRow({slider, new ValueBadge(env, QStringLiteral("75 %"), GlossTint::indigo())}, 10);
            }
            if (i) section->addWidget(new RowDivider(env));
            section->addWidget(new SettingsRow(env, QStringLiteral("bold"), GlossTint::teal(), QStringLiteral("Gras"), std::nullopt, trailing));
        }
        layout->addWidget(section);
        layout->addStretch(1);
        root.resize(780, 520);
        root.show();
        QApplication::processEvents();
    }
};

void FormRepaint(benchmark::State& state) {
    Form form;
    QImage image(form.root.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    form.root.render(&image);  // backdrop and shadows made once
    for (auto _ : state) form.root.render(&image);
}

void HoverFrame(benchmark::State& state) {
    Form form;
    QImage image(form.root.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    form.root.render(&image);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(form.firstSwitch, &enter);
    // One frame of the hover: the switch's shadow changes, and its row and shadow area repaint.
    const QRect area = form.firstSwitch->geometry().adjusted(-30, -30, 30, 30);
    const QRect target(form.firstSwitch->parentWidget()->mapTo(&form.root, area.topLeft()), area.size());
    for (auto _ : state) {
        form.firstSwitch->setHovering(false);
        form.firstSwitch->setHovering(true);
        form.root.render(&image, target.topLeft(), QRegion(target));
    }
}

}  // namespace

BENCHMARK(Backdrop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(CardShadow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(FormRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(HoverFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
