#include "desktop/note_view.h"

#include <QContextMenuEvent>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <utility>

#include "desktop/note_chrome.h"
#include "desktop/note_content_view.h"
#include "desktop/note_editor_view.h"
#include "model/strings.h"
#include "platform/main_loop.h"
#include "ui/menu_icons.h"
#include "ui/note_appearance.h"
#include "ui/painting.h"

namespace brim {

namespace {

// What stands for the blurred desktop behind an opaque card: a neutral grey, light enough for dark
// text on a faint light tint and dark enough for light text on a faint dark one.
const QColor& opaqueBackdropColor() {
    static const QColor color(96, 96, 100);
    return color;
}

}  // namespace

template <typename Callback, typename... Args>
void NoteView::request(const Callback& callback, Args&&... args) {
    if (!callback) return;
    // A copy, in case the request ends with this view; and no tracking scope of ours sees what the
    // other side reads.
    const Callback call = callback;
    withoutObservationTracking([&] { call(std::forward<Args>(args)...); });
}

NoteView::NoteView(QUuid noteID, NoteReader readNote, NoteSession& session, NoteActions actions, MainLoop& loop,
                   QWidget* parent)
    : QWidget(parent),
      noteID_(noteID),
      readNote_(std::move(readNote)),
      session_(session),
      actions_(std::move(actions)),
      loop_(loop),
      content_(new NoteContentView(this)) {
    // The card is drawn with its own alpha; what lies outside its corners stays clear.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    content_->hide();
    // Sized by layoutDisplay() alone: a widget shown before it was ever resized would first be
    // laid out at its size hint, for nothing.
    content_->resize(0, 0);
    content_->setBoxEventFilter(this);

    connect(content_, &NoteContentView::itemToggled, this,
            [this](const QUuid& itemID) { request(actions_.toggleItem, itemID); });
    render();
}

NoteEditorView& NoteView::editor() {
    if (editor_) return *editor_;
    // Made the first time the note is edited: most notes never are, and an editor with its
    // document, bar and button is most of what a note's widgets would otherwise weigh.
    editor_ = new NoteEditorView(this);
    editor_->hide();
    if (style_) editor_->setNoteStyle(*style_);
    connect(editor_, &NoteEditorView::textEdited, this, [this](const QString& text) { session_.draft.set(text); });
    connect(editor_, &NoteEditorView::commitRequested, this, [this] { request(actions_.commitEditing); });
    connect(editor_, &NoteEditorView::cancelRequested, this, [this] { request(actions_.cancelEditing); });
    return *editor_;
}

QScrollArea& NoteView::scrollArea() {
    if (scrollArea_) return *scrollArea_;
    scrollArea_ = new QScrollArea(this);
    scrollArea_->hide();
    scrollArea_->setObjectName(QStringLiteral("noteScroll"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->viewport()->setAutoFillBackground(false);
    // A slim handle in the note's text colour, over no groove.
    QScrollBar* bar = scrollArea_->verticalScrollBar();
    bar->setStyle(NoteChromeStyle::shared());
    bar->setAttribute(Qt::WA_Hover);
    bar->setAutoFillBackground(false);
    if (style_) tintScrollBar();
    scrollArea_->viewport()->installEventFilter(this);
    return *scrollArea_;
}

void NoteView::tintScrollBar() {
    QScrollBar* bar = scrollArea_->verticalScrollBar();
    QPalette palette = bar->palette();
    palette.setColor(QPalette::WindowText, viewColor(style_->text));
    bar->setPalette(palette);
}

NoteView::~NoteView() = default;

void NoteView::setBackdrop(Backdrop backdrop) {
    if (backdrop_ == backdrop) return;
    backdrop_ = backdrop;
    update();
}

std::optional<double> NoteView::naturalContentHeight() const {
    if (!style_) return std::nullopt;
    return content_->contentHeight(style_->width);
}

bool NoteView::isShowingEditor() const {
    return style_ && page_ == Page::editor;
}

QSize NoteView::sizeHint() const {
    if (!style_) return QWidget::sizeHint();
    const int width = static_cast<int>(std::lround(style_->width));
    const int height = reportedHeight_ ? static_cast<int>(std::ceil(*reportedHeight_)) : content_->heightForWidth(width);
    return QSize(width, height);
}

// Rendering

void NoteView::render() {
    renderPosted_ = false;
    withObservationTracking([this] { apply(); }, lifetime_.guard([this] { scheduleRender(); }));
}

void NoteView::scheduleRender() {
    if (renderPosted_) return;
    renderPosted_ = true;
    loop_.post(lifetime_.guard([this] { render(); }));
}

void NoteView::apply() {
    const std::optional<Note> note = readNote_();
    if (!note) {
        style_.reset();
        drag_ = {};
        showPage(Page::none);
        update();
        return;
    }
    applyStyle(note->style.clamped());
    content_->setContent(note->content, *style_);

    if (session_.isEditing.get()) {
        drag_ = {};
        NoteEditorView& shown = editor();
        shown.setDraft(session_.draft.get());
        if (page_ != Page::editor) {
            showPage(Page::editor);
            shown.focusEditor();
        }
        return;
    }
    setScrollEnabled(session_.maximumHeight.get() < session_.contentHeight.get());
    showPage(Page::display);
    layoutDisplay();
}

void NoteView::showPage(Page page) {
    page_ = page;
    const bool display = page == Page::display;
    // The page shown fills the view before it appears, so that it is not laid out twice.
    if (display && scrollEnabled_) scrollArea_->setGeometry(rect());
    if (page == Page::editor) editor_->setGeometry(rect());
    if (scrollArea_) scrollArea_->setVisible(display && scrollEnabled_);
    if (!scrollEnabled_) content_->setVisible(display);
    if (editor_) editor_->setVisible(page == Page::editor);
}

void NoteView::applyStyle(const NoteStyle& style) {
    if (style_ == style) return;
    const bool textColorChanged = !style_ || style_->text != style.text;
    style_ = style;
    if (textColorChanged && scrollArea_) tintScrollBar();
    if (editor_) editor_->setNoteStyle(style);
    sizeHintChanged();
    update();
}

void NoteView::sizeHintChanged() {
    // The panel sizes the view from the reported height; only a layout reads the size hint. The
    // request Qt posts otherwise, thousands at once when notes appear, only lengthens the queue
    // of posted events, which Qt searches on every post.
    if (parentWidget() && parentWidget()->layout()) updateGeometry();
}

void NoteView::setScrollEnabled(bool enabled) {
    if (scrollEnabled_ == enabled) return;
    scrollEnabled_ = enabled;
    if (enabled) {
        QScrollArea& area = scrollArea();
        area.setWidget(content_);
        content_->setAutoFillBackground(false);  // the scroll area turns it on
        return;
    }
    // Back in the view, from the top.
    scrollArea_->verticalScrollBar()->setValue(0);
    scrollArea_->takeWidget();
    scrollArea_->hide();
    content_->setParent(this);
    content_->move(0, 0);
}

void NoteView::layoutDisplay(bool sized) {
    // Until the view is on screen, or about to be (its size then comes in a resize event), its
    // width is not the panel's yet.
    if (!style_ || isShowingEditor() || !(sized || isVisible())) return;
    // Sizing the content may show or hide the scroll bar, which narrows or widens the viewport and
    // brings us back here: that nested pass only asks for another round.
    if (layingOut_) {
        relayout_ = true;
        return;
    }
    layingOut_ = true;
    qreal height = 0;
    for (int round = 0; round < 4; ++round) {
        relayout_ = false;
        const int width = scrollEnabled_ ? scrollArea_->viewport()->width() : this->width();
        height = content_->contentHeight(width);
        content_->resize(width, static_cast<int>(std::ceil(height)));
        if (!relayout_) break;
    }
    layingOut_ = false;
    if (isVisible()) reportHeight(height);
}

void NoteView::reportHeight(double height) {
    if (reportedHeight_ == height) return;
    reportedHeight_ = height;
    sizeHintChanged();
    request(actions_.contentHeightChanged, height);
}

// Painting

void NoteView::paintEvent(QPaintEvent*) {
    if (!style_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = viewColor(style_->background, style_->opacity);
    if (backdrop_ == Backdrop::opaque) {
        // Nothing composites the window, so nothing can show through its corners: every pixel is
        // the card's, and the card is square.
        painter.fillRect(rect(), opaqueBackdropColor());
        painter.fillRect(rect(), tint);
        return;
    }
    painter.fillPath(continuousRoundedRect(QRectF(rect()), style_->cornerRadius), tint);
}

void NoteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (scrollArea_ && !scrollArea_->isHidden()) scrollArea_->setGeometry(rect());
    if (editor_ && !editor_->isHidden()) editor_->setGeometry(rect());
    // The scroll area's viewport reports its own resize. A view about to be shown gets its size
    // here first: the content is sized before it appears rather than just after.
    if (!scrollEnabled_) layoutDisplay(true);
}

void NoteView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutDisplay();
}

// Pointer

bool NoteView::acceptsPointer() const {
    return style_ && !isShowingEditor();
}

void NoteView::pressed(const QPointF& globalPosition) {
    drag_ = DragState{globalPosition, false};
}

bool NoteView::moved(const QPointF& globalPosition) {
    if (!drag_.start) return false;
    if (!drag_.isDragging) {
        if (QLineF(*drag_.start, globalPosition).length() < dragMinimumDistance) return false;
        drag_.isDragging = true;
    }
    request(actions_.dragChanged);
    return true;
}

bool NoteView::released() {
    const bool wasDragging = drag_.isDragging;
    drag_ = {};
    if (wasDragging) request(actions_.dragEnded);
    return wasDragging;
}

void NoteView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !acceptsPointer()) return event->ignore();
    pressed(event->globalPosition());
    event->accept();
}

