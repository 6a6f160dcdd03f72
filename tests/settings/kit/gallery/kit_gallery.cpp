// Renders every component of the settings kit, in the light and the dark scheme, at scale 1 and 2,
// into PNG files: <folder>/kit-<scheme>@<scale>x.png. A second sheet per scheme shows the moving
// states (hover, press, drag, an entrance and the badge's light half-way).
//
//     settings_kit_gallery build/gallery
//     settings_kit_gallery --window       (the resting sheet in a window, to try by hand)

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "platform/observation.h"
#include "platform/qt/portal_appearance.h"
#include "platform/qt/qt_main_loop.h"
#include "settings/kit/app_icon_badge.h"
#include "settings/kit/aurora_background.h"
#include "settings/kit/capsule_picker.h"
#include "settings/kit/entrance.h"
#include "settings/kit/glass_card.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/icon_chip.h"
#include "settings/kit/key_cap.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/value_badge.h"
#include "support/gallery.h"
#include "support/manual_main_loop.h"

using namespace brim;

namespace {

// The type of the header picker's options. It is a plain value to bind to: nothing in the sheets
// opens or swaps a page when it changes.
enum class Tab { general, notes };
// Starts on the checklist, the second option, so the picker in the content section is drawn with
// its selection away from the first place.
enum class Kind { text, checklist };

// The values the gallery's controls are bound to.
struct Model {
    // Shared by two switches: the login row of the resting sheet and the "on" switch of the moving
    // one. True, so both are drawn on.
    Observable<bool> openAtLogin{true};
    Observable<bool> showInDock{false};
    // Bound to the disabled switch. True, so that the sheet shows a switch both on and disabled.
    Observable<bool> locked{true};
    Observable<Tab> tab{Tab::general};
    Observable<Kind> kind{Kind::checklist};
    // An index into the picker's values 0, 1 and 2: 1 is "Centre", the middle of the three.
    Observable<int> alignment{1};
    // Must stay outside the values of its picker, 0 and 1: -1 matches neither, which gives the row
    // without a selected option.
    Observable<int> none{-1};
    // On the slider from 0.4 to 1.0 by 0.05, this is 7 steps from the lower end: (0.75 - 0.4) /
    // 0.6, about 58 % of the way.
    Observable<double> opacity{0.75};
    // On the slider from 10 to 28 this is 4 / 18, about 22 % of the way. The moving sheet binds
    // the same value to a slider whose range is just 10.
    Observable<double> fontSize{14};
    // 13 steps of 10 above the lower bound of 120, so about 36 % of the way to 480.
    Observable<double> width{250};
};

// A slider and its badge side by side, as the trailing part of a row. The slider is bound to
// `value`, whereas `badge` is fixed text: the caller writes it to agree with the model's starting
// value, such as "75 %" for 0.75, and changing one means changing the other.
QWidget* sliderWithBadge(KitEnvironment& env, Observable<double>& value, double lower, double upper, double step,
                         const GlossTint& tint, const QString& badge) {
    auto* slider = new GlossSlider(env, Binding<double>::to(value), lower, upper, step, tint);
    // One fixed width for the three sliders, so that their length does not depend on the row's
    // title or on the badge's text.
    slider->setFixedWidth(160 + 6);
    return kitRow({slider, new ValueBadge(env, badge, tint)}, 10);
}

// The resting sheet: the header of the settings window and a few sections of every kind of row.
std::unique_ptr<AuroraBackground> restingSheet(KitEnvironment& env, Model& model) {
    // The returned pointer owns the whole sheet: the widgets below are made with plain `new` and
    // are deleted with the parent they end up under. Bindings refer to `model`, which the callers
    // declare before the sheet so that it is destroyed after it.
    auto root = std::make_unique<AuroraBackground>(env);
    auto* layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(16);

    auto* header = new QWidget(root.get());
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(14);
    addKitWidget(*headerLayout, new AppIconBadge(env, 58), 0, Qt::AlignVCenter);
    // This layout has no parent yet, and neither have the labels put in it. They become children
    // of the header when the layout is added to the header's own.
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new KitLabel(env, QStringLiteral("Réglages"), kitFont(24, QFont::Bold), KitColor::primary()));
    titles->addWidget(new KitLabel(env, QStringLiteral("Vos notes, toujours en vue"), kitFont(13, QFont::Medium),
                                   KitColor::secondary()));
    headerLayout->addLayout(titles);
    // Takes the spare width, which pushes the picker to the right edge and keeps the titles next
    // to the badge.
    headerLayout->addStretch(1);
    addKitWidget(*headerLayout,
                 new CapsulePicker<Tab>(env,
                                        {{Tab::general, QStringLiteral("Général"), QStringLiteral("gearshape.fill"), GlossTint::indigo()},
                                         {Tab::notes, QStringLiteral("Brimoletas"), QStringLiteral("note.text"), GlossTint::orange()}},
                                        Binding<Tab>::to(model.tab), true),
                 0, Qt::AlignVCenter);
    layout->addWidget(header);

