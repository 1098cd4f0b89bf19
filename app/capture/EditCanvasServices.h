#pragma once

#include "EditorKeyEvent.h"

namespace zs {

/// What the capture session's key routing calls on the editor's canvas. The canvas implements
/// it; capture never sees the canvas itself. Main thread only.
class EditCanvasServices {
public:
    virtual ~EditCanvasServices() = default;

    /// Restores the last undo step; true when there was one.
    virtual bool undo() = 0;
    /// Re-applies the last undone step; true when there was one.
    virtual bool redo() = 0;
    /// Command alone with X, C, V or A: cut, copy, paste or select all marks; true when the
    /// key was handled, false for any other key or modifier combination.
    virtual bool handleEditCommandKey(const EditorKeyEvent& event) = 0;
    /// An arrow key (key codes 123 to 126) moves the selected marks by one point; true when
    /// something moved.
    virtual bool nudgeSelection(const EditorKeyEvent& event) = 0;
    /// Removes the selected marks as one undo step; true when marks were removed.
    virtual bool deleteSelection() = 0;
    /// Selects no mark.
    virtual void clearSelection() = 0;
    /// A text mark is being edited in its text field.
    virtual bool hasActiveTextField() const = 0;
};

} // namespace zs
