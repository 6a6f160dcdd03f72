/*
 * Shows the notes as a list of recycled rows beside the settings form of the selected note, or a
 * prompt when no existing note is selected. Clicks, arrow keys and the footer's buttons change
 * only the controller or its store; two tracked renders, one for the list and one for the detail
 * pane, read them back and bring the widgets up to date. The list render keeps a snapshot of the
 * notes, from which rows are placed again at each scroll or resize without asking the store. Rows
 * are cheap to scroll because their faces are cached at three levels: the miniature's shadow, the
 * decoration shared by notes of one look, and the finished face of each row. The widgets must all
 * exist before the first renders run, and the first show picks a selection and starts the
 * entrances.
 */
#include "settings/notes_settings_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

#include "app/app_controller.h"
#include "model/strings.h"
#include "settings/kit/entrance.h"
#include "settings/kit/glass_card.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_keyboard.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "settings/kit/transition.h"
#include "settings/note_settings_form.h"
#include "settings/settings_controls.h"
#include "ui/painting.h"
#include "ui/slim_scroll_bar_style.h"

namespace brim {

namespace {

// The list's padding around the rows and the space between two rows.
constexpr int listPadding = 8;
// Measured between the drawn faces, not between the widgets. Each row widget has 4 pixels of empty
// room on every side, so neighbouring widgets sit 6 - 2 * 4 = -2 apart: they overlap by 2 pixels.
constexpr int rowSpacing = 6;

constexpr qreal rowRadius = 12;
constexpr qreal thumbnailWidth = 36;
constexpr qreal thumbnailHeight = 28;
constexpr qreal thumbnailRadius = 6;
// Room around a row for its growth under the pointer and its shadow.
constexpr int rowOutset = 4;

QColor colorOf(const RGBAColor& color) { return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha); }

// The miniature's shadow, the same shape in every row: blurred once per colour and scale of the
// screen, then copied (the slight growth of a row under the pointer does not count).
const ShadowImage& thumbnailShadow(const QColor& background, qreal scale) {
    static QHash<QPair<QRgb, int>, ShadowImage> made;
    // The scale is keyed in quarters: 1.25 gives 5, while a row grown to 1.015 on a plain screen
    // gives 4.06, rounded to 4, and so reuses the shadow made at scale 1.
    const QPair<QRgb, int> key(background.rgba(), qRound(scale * 4));
    const auto found = made.constFind(key);
    // The reference points into the hash, and a later call may insert or clear. Callers must
    // finish with it before asking for another shadow.
    if (found != made.constEnd()) return *found;
    if (made.size() > 256) made.clear();  // no more than a screenful of colours is ever shown
    QColor color = faded(background, 0.55);
    // The note's own alpha weakens the shadow too, so a nearly transparent note does not cast a
    // dense one.
    color.setAlphaF(color.alphaF() * background.alphaF());
    const QPainterPath shape = continuousRoundedRect(QRectF(0, 0, thumbnailWidth, thumbnailHeight), thumbnailRadius);
    return *made.insert(key, renderShadow(shape, QTransform::fromScale(scale, scale), DropShadow{color, 2, QPointF(0, 2)}));
}

// What a row's face shows besides its texts.
struct RowLook {
    // Two equal looks must give the same pixels. Whatever the decoration half of paintFace reads
    // has to be a field here, or a row would show the face of another note. The hover is absent
    // because only rows at rest share a face.
    QColor background;
    QColor text;
    bool hidden = false;
    bool checklist = false;
    bool selected = false;
    // The keyboard focus ring, which only the selected row can carry.
    bool ring = false;
    ColorScheme scheme = ColorScheme::light;
    QSize size;
    qreal deviceScale = 1;
    bool operator==(const RowLook&) const = default;
};

// The list: it takes the keyboard and hands the arrow keys to the tab, and tells the tab when it
// gains or loses the keyboard.
class NoteList : public KitScrollArea {
public:
    NoteList(std::function<void(NotesSettingsView::Move)> move, std::function<void()> focusChanged,
             std::function<QList<NoteListRow*>()> rows)
        : move_(std::move(move)), focusChanged_(std::move(focusChanged)), rows_(std::move(rows)) {
        // Reached by Tab and by click. The rows themselves refuse the focus, so the list keeps it
        // while rows are recycled.
        setFocusPolicy(Qt::StrongFocus);
    }

    // The rows in view, in order.
    QList<NoteListRow*> rows() const { return rows_(); }

    // The wheel moved the rows under a pointer that has not moved since: rows passing under it do
    // not light up (each would play its hover animation for nothing).
    bool scrolledUnderPointer() const { return scrolledUnderPointer_; }
    void pointerMoved() { scrolledUnderPointer_ = false; }