    auto* startup = new SettingsSection(env, QStringLiteral("Démarrage"), QStringLiteral("sunrise.fill"), GlossTint::green());
    auto* login = new GlossSwitch(env, {GlossTint::green()}, QStringLiteral("Ouvrir à la connexion"));
    login->setBinding(Binding<bool>::to(model.openAtLogin));
    startup->addWidget(new SettingsRow(env, QStringLiteral("power"), GlossTint::green(), QStringLiteral("Ouvrir à la connexion"),
                                       std::nullopt, login));
    // Dividers are widgets of their own, placed by hand between rows. A footnote follows its row
    // without one, so that the two read as a group.
    startup->addWidget(new RowDivider(env));
    auto* dock = new GlossSwitch(env, {GlossTint::blue()}, QStringLiteral("Afficher l'icône dans la barre des tâches"));
    dock->setBinding(Binding<bool>::to(model.showInDock));
    // The subtitle is long on purpose, as its own text says: it has to wrap onto a second line at
    // the sheet's width. A shorter one would no longer show how a row grows and where its switch
    // then stands.
    startup->addWidget(new SettingsRow(env, QStringLiteral("dock.rectangle"), GlossTint::blue(),
                                       QStringLiteral("Afficher l'icône dans la barre des tâches"),
                                       QStringLiteral("L'icône de la zone de notification reste toujours là. Cette note de bas "
                                                      "de ligne est assez longue pour passer sur une deuxième ligne, comme le "
                                                      "prévoit le formulaire."),
                                       dock));
    // The two forms of a footnote: a quiet one without a symbol, then a red one with a warning
    // symbol for a failure.
    startup->addWidget(new RowFootnote(env, QStringLiteral("Le bureau attend votre accord dans ses réglages."),
                                       KitColor::secondary()));
    startup->addWidget(new RowFootnote(env, QStringLiteral("Impossible de modifier l'ouverture à la connexion."),
                                       KitColor::red(), QStringLiteral("exclamationmark.triangle.fill")));
    startup->addWidget(new RowDivider(env));
    // The disabled controls share a row with an enabled button, so the dimmed look can be compared
    // with the normal one in the same picture.
    auto* disabled = new GlossSwitch(env, {GlossTint::sky()}, QStringLiteral("Synchroniser"));
    disabled->setBinding(Binding<bool>::to(model.locked));
    disabled->setEnabled(false);
    auto* open = new GlossButton(env, QStringLiteral("Ouvrir les réglages…"), {GlossTint::green()});
    auto* dimmed = new GlossButton(env, QStringLiteral("Synchroniser"), {GlossTint::sky()}, QStringLiteral("arrow.triangle.2.circlepath"));
    dimmed->setEnabled(false);
    auto* trailing = kitRow({open, dimmed, disabled}, 10);
    startup->addWidget(new SettingsRow(env, QStringLiteral("arrow.clockwise.icloud.fill"), GlossTint::sky(),
                                       QStringLiteral("Boutons et interrupteur désactivés"), std::nullopt, trailing));
    layout->addWidget(startup);

