/*
 * Lets a test play the recogniser: makeRequest hands out requests that count and record each
 * attempt, then return whatever the engine's perform script yields. Requests hold a plain
 * reference to the engine, so it must outlive them.
 */
#include "FakeTextEngine.h"

namespace zs::testing {

TextObservation observation(const QString& text, QRectF box) {
    TextCandidate candidate;
    candidate.string = text;
    // Keeps the division below valid for empty text.
    const qsizetype count = std::max<qsizetype>(1, text.size());
    candidate.boundingBox = [box, count](qsizetype start,
                                         qsizetype length) -> std::optional<QRectF> {
        const double w = box.width() / double(count);
        return QRectF(box.x() + w * double(start), box.y(), w * double(length), box.height());
    };
    return {std::move(candidate), box};
}

namespace {

class FakeRequest final : public TextRecognitionRequest {
public:
    FakeRequest(FakeTextEngine& engine, TextRecognitionLevel level)
        : m_engine(engine), m_attempt{level, false} {}
    StageDevices supportedComputeStageDevices() const override { return m_engine.stages; }
    void setComputeDevice(TextComputeDevice, const std::string&) override {
        // Only the fact of pinning is kept, not the device or stage.
        m_attempt.pinned = true;
    }
    std::vector<TextObservation> perform(const QImage&) override {
        ++m_engine.performed;
        {
            std::lock_guard lock(m_engine.mutex);
            m_engine.attempts.push_back(m_attempt);
        }
        // Runs after the lock is released, so a script that blocks does not stop other requests
        // from recording their attempts.
        return m_engine.perform(m_attempt);
    }
    void cancel() override { ++m_engine.cancels; }

private:
    FakeTextEngine& m_engine;
    FakeTextEngine::Attempt m_attempt;
};

} // namespace

std::shared_ptr<TextRecognitionRequest> FakeTextEngine::makeRequest(TextRecognitionLevel level) {
    return std::make_shared<FakeRequest>(*this, level);
}

} // namespace zs::testing