    // The faces of rows without their texts, shared by the rows of notes of one look: the rows
    // that scroll in draw only their texts over a copy. `draw` makes a missing one.
    const QImage& sharedFace(const RowLook& look, const std::function<QImage()>& draw) {
        // A linear search is enough for so few looks. The returned reference lasts until the next
        // missing look is added, which may move the vector's elements; NoteListRow::decoration
        // copies the image at once.
        for (const auto& [known, image] : sharedFaces_)
            if (known == look) return image;
        // A few looks in a list: a colour for each palette, hidden or not, the selected row.
        constexpr std::size_t kept = 32;
        // The entry made first goes first, however recently it was used. An evicted look is simply
        // drawn again when a row next needs it.
        if (sharedFaces_.size() >= kept) sharedFaces_.erase(sharedFaces_.begin());
        sharedFaces_.emplace_back(look, draw());
        return sharedFaces_.back().second;
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        // Compared after the base class has scrolled: at either end of the list the wheel moves
        // nothing, and the lit row then keeps its light.
        const int before = verticalScrollBar()->value();
        KitScrollArea::wheelEvent(event);
        scrolledUnderPointer_ = true;
        if (verticalScrollBar()->value() == before) return;
        // The row that was under the pointer went away with the scroll: its light goes out at
        // once, like the rows that pass under the pointer never light up (fading out, it would
        // draw itself whole, and the list under it, at every frame of the first steps).
        for (NoteListRow* row : rows()) row->dropHover();
    }
    // Qt has already moved the focus when this event arrives, so the callback can read the new
    // state from hasFocus(). The same holds for focusOutEvent.
    void focusInEvent(QFocusEvent* event) override {
        KitScrollArea::focusInEvent(event);
        focusChanged_();
    }
    void focusOutEvent(QFocusEvent* event) override {
        KitScrollArea::focusOutEvent(event);
        focusChanged_();
    }

protected:
    // The four arrows are accepted even when the selection cannot move, so that the scroll area
    // does not scroll by a line instead. Other keys, such as Page Down, keep the scroll area's own
    // behaviour.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Up: move_(NotesSettingsView::Move::up); break;
        case Qt::Key_Down: move_(NotesSettingsView::Move::down); break;
        case Qt::Key_Left: move_(NotesSettingsView::Move::left); break;
        case Qt::Key_Right: move_(NotesSettingsView::Move::right); break;
        default: QScrollArea::keyPressEvent(event); return;
        }
        event->accept();
    }

private:
    std::function<void(NotesSettingsView::Move)> move_;
    std::function<void()> focusChanged_;
    std::function<QList<NoteListRow*>()> rows_;
    bool scrolledUnderPointer_ = false;
    // In order of creation, oldest first; sharedFace relies on this when it drops one.
    std::vector<std::pair<RowLook, QImage>> sharedFaces_;
};

// Climbs from the row through its host and the viewport to the list. NoteList has no Q_OBJECT of
// its own, so qobject_cast could not tell it from its base class; hence dynamic_cast. Null for a
// row outside a list, such as the one made only to measure the row height.
NoteList* listOf(const QWidget& row) {
    for (QWidget* w = row.parentWidget(); w; w = w->parentWidget())
        if (auto* list = dynamic_cast<NoteList*>(w)) return list;
    return nullptr;
}

// For screen readers the list is a list of the rows in view; while it has the keyboard, the
// selected row is the focused item.
class NoteListAccessible final : public QAccessibleWidget {
public:
    explicit NoteListAccessible(NoteList* list) : QAccessibleWidget(list, QAccessible::List) {}