    auto* content = new SettingsSection(env, QStringLiteral("Contenu"), QStringLiteral("square.and.pencil"), GlossTint::orange());
    content->addWidget(new SettingsRow(
        env, QStringLiteral("doc.text.fill"), GlossTint::orange(), QStringLiteral("Type"), std::nullopt,
        new CapsulePicker<Kind>(env,
                                {{Kind::text, QStringLiteral("Texte"), QStringLiteral("text.alignleft"), GlossTint::orange()},
                                 {Kind::checklist, QStringLiteral("Liste à cocher"), QStringLiteral("checklist"), GlossTint::green()}},
                                Binding<Kind>::to(model.kind), false, QStringLiteral("Type"))));
    content->addWidget(new RowDivider(env));
    // Options with an empty symbol name, in contrast to the picker above, whose options have both
    // a symbol and a title.
    content->addWidget(new SettingsRow(env, QStringLiteral("text.aligncenter"), GlossTint::teal(), QStringLiteral("Alignement"),
                                       std::nullopt,
                                       new CapsulePicker<int>(env,
                                                              {{0, QStringLiteral("Gauche"), {}, GlossTint::teal()},
                                                               {1, QStringLiteral("Centre"), {}, GlossTint::teal()},
                                                               {2, QStringLiteral("Droite"), {}, GlossTint::teal()}},
                                                              Binding<int>::to(model.alignment))));
    content->addWidget(new RowDivider(env));
    // The row's title says what to look for: a selection outside the list, hence no thumb behind
    // either option.
    content->addWidget(new SettingsRow(env, QStringLiteral("circle"), GlossTint::graphite(),
                                       QStringLiteral("Sélection hors de la liste : pas de curseur"), std::nullopt,
                                       new CapsulePicker<int>(env,
                                                              {{0, QStringLiteral("Un"), {}, GlossTint::graphite()},
                                                               {1, QStringLiteral("Deux"), {}, GlossTint::graphite()}},
                                                              Binding<int>::to(model.none))));
    content->addWidget(new RowDivider(env));
    content->addWidget(new SettingsRow(env, QStringLiteral("pencil"), GlossTint::blue(), QStringLiteral("Modifier sur la note"),
                                       std::nullopt,
                                       new GlossButton(env, QStringLiteral("Modifier"), {GlossTint::blue()},
                                                       QStringLiteral("pencil.line"))));
    layout->addWidget(content);

    auto* style = new SettingsSection(env, QStringLiteral("Texte et forme"), QStringLiteral("textformat"), GlossTint::teal());
    style->addWidget(new SettingsRow(env, QStringLiteral("circle.lefthalf.filled"), GlossTint::indigo(), QStringLiteral("Opacité"),
                                     std::nullopt,
                                     sliderWithBadge(env, model.opacity, 0.4, 1.0, 0.05, GlossTint::indigo(), QStringLiteral("75 %"))));
    style->addWidget(new RowDivider(env));
    // The no-break space in the badge's text keeps the number and its unit on one line.
    style->addWidget(new SettingsRow(env, QStringLiteral("textformat.size"), GlossTint::teal(), QStringLiteral("Taille"),
                                     std::nullopt,
                                     sliderWithBadge(env, model.fontSize, 10, 28, 1, GlossTint::teal(), QStringLiteral("14\u00a0pt"))));
    style->addWidget(new RowDivider(env));
    style->addWidget(new SettingsRow(env, QStringLiteral("arrow.left.and.right"), GlossTint::indigo(), QStringLiteral("Largeur"),
                                     std::nullopt,
                                     sliderWithBadge(env, model.width, 120, 480, 10, GlossTint::indigo(), QStringLiteral("250\u00a0pt"))));
    layout->addWidget(style);

