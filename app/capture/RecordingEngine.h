#pragma once

#include "Dispatch.h"
#include "LifetimeGuard.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QScreen;
class QTimer;

namespace zs {

/// A value that any thread may read and write, each access under its own lock.
template <typename T>
class LockedValue {
public:
    explicit LockedValue(T initial = T{}) : m_value(initial) {}
    T value() const {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void setValue(T value) {
        std::lock_guard lock(m_lock);
        m_value = value;
    }
    /// Adds under the lock and answers the new value.
    T add(T amount) {
        std::lock_guard lock(m_lock);
        m_value += amount;
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    T m_value;
};
using LockedFlag = LockedValue<bool>;
using LockedInteger = LockedValue<long>;
using LockedTimeInterval = LockedValue<double>;

/// Why a recording ended without a movie: one of the engine's own cases, or another part's
/// error with its description.
struct RecordingFailure {
    enum class Case {
        invalidSelection,
        noDisplay,
        noFrames,
        writerSetupFailed,
        /// The writer did not finish within its deadline.
        writerTimedOut,
        /// An error of the stream or the writer, described by its text.
        other,
    };
    Case errorCase = Case::other;
    QString localizedDescription;

    static RecordingFailure of(Case errorCase);
    static RecordingFailure other(QString description) {
        return {Case::other, std::move(description)};
    }
};

/// The capture stream of a recording, as the stop path uses it.
class RecordingCaptureStream {
public:
    virtual ~RecordingCaptureStream() = default;
    /// Asks the stream to stop; the answer (an error or none) may come on any thread, or never.
    virtual void stopCapture(std::function<void(std::optional<RecordingFailure>)> done) = 0;
};

/// One track input of the movie writer.
class RecordingWriterInput {
public:
    virtual ~RecordingWriterInput() = default;
    virtual void markAsFinished() = 0;
};

/// The movie writer of a recording.
class RecordingAssetWriter {
public:
    virtual ~RecordingAssetWriter() = default;
    /// Finishes the file; the completion may come on any thread, or never.
    virtual void finishWriting(std::function<void()> done) = 0;
    /// Stops writing and leaves the file unfinished.
    virtual void cancelWriting() = 0;
    /// The writer's error once it failed.
    virtual std::optional<RecordingFailure> error() const = 0;
};

/// What feeds the writer frames; the stop path only lets it go.
class RecordingPixelBufferAdaptor {
public:
    virtual ~RecordingPixelBufferAdaptor() = default;
};

/// The audio engine behind the microphone capture.
class RecordingAudioEngine {
public:
    virtual ~RecordingAudioEngine() = default;
    virtual void removeTap(int bus) = 0;
    virtual void stop() = 0;
};

/// The microphone capture of a recording. Main thread.
class MicrophoneRecorder {
public:
    explicit MicrophoneRecorder(std::shared_ptr<RecordingAudioEngine> audioEngine)
        : engine(std::move(audioEngine)) {}

    std::shared_ptr<RecordingAudioEngine> engine;
    std::optional<QString> deviceUID;
    bool paused = false;
    bool tapInstalled = false;
};

/// One sample the stream hands over.
struct RecordingSampleBuffer {
    /// Screen samples: the frame, when the sample carries one.
    std::optional<QImage> imageBuffer;
    double presentationTime = 0;
    /// Audio samples: how many samples the buffer holds.
    int sampleCount = 0;
};

/// The stream's output and delegate: routes samples to the engine and reports the stream's end
/// on the main queue.
class RecordingStreamOutput {
public:
    enum class OutputType { screen, audio, microphone };

    std::function<void(const QImage&, double presentationTime)> onFrame;
    std::function<void(const RecordingSampleBuffer&)> onAudioSampleBuffer;
    std::function<void()> onStopped;

    /// Any thread (the recording queue). Screen samples without a frame and empty audio
    /// buffers go nowhere; other output types are ignored.
    void didOutputSampleBuffer(const RecordingSampleBuffer& sample, OutputType type) const;
    /// Any thread; onStopped runs later on the main queue while this output lives. The error
    /// is not passed on.
    void didStopWithError(const std::optional<RecordingFailure>& error);

private:
    LifetimeGuard m_lifetime;
};

struct RecordingAudioOptions {
    bool systemAudio = false;
    bool microphone = false;
    std::optional<QString> microphoneDeviceUID;
};

struct RecordingSystemAudioCaptureState {
    bool desiredEnabled = false;
    bool appliedEnabled = false;
    bool updateInFlight = false;
};

/// A screen recording to a movie file, of which this application has only the stop path:
/// nothing here starts a recording, so an engine is set up by whoever starts one (tests). A
/// start leaves the engine recording or paused with its stream, output, writer, inputs and
/// output file set, `hasWrittenFrame` once a frame is appended, and all sample work on
/// `recordingQueue`. Main thread; destroyed there.
class RecordingEngine {
public:
    enum class State { idle, recording, paused, stopping };

    explicit RecordingEngine(DispatchQueue recordingQueue);
    ~RecordingEngine();
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    /// Ends a recording that is recording or paused (ignored otherwise). The result comes once,
    /// later, on the main queue, through onCompletion: the movie file and no error, or no file
    /// and the failure. The state is idle again right before.
    void stop();

    /// Seconds the stream's stop and the writer's finish are each waited for at most: a stop
    /// past it counts as failed (and is ignored), a finish past it fails the recording.
    double stopDeadline = 5.0;

    State state = State::idle;
    int fps = 60;
    DispatchQueue recordingQueue;
    QScreen* screen = nullptr;
    QRectF sourceRect;
    std::shared_ptr<RecordingCaptureStream> stream;
    /// Whether the stream's configuration is held (dropped by the stop).
    bool hasStreamConfiguration = false;
    std::shared_ptr<RecordingStreamOutput> streamOutput;
    std::optional<std::filesystem::path> outputURL;
    std::shared_ptr<RecordingAssetWriter> assetWriter;
    std::shared_ptr<RecordingWriterInput> videoInput;
    std::shared_ptr<RecordingPixelBufferAdaptor> adaptor;
    std::shared_ptr<RecordingWriterInput> systemAudioInput;
    std::shared_ptr<RecordingWriterInput> microphoneInput;
    bool sessionStarted = false;
    std::optional<double> referenceAnchor;
    bool hasWrittenSystemAudio = false;
    bool hasWrittenMicrophone = false;
    std::optional<double> lastSystemAudioEndTime;
    std::optional<double> lastMicrophoneEndTime;
    RecordingAudioOptions audioOptions;
    std::unique_ptr<MicrophoneRecorder> microphoneRecorder;
    bool microphoneTrackArmed = false;
    LockedFlag microphoneEnabled;
    LockedInteger microphoneGeneration;
    LockedFlag systemAudioMuted;
    LockedFlag captureActive;
    LockedFlag capturePaused;
    LockedTimeInterval pausedDuration;
    RecordingSystemAudioCaptureState systemAudioCaptureState;
    int streamConfigurationGeneration = 0;
    bool hasWrittenFrame = false;
    std::unique_ptr<QTimer> progressTimer;
    int elapsedSeconds = 0;
    double totalPausedDuration = 0;

    std::function<void(int)> onProgress;
    std::function<void(std::optional<std::filesystem::path>, std::optional<RecordingFailure>)>
        onCompletion;
    std::function<void(bool)> onPauseChanged;
    std::function<void(bool)> onSystemAudioConfigurationFailed;
    std::function<void()> onMicrophoneCaptureFailed;

private:
    void resetStreamConfigurationState();
    void finishStopping();
    void continueAfterStreamStopped();
    void finishWriting();
    void deliverRecording();
    void failRecording(const RecordingFailure& failure);
    void stopMicrophone();
    void discardOutput();
    void drainRecordingQueue();
    void invalidateProgressTimer();

    LifetimeGuard m_lifetime;
};

} // namespace zs
