/*
 * Keeps the preset and emoji state that outlives a single bar, and links each bar to its picker
 * popover. A bar's request for more opens a picker built from the current state; a choice there
 * updates the stored lists first, then the bar if it still exists, and finally closes the popover.
 * Bars and popovers are held by QPointer because either can vanish on its own, and callbacks that
 * need the bar carry a weak pointer to it. Only one popover is meant to be open at a time, so
 * opening a picker closes both kinds first.
 */
#pragma once

// A stand-in for the editor controller's beautify and emoji handling: it builds the bars and
// the pickers as the editor does (lists, currentPresetID, frames, callbacks, popovers) in a
// host view, and writes every report into `log`.

#include "BeautifyPresetPickerView.h"
#include "BeautifySubToolbar.h"
#include "EmojiPickerView.h"
#include "EmojiSubToolbar.h"
#include "PopoverWindow.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>

namespace zs::testing {

struct EditorPickersFake {
    explicit EditorPickersFake(QWidget* hostView) : host(hostView) {}

    QWidget* host;
    QPoint barOrigin{200, 300};
    QStringList log;

    // The preset ids kept between bars. The bar and the picker's choice both go through this list,
    // so a rebuilt bar shows what was picked earlier.
    std::vector<std::string> storedToolbarIDs;
    BeautifyPreset presetInUse = BeautifyPreset::transparent();
    double shadowSize = 24;
    QPointer<BeautifySubToolbar> beautifyBar;
    QPointer<PopoverWindow> presetPopover;

    QStringList recentEmojis;
    std::optional<QString> currentEmoji;
    QPointer<EmojiSubToolbar> emojiBar;
    QPointer<PopoverWindow> emojiPopover;

    // Popovers close before the bars go, since they were opened relative to a widget that a bar
    // handed over. Deleting a null QPointer does nothing, so bars already destroyed with the host
    // are no problem.
    ~EditorPickersFake() {
        closePopovers();
        delete beautifyBar;
        delete emojiBar;
    }

    void closePopovers() {
        if (presetPopover)
            presetPopover->closePopover();
        if (emojiPopover)
            emojiPopover->closePopover();
    }

    BeautifySubToolbar* showBeautifySubToolbar() {
        closePopovers();
        delete beautifyBar;
        std::vector<BeautifyPreset> presets = BeautifyPreset::toolbarPresets(storedToolbarIDs);
        const QRect frame(barOrigin, QSize(static_cast<int>(BeautifySubToolbar::preferredWidth(
                                               static_cast<int>(presets.size()))),
                                           36));
        auto* bar = new BeautifySubToolbar(frame, presets, host->screen(), shadowSize, host);
        // updateSelection() works from currentPresetID, so the id is set first. The same pair
        // occurs again after a pick.
        bar->currentPresetID = presetInUse.id;
        bar->updateSelection();
        // Captured in place of the raw pointer: should the request arrive after the bar is gone,
        // the picker gets null and falls back to the stored ids.
        QPointer<BeautifySubToolbar> weak(bar);
        // A preset clicked in the bar is applied without touching storedToolbarIDs; only picks
        // from the popover change that list.
        bar->onPresetSelected = [this](const BeautifyPreset& p) {
            closePopovers();
            apply(p);
        };
        bar->onMoreRequested = [this, weak](QWidget* anchor) {
            showBeautifyPresetPicker(anchor, weak);
        };
        bar->onShadowSizeChanged = [this](double size) {
            // Written back, so the next bar starts with the last shadow size.
            shadowSize = size;
            log << QString("shadow %1").arg(size);
        };
        bar->onShadowSizeEditingBegan = [this] { log << "shadowBegan"; };
        bar->onShadowSizeEditingEnded = [this] { log << "shadowEnded"; };
        bar->show();
        beautifyBar = bar;
        return bar;
    }

    void apply(const BeautifyPreset& preset) {
        presetInUse = preset;
        log << QString::fromStdString("apply " + preset.id);
    }