    // Counts the rows that exist now, not the notes: with 200 notes and 8 rows in view a screen
    // reader is told 8.
    int childCount() const override { return static_cast<int>(list()->rows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<NoteListRow*> rows = list()->rows();
        return index >= 0 && index < rows.size() ? QAccessible::queryAccessibleInterface(rows[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An object that is not a row casts to null, which is not among the rows, so the answer is
        // -1 as for a null child.
        return child ? static_cast<int>(list()->rows().indexOf(qobject_cast<NoteListRow*>(child->object()))) : -1;
    }
    // Null also when the selected row is scrolled out of view, since no widget stands for it then.
    QAccessibleInterface* focusChild() const override {
        if (!list()->hasFocus()) return nullptr;
        for (NoteListRow* row : list()->rows())
            if (row->isSelected()) return QAccessible::queryAccessibleInterface(row);
        return nullptr;
    }

private:
    NoteList* list() const { return static_cast<NoteList*>(widget()); }
};

// A row as a list item. Its parent is reported as the list itself, skipping the host and the
// viewport between them, so that going up agrees with NoteListAccessible::child going down.
class NoteRowAccessible final : public QAccessibleWidget {
public:
    explicit NoteRowAccessible(NoteListRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QAccessibleInterface* parent() const override {
        for (QWidget* w = widget()->parentWidget(); w; w = w->parentWidget())
            if (dynamic_cast<NoteList*>(w)) return QAccessible::queryAccessibleInterface(w);
        return QAccessibleWidget::parent();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The row is a checkable button for Qt, but here checked means selected. Reporting both
        // would have it read out as a check box.
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = row()->isSelected();
        // The row widget never takes the focus, so the base state cannot say this. The selected
        // row stands for the list's focus, in agreement with focusChild.
        s.focusable = true;
        s.focused = row()->isSelected() && row()->listHasFocus();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        // Pressing goes through click(), hence through the same select action as the mouse.
        if (action == pressAction())
            row()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    NoteListRow* row() const { return static_cast<NoteListRow*>(widget()); }
};

// Qt asks this for objects of every kind; returning null passes the object on to the other
// factories.
QAccessibleInterface* noteListFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<NoteListRow*>(object)) return new NoteRowAccessible(row);
    if (auto* list = dynamic_cast<NoteList*>(object)) return new NoteListAccessible(list);
    return nullptr;
}

// Before a list or a row is made: Qt keeps the accessible object it first made for a widget.
void installNoteListFactory() {
    // A local static is initialised once, so each row and the tab can call this freely.
    static const bool installed = [] {
        QAccessible::installFactory(noteListFactory);
        return true;
    }();
    (void)installed;
}

// The prompt's symbol, painted with the orange gradient.
class PromptSymbol : public QWidget {
public:
    PromptSymbol() { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The gradient runs over the symbol's own rectangle rather than the 44 pixel widget, so
        // that both end colours fall on the symbol.
        const QRectF area = symbolRect(QRectF(rect()).center(), 34);
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setColorAt(0, GlossTint::orange().light);
        gradient.setColorAt(1, GlossTint::orange().deep);
        drawSymbol(painter, QRectF(rect()).center(), 34, QStringLiteral("note.text"), gradient, SymbolWeight::semibold);
    }
};

// The number of notes on an orange capsule.
class CountBadge : public QWidget {
public:
    // The badge's render reads the colour scheme, so a change of scheme runs it again and repaints
    // the text in the matching orange.
    explicit CountBadge(KitEnvironment& environment)
        : environment_(environment), render_(environment.loop(), [this] {
              scheme_ = environment_.colorScheme();
              update();
          }) {
        // The desktop's faces have digits of one width by default.
        setFont(kitFont(11, QFont::Bold));
        hideFromAccessibility(*this);
        render_.renderNow();
    }
    void setText(const QString& text) {
        text_ = text;
        // The width follows the text, so the footer must lay out again when the count goes from 9
        // to 10, for example.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // 8 pixels on each side of the text and 3 above and below, which leaves room for the
        // capsule's round ends.
        return QSize(metrics.horizontalAdvance(text_) + 16, metrics.height() + 6);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsulePath(QRectF(rect())), faded(GlossTint::orange().deep, 0.14));
        painter.setPen(GlossTint::orange().textColor(scheme_));
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text_);
    }

private:
    KitEnvironment& environment_;
    QString text_;
    ColorScheme scheme_ = ColorScheme::light;
    // Declared last, so it is destroyed first: its callback uses the members above and must not
    // outlive them.
    TrackedRender render_;
};

}  // namespace

// MARK: - Thumbnail

void NoteThumbnail::paint(QPainter& painter, const QRectF& rect, const NoteStyle& style) {
    const QPainterPath shape = continuousRoundedRect(rect, thumbnailRadius);
    painter.fillPath(shape, colorOf(style.background));
    fillSheen(painter, shape, 0.35);
    const QColor ink = faded(colorOf(style.text), 0.7);
    const qreal lineHeight = 2.5;
    // Two bars of 2.5 with a gap of 4 make a block 9 high, centred in the rectangle. In the row's
    // 28 pixel miniature the first bar starts 14 - 4.5 = 9.5 from the top.
    const qreal top = rect.center().y() - (lineHeight * 2 + 4) / 2;
    // The bars stand for lines of text and do not depend on the note's content: at a width of 36
    // they are about 22.3 and 15.1 long.
    painter.fillPath(capsulePath(QRectF(rect.left() + 6, top, 0.62 * rect.width(), lineHeight)), ink);
    painter.fillPath(capsulePath(QRectF(rect.left() + 6, top + lineHeight + 4, 0.42 * rect.width(), lineHeight)), ink);
    strokeInside(painter, KitShape::continuous(thumbnailRadius), rect, black(0.12), 0.6);
}

// MARK: - Row

NoteListRow::NoteListRow(KitEnvironment& environment, std::function<void()> select, QWidget* parent)
    : KitButton(environment, Animation::spring(0.25, 0.75), parent), select_(std::move(select)), caster_(*this) {
    installNoteListFactory();
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);  // the list takes the keyboard, not its rows
    setMouseTracking(true);       // a move after a scroll lights the row under the pointer
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action may be empty: the measuring row never gets one, and recycled rows receive
        // theirs after construction.
        if (select_) select_();
    });
}

// Separate from the constructor because the action placeRows gives a row refers to that row, which
// must exist first.
void NoteListRow::setSelectAction(std::function<void()> select) {
    select_ = std::move(select);
}

void NoteListRow::setNote(const Note& note, bool isSelected) {
    // Worked out before note_ and the checked state are overwritten. placeRows calls this for each
    // row in view at every scroll step, so an unchanged row has to return without a repaint.
    const bool changed = !(note == note_) || isSelected != isChecked();
    // The title is derived again only when the content differs, or when none has been derived yet;
    // a change of colour or selection keeps it.
    if (!(note.content == note_.content) || title_.isEmpty()) title_ = note.content.title().value_or(Strings::menuUntitled());
    note_ = note;
    setChecked(isSelected);
    if (!changed) return;
    setAccessibleName(title());
    setAccessibleDescription(note_.isHidden ? Strings::settingsHiddenNoteKind(kindText()) : kindText());
    updateShadow();
    update();
}

