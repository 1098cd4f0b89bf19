/*
 * Drives a ScrollCaptureSession and its ScrollCapturer from start to result and records what comes
 * out in public fields that tests read. start() enters the capturing phase, wires the capturer's
 * callbacks and begins polling. finish() swaps that phase for a finishing one, stops the session
 * and asks the capturer for the image, which reaches deliver() through the session's
 * completeFinishing. cancel() goes straight to idle. The callbacks hold a plain pointer to the
 * harness, so it must outlive them.
 */
#pragma once

#include "LoggerManger.h"
#include "RawInputMonitor.h"
#include "ScrollCaptureSession.h"
#include "ScrollCapturer.h"

#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

/// Plays the editor's side of a scrolling capture until the editor does: start, stop with
/// confirm, cancel, and what it does with previews and the result.
class ScrollCaptureHarness {
public:
    using Phase = ScrollCaptureSession::Phase;
    explicit ScrollCaptureHarness(bool watchKeys = true) : m_watchKeys(watchKeys) {}

    void start(std::shared_ptr<FrameSource> source) {
        if (session.isActive())
            return;
        session.setPhase(Phase::capturing());
        ScrollCapturer::Dependencies deps;
        deps.source = std::move(source);
        deps.log = [this](const std::string& line) {
            lines.push_back(line);
            logPrint(line);
        };
        auto capturer = ScrollCapturer::create(std::move(deps));
        session.setCapturer(capturer);
        // The handle and the weak pointer let the session check that a late callback still belongs
        // to this capture. The pointer is weak because the capturer stores the callback itself and
        // would otherwise keep itself alive.
        const auto handle = session.handle();
        std::weak_ptr<ScrollCapturer> weak = capturer;
        capturer->onPreviewUpdated = [this, handle, weak](const Image& image) {
            ScrollCaptureSession::forwardPreviewIfCurrent(image, handle, weak,
                                                          [this](const Image& shown) {
                                                              previews.push_back(shown);
                                                              if (onPreview)
                                                                  onPreview(shown);
                                                          });
        };
        auto finishCallback = [this, handle, weak] {
            ScrollCaptureSession::finishIfCurrent(handle, weak, [this] {
                ++finishRequests;
                finish();
            });
        };
        if (m_watchKeys) {
            // The event is not looked at: whichever key goes down asks for the finish.
            session.setKeyMonitor(RawInputMonitor::shared().subscribe(
                kindBit(RawInputKind::keyDown),
                [finishCallback](const RawInputEvent&) { finishCallback(); }));
        }
        session.startManualPolling(capturer);
    }

    /// The stop with confirm.
    void finish() {
        if (!session.isCapturing())
            return;
        const Phase stopping = Phase::finishing(QUuid::createUuid());
        // Taken before stop(), so the request below does not depend on what stop() leaves in the
        // session.
        const auto capturer = session.capturer();
        session.setPhase(stopping);
        session.stop();
        // With no capturer no completion would ever arrive, so the idle phase and the empty result
        // are set here.
        if (!capturer) {
            session.setPhase(Phase::idle());
            deliver(std::nullopt);
            return;
        }
        capturer->finish([this, handle = session.handle(), stopping](std::optional<Image> image) {
            ScrollCaptureSession::completeFinishing(
                std::move(image), handle, stopping,
                [this](std::optional<Image> done) { deliver(std::move(done)); });
        });
    }

    /// The preview window's close: the frames are dropped.
    void cancel() {
        session.setPhase(Phase::idle());
        session.stop();
    }

    ScrollCaptureSession session;
    std::vector<Image> previews;
    std::function<void(const Image&)> onPreview;
    std::vector<std::string> lines;
    int finishRequests = 0;
    // Counts empty deliveries too, which tells a capture that gave no image from one that has not
    // answered yet.
    int results = 0;
    std::optional<Image> result;

private:
    void deliver(std::optional<Image> image) {
        ++results;
        if (!image) {
            const std::string line = "[ScrollCapture] no stitched image was produced for confirm";
            lines.push_back(line);
            logPrint(line);
        }
        result = std::move(image);
    }

    bool m_watchKeys;
};

} // namespace zs::testing
