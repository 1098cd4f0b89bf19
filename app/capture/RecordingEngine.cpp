/*
 * Turns capture output into callbacks and takes a recording down in stages: the stream ends first,
 * then the microphone, then the queued recording work, and last the file writer. Most of the
 * teardown runs on the main queue, where a wait for the stream or the writer is cut off by a
 * deadline. Each path ends in one posted block that sets the state back to idle before reporting
 * either a file or a failure. Blocks posted to the main queue check a lifetime token before they
 * touch their object.
 */
#include "RecordingEngine.h"

#include <QTimer>
#include <chrono>
#include <system_error>

namespace zs {
namespace {

/// Runs `then` once on the main queue: when the answer that the returned function gives comes
/// (from any thread) or when the deadline passes, whichever is first; the later is dropped.
std::function<void()> raceDeadline(double seconds, std::function<void(bool timedOut)> then) {
    // A plain bool is enough because both contenders settle on the main queue; the answering
    // thread only posts.
    auto decided = std::make_shared<bool>(false);
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(then));
    auto settle = [decided, shared](bool timedOut) {
        if (*decided)
            return;
        *decided = true;
        // Moved out and cleared before the call, so what the callback captured is released after
        // it runs, even though the timer block may hold the shared pointer until the deadline.
        auto callback = std::move(*shared);
        *shared = {};
        callback(timedOut);
    };
    // The cast drops fractions of a nanosecond: 0.25 seconds becomes 250,000,000 ns.
    DispatchQueue::main().asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::duration<double>(seconds)),
                                     [settle] { settle(true); });
    return [settle] { DispatchQueue::main().async([settle] { settle(false); }); };
}

} // namespace

RecordingFailure RecordingFailure::of(Case errorCase) {
    switch (errorCase) {
    case Case::invalidSelection:
        return {errorCase, QStringLiteral("The selected recording area is empty")};
    case Case::noDisplay:
        return {errorCase, QStringLiteral("Could not find the selected display")};
    case Case::noFrames:
        return {errorCase, QStringLiteral("No video frames were recorded")};
    case Case::writerSetupFailed:
        return {errorCase, QStringLiteral("Could not prepare the recording writer")};
    case Case::writerTimedOut:
        return {errorCase, QStringLiteral("The recording writer did not finish in time")};
    case Case::other:
        break;
    }
    // Reached for `other`, whose message is empty.
    return {Case::other, QString()};
}

// Runs the handlers on the calling thread. A screen sample without an image and an audio sample
// with a count of 0 are dropped, and microphone samples are ignored here.
void RecordingStreamOutput::didOutputSampleBuffer(const RecordingSampleBuffer& sample,
                                                  OutputType type) const {
    switch (type) {
    case OutputType::screen:
        if (sample.imageBuffer && onFrame)
            onFrame(*sample.imageBuffer, sample.presentationTime);
        break;
    case OutputType::audio:
        if (sample.sampleCount > 0 && onAudioSampleBuffer)
            onAudioSampleBuffer(sample);
        break;
    case OutputType::microphone:
        break;
    }
}

// The error is not passed on: `onStopped` only learns that the stream ended.
void RecordingStreamOutput::didStopWithError(const std::optional<RecordingFailure>&) {
    DispatchQueue::main().async([this, alive = m_lifetime.token()] {
        if (alive && onStopped)
            onStopped();
    });
}

RecordingEngine::RecordingEngine(DispatchQueue queue) : recordingQueue(std::move(queue)) {}

RecordingEngine::~RecordingEngine() = default;

// Works only from recording or paused, so a second call during the stop does nothing. The state
// changes before anything is posted, which is what makes that check hold.
void RecordingEngine::stop() {
    if (state != State::recording && state != State::paused)
        return;
    state = State::stopping;
    captureActive.setValue(false);
    capturePaused.setValue(false);
    resetStreamConfigurationState();
    DispatchQueue::main().async([this, alive = m_lifetime.token()] {
        if (alive)
            invalidateProgressTimer();
    });
    DispatchQueue::main().async([this, alive = m_lifetime.token()] {
        if (alive)
            finishStopping();
    });
}

// Moves the generation on, so a number read earlier no longer matches. A stop that then fails
// resets twice: 4 becomes 5 in `stop` and 6 in `failRecording`.
void RecordingEngine::resetStreamConfigurationState() {
    ++streamConfigurationGeneration;
    hasStreamConfiguration = false;
    systemAudioCaptureState = {};
    systemAudioMuted.setValue(true);
}

void RecordingEngine::invalidateProgressTimer() {
    if (progressTimer)
        progressTimer->stop();
    progressTimer.reset();
}