bool NoteListRow::hoversWhenEntered() const {
    const NoteList* list = listOf(*this);
    // A row without a list lights up on entry as an ordinary button does.
    return !list || !list->scrolledUnderPointer();
}

void NoteListRow::mouseMoveEvent(QMouseEvent* event) {
    KitButton::mouseMoveEvent(event);
    // The first real move after a wheel scroll. The row's entry was ignored while the flag was up
    // and no second entry will come, so the hover is started here.
    if (NoteList* list = listOf(*this); list && list->scrolledUnderPointer()) {
        list->pointerMoved();
        setHovering(true);
    }
}

void NoteListRow::setListHasFocus(bool hasFocus, bool showsRing) {
    // Both flags are kept by unselected rows too, so that a row selected later draws its ring
    // correctly; the repaint is needed only where the ring can show.
    if (hasFocus == listHasFocus_ && showsRing == showsRing_) return;
    listHasFocus_ = hasFocus;
    showsRing_ = showsRing;
    if (isSelected()) update();
}

QString NoteListRow::title() const { return title_; }

QString NoteListRow::kindText() const {
    return note_.content.isChecklist() ? Strings::settingsKindChecklist() : Strings::settingsKindText();
}

// The selected row does not grow. The others gain up to 1.5 %: a face 200 wide grows by 1.5 on
// each side, within the 4 pixels of rowOutset.
qreal NoteListRow::rowScale() const { return isSelected() ? 1 : 1 + 0.015 * hoverProgress(); }

QSize NoteListRow::sizeHint() const {
    // The two text lines with the gap of 2 between them; paintFace stacks them in the same way, so
    // fonts and gap must match there.
    const int text = QFontMetrics(kitFont(13, QFont::DemiBold)).height() + 2 + QFontMetrics(kitFont(11, QFont::Normal)).height();
    // The 14 is the face's inner margin of 7 above and below, as in paintFace. The height is thus
    // at least 28 + 14 + 8 = 50. The width of 120 is nominal: placeRows stretches the row to the
    // list.
    return QSize(120, std::max<int>(thumbnailHeight, text) + 14 + 2 * rowOutset);
}

void NoteListRow::appearanceChanged() {
    updateShadow();
    update();
}

void NoteListRow::updateShadow() {
    // The same inset as in paintFace; if the two differed, the shadow would not lie under the
    // face.
    const QRectF face = QRectF(rect()).adjusted(rowOutset, rowOutset, -rowOutset, -rowOutset);
    if (!isSelected()) {
        // Rows are reused for other notes, so a shadow left from an earlier selection has to be
        // taken away.
        caster_.setShadows({});
        return;
    }
    caster_.setShadows({KitShadow(RoundedRect{face, rowRadius}, faded(GlossTint::orange().deep, 0.3), 4, QPointF(0, 3))});
}

