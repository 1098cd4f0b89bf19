#pragma once

#include "TextRecognitionEngine.h"

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zs::testing {

/// A line observation whose characters share its box evenly (normalised, y-up).
TextObservation observation(const QString& text, QRectF box);

/// Holds a recogniser that never answers until the test ends (or the gate opens), whatever
/// cancellation it receives.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_open; });
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

/// A scripted engine: each perform() and analyzeText() calls the script of the test.
class FakeTextEngine : public TextRecognitionEngine {
public:
    struct Attempt {
        TextRecognitionLevel level;
        bool pinned;
    };
    using Perform = std::function<std::vector<TextObservation>(const Attempt&)>;

    Perform perform = [](const Attempt&) { return std::vector<TextObservation>{}; };
    std::function<std::optional<QString>(std::stop_token)> analyze = [](std::stop_token) {
        return std::optional<QString>();
    };
    TextRecognitionRequest::StageDevices stages{{"main", {TextComputeDevice::cpu}}};
    bool analyzerSupported = true;

    std::shared_ptr<TextRecognitionRequest> makeRequest(TextRecognitionLevel level) override;
    bool isAnalyzerSupported() const override { return analyzerSupported; }
    std::optional<QString> analyzeText(const QImage&, std::stop_token stop) override {
        ++analyses;
        return analyze(stop);
    }

    std::atomic<int> performed{0};
    std::atomic<int> analyses{0};
    std::atomic<int> cancels{0};
    std::mutex mutex;
    std::vector<Attempt> attempts;
};

} // namespace zs::testing
