// The editor's emoji bar and picker and its rotation bar.

#include "EditWindowController.h"
#include "EditorLayoutGeometry.h"
#include "EmojiPickerView.h"
#include "EmojiSubToolbar.h"
#include "Preferences.h"
#include "RotationSubToolbar.h"

#include <QCursor>
#include <algorithm>

namespace zs {

namespace {

// Both bars are as high as the beautify bar, 36; the widths are fixed and do not depend on
// content.
constexpr QSizeF emojiBarSize(390, 36);
constexpr QSizeF rotationBarSize(92, 36);
std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

// Adds the pointing finger U+261D to the picker's grid, followed by U+FE0F, which asks for the
// coloured emoji form and not the text form. The list is built once and shared.
const QStringList& EditWindowController::emojiCatalogue() {
    static const QStringList list =
        EmojiPickerView::gridEmojis() + QStringList{QString::fromUtf16(u"\u261D\uFE0F")};
    return list;
}

// Recent emojis come first and the defaults fill what is left, with empty strings and repeats
// skipped. Recents A, B, A with defaults B, C give A, B, C. The walk stops at maximumEmojis, so
// many recents can push all the defaults out.
QStringList EditWindowController::quickEmojiList(const std::vector<std::string>& recent) {
    QStringList list;
    QStringList walk;
    for (const std::string& e : recent)
        walk << QString::fromStdString(e);
    walk += EmojiSubToolbar::defaultQuickEmojis();
    for (const QString& e : walk) {
        if (list.size() >= EmojiSubToolbar::maximumEmojis)
            break;
        if (!e.isEmpty() && !list.contains(e))
            list << e;
    }
    return list;
}

// Puts the new emoji in front, then the quick list without it, then defaults that are still
// absent. For X with recents A, B and defaults B, C the result is X, A, B, C.
std::vector<std::string>
EditWindowController::recordedRecentEmojis(const QString& emoji,
                                           const std::vector<std::string>& recent) {
    QStringList list{emoji};
    for (const QString& e : quickEmojiList(recent))
        if (e != emoji)
            list << e;
    // The quick list is capped and may have cut some defaults off; this adds them again, up to the
    // limit of ten applied below.
    for (const QString& e : EmojiSubToolbar::defaultQuickEmojis())
        if (!list.contains(e))
            list << e;
    std::vector<std::string> result;
    for (qsizetype i = 0; i < std::min<qsizetype>(list.size(), 10); ++i)
        result.push_back(utf8(list[i]));
    return result;
}

// Returns nothing when there is no host or strip, and callers then show no bar. The strip's y is
// flipped to count from the bottom, as in beautifyBarFrame, but the gap is computed, because it
// depends on whether beautify mode is on.
std::optional<QRectF> EditWindowController::emojiOrRotationBarFrame(QSizeF size) const {
    SelectionView* host = m_hostSelectionView.data();
    QWidget* strip = m_toolbarView.data();
    if (host == nullptr || strip == nullptr)
        return std::nullopt;
    const QRect stripRect = strip->geometry();
    const QRectF toolbar(stripRect.x(), host->height() - stripRect.y() - stripRect.height(),
                         stripRect.width(), stripRect.height());
    using EditorLayoutGeometry::OptionBarKind;
    const double gap = EditorLayoutGeometry::optionBarGap(OptionBarKind::emojiOrRotation,
                                                          size.height(), m_isBeautifyActive);
    return EditorLayoutGeometry::optionBarFrame(QRectF(QPointF(0, 0), QSizeF(host->size())),
                                                toolbar, size, std::nullopt, gap);
}

void EditWindowController::showEmojiBar() {
    SelectionView* host = m_hostSelectionView.data();
    const auto frame = emojiOrRotationBarFrame(emojiBarSize);
    // A frame exists just when there is a host, so this check also covers the use of host below.
    if (!frame)
        return;
    auto* bar = new EmojiSubToolbar(hostWidgetRect(*frame), quickEmojiList(m_recentEmojis),
                                    m_currentEmoji, host);
    const LifetimeGuard::Token alive = m_lifetime.token();
    QPointer<EmojiSubToolbar> weakBar(bar);
    bar->onEmojiSelected = [this, alive, weakBar](const QString& emoji) {
        if (alive)
            applyChosenEmoji(emoji, weakBar.data(), false);
    };
    bar->onMoreRequested = [this, alive, weakBar](QWidget* anchor) {
        if (alive)
            showEmojiPicker(anchor, weakBar.data());
    };
    applyFloatingBarStyle(bar);
    bar->show();
    // The pointer is shared by different option bars. Code that needs one kind casts it, as
    // emojiStampDidOccur and toggleRotationBar do.
    m_subToolbarView = bar;
}

EmojiPickerView* EditWindowController::showEmojiPicker(QWidget* anchor, EmojiSubToolbar* bar) {
    closeBeautifyPresetPopover();
    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
    auto* picker = new EmojiPickerView(QRect(QPoint(0, 0), EmojiPickerView::preferredSize()),
                                       emojiCatalogue(), m_currentEmoji);
    picker->buildGrid();
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The picker may still be open after its bar has been replaced. The QPointer then yields null,
    // and applyChosenEmoji carries on without a bar.
    QPointer<EmojiSubToolbar> weakBar(bar);
    picker->onEmojiSelected = [this, alive, weakBar](const QString& emoji) {
        if (alive)
            applyChosenEmoji(emoji, weakBar.data(), true);
    };
    auto* popover = new PopoverWindow(picker);
    if (anchor != nullptr)
        popover->showRelativeTo(anchor);
    m_emojiPopover = popover;
    return picker;
}

// Handles a choice from the bar and from the picker alike. The controller and the model each hold
// the current emoji and are set together; the canvas is repainted just when the emoji tool is the
// one in use.
void EditWindowController::applyChosenEmoji(const QString& emoji, EmojiSubToolbar* bar,
                                            bool fromPicker) {
    m_currentEmoji = emoji;
    if (EditCanvasView* canvas = m_canvasView.data()) {
        canvas->model().styles.currentEmoji = emoji;
        if (canvas->model().activeTool() == EditTool::emoji)
            canvas->update();
    }
    // Recents change just for a picker choice that the bar does not show yet. Choosing an emoji
    // already on the bar therefore leaves the order alone, and the views do not move under the
    // pointer.
    if (fromPicker && !quickEmojiList(m_recentEmojis).contains(emoji)) {
        recordRecentEmoji(emoji);
        if (bar != nullptr) {
            bar->emojis = quickEmojiList(m_recentEmojis);
            bar->reloadEmojiViews();
        }
    }
    // Comes after the reload, so that the mark lands on the rebuilt views.
    if (bar != nullptr)
        bar->setSelectedEmoji(emoji);
    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
    bringToFront();
}

void EditWindowController::recordRecentEmoji(const QString& emoji) {
    m_recentEmojis = recordedRecentEmojis(emoji, m_recentEmojis);
    Preferences::setRecentEmojis(m_recentEmojis, m_store);
}

// One choice serves for one stamp: afterwards the emoji is cleared in the controller, the model
// and the bar, and the cursor returns to the arrow. Another must be chosen before the next stamp.
void EditWindowController::emojiStampDidOccur() {
    m_currentEmoji.reset();
    if (EditCanvasView* canvas = m_canvasView.data()) {
        canvas->model().styles.currentEmoji.reset();
        if (canvas->model().activeTool() == EditTool::emoji)
            canvas->update();
        canvas->setCursor(Qt::ArrowCursor);
    }
    // The open bar may be of another kind, in which case the cast gives null and it is left as it
    // is.
    if (auto* bar = qobject_cast<EmojiSubToolbar*>(m_subToolbarView.data()))
        bar->setSelectedEmoji(std::nullopt);
    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
}

void EditWindowController::toggleRotationBar() {
    SelectionView* host = m_hostSelectionView.data();
    if (isScrollCaptureActive() || host == nullptr || m_toolbarView == nullptr)
        return;
    // A rotation bar already on show means this call is to close it, which is left to
    // refreshOptionBar.
    if (qobject_cast<RotationSubToolbar*>(m_subToolbarView.data()) != nullptr) {
        // Showing the bar cleared the tool, so no other bar takes its place.
        refreshOptionBar(m_activeTool);
        return;
    }
    // Rotation is not a drawing tool, so the active one is put down first. The bar found
    // afterwards is hidden and deleted to make room for this one.
    selectTool(EditTool::none);
    if (QWidget* old = m_subToolbarView.data()) {
        old->hide();
        old->deleteLater();
    }
    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
    const auto frame = emojiOrRotationBarFrame(rotationBarSize);
    if (!frame)
        return;
    auto* bar = new RotationSubToolbar(hostWidgetRect(*frame), host);
    const LifetimeGuard::Token alive = m_lifetime.token();
    bar->onRotate = [this, alive](bool clockwise) {
        if (alive)
            rotateCanvas(clockwise);
    };
    applyFloatingBarStyle(bar);
    bar->show();
    m_subToolbarView = bar;
    setToolbarItemSelected(ToolbarItemID::rotate, true);
}

void EditWindowController::rotateCanvas(bool clockwise) {
    EditCanvasView* canvas = m_canvasView.data();
    if (isScrollCaptureActive() || canvas == nullptr)
        return;
    EditCanvasModel& model = canvas->model();
    // Text still being typed is committed before the base is resolved and the picture turned, so
    // the edit does not stay open across the rotation.
    model.commitActiveTextEditing();
    // The first rotation fixes the resolved base as the override, in the controller and in the
    // model alike. Later rotations find it set and go straight to the turn, as does a canvas with
    // a preview. With no base to resolve, nothing is rotated.
    if (!m_overrideBaseImage && !model.previewImage) {
        std::optional<Image> base = model.resolveBaseImage();
        if (!base)
            return;
        m_overrideBaseImage = *base;
        // The crop covers the whole image from the origin, because the override is the already
        // resolved base and needs no further cutting.
        m_overrideBaseImageCropRect = QRectF(QPointF(0, 0), base->size());
        m_croppedOverrideBaseImage = *base;
        model.overrideBaseImage = *base;
    }
    model.applyImageRotation(clockwise);
}

} // namespace zs