void NoteListRow::paintEvent(QPaintEvent*) {
    // The row is drawn once for each look it takes and then copied: the list draws every row
    // again at each step of a scroll.
    QPainter target(this);
    // The square root of the determinant is the scale of the transform: at scale 2 an area grows
    // by 4, which gives 2.
    const qreal scale = std::sqrt(std::abs(target.deviceTransform().determinant()));
    // The key holds the whole note, so any edit redraws the face. rowScale() also stands for the
    // hover tint, since both follow hoverProgress(); on a selected row neither is drawn.
    const FaceKey key{note_, isSelected(), isSelected() && listHasFocus_ && showsRing_, scheme(), rowScale(), size(), scale};
    if (face_.isNull() || !(faceKey_ == key)) {
        // At rest, the rows that scroll in draw only their texts over a copy of what rows of
        // notes of the same look share. A row growing under the pointer draws itself whole.
        const bool atRest = rowScale() == 1;
        if (atRest) {
            // QImage shares its pixels until written to. Painting the texts below detaches this
            // copy, so the list's shared face stays without texts.
            face_ = decoration(scale);
        } else {
            face_ = QImage((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            face_.setDevicePixelRatio(scale);
            face_.fill(Qt::transparent);
        }
        QPainter painter(&face_);
        // At rest the decoration is already in the image; drawing it again would double the
        // translucent layers.
        paintFace(painter, !atRest, true);
        faceKey_ = key;
    }
    target.drawImage(QPointF(0, 0), face_);
}

QImage NoteListRow::decoration(qreal deviceScale) {
    auto draw = [&] {
        QImage image((QSizeF(size()) * deviceScale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(deviceScale);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is returned.
            QPainter painter(&image);
            paintFace(painter, true, false);
        }
        return image;
    };
    NoteList* list = listOf(*this);
    if (!list) return draw();
    const RowLook look{colorOf(note_.style.background), colorOf(note_.style.text), note_.isHidden, note_.content.isChecklist(),
                       isSelected(), isSelected() && listHasFocus_ && showsRing_, scheme(), size(), deviceScale};
    return list->sharedFace(look, draw);
}

// Draws the decoration, the texts, or both. The positions are computed the same way in each case,
// because a face at rest is put together from two separate calls that must line up.
void NoteListRow::paintFace(QPainter& painter, bool decoration, bool texts) {
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme dark = ColorScheme::dark;
    const bool isDark = scheme() == dark;
    const QRectF face = QRectF(rect()).adjusted(rowOutset, rowOutset, -rowOutset, -rowOutset);
    // Combined with the painter's transform, not replacing it, so the scale of the image's pixels
    // is kept.
    painter.setTransform(aboutCenter(face.center(), rowScale()), true);

    const QRectF content = face.adjusted(8, 7, -8, -7);
    const QRectF thumbnail(content.left(), content.center().y() - thumbnailHeight / 2, thumbnailWidth, thumbnailHeight);
    if (decoration) {
        const QPainterPath shape = continuousRoundedRect(face, rowRadius);
        if (isSelected() && listHasFocus_ && showsRing_) drawFocusRing(painter, KitShape::continuous(rowRadius), face);
        if (isSelected()) {
            painter.fillPath(shape, isDark ? white(0.13) : white());
            painter.fillPath(shape, faded(GlossTint::orange().light, isDark ? 0.06 : 0.16));
            strokeInside(painter, KitShape::continuous(rowRadius), face, faded(GlossTint::orange().deep, 0.75), 1.5);
        } else if (hoverProgress() > 0) {
            // The hover follows a spring, which may swing past its end; the clamp keeps the tint
            // between none and 0.06.
            painter.fillPath(shape, KitColor::primary(0.06 * std::clamp(hoverProgress(), 0.0, 1.0)).resolve(scheme()));
        }

        // A hidden note's row is dimmed; its texts stay readable, in the secondary colour.
        painter.setOpacity(note_.isHidden ? 0.6 : 1);
        // The miniature's shadow, then the miniature.
        const QTransform device = painter.deviceTransform();
        // The shadow image is in device pixels. Its corner is mapped to the device and rounded to
        // a whole pixel, so that the image is copied as it is, without being resampled.
        const ShadowImage& shadow = thumbnailShadow(colorOf(note_.style.background), std::sqrt(std::abs(device.determinant())));
        if (!shadow.image.isNull()) {
            const QPointF corner = device.map(thumbnail.topLeft());
            drawAtDevicePixel(painter, shadow.origin + QPoint(qRound(corner.x()), qRound(corner.y())), shadow.image);
        }
        NoteThumbnail::paint(painter, thumbnail, note_.style);
    }

    qreal right = content.right();
    // The place for the mark is reserved in the texts pass too, although only the decoration draws
    // it; otherwise a long title would run under the eye.
    if (note_.isHidden) {
        const QRectF mark = symbolRect(QPointF(content.right() - 7, content.center().y()), 11);
        if (decoration) {
            QLinearGradient gradient(mark.topLeft(), mark.bottomRight());
            gradient.setColorAt(0, GlossTint::purple().light);
            gradient.setColorAt(1, GlossTint::purple().deep);
            drawSymbol(painter, mark.center(), 11, QStringLiteral("eye.slash.fill"), gradient, SymbolWeight::semibold);
        }
        right = mark.left() - 4;
    }

    const QFont titleFont = kitFont(13, QFont::DemiBold);
    const QFont kindFont = kitFont(11, QFont::Normal);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF kindMetrics(kindFont);
    // From the widget's left edge: 4 of outset, 8 of margin, 36 of miniature and 10 of gap put the
    // title at 58, the kind's symbol around 63.5 and the kind's text at 73.
    const qreal left = thumbnail.right() + 10;
    // Kept from going negative in a very narrow row; the title is then elided to nothing.
    const qreal width = std::max<qreal>(0, right - left);
    const qreal textHeight = titleMetrics.height() + 2 + kindMetrics.height();
    const qreal top = content.center().y() - textHeight / 2;
    // Ends the dimming of a hidden note before the texts, which show it by their colour instead.
    painter.setOpacity(1);
    const QColor secondary = KitColor::secondary().resolve(scheme());
    // The texts touch nothing else of the face: they can be drawn over the rest. Both are drawn
    // together, in this order: Qt's glyph caches then draw them as they would draw the whole face.
    const qreal kindTop = top + titleMetrics.height() + 2;
    if (texts) {
        painter.setFont(titleFont);
        painter.setPen(note_.isHidden ? secondary : KitColor::primary().resolve(scheme()));
        painter.drawText(QRectF(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         titleMetrics.elidedText(title(), Qt::ElideRight, width));
    }
    // The symbol depends on the kind of note, which is why RowLook records whether it is a
    // checklist.
    if (decoration) {
        const QString symbol = note_.content.isChecklist() ? QStringLiteral("checklist") : QStringLiteral("text.alignleft");
        drawSymbol(painter, QPointF(left + 5.5, kindTop + kindMetrics.height() / 2), 11, symbol, secondary, SymbolWeight::regular);
    }
    if (texts) {
        painter.setFont(kindFont);
        painter.setPen(secondary);
        painter.drawText(QRectF(left + 15, kindTop, std::max<qreal>(0, width - 15), kindMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kindText());
    }
}

// MARK: - Tab

NotesSettingsView::NotesSettingsView(KitEnvironment& environment, AppController& controller, QWidget* parent)
    : QWidget(parent), environment_(environment), controller_(controller) {
    KitEnvironment& env = environment_;
    auto* columns = new QHBoxLayout(this);
    // These margins and the spacing must hold the form's shadowRoom of 16, 6, 20 and 20: the
    // spacing gives 16 on its left, the top 6, the right 26 and the bottom 20. Smaller values
    // would cut its shadows or its scroll bar.
    columns->setContentsMargins(26, 6, 26, 20);
    columns->setSpacing(16);

    // The list column.
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    installNoteListFactory();
    list_ = new NoteList([this](Move move) { moveSelection(move); }, [this] { listFocusChanged(); }, [this] { return rows(); });
    list_->setAccessibleName(Strings::settingsNotesTab());
    // The scroll bar starts below the card's round corner.
    setScrollBarEndInsets(*list_->verticalScrollBar(), 6, 0);
    // The rows are placed by hand: only those in view exist. They all have one height.
    rowStride_ = NoteListRow(env, {}).sizeHint().height() + rowSpacing - 2 * rowOutset;
    auto* rowsHost = new ResizeNotifier([this] { placeRows(); });
    // Set before setWidget, which may resize the host and so run placeRows, which reads this
    // pointer. The notes are still empty then, so no row is made.
    rowsHost_ = rowsHost;
    list_->setWidget(rowsHost);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
    rowsHost->setAutoFillBackground(false);
    columnLayout->addWidget(list_, 1);

    auto* hairline = new QWidget;
    hairline->setFixedHeight(1);
    hideFromAccessibility(*hairline);
    columnLayout->addWidget(hairline);

    auto* footer = new QWidget;
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(10, 10, 10, 10);
    footerLayout->setSpacing(10);
    add_ = new GlossCircleButton(env, QStringLiteral("plus"), GlossTint::blue(), 28, true, Strings::menuNewNote(),
                                 [this] { addNote(); });
    remove_ = new GlossCircleButton(env, QStringLiteral("minus"), GlossTint::red(), 28, false, Strings::settingsRemoveNote(),
                                    [this] { removeSelectedNote(); });
    addKitWidget(*footerLayout, add_, 0, Qt::AlignVCenter);
    addKitWidget(*footerLayout, remove_, 0, Qt::AlignVCenter);
    footerLayout->addStretch(1);
    auto* count = new CountBadge(env);
    // Kept under its base type, since CountBadge is known only in this file; renderList casts it
    // back.
    count_ = count;
    footerLayout->addWidget(count, 0, Qt::AlignVCenter);
    columnLayout->addWidget(footer);

    GlassCard* card = glassCard(env, column, 18);
    card->setFixedWidth(listWidth);
    columns->addWidget(card);
    // Created hidden, like the detail pane's entrance; ensureSelection plays both when the tab
    // first shows.
    listEntrance_ = entrance(env, *card, 0, false);

    // The detail pane, which shows the room around the form where its scroll area overhangs.
    detail_ = new QWidget;
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(NoteSettingsForm::shadowRoom);
    setKitOutsets(*detail_, NoteSettingsForm::shadowRoom);
    prompt_ = new QWidget;
    auto* promptLayout = new QVBoxLayout(prompt_);
    promptLayout->setSpacing(10);
    promptLayout->addStretch(1);
    promptLayout->addWidget(new PromptSymbol, 0, Qt::AlignHCenter);
    promptLayout->addWidget(new KitLabel(env, Strings::settingsChooseNote(), kitFont(13, QFont::Medium), KitColor::secondary()), 0,
                            Qt::AlignHCenter);
    promptLayout->addStretch(1);
    detailLayout_->addWidget(prompt_);
    addKitWidget(*columns, detail_, 1);
    detailEntrance_ = entrance(env, *detail_, 1, false);

    listRender_ = std::make_unique<TrackedRender>(env.loop(), [this, hairline] {
        renderList();
        // The line's colour depends on the scheme, so it is set inside the tracked render. HexArgb
        // keeps the alpha, which style sheets read from #AARRGGBB.
        hairline->setStyleSheet(QStringLiteral("background: %1").arg(KitColor::primary(0.07).resolve(environment_.colorScheme()).name(QColor::HexArgb)));
    });
    // Run at once: a render learns what to follow from what it reads, so it has to run once before
    // it can react to a change.
    listRender_->renderNow();
    detailRender_ = std::make_unique<TrackedRender>(env.loop(), [this] { renderDetail(); });
    detailRender_->renderNow();
}

NotesSettingsView::~NotesSettingsView() = default;

QList<NoteListRow*> NotesSettingsView::rows() const {
    QList<NoteListRow*> shown;
    for (const auto& [index, row] : rows_) shown.append(row);
    return shown;
}

bool NotesSettingsView::showsPrompt() const { return form_ == nullptr; }

void NotesSettingsView::renderList() {
    notes_ = controller_.store().notes();
    const std::optional<QUuid> selected = controller_.selectedNoteID();
    // The list scrolls to the selected row only when the selection changes. An edit of a note also
    // comes through here and must not pull back a list the user has scrolled away.
    const bool selectionMoved = selected != selected_;
    selected_ = selected;
    // An empty list is no Tab stop: there is nothing in it to reach.
    list_->setFocusPolicy(notes_.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    // Both paddings plus the rows; the last one needs its full height, not a stride. With rows 50
    // high the stride is 48, and three notes take 8 + 3 * 48 + 2 = 154.
    rowsHost_->setMinimumHeight(notes_.isEmpty() ? 0 : 2 * (listPadding - rowOutset) + static_cast<int>(notes_.size()) * rowStride_ - (rowSpacing - 2 * rowOutset));
    if (selectionMoved) showSelectedRow();
    placeRows();
    remove_->setEnabled(selected_.has_value());
    countText_ = QLocale().toString(static_cast<qlonglong>(notes_.size()));
    static_cast<CountBadge*>(count_)->setText(countText_);
}

// Gives each visible index a row widget and takes back the rest. Runs after a scroll, a resize of
// the host and a list render, so it must be cheap when little has changed.
void NotesSettingsView::placeRows() {
    // Guards the divisions below.
    if (rowStride_ <= 0) return;
    const int top = list_->verticalScrollBar()->value();
    const int height = list_->viewport()->height();
    const int origin = listPadding - rowOutset;
    const int count = static_cast<int>(notes_.size());
    // With a stride of 48, a scroll position of 100 and a height of 300, first is 96 / 48 = 2 and
    // last is 396 / 48 + 1 = 9, so rows 2 to 8 exist. The clamp covers an empty list and a
    // position beyond a list that has just become shorter.
    const int first = std::clamp((top - origin) / rowStride_, 0, count);
    const int last = std::clamp((top + height - origin) / rowStride_ + 1, 0, count);  // past the end
    // Rows that left the view go back to the pool; the ones in view get their note.
    std::vector<NoteListRow*> pool;
    for (auto it = rows_.begin(); it != rows_.end();) {
        // Rows are kept by index, not by note. When notes are added or removed, a row in view
        // stays where it is and setNote gives it whichever note now has that index.
        if (it->first < first || it->first >= last) {
            it->second->hide();
            pool.push_back(it->second);
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    pool.insert(pool.end(), spareRows_.begin(), spareRows_.end());
    spareRows_.clear();
    const int width = rowsHost_->width() - 2 * origin;
    const int rowHeight = rowStride_ - (rowSpacing - 2 * rowOutset);
    for (int index = first; index < last; ++index) {
        // Looking up a missing index inserts a null pointer, which is filled from the pool or with
        // a new row. A row is made only when the pool is empty, so there are never more than were
        // once needed together.
        NoteListRow*& row = rows_[index];
        if (!row) {
            if (!pool.empty()) {
                row = pool.back();
                pool.pop_back();
            } else {
                NoteListRow* made = new NoteListRow(environment_, {}, rowsHost_);
                // The note is read from the row at the time of the click, not captured now,
                // because the row will show other notes later.
                made->setSelectAction([this, made] { select(made->note().id); });
                row = made;
            }
        }
        const Note& note = notes_[index];
        row->setNote(note, selected_ == note.id);
        row->setListHasFocus(list_->hasFocus(), showsKeyboardFocus(*list_));
        row->setGeometry(origin, origin + index * rowStride_, width, rowHeight);
        row->show();
    }
    spareRows_ = std::move(pool);
    // The selected row may just have come into view, in which case it still has to be announced to
    // screen readers.
    listFocusChanged();
}

void NotesSettingsView::showSelectedRow() {
    if (!selected_ || rowStride_ <= 0) return;
    // The selected note may no longer be in the list; the scroll position then stays as it is.
    const auto found = std::find_if(notes_.cbegin(), notes_.cend(), [&](const Note& note) { return note.id == *selected_; });
    if (found == notes_.cend()) return;
    const int index = static_cast<int>(found - notes_.cbegin());
    const int origin = listPadding - rowOutset;
    const int top = origin + index * rowStride_;
    const int bottom = top + rowStride_ - (rowSpacing - 2 * rowOutset);
    QScrollBar* bar = list_->verticalScrollBar();
    const int height = list_->viewport()->height();
    // Scrolls no further than needed: a row above the view goes to its top edge, one below to its
    // bottom edge. With a stride of 48, row 9 spans 436 to 486, so a view 300 high at position 100
    // moves to 186.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + height)
        bar->setValue(bottom - height);
}

void NotesSettingsView::listFocusChanged() {
    const bool focused = list_->hasFocus();
    const bool ring = showsKeyboardFocus(*list_);
    NoteListRow* selectedRow = nullptr;
    for (const auto& [index, row] : rows_) {
        row->setListHasFocus(focused, ring);
        if (row->isSelected()) selectedRow = row;
    }
    // Screen readers follow the selected row as the focused item of the list.
    if (!focused) {
        // Forgotten when the list loses the keyboard, so that the selected row is announced again
        // when the focus returns.
        announced_.reset();
        return;
    }
    // This runs at every scroll step; the comparison keeps the same note from being announced more
    // than once. A selected row out of view leaves the last announcement in force.
    if (!selectedRow || announced_ == selectedRow->note().id) return;
    announced_ = selectedRow->note().id;
    QAccessibleEvent event(selectedRow, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void NotesSettingsView::renderDetail() {
    const std::optional<QUuid> selected = controller_.selectedNoteID();
    // A selected id whose note is gone counts as no selection, and the prompt takes the form's
    // place.
    const bool exists = selected && controller_.store().note(*selected).has_value();
    const std::optional<QUuid> shown = form_ ? std::optional<QUuid>(form_->noteID()) : std::nullopt;
    const std::optional<QUuid> wanted = exists ? selected : std::nullopt;
    // Edits of the shown note also run this render, but the form follows them by itself.
    // Rebuilding it here would lose its scroll position and keyboard focus at each change.
    if (shown == wanted) return;
    if (form_) {
        // The transition acts on the form and belongs to it, so it goes first, at once, while the
        // form waits for the event loop.
        delete formTransition_;
        formTransition_ = nullptr;
        form_->deleteLater();
        // deleteLater keeps the form alive until control returns to the event loop; hidden, it
        // takes no room in the layout beside its successor.
        form_->hide();
        form_ = nullptr;
    }
    prompt_->setVisible(!wanted);
    if (!wanted) return;
    AppController& app = controller_;
    form_ = new NoteSettingsForm(environment_,
                                 NoteSettingsForm::Controller{app.store(), app.screens(), [&app] { app.refreshWindows(); },
                                                              [&app](const QUuid& id) { app.beginEditing(id); }},
                                 *wanted);
    addKitWidget(*detailLayout_, form_, 1);
    // A form that replaces another comes in with its transition; the first one of the tab comes
    // with the tab's own entrance (the detail pane's), not once more inside it.
    formTransition_ = new KitTransition(environment_, *form_, KitTransition::Hidden{0.98, 0},
                                        Animation::spring(0.3, 0.8), !formsComeIn_);
    // Owned by the form, so it cannot outlive the widget it animates.
    formTransition_->setParent(form_);
    formTransition_->setIsVisible(true);
}

// Writes the id and nothing else; the list and the detail pane follow through their renders.
void NotesSettingsView::select(const QUuid& id) { controller_.setSelectedNoteID(id); }

void NotesSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show chooses a note and plays the entrances. Later shows keep the selection
    // as it is, even when there is none.
    if (appeared_) return;
    ensureSelection();
}

void NotesSettingsView::ensureSelection() {
    if (!controller_.selectedNoteID()) {
        const QList<Note> notes = controller_.store().notes();
        controller_.setSelectedNoteID(notes.isEmpty() ? std::nullopt : std::optional<QUuid>(notes.first().id));
    }
    appeared_ = true;
    listEntrance_->setIsVisible(true);
    detailEntrance_->setIsVisible(true);
    // Rendered now instead of waiting for the loop, so that the tab appears with its selection and
    // form in place.
    listRender_->renderNow();
    detailRender_->renderNow();
    // Set after the detail render: the form made there comes in with the pane, and those made
    // later play their own transition.
    formsComeIn_ = true;
}

void NotesSettingsView::moveSelection(Move direction) {
    // Read from the store instead of notes_, which is only as fresh as the last list render; two
    // quick key presses must each start from the current state.
    const QList<Note> notes = controller_.store().notes();
    const std::optional<QUuid> selected = controller_.selectedNoteID();
    qsizetype index = -1;
    if (selected) {
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (notes[i].id == *selected) {
                index = i;
                break;
            }
        }
    }
    // Without a selection, or when the selected note is gone, any arrow key selects the first
    // note, or clears the selection if there are no notes.
    if (index < 0) {
        controller_.setSelectedNoteID(notes.isEmpty() ? std::nullopt : std::optional<QUuid>(notes.first().id));
        return;
    }
    // The selection stops at both ends and does not wrap. Left and right have no effect once a
    // note is selected.
    if (direction == Move::up && index > 0) controller_.setSelectedNoteID(notes[index - 1].id);
    if (direction == Move::down && index + 1 < notes.size()) controller_.setSelectedNoteID(notes[index + 1].id);
}

void NotesSettingsView::addNote() {
    controller_.newNote();
    const QList<Note> notes = controller_.store().notes();
    // Takes the last note for the new one, and so relies on the store adding new notes at the end.
    controller_.setSelectedNoteID(notes.isEmpty() ? std::nullopt : std::optional<QUuid>(notes.last().id));
}

void NotesSettingsView::removeSelectedNote() {
    // Nothing is removed from the view here: the row and the form go once the store or the
    // selection changes and the renders run.
    if (const std::optional<QUuid> selected = controller_.selectedNoteID()) controller_.requestDelete(*selected);
}

}  // namespace brim