    BeautifyPresetPickerView* showBeautifyPresetPicker(QWidget* anchor, BeautifySubToolbar* bar) {
        closePopovers();
        // A live bar's own list takes precedence over the stored ids when working out what the
        // picker offers.
        const std::vector<BeautifyPreset> shown =
            bar ? bar->presets : BeautifyPreset::toolbarPresets(storedToolbarIDs);
        const std::vector<BeautifyPreset> more = BeautifyPreset::presets(shown);
        // The picker's size depends on how many presets it offers, so the list has to be complete
        // before the frame is made.
        const QSize size = BeautifyPresetPickerView::preferredSize(static_cast<int>(more.size()));
        auto* picker = new BeautifyPresetPickerView(QRect(QPoint(0, 0), size), more, host->screen(),
                                                    presetInUse.id);
        picker->buildSwatches();
        picker->onPresetSelected = [this](const BeautifyPreset& p) { presetPickerSelected(p); };
        auto* popover = new PopoverWindow(picker);
        popover->showRelativeTo(anchor);
        presetPopover = popover;
        return picker;
    }

    // The order matters: the stored ids are updated first, the bar's presets are derived from
    // them, and the swatches are reloaded before the selection is marked on them.
    void presetPickerSelected(const BeautifyPreset& preset) {
        storedToolbarIDs = BeautifyPreset::updatedToolbarIDs(preset.id, storedToolbarIDs);
        if (beautifyBar) {
            beautifyBar->presets = BeautifyPreset::toolbarPresets(storedToolbarIDs);
            beautifyBar->reloadSwatches();
            beautifyBar->currentPresetID = preset.id;
            beautifyBar->updateSelection();
        }
        apply(preset);
        // Closed last, because this call comes from the picker shown inside that popover.
        if (presetPopover)
            presetPopover->closePopover();
    }

    // Recent emojis come first and the defaults fill up the rest, skipping empty strings and
    // duplicates, to at most 10. With recents A and B, and B among the defaults as well, the row
    // is A, B and then the other defaults.
    QStringList quickEmojis() const {
        QStringList list;
        for (const QString& e : recentEmojis + EmojiSubToolbar::defaultQuickEmojis())
            if (!e.isEmpty() && !list.contains(e) && list.size() < 10)
                list << e;
        return list;
    }

    EmojiSubToolbar* showEmojiSubToolbar() {
        delete emojiBar;
        auto* bar = new EmojiSubToolbar(QRect(barOrigin, QSize(390, 36)), quickEmojis(),
                                        currentEmoji, host);
        QPointer<EmojiSubToolbar> weak(bar);
        bar->onEmojiSelected = [this, weak](const QString& e) { emojiSelected(e, weak, false); };
        bar->onMoreRequested = [this, weak](QWidget* anchor) { showEmojiPicker(anchor, weak); };
        bar->show();
        emojiBar = bar;
        return bar;
    }

    EmojiPickerView* showEmojiPicker(QWidget* anchor, EmojiSubToolbar* bar) {
        closePopovers();
        auto* picker = new EmojiPickerView(QRect(QPoint(0, 0), EmojiPickerView::preferredSize()),
                                           EmojiPickerView::gridEmojis(), currentEmoji);
        picker->buildGrid();
        QPointer<EmojiSubToolbar> weak(bar);
        picker->onEmojiSelected = [this, weak](const QString& e) { emojiSelected(e, weak, true); };
        auto* popover = new PopoverWindow(picker);
        popover->showRelativeTo(anchor);
        emojiPopover = popover;
        return picker;
    }

    // Shared by the bar and the grid. `fromGrid` decides whether the quick row may change; the bar
    // can be null.
    void emojiSelected(const QString& emoji, EmojiSubToolbar* bar, bool fromGrid) {
        currentEmoji = emoji;
        log << "emoji " + emoji;
        // An emoji already in the quick row keeps its place, so the row isn't reshuffled under the
        // user.
        if (fromGrid && !quickEmojis().contains(emoji)) {
            // The new emoji leads and the old row follows up to 10. Picking X with a full row e1
            // to e10 gives X, e1 to e9, and e10 drops out. quickEmojis() still sees the old
            // recents here, as they are replaced only after the loop.
            QStringList recent{emoji};
            for (const QString& e : quickEmojis() + EmojiSubToolbar::defaultQuickEmojis())
                if (!recent.contains(e) && recent.size() < 10)
                    recent << e;
            recentEmojis = recent;
            if (bar) {
                bar->emojis = quickEmojis();
                bar->reloadEmojiViews();
            }
        }
        // Runs after any reload, so the selection is set on the views that are now in the bar.
        if (bar)
            bar->setSelectedEmoji(emoji);
        if (emojiPopover)
            emojiPopover->closePopover();
    }
};

} // namespace zs::testing