void NoteView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return event->ignore();
    moved(event->globalPosition());
    event->accept();
}

void NoteView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    released();
    event->accept();
}

void NoteView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !acceptsPointer()) return event->ignore();
    pressed(event->globalPosition());
    event->accept();
    request(actions_.beginEditing);
}

bool NoteView::eventFilter(QObject* watched, QEvent* event) {
    if (scrollArea_ && watched == scrollArea_->viewport()) {
        if (event->type() == QEvent::Resize) layoutDisplay(true);
        // Content that fits does not scroll, not even by the wheel.
        if (event->type() == QEvent::Wheel && !scrollEnabled_) return true;
        return false;
    }
    // A checklist box: a press on it may still become a drag of the note, and then the box
    // must not be clicked when the button comes up.
    auto* box = qobject_cast<ChecklistBox*>(watched);
    if (!box) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && acceptsPointer()) pressed(mouse->globalPosition());
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton) || !moved(mouse->globalPosition())) return false;
        box->setDown(false);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !released()) return false;
        box->setDown(false);
        return true;
    }
    default:
        return false;
    }
}

// Context menu

void NoteView::contextMenuEvent(QContextMenuEvent* event) {
    if (!style_) return event->ignore();
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

QMenu* NoteView::makeContextMenu(QWidget* parent) {
    const std::optional<Note> note = withoutObservationTracking(readNote_);
    const bool isChecklist = note && note->content.isChecklist();

    auto* menu = new QMenu(parent);
    const QColor plain = menu->palette().color(QPalette::WindowText);
    auto add = [&](const QString& title, const QString& symbol, const QColor& chip,
                   std::function<void()> NoteActions::*action) {
        QAction* item = menu->addAction(MenuIcons::chipOrSymbol(symbol, chip, plain), title);
        auto choose = lifetime_.guard([this, action] { request(actions_.*action); });
        connect(item, &QAction::triggered, menu, [choose]() mutable { choose(); });
        return item;
    };
    add(Strings::noteMenuEdit(), QStringLiteral("pencil"), MenuIcons::blue(), &NoteActions::beginEditing);
    if (isChecklist)
        add(Strings::noteMenuToText(), QStringLiteral("text.alignleft"), MenuIcons::teal(), &NoteActions::convert);
    else
        add(Strings::noteMenuToChecklist(), QStringLiteral("checklist"), MenuIcons::teal(), &NoteActions::convert);
    menu->addSeparator();
    add(Strings::noteMenuDuplicate(), QStringLiteral("plus.square.on.square"), MenuIcons::indigo(),
        &NoteActions::duplicate);
    add(Strings::noteMenuHide(), QStringLiteral("eye.slash"), MenuIcons::purple(), &NoteActions::hide);
    add(Strings::noteMenuStyle(), QStringLiteral("paintpalette"), MenuIcons::pink(), &NoteActions::showStyle);
    menu->addSeparator();
    QAction* remove = add(Strings::noteMenuDelete(), QStringLiteral("trash"), MenuIcons::red(), &NoteActions::deleteNote);
    // Menus here have no destructive role; the item says so for whoever draws or reads it.
    remove->setProperty("destructive", true);
    return menu;
}

}  // namespace brim