// The stream and the writer each get the full `stopDeadline`, so with 5 seconds a stop can wait
// about 10 in all.
void RecordingEngine::finishStopping() {
    if (!stream) {
        continueAfterStreamStopped();
        return;
    }
    // The stream's answer, its error included, only says that it is done; one that never
    // comes counts as a failed stop, which is ignored alike.
    auto answered = raceDeadline(stopDeadline, [this, alive = m_lifetime.token()](bool) {
        if (alive)
            continueAfterStreamStopped();
    });
    stream->stopCapture([answered](std::optional<RecordingFailure>) { answered(); });
}

// The sources go before the drain and the drain before the inputs are finished, so work already
// queued can still use the writer.
void RecordingEngine::continueAfterStreamStopped() {
    stream.reset();
    streamOutput.reset();
    stopMicrophone();
    drainRecordingQueue();
    finishWriting();
}

void RecordingEngine::drainRecordingQueue() {
    // The empty block is only a marker: `sync` returns once it has run, after the work queued
    // ahead of it on a serial queue.
    recordingQueue.sync([] {});
}

void RecordingEngine::finishWriting() {
    // The writer and the video input are required, while the two audio inputs may be absent.
    if (!assetWriter || !videoInput) {
        failRecording(RecordingFailure::of(RecordingFailure::Case::writerSetupFailed));
        return;
    }
    videoInput->markAsFinished();
    if (systemAudioInput)
        systemAudioInput->markAsFinished();
    if (microphoneInput)
        microphoneInput->markAsFinished();
    auto finished = raceDeadline(stopDeadline, [this, alive = m_lifetime.token()](bool late) {
        if (!alive)
            return;
        if (late) {
            // The writer is still held here, so the failure cancels it and deletes its file.
            failRecording(RecordingFailure::of(RecordingFailure::Case::writerTimedOut));
            return;
        }
        // Read before the reset below, which gives up the writer.
        const auto error = assetWriter->error();
        assetWriter.reset();
        videoInput.reset();
        adaptor.reset();
        systemAudioInput.reset();
        microphoneInput.reset();
        // A writer error takes precedence over a missing frame. The writer is already gone here,
        // so either failure skips the cancel in `discardOutput` and just deletes the file.
        if (error)
            failRecording(*error);
        else if (hasWrittenFrame)
            deliverRecording();
        else
            failRecording(RecordingFailure::of(RecordingFailure::Case::noFrames));
    });
    assetWriter->finishWriting(finished);
}

void RecordingEngine::deliverRecording() {
    // Copied now, so the posted block reports this path whatever `outputURL` holds by then.
    const auto url = outputURL;
    DispatchQueue::main().async([this, alive = m_lifetime.token(), url] {
        if (!alive)
            return;
        captureActive.setValue(false);
        capturePaused.setValue(false);
        state = State::idle;
        if (onCompletion)
            onCompletion(url, std::nullopt);
    });
}

// Cleans up at once but reports later: the state stays as it was until the posted block runs. The
// drain must precede `discardOutput`, which releases the writer and inputs that queued work may
// use.
void RecordingEngine::failRecording(const RecordingFailure& failure) {
    captureActive.setValue(false);
    capturePaused.setValue(false);
    resetStreamConfigurationState();
    stopMicrophone();
    drainRecordingQueue();
    discardOutput();
    DispatchQueue::main().async([this, alive = m_lifetime.token(), failure] {
        if (!alive)
            return;
        invalidateProgressTimer();
        state = State::idle;
        if (onCompletion)
            onCompletion(std::nullopt, failure);
    });
}

void RecordingEngine::discardOutput() {
    if (assetWriter)
        assetWriter->cancelWriting();
    assetWriter.reset();
    videoInput.reset();
    adaptor.reset();
    systemAudioInput.reset();
    microphoneInput.reset();
    lastSystemAudioEndTime.reset();
    lastMicrophoneEndTime.reset();
    // Emptied as it is read, so a repeated call has no file to delete.
    const auto url = std::exchange(outputURL, std::nullopt);
    if (url) {
        // With an error code the removal does not throw, and a file that does not exist is no
        // error.
        std::error_code ignored;
        std::filesystem::remove(*url, ignored);
    }
}

// May run twice in one stop; without a recorder it still raises the generation and arms the track
// again.
void RecordingEngine::stopMicrophone() {
    microphoneGeneration.add(1);
    if (microphoneRecorder) {
        auto& engine = microphoneRecorder->engine;
        // The tap comes off before its engine stops, and the flag records that it is gone.
        if (microphoneRecorder->tapInstalled) {
            if (engine)
                engine->removeTap(0);
            microphoneRecorder->tapInstalled = false;
        }
        if (engine)
            engine->stop();
        microphoneRecorder->paused = false;
    }
    microphoneRecorder.reset();
    microphoneTrackArmed = true;
}

} // namespace zs