    auto* keys = new SettingsSection(env, QStringLiteral("Raccourcis clavier"), QStringLiteral("keyboard.fill"), GlossTint::purple());
    // Caps of different widths: single symbols, a letter, and "F12" with three characters.
    auto* caps = kitRow({new KeyCap(env, QStringLiteral("⌃")), new KeyCap(env, QStringLiteral("⌥")),
                         new KeyCap(env, QStringLiteral("P")), new KeyCap(env, QStringLiteral("F12")),
                         new KeyCap(env, QStringLiteral("⌫"))},
                        4);
    keys->addWidget(new SettingsRow(env, QStringLiteral("eye.fill"), GlossTint::purple(),
                                    QStringLiteral("Afficher ou masquer toutes les notes"), std::nullopt, caps));
    keys->addWidget(new RowDivider(env));
    // The round buttons vary in size (28 and 18) and in the flag after it, which is off for the
    // minus button. The two badges put a long text next to a single digit, to show how the width
    // follows the text.
    auto* buttons = kitRow({new GlossCircleButton(env, QStringLiteral("plus"), GlossTint::blue(), 28, true,
                                                        QStringLiteral("Nouvelle note"), {}),
                                  new GlossCircleButton(env, QStringLiteral("minus"), GlossTint::red(), 28, false,
                                                        QStringLiteral("Supprimer la note"), {}),
                                  new GlossCircleButton(env, QStringLiteral("xmark"), GlossTint::red(), 18, true,
                                                        QStringLiteral("Effacer"), {}),
                                  new ValueBadge(env, QStringLiteral("Version 1.1 (4)"), GlossTint::orange()),
                                  new ValueBadge(env, QStringLiteral("5"), GlossTint::orange())},
                           10);
    keys->addWidget(new SettingsRow(env, QStringLiteral("plus"), GlossTint::indigo(), QStringLiteral("Boutons ronds et badges"),
                                    std::nullopt, buttons));
    keys->addWidget(new RowFootnote(env,
                                    QStringLiteral("Avec ⌃, ou ⌘ et ⌥ ensemble (⇧ en plus si besoin). Échap annule, ⌫ efface."),
                                    KitColor::secondary(), QStringLiteral("info.circle.fill")));
    layout->addWidget(keys);

    // Every tint as a chip, then the chip's proportions at three sizes.
    auto* chips = new QWidget(root.get());
    auto* chipLayout = new QHBoxLayout(chips);
    chipLayout->setContentsMargins(6, 0, 0, 0);
    chipLayout->setSpacing(10);
    // The table keeps the tints' addresses, as an array cannot hold references. Taking them works
    // because the tint functions return references to existing objects. A tint added to the kit
    // has to be added here too, or it gets no chip.
    const std::pair<const GlossTint*, const char*> tints[] = {
        {&GlossTint::green(), "power"},       {&GlossTint::blue(), "macwindow"},     {&GlossTint::sky(), "icloud.fill"},
        {&GlossTint::purple(), "eye.fill"},   {&GlossTint::pink(), "paintpalette.fill"}, {&GlossTint::orange(), "note.text"},
        {&GlossTint::yellow(), "square.fill"}, {&GlossTint::teal(), "clock.fill"},    {&GlossTint::indigo(), "plus"},
        {&GlossTint::red(), "exclamationmark"}, {&GlossTint::graphite(), "character"}};
    for (const auto& [tint, symbol] : tints) chipLayout->addWidget(new IconChip(QLatin1String(symbol), *tint, 26), 0, Qt::AlignVCenter);
    // A wider gap sets the size samples apart from the row of tints.
    chipLayout->addSpacing(16);
    // With the 26 of the chips before them, these make the three sizes: one well below it and one
    // well above.
    for (qreal size : {12.0, 44.0}) chipLayout->addWidget(new IconChip(QStringLiteral("checkmark"), GlossTint::green(), size), 0, Qt::AlignVCenter);
    chipLayout->addStretch(1);
    layout->addWidget(chips);
    // Takes the height left over when the window is made taller, so that the sections stay at the
    // top instead of spreading out.
    layout->addStretch(1);
    return root;
}

