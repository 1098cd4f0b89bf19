// Beautify mode: the capture framed on a preset's background with padding, corners and shadow.

#include "BeautifyPresetPickerView.h"
#include "BeautifyRenderer.h"
#include "BeautifySubToolbar.h"
#include "EditWindowController.h"
#include "EditorLayoutGeometry.h"
#include "LocalizedBundle.h"
#include "PreferenceKeys.h"
#include "Preferences.h"
#include "WindowShadow.h"

#include <algorithm>
#include <cmath>

namespace zs {

// Any finite size ends up between 6 and 60, so 3 becomes 6 and 75 becomes 60. NaN and infinity
// become 24. The finite test has to come first: std::clamp returns NaN unchanged, and a NaN
// differs from itself, so the equality tests that skip needless work in setBeautifyShadowSize
// would stop holding.
double EditWindowController::clampedBeautifyShadowSize(double size) {
    return std::isfinite(size) ? std::clamp(size, 6.0, 60.0) : 24.0;
}

// Six swatches go in a row, and adding 5 before the integer division rounds up: 7 presets give 12
// / 6 = 2 rows. The count is first brought into 1 to 24, so an empty list still takes one row and
// 30 presets take 29 / 6 = 4.
int EditWindowController::beautifyPresetPickerRows(int presetCount) {
    const int shown = std::max(1, std::min(presetCount, 24));
    return (shown + 5) / 6;
}

// The width is fixed and the height follows the rows: 32 for each, 12 between neighbours and 36 on
// top of that. Two rows give 64 + 12 + 36 = 112, and the four-row limit gives 128 + 36 + 36 = 200.
QSize EditWindowController::beautifyPresetPickerSize(int presetCount) {
    const int rows = beautifyPresetPickerRows(presetCount);
    return QSize(318, 32 * rows + 12 * (rows - 1) + 36);
}

// Each preset takes 24 with 8 between neighbours, added to a fixed 193, so five presets give 120 +
// 32 + 193 = 345. Zero needs its own case because the formula would count minus one gap and return
// 185.
double EditWindowController::beautifyBarWidth(int presetCount) {
    return presetCount <= 0 ? 193.0 : 24.0 * presetCount + 8.0 * (presetCount - 1) + 193.0;
}

// Gives the rectangle the framed capture takes up in the host. The plain selection is returned
// while the mode is off, and also while the container is missing or has no area, so callers get a
// usable rectangle before the first layout.
QRectF EditWindowController::beautifiedSelectionRect() const {
    const BeautifyContainerView* container = m_beautifyContainerView.data();
    if (!m_isBeautifyActive || container == nullptr || container->width() <= 0 ||
        container->height() <= 0)
        return m_selectionViewRect;
    EditorLayoutGeometry::Insets insets;
    // Shadow insets are worked out just for a container that has a preset; without one the default
    // insets go to the geometry code. The size is clamped again here because it is read from the
    // container and not from the controller's own field.
    if (container->beautifyPreset()) {
        const WindowEffects::EdgeInsets shadow =
            WindowEffects::shadowInsets(clampedBeautifyShadowSize(container->shadowSize()));
        // The fields are copied by name into the order top, left, bottom, right. Both types hold
        // four plain numbers, so a swapped pair would compile and shift the frame.
        insets = {shadow.top, shadow.left, shadow.bottom, shadow.right};
    }
    return EditorLayoutGeometry::beautifiedSelectionRect(m_selectionViewRect, insets,
                                                         QSizeF(container->size()),
                                                         container->canvasDisplaySize().height());
}

// Can be called with no popover open, which is why the code that opens a popover, rebuilds the bar
// or leaves the mode calls it without asking first.
void EditWindowController::closeBeautifyPresetPopover() {
    if (m_beautifyPresetPopover)
        m_beautifyPresetPopover->closePopover();
    m_beautifyPresetPopover.clear();
}

// The flag is read again after the switch and not computed beforehand. enableBeautify and
// disableBeautify return early when the canvas or the container is gone, and the preference then
// records the state that really holds.
void EditWindowController::toggleBeautify() {
    if (m_isBeautifyActive)
        disableBeautify();
    else
        enableBeautify();
    Preferences::setLastBeautifyEnabled(m_isBeautifyActive, m_store);
}

// Does nothing for a preset that is not a wallpaper, so applyBeautifyPreset can call it for
// whatever was chosen. The result goes to wallpaperDidLoad.
void EditWindowController::startWallpaperLoad(const BeautifyPreset& preset) {
    if (!preset.isWallpaper)
        return;
    // The callback may run after the controller is gone, so it tests the token before it touches
    // this. The id is copied because preset is a reference that need not live until the image
    // arrives.
    const LifetimeGuard::Token alive = m_lifetime.token();
    const std::string id = preset.id;
    BeautifyRenderer::loadWallpaper(m_screen.data(),
                                    [this, alive, id](std::optional<QImage> image) {
                                        if (alive)
                                            wallpaperDidLoad(std::move(image), id);
                                    });
}

// Sets up the model, the container, the bar and the layout in that order. Without a canvas or a
// container it returns before changing anything, and the mode stays off.
void EditWindowController::enableBeautify() {
    EditCanvasView* canvas = m_canvasView.data();
    BeautifyContainerView* container = m_beautifyContainerView.data();
    if (canvas == nullptr || container == nullptr)
        return;
    const BeautifyPreset preset = BeautifyPreset::lastUsed(m_store);
    EditCanvasModel& model = canvas->model();
    // A window capture gets no corner radius from this mode; other captures get the class's fixed
    // one.
    model.beautifyCornerRadius =
        m_isWindowCapture ? std::nullopt : std::optional<double>(beautifyCornerRadius);
    // A base image is set just when the model has neither a preview nor an external base, so one
    // already in place is kept. For a window capture m_windowBaseImage takes precedence, but not
    // when the model could resolve no base at all.
    if (!model.previewImage && !model.externalBaseImage) {
        std::optional<Image> base = model.resolveBaseImage();
        if (base && m_isWindowCapture && m_windowBaseImage)
            base = m_windowBaseImage;
        model.externalBaseImage = base;
    }
    m_currentBeautifyPreset = preset;
    if (preset.isWallpaper) {
        // The previous picture is removed before the load starts, so the new preset is not drawn
        // over an old wallpaper while its own is on the way.
        container->setWallpaperImage(std::nullopt);
        startWallpaperLoad(preset);
    }
    container->setPreset(preset);
    // The container may still hold another size than the controller, for instance after the size
    // was changed while there was no container. Equal sizes skip this extra layout and repaint.
    const double shadow = clampedBeautifyShadowSize(m_currentBeautifyShadowSize);
    if (shadow != container->shadowSize()) {
        container->setShadowSize(shadow);
        container->layoutCanvas();
        container->update();
    }
    // The flag must be up before the layout below: beautifiedSelectionRect returns the plain
    // selection while it is down, and the bar frames for emoji and rotation take it into account
    // too.
    m_isBeautifyActive = true;
    setToolbarItemSelected(ToolbarItemID::beautify, true);
    showBeautifyBar(preset);
    m_store.set(PreferenceKeys::lastBeautifyPresetID, PlistValue(preset.id));
    updateBeautifyLayout();
    layoutFloatingBars(std::nullopt);
    refreshInteractionState();
    canvas->update();
    bringToFront();
}

void EditWindowController::disableBeautify() {
    EditCanvasView* canvas = m_canvasView.data();
    BeautifyContainerView* container = m_beautifyContainerView.data();
    if (canvas == nullptr || container == nullptr)
        return;
    closeBeautifyPresetPopover();
    // Saves a shadow size still being dragged before its bar goes away. Passing false leaves out
    // the bar layout, which is done further down once the bar has been removed.
    endBeautifyShadowAdjustment(false);
    m_currentBeautifyPreset.reset();
    canvas->model().beautifyCornerRadius.reset();
    // Dropping the external base makes the next enableBeautify resolve a current one, as long as
    // no preview is set.
    canvas->model().externalBaseImage.reset();
    container->setPreset(std::nullopt);
    m_isBeautifyActive = false;
    setToolbarItemSelected(ToolbarItemID::beautify, false);
    if (QWidget* bar = m_beautifySubToolbarView.data()) {
        // deleteLater waits for the event loop, so the bar is hidden first to vanish at once.
        // Clearing the pointer below keeps the layout that follows from placing a bar that is
        // about to be destroyed.
        bar->hide();
        bar->deleteLater();
    }
    m_beautifySubToolbarView.clear();
    updateBeautifyLayout();
    layoutFloatingBars(std::nullopt);
    refreshInteractionState();
    canvas->update();
    bringToFront();
}

// Switches the preset while the mode is on, for a choice made on the bar as well as one made in
// the picker. Unlike enableBeautify it leaves the base image, the corner radius and the shadow
// size as they are.
void EditWindowController::applyBeautifyPreset(const BeautifyPreset& preset) {
    BeautifyContainerView* container = m_beautifyContainerView.data();
    if (container == nullptr)
        return;
    // Must be set before the load begins, because wallpaperDidLoad compares the arriving id with
    // this field and drops a result that does not match.
    m_currentBeautifyPreset = preset;
    container->setWallpaperImage(std::nullopt);
    startWallpaperLoad(preset);
    container->setPreset(preset);
    m_store.set(PreferenceKeys::lastBeautifyPresetID, PlistValue(preset.id));
    if (auto* bar = qobject_cast<BeautifySubToolbar*>(m_beautifySubToolbarView.data())) {
        bar->currentPresetID = preset.id;
        bar->updateSelection();
    }
    if (m_canvasView)
        m_canvasView->update();
    updateBeautifyLayout();
    layoutFloatingBars(std::nullopt);
}

// If wallpaper A is chosen and then B before A has loaded, A arrives with an id that differs from
// the current one and is ignored. An empty image for the current preset is still passed on, which
// leaves the container with no wallpaper.
void EditWindowController::wallpaperDidLoad(std::optional<QImage> image,
                                            const std::string& presetID) {
    BeautifyContainerView* container = m_beautifyContainerView.data();
    // A late result for a preset that is no longer current is dropped.
    if (!m_isBeautifyActive || container == nullptr || !m_currentBeautifyPreset ||
        m_currentBeautifyPreset->id != presetID || !m_currentBeautifyPreset->isWallpaper)
        return;
    container->setWallpaperImage(std::move(image));
    container->update();
    if (m_canvasView)
        m_canvasView->update();
}

// Comparison happens after clamping, so a request for 80 while the size is already 60 ends here
// with no save and no layout.
void EditWindowController::setBeautifyShadowSize(double size) {
    const double value = clampedBeautifyShadowSize(size);
    if (value == m_currentBeautifyShadowSize)
        return;
    m_currentBeautifyShadowSize = value;
    // During a drag the value changes in memory alone. endBeautifyShadowAdjustment writes the
    // final one, which spares the store a write for each step of the slider.
    if (!m_isAdjustingBeautifyShadowSize)
        m_store.setDouble(PreferenceKeys::lastBeautifyShadowSize, value);
    if (BeautifyContainerView* container = m_beautifyContainerView.data()) {
        if (value != container->shadowSize()) {
            container->setShadowSize(value);
            container->layoutCanvas();
            container->update();
        }
    }
    // Passing false keeps the scroll position, so the picture does not jump while the shadow is
    // being dragged.
    updateBeautifyLayout(false);
    layoutFloatingBars(std::nullopt);
}

// Returns at once when no drag is in progress, so callers need not check. For a drag that is cut
// short by closing or rebuilding the bar, this is where the size gets saved.
void EditWindowController::endBeautifyShadowAdjustment(bool relayout) {
    if (!m_isAdjustingBeautifyShadowSize)
        return;
    m_isAdjustingBeautifyShadowSize = false;
    m_store.setDouble(PreferenceKeys::lastBeautifyShadowSize,
                      clampedBeautifyShadowSize(m_currentBeautifyShadowSize));
    if (relayout)
        layoutFloatingBars(std::nullopt);
}

// Fits the scroll view to the framed selection. With resetScroll the canvas goes back to its
// starting position; otherwise just the scroller is brought up to date.
void EditWindowController::updateBeautifyLayout(bool resetScroll) {
    EditorScrollView* scroll = m_canvasScrollView.data();
    if (m_canvasView == nullptr || scroll == nullptr || m_hostSelectionView == nullptr)
        return;
    // The container is laid out before the target is measured, since beautifiedSelectionRect works
    // from the container's size and its canvas display size. In the other order the frame would
    // follow the previous layout.
    if (m_beautifyContainerView)
        m_beautifyContainerView->layoutCanvas();
    const QRect target = hostWidgetRect(displayedSelectionRect());
    if (scroll->geometry() != target)
        scroll->setGeometry(target);
    if (resetScroll)
        resetCanvasScroll();
    else
        updateVerticalScroller();
    if (m_beautifyContainerView)
        m_beautifyContainerView->update();
    m_canvasView->update();
}

// Without a host or a tool strip there is nothing to align with, so the result keeps the wanted
// size and sits at the origin.
QRectF EditWindowController::beautifyBarFrame(QSizeF size) const {
    const SelectionView* host = m_hostSelectionView.data();
    const QWidget* strip = m_toolbarView.data();
    if (host == nullptr || strip == nullptr)
        return QRectF(QPointF(0, 0), size);
    const QRect stripRect = strip->geometry();
    // Widget geometry counts y from the top, the layout geometry from the bottom. In a host 800
    // high, a strip at y 700 and 40 high gets y 800 - 700 - 40 = 60. hostWidgetRect turns the
    // resulting frame back into widget coordinates.
    const QRectF toolbar(stripRect.x(), host->height() - stripRect.y() - stripRect.height(),
                         stripRect.width(), stripRect.height());
    return EditorLayoutGeometry::optionBarFrame(QRectF(QPointF(0, 0), QSizeF(host->size())),
                                                toolbar, size, std::nullopt, 4);
}

// Moves the existing bar and keeps its size; the width was settled from the preset count when the
// bar was built.
void EditWindowController::placeBeautifyBar() {
    if (QWidget* bar = m_beautifySubToolbarView.data(); bar && m_toolbarView)
        bar->setGeometry(hostWidgetRect(beautifyBarFrame(QSizeF(bar->size()))));
}

// Replaces any earlier bar with a new one and wires its callbacks to the controller. Returns null,
// with the earlier bar untouched, when there is no host or strip.
BeautifySubToolbar* EditWindowController::showBeautifyBar(const BeautifyPreset& preset) {
    SelectionView* host = m_hostSelectionView.data();
    QWidget* strip = m_toolbarView.data();
    if (host == nullptr || strip == nullptr)
        return nullptr;
    closeBeautifyPresetPopover();
    endBeautifyShadowAdjustment(false);
    if (QWidget* old = m_beautifySubToolbarView.data()) {
        old->hide();
        old->deleteLater();
    }
    std::vector<BeautifyPreset> presets =
        BeautifyPreset::toolbarPresets(m_beautifyToolbarPresetIDs);
    // The width has to be taken before the presets are moved into the bar, because the vector's
    // size cannot be relied on after the move.
    const QSizeF size(beautifyBarWidth(int(presets.size())), 36);
    auto* bar = new BeautifySubToolbar(hostWidgetRect(beautifyBarFrame(size)), std::move(presets),
                                       m_screen.data(), m_currentBeautifyShadowSize, host);
    bar->currentPresetID = preset.id;
    bar->updateSelection();
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The bar can be destroyed before a callback uses it, so it is held through a QPointer, which
    // turns null by itself.
    QPointer<BeautifySubToolbar> weakBar(bar);
    bar->onPresetSelected = [this, alive](const BeautifyPreset& chosen) {
        if (!alive)
            return;
        closeBeautifyPresetPopover();
        applyBeautifyPreset(chosen);
    };
    bar->onMoreRequested = [this, alive, weakBar](QWidget* anchor) {
        if (alive)
            showBeautifyPresetPicker(anchor, weakBar.data());
    };
    bar->onShadowSizeChanged = [this, alive](double value) {
        if (alive)
            setBeautifyShadowSize(value);
    };
    // While this flag is up, setBeautifyShadowSize changes the picture but leaves the store alone.
    // The matching end callback lowers it and saves.
    bar->onShadowSizeEditingBegan = [this, alive] {
        if (alive)
            m_isAdjustingBeautifyShadowSize = true;
    };
    bar->onShadowSizeEditingEnded = [this, alive] {
        if (alive)
            endBeautifyShadowAdjustment(true);
    };
    applyFloatingBarStyle(bar);
    bar->show();
    m_beautifySubToolbarView = bar;
    return bar;
}

// Closes the emoji popover as well as an earlier preset popover, and showEmojiPicker does the same
// in return, so the two kinds are not open together.
BeautifyPresetPickerView* EditWindowController::showBeautifyPresetPicker(QWidget* anchor,
                                                                         BeautifySubToolbar* bar) {
    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
    closeBeautifyPresetPopover();
    // The bar's own list is preferred as the record of what is on show; without a bar the list is
    // rebuilt from the stored ids.
    const std::vector<BeautifyPreset> shown =
        bar != nullptr ? bar->presets : BeautifyPreset::toolbarPresets(m_beautifyToolbarPresetIDs);
    std::vector<BeautifyPreset> more = BeautifyPreset::presets(shown);
    // Measured before the list is moved into the picker, for the same reason as the bar's width.
    const QSize size = beautifyPresetPickerSize(int(more.size()));
    std::optional<std::string> selected;
    if (m_currentBeautifyPreset)
        selected = m_currentBeautifyPreset->id;
    auto* picker = new BeautifyPresetPickerView(QRect(QPoint(0, 0), size), std::move(more),
                                                m_screen.data(), selected);
    picker->buildSwatches();
    const LifetimeGuard::Token alive = m_lifetime.token();
    QPointer<BeautifySubToolbar> weakBar(bar);
    // The preset is put on the bar first, so that applyBeautifyPreset finds a swatch to mark.
    // Closing comes last, after the final use of chosen, which is a reference handed over by the
    // picker.
    picker->onPresetSelected = [this, alive, weakBar](const BeautifyPreset& chosen) {
        if (!alive)
            return;
        promotePresetToToolbar(chosen, weakBar.data());
        applyBeautifyPreset(chosen);
        closeBeautifyPresetPopover();
    };
    auto* popover = new PopoverWindow(picker);
    if (anchor != nullptr)
        popover->showRelativeTo(anchor);
    m_beautifyPresetPopover = popover;
    return picker;
}

// The ids are updated and saved even when the bar is gone, so the next bar starts from the new
// list. An existing bar gets its swatches rebuilt before the selection is refreshed, because the
// mark belongs on the new swatches.
void EditWindowController::promotePresetToToolbar(const BeautifyPreset& preset,
                                                  BeautifySubToolbar* bar) {
    m_beautifyToolbarPresetIDs =
        BeautifyPreset::updatedToolbarIDs(preset.id, m_beautifyToolbarPresetIDs);
    Preferences::setBeautifyToolbarPresetIDs(m_beautifyToolbarPresetIDs, m_store);
    if (bar != nullptr) {
        bar->presets = BeautifyPreset::toolbarPresets(m_beautifyToolbarPresetIDs);
        bar->reloadSwatches();
        bar->currentPresetID = preset.id;
        bar->updateSelection();
    }
}

} // namespace zs
