// What the settings kit costs to draw: the backdrop and a card's shadow, made once per size and
// scheme, and a repaint of a form at rest or while a switch's hover animates. NotesTabFrames is
// a floor for the frames of a click on the Notes tab: only the copies that any drawing of those
// frames needs, from images made beforehand (see docs/benchmarks.md).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>

#include "settings/kit/animation.h"
#include "settings/kit/aurora_background.h"
#include "settings/kit/entrance.h"
#include "settings/kit/glass_card.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/value_badge.h"
#include "settings/settings_view.h"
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


// The frames of the Notes tab's entrance, drawn from images made beforehand: the tab slides in
// from the trailing edge and fades in along the tabs' spring; inside it the list card (entrance
// 0) and the detail pane (1) enter, and in the pane the preview and the sections in view (0 to 2
// of the form's entrances). Each frame draws, clipped to what moves (the whole area while the tab
// slides): the backdrop, the list card's shadows, the card, and each element of the form with its
// shadows, scaled and faded as the entrances have them. Nothing else: no widget is painted, no
// snapshot made, no shadow rendered, nothing sent to the display. The sizes are the window's at
// scale 1: the area under the header 780 x 616, the list card 232 x 576, the form's column 452
// wide (preview 170 high, sections 200, 16 apart).
void NotesTabFrames(benchmark::State& state) {
    const qreal scale = static_cast<qreal>(state.range(0));
    const QSize area(780, 616);
    auto image = [&](QSizeF size, QColor fill) {
        QImage made((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        made.setDevicePixelRatio(scale);
        made.fill(Qt::transparent);
        QPainter painter(&made);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(QPointF(), size), 16), fill);
        for (qreal y = 20; y + 14 < size.height(); y += 44) painter.fillRect(QRectF(20, y, size.width() - 120, 14), QColor(30, 30, 30, 200));
        return made;
    };
    struct Element {
        QRectF frame;  // in the area
        QImage face;
        QList<ShadowImage> shadows;
        double delay;
    };
    const QTransform device = QTransform::fromScale(scale, scale);
    auto element = [&](QRectF frame, double delay) {
        Element made{frame, image(frame.size(), QColor(255, 255, 255, 190)), {}, delay};
        for (const KitShadow& shadow : GlassCard::shadows(QRectF(QPointF(), frame.size()), 16, std::nullopt, ColorScheme::light))
            made.shadows.append(renderShadow(shadow.path, device, {shadow.color, 2 * shadow.radius, shadow.offset}));
        return made;
    };
    const QImage backdrop = AuroraBackground::backdrop(area, scale, ColorScheme::light);
    const double stagger = EntranceModifier::stagger;
    std::vector<Element> elements{element({24, 20, 232, 576}, 0), element({280, 20, 452, 170}, stagger),
                                  element({280, 206, 452, 200}, 2 * stagger), element({280, 422, 452, 194}, 3 * stagger)};
    const Animation tabAnimation = SettingsView::tabAnimation();
    const Spring tab(tabAnimation.response, tabAnimation.dampingFraction);
    const Animation entering = EntranceModifier::animation(0);
    const Spring entrance(entering.response, entering.dampingFraction);
    auto progress = [](const Spring& spring, double t) { return t <= 0 ? 0.0 : 1 + spring.at(t, {-1, 0}).displacement; };
    auto settled = [](const Spring& spring, double t) { return t > 0 && spring.hasSettled(t, {-1, 0}, 1e-3); };

    QImage target((QSizeF(area) * scale).toSize(), QImage::Format_RGB32);
    target.setDevicePixelRatio(scale);
    int frames = 0;
    for (auto _ : state) {
        frames = 0;
        for (double t = 1.0 / 60;; t += 1.0 / 60) {
            const bool tabMoves = !settled(tab, t);
            const double tabDone = progress(tab, t);
            bool anyMoves = tabMoves;
            QRegion moving;
            for (const Element& e : elements) {
                if (!settled(entrance, t - e.delay)) {
                    anyMoves = true;
                    moving += e.frame.adjusted(-50, -50, 50, 60).toAlignedRect();
                }
            }
            if (!anyMoves) break;
            ++frames;
            QPainter painter(&target);
            painter.setClipRegion(tabMoves ? QRegion(QRect(QPoint(), area)) : moving);
            drawInBands(painter, QRectF(QPointF(), QSizeF(area)), [&] { painter.drawImage(QPointF(), backdrop); });
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(area.width() * (1 - tabDone), 0);
            painter.setOpacity(std::clamp(tabDone, 0.0, 1.0));
            for (const Element& e : elements) {
                const double shown = progress(entrance, t - e.delay);
                const qreal fade = std::clamp(shown, 0.0, 1.0) * std::clamp(tabDone, 0.0, 1.0);
                if (fade <= 0) continue;
                const qreal lift = EntranceModifier::hiddenOffset * (1 - shown);
                const qreal grow = EntranceModifier::hiddenScale + (1 - EntranceModifier::hiddenScale) * shown;
                painter.save();
                painter.setOpacity(fade);
                // In bands, as the program draws them: Qt would hand large drawings to its threads.
                for (const ShadowImage& shade : e.shadows) {
                    const QRectF at(e.frame.topLeft() + QPointF(0, lift) + QPointF(shade.origin) / scale, QSizeF(shade.image.size()) / scale);
                    drawInBands(painter, at, [&] { painter.drawImage(at, shade.image); });
                }
                painter.translate(e.frame.center() + QPointF(0, lift));
                painter.scale(grow, grow);
                const QRectF face(-e.frame.width() / 2, -e.frame.height() / 2, e.frame.width(), e.frame.height());
                drawInBands(painter, face, [&] { painter.drawImage(face, e.face); });
                painter.restore();
            }
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["frames"] = frames;
}

}  // namespace

BENCHMARK(Backdrop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(CardShadow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(FormRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(HoverFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(NotesTabFrames)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