// Puts the pointer over `widget` without a real cursor. The event goes straight to that widget and
// is handled before the call returns; its parents and children get nothing, so a row and the
// controls in it need a call each. No leave event follows, so the widget stays hovered.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(widget, &enter);
}

// Presses the left button in the middle of `widget` and does not release it, which holds the
// pressed or dragged state for the picture. The widget must have its final size by then, since the
// centre is taken from its rectangle.
void press(QWidget* widget) {
    // Computed in floating point to get the exact middle: a slider 150 wide gives x = 75, where
    // the integer rectangle's centre would be 74.
    const QPointF center = QRectF(widget->rect()).center();
    QMouseEvent event(QEvent::MouseButtonPress, center, widget->mapToGlobal(center), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The moving states, frozen on the virtual clock.
std::unique_ptr<AuroraBackground> movingSheet(KitEnvironment& env, test::ManualMainLoop& loop, Model& model) {
    // Works in order: build the controls, show them and let the badges finish, send the events,
    // then move the clock to the chosen instant. The states exist only at that instant, so the
    // caller must draw the returned sheet without advancing `loop` again.
    auto root = std::make_unique<AuroraBackground>(env);
    auto* layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(16);

    auto* states = new SettingsSection(env, QStringLiteral("Sous le pointeur"), QStringLiteral("cursorarrow.click.2"),
                                       GlossTint::orange());
    auto* onSwitch = new GlossSwitch(env, {GlossTint::orange()}, QStringLiteral("Laisser passer les clics"));
    // Only this switch of the row is bound, to a value that starts true. The others keep the state
    // they are created with.
    onSwitch->setBinding(Binding<bool>::to(model.openAtLogin));
    auto* offSwitch = new GlossSwitch(env, {GlossTint::orange()}, QStringLiteral("Gras"));
    auto* circle = new GlossCircleButton(env, QStringLiteral("plus"), GlossTint::blue(), 28, true, QStringLiteral("Nouvelle note"), {});
    auto* dimmedCircle = new GlossCircleButton(env, QStringLiteral("minus"), GlossTint::red(), 28, false,
                                               QStringLiteral("Supprimer la note"), {});
    auto* lit = new GlossButton(env, QStringLiteral("Rechercher"), {GlossTint::teal()}, QStringLiteral("arrow.down"));
    auto* pressed = new GlossButton(env, QStringLiteral("Appuyé"), {GlossTint::pink()});
    auto* dimmed = new GlossButton(env, QStringLiteral("Désactivé"), {GlossTint::sky()});
    dimmed->setEnabled(false);
    auto* focused = new GlossSwitch(env, {GlossTint::purple()}, QStringLiteral("Clavier"));
    auto* hoveredRow = new SettingsRow(env, QStringLiteral("cursorarrow.click.2"), GlossTint::orange(),
                                       QStringLiteral("Rangée survolée : interrupteurs, boutons ronds, boutons"),
                                       QStringLiteral("Sous le pointeur, désactivés et appuyé."),
                                       kitRow({onSwitch, offSwitch, circle, dimmedCircle, lit, pressed, dimmed, focused}, 10));
    states->addWidget(hoveredRow);
    states->addWidget(new RowDivider(env));
    // Three cases: one slider to be pressed, one to be hovered, and one whose bounds are both 10.
    // The last has a range of length zero, so a position cannot be found by dividing by that
    // length, and its value of 14 lies outside it as well.
    auto* dragged = new GlossSlider(env, Binding<double>::to(model.opacity), 0.4, 1.0, 0.05, GlossTint::indigo());
    auto* hoveredSlider = new GlossSlider(env, Binding<double>::to(model.width), 120, 480, 10, GlossTint::pink());
    auto* empty = new GlossSlider(env, Binding<double>::to(model.fontSize), 10, 10, 1, GlossTint::green());
    for (GlossSlider* slider : {dragged, hoveredSlider, empty}) slider->setFixedWidth(150);
    auto* sliders = kitRow({dragged, hoveredSlider, empty}, 16);
    states->addWidget(new SettingsRow(env, QStringLiteral("circle.lefthalf.filled"), GlossTint::indigo(),
                                      QStringLiteral("Curseurs"), QStringLiteral("Tiré, survolé, plage vide."), sliders));
    layout->addWidget(states);

    auto* cards = new QWidget(root.get());
    auto* cardLayout = new QHBoxLayout(cards);
    // Room under the cards for the entrance's offset.
    cardLayout->setContentsMargins(0, 0, 0, 20);
    cardLayout->setSpacing(24);
    // The highlight colour is the one difference in kind between this card and the next; the plain
    // card is there to compare it with.
    auto* highlighted = new GlassCard(env, 18, GlossTint::pink().deep);
    highlighted->setFixedSize(200, 120);
    auto* plain = new GlassCard(env, 14);
    plain->setFixedSize(200, 120);
    auto* entering = new GlassCard(env, 16);
    entering->setFixedSize(200, 120);
    // A child of the card, placed by hand because the card has no layout here. As a child it
    // fades, moves and shrinks together with the card during the entrance.
    auto* enteringLabel = new KitLabel(env, QStringLiteral("Entrée à mi-chemin"), kitFont(13, QFont::Medium), KitColor::primary(), entering);
    enteringLabel->move(16, 16);
    for (QWidget* card : {static_cast<QWidget*>(highlighted), static_cast<QWidget*>(plain), static_cast<QWidget*>(entering)})
        cardLayout->addWidget(card);
    cardLayout->addStretch(1);
    layout->addWidget(cards);

    auto* badges = new QWidget(root.get());
    auto* badgeLayout = new QHBoxLayout(badges);
    // Room for the badges' outsets: they grow and tilt beyond their frames.
    badgeLayout->setContentsMargins(12, 12, 12, 12);
    badgeLayout->setSpacing(40);
    auto* resting = new AppIconBadge(env, 104);
    auto* sweeping = new AppIconBadge(env, 104);
    addKitWidget(*badgeLayout, resting, 0, Qt::AlignVCenter);
    addKitWidget(*badgeLayout, sweeping, 0, Qt::AlignVCenter);
    badgeLayout->addStretch(1);
    layout->addWidget(badges);
    layout->addStretch(1);

    // A fixed size, unlike the resting sheet, whose height follows its content.
    root->resize(780, 720);
    root->show();
    // Qt's own events are not driven by the virtual clock. Handling them here gets the sheet laid
    // out and shown before time moves and before `press` measures its targets.
    QApplication::processEvents();
    loop.advance(std::chrono::seconds(3));  // the badges have appeared and swept once

    // Created hidden, with index 0 and so without a delay. It stays hidden while the clock runs
    // for the other states and starts when `setIsVisible` is called below. The modifier is a child
    // of the card and is deleted with it.
    EntranceModifier* entranceEffect = entrance(env, *entering, 0, false);
    // The casts give the list a single element type, which the loop needs because the widgets are
    // of different classes. The row is hovered as well as its controls, and the disabled button is
    // included to show that state under the pointer.
    for (QWidget* widget : {static_cast<QWidget*>(hoveredRow), static_cast<QWidget*>(onSwitch), static_cast<QWidget*>(offSwitch),
                            static_cast<QWidget*>(circle), static_cast<QWidget*>(dimmedCircle), static_cast<QWidget*>(lit),
                            static_cast<QWidget*>(dimmed), static_cast<QWidget*>(hoveredSlider), static_cast<QWidget*>(resting)})
        hover(widget);
    // Both stay pressed until the sheet is destroyed. The slider is pressed at its centre,
    // whatever value it had.
    press(pressed);
    press(dragged);
    // The keyboard's focus ring.
    root->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    focused->setFocus(Qt::TabFocusReason);
    // Gives the hover, press and focus changes time to settle, so that only what starts below is
    // caught half-way.
    loop.advance(std::chrono::seconds(2));
    // Half-way states: the sweep of the second badge, and an entrance 150 ms in.
    hover(sweeping);
    // The two delays add up for the badge: it was hovered 430 + 150 = 580 ms before the picture,
    // the entrance began 150 ms before it, and the first badge's hover is 2.58 s old. Changing the
    // last delay therefore moves the sweep too.
    loop.advance(std::chrono::milliseconds(430));
    entranceEffect->setIsVisible(true);
    loop.advance(std::chrono::milliseconds(150));
    return root;
}

}  // namespace

// The resting sheet in a window of its own, on the real loop and following the desktop's settings,
// to try the kit by hand: settings_kit_gallery --window
int showWindow() {
    // The order of these declarations matters: the environment is built on the loop and the
    // appearance, and the sheet on the environment and the model. Locals are destroyed in reverse,
    // so the sheet goes first, while all it uses still exists.
    QtMainLoop loop;
    PortalAppearance desktop;
    KitEnvironment env(loop, desktop);
    Model model;
    auto sheet = restingSheet(env, model);
    sheet->setWindowTitle(QStringLiteral("Brimoleta : galerie du kit"));
    sheet->resize(780, sheet->sizeHint().height());
    sheet->show();
    // Returns once the window is closed, as Qt quits by default with its last window; the sheet is
    // destroyed after that.
    return QApplication::exec();
}

int main(int argc, char** argv) {
    // Has to exist before any widget, so it comes before both the window and the pictures.
    QApplication app(argc, argv);
    // Only the first argument is compared, after checking that there is one. Otherwise the
    // arguments go to the picture mode as they are.
    if (argc > 1 && QLatin1String(argv[1]) == QLatin1String("--window")) return showWindow();
    // Draws the four pictures of one scheme, two sheets at two scales, and reports whether they
    // were all saved.
    return test::shootBothSchemes(argc, argv, [](const QDir& folder, ColorScheme scheme, const QString& name) {
        bool ok = true;
        // A fresh clock, environment and model for each call, so that nothing set or pressed in
        // one scheme shows up in the other.
        test::ManualMainLoop loop;
        KitEnvironment env(loop);
        env.setColorScheme(scheme);
        // Both sheets use this model in turn. The moving one comes second because its presses act
        // on bound controls, and the resting pictures are already saved by then.
        Model model;
        {
            // The block destroys this sheet before the moving one is built, so that just one sheet
            // at a time lives on the loop.
            auto sheet = restingSheet(env, model);
            sheet->resize(780, sheet->sizeHint().height());
            sheet->show();
            QApplication::processEvents();
            // The same wait as in the moving sheet: the badge's appearance and first sweep are
            // over, and the picture shows it at rest.
            loop.advance(std::chrono::seconds(3));
            // The scale is written without decimals, so 1.0 gives a name ending in "@1x.png" and
            // 2.0 one in "@2x.png". `&=` still runs the call after a failure: one file that cannot
            // be saved does not hold back the others, and the result stays false.
            for (qreal scale : {1.0, 2.0})
                ok &= test::saveRendering(*sheet, scale, folder.filePath(QStringLiteral("kit-%1@%2x.png").arg(name).arg(scale)));
        }
        {
            // Comes back already shown and stopped at its instant. The clock does not move between
            // the two scales, so both pictures show the same moment.
            auto sheet = movingSheet(env, loop, model);
            for (qreal scale : {1.0, 2.0})
                ok &= test::saveRendering(*sheet, scale, folder.filePath(QStringLiteral("kit-%1-moving@%2x.png").arg(name).arg(scale)));
        }
        return ok;
    });
}
