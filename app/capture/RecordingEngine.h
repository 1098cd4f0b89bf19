#pragma once

namespace zs {

/// A screen recording in progress. Nothing starts one yet; the area request stops a running
/// one instead of capturing.
class RecordingEngine {
public:
    virtual ~RecordingEngine() = default;
    /// Stops a running or paused recording.
    virtual void stop() = 0;
};

} // namespace zs
