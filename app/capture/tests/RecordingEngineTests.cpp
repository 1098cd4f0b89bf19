/*
 * Drives a recording engine's stop path against fake streams, writers and audio engines, and
 * checks what its completion callback reports. The fixture builds an engine by writing its members
 * directly, as though a start had succeeded, so no real capture takes place. The fakes count calls
 * and answer as an Answer value tells them, which lets a test choose success, an error, a reply
 * from another thread or silence. Tests call stop, run the event loop until a completion is
 * recorded, and then compare the callback's values with what the engine and fakes hold. The last
 * test exercises the stream output by itself.
 */
#include "EventLoop.h"
#include "RecordingEngine.h"

#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

using Case = RecordingFailure::Case;

/// How a fake stream or writer answers: at once, from another thread, with an error, or never.
enum class Answer { now, otherThread, withError, never };

class FakeStream : public RecordingCaptureStream {
public:
    explicit FakeStream(Answer a) : answer(a) {}
    // With now and withError the callback runs before this function returns, so the engine's stop
    // is re-entered from its own call. With otherThread a detached thread runs a copy of the
    // callback, possibly after the return, and nothing joins it.
    void stopCapture(std::function<void(std::optional<RecordingFailure>)> done) override {
        ++stops;
        switch (answer) {
        case Answer::now:
            done(std::nullopt);
            break;
        case Answer::otherThread:
            std::thread([done] { done(std::nullopt); }).detach();
            break;
        case Answer::withError:
            done(RecordingFailure::other("stream refused to stop"));
            break;
        case Answer::never:
            kept = std::move(done);
            break;
        }
    }
    Answer answer;
    int stops = 0;
    // Empty until a stream with Answer::never is asked to stop, so it must be tested before it is
    // called.
    std::function<void(std::optional<RecordingFailure>)> kept;
};

class FakeInput : public RecordingWriterInput {
public:
    void markAsFinished() override { finished = true; }
    bool finished = false;
};

class FakeWriter : public RecordingAssetWriter {
public:
    explicit FakeWriter(Answer a) : answer(a) {}
    // The callback carries no error, so withError takes the plain branch and reports completion at
    // once. The failure shows only when error() is read afterwards.
    void finishWriting(std::function<void()> done) override {
        ++finishes;
        if (answer == Answer::never)
            kept = std::move(done);
        else if (answer == Answer::otherThread)
            std::thread(done).detach();
        else
            done();
    }
    void cancelWriting() override { cancelled = true; }
    // Depends on the chosen answer alone, not on whether finishWriting was called.
    std::optional<RecordingFailure> error() const override {
        if (answer == Answer::withError)
            return RecordingFailure::other("disk full");
        return std::nullopt;
    }
    Answer answer;
    int finishes = 0;
    bool cancelled = false;
    std::function<void()> kept;
};

class FakeAudioEngine : public RecordingAudioEngine {
public:
    // Keeps bus numbers in call order, so one comparison checks both which bus was released and
    // how often.
    void removeTap(int bus) override { removedTaps.push_back(bus); }
    void stop() override { ++stops; }
    std::vector<int> removedTaps;
    int stops = 0;
};

struct Completion {
    std::optional<std::filesystem::path> url;
    std::optional<RecordingFailure> failure;
    // Copied while the callback runs, so a test can tell an engine that was already idle from one
    // that became idle just afterwards.
    RecordingEngine::State stateThen;
};

class RecordingEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zs-recording-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        movie = folder / "Recording.mov";
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before an engine sees it.
        std::ofstream(movie) << "partial movie";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    /// An engine as a start leaves it: recording into the movie file.
    std::unique_ptr<RecordingEngine> recording(Answer streamAnswer, Answer writerAnswer,
                                               bool wroteFrame = true) {
        // The fixture keeps its own references to the stream and writer, so their counters stay
        // readable after the engine drops them. A further call replaces both, but the two inputs
        // are shared by all engines of one test and keep their finished flag.
        auto engine = std::make_unique<RecordingEngine>(queue);
        engine->state = RecordingEngine::State::recording;
        stream = std::make_shared<FakeStream>(streamAnswer);
        writer = std::make_shared<FakeWriter>(writerAnswer);
        engine->stream = stream;
        engine->streamOutput = std::make_shared<RecordingStreamOutput>();
        engine->hasStreamConfiguration = true;
        engine->assetWriter = writer;
        engine->videoInput = video;
        engine->systemAudioInput = audio;
        engine->outputURL = movie;
        engine->hasWrittenFrame = wroteFrame;
        engine->captureActive.setValue(true);
        engine->progressTimer = std::make_unique<QTimer>();
        engine->progressTimer->start(1000);
        // A short deadline lets the fakes that never answer run into it well within the three
        // seconds that settles() waits.
        engine->stopDeadline = 0.1;
        // The engine owns this callback, so a raw pointer back to it is enough. The callback also
        // appends to the fixture's list, which outlives an engine local to a test body.
        engine->onCompletion = [this, e = engine.get()](auto url, auto failure) {
            completions.push_back({url, failure, e->state});
        };
        return engine;
    }

    // Returns once the first completion is in. Assert the result before reading completions[0],
    // because after a timeout the list is still empty.
    bool settles() {
        return testing::runEventsUntil([this] { return !completions.empty(); },
                                       std::chrono::seconds(3));
    }
    // The condition never holds, so events run for the whole time given. This is how a late or
    // repeated callback gets its chance to appear.
    static void spin(int ms) {
        testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(ms));
    }

    // The engine is built on this same serial queue, so a block that a test adds before calling
    // stop runs ahead of whatever the engine adds later.
    DispatchQueue queue = DispatchQueue::serial("com.zento.test.recording");
    std::filesystem::path folder;
    std::filesystem::path movie;
    std::shared_ptr<FakeStream> stream;
    std::shared_ptr<FakeWriter> writer;
    std::shared_ptr<FakeInput> video = std::make_shared<FakeInput>();
    std::shared_ptr<FakeInput> audio = std::make_shared<FakeInput>();
    std::vector<Completion> completions;
};

TEST_F(RecordingEngineTest, StopOutsideARecordingDoesNothing) {
    for (auto state : {RecordingEngine::State::idle, RecordingEngine::State::stopping}) {
        auto engine = recording(Answer::now, Answer::now);
        // Overwrites the recording state set by the helper; everything else still looks like a
        // live recording, so only the state can make stop return early.
        engine->state = state;
        engine->stop();
        spin(50);
        EXPECT_EQ(stream->stops, 0);
        EXPECT_TRUE(completions.empty());
        EXPECT_EQ(engine->state, state);
    }
}

TEST_F(RecordingEngineTest, AWrittenMovieIsDeliveredOnceAfterTheEngineIsIdle) {
    auto engine = recording(Answer::now, Answer::now);
    // Starts from paused, with both capture flags set, to show that stop accepts this state as
    // well and clears both flags.
    engine->state = RecordingEngine::State::paused;
    engine->capturePaused.setValue(true);
    auto audioEngine = std::make_shared<FakeAudioEngine>();
    engine->microphoneRecorder = std::make_unique<MicrophoneRecorder>(audioEngine);
    engine->microphoneRecorder->tapInstalled = true;
    std::atomic<int> queued{0};
    // Keeps the serial queue busy for 30 ms, in place of samples still waiting there. The block
    // refers to a local variable, so it has to run before the test body ends.
    queue.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++queued;
    });

    engine->stop();
    // These checks come before any event has run, so the state, the flags and the configuration
    // are changed inside stop itself. The second call below relies on that, as it must find the
    // engine already stopping.
    EXPECT_EQ(engine->state, RecordingEngine::State::stopping);
    EXPECT_FALSE(engine->captureActive.value() || engine->capturePaused.value());
    EXPECT_TRUE(engine->systemAudioMuted.value());
    EXPECT_FALSE(engine->hasStreamConfiguration);
    EXPECT_EQ(engine->streamConfigurationGeneration, 1);
    engine->stop(); // while stopping: ignored
    ASSERT_TRUE(settles());
    // Goes on running events after the first completion, so a second one caused by the repeated
    // stop would show in the count.
    spin(50);

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].url, movie);
    EXPECT_FALSE(completions[0].failure);
    EXPECT_EQ(completions[0].stateThen, RecordingEngine::State::idle);
    EXPECT_EQ(queued.load(), 1) << "samples queued before the stop were drained first";
    // Success keeps the file and the engine's URL; the failure test below expects both to be gone.
    EXPECT_TRUE(std::filesystem::exists(movie));
    EXPECT_EQ(engine->outputURL, movie);
    EXPECT_EQ(stream->stops, 1);
    EXPECT_EQ(writer->finishes, 1);
    EXPECT_TRUE(video->finished && audio->finished);
    // The fixture still owns these objects, so null members mean that the engine released its
    // references, not that the fakes were destroyed.
    EXPECT_FALSE(engine->stream || engine->streamOutput || engine->assetWriter ||
                 engine->videoInput || engine->systemAudioInput);
    EXPECT_FALSE(engine->progressTimer);
    EXPECT_EQ(audioEngine->removedTaps, std::vector<int>{0});
    EXPECT_EQ(audioEngine->stops, 1);
    EXPECT_FALSE(engine->microphoneRecorder);
    EXPECT_TRUE(engine->microphoneTrackArmed);
    EXPECT_EQ(engine->microphoneGeneration.value(), 1);
}

TEST_F(RecordingEngineTest, EveryFailureEndsIdleWithItsErrorAndNoFile) {
    // Each row breaks one thing. The cancelled flag is read from the fixture's writer, which
    // exists even if the engine's pointer was reset, so "no writer" expects false while "no video
    // input" leaves a writer to cancel. A writer that finishes with an error is not cancelled, but
    // one that misses the deadline is.
    const struct {
        const char* name;
        Answer stream, writer;
        bool wroteFrame;
        bool dropWriter, dropVideo;
        Case expected;
        QString description;
        bool writerCancelled;
    } cases[] = {
        {"no frames", Answer::now, Answer::now, false, false, false, Case::noFrames,
         "No video frames were recorded", false},
        {"no writer", Answer::now, Answer::now, true, true, false, Case::writerSetupFailed,
         "Could not prepare the recording writer", false},
        {"no video input", Answer::now, Answer::now, true, false, true, Case::writerSetupFailed,
         "Could not prepare the recording writer", true},
        {"writer error", Answer::now, Answer::withError, true, false, false, Case::other,
         "disk full", false},
        {"writer never finishes", Answer::now, Answer::never, true, false, false,
         Case::writerTimedOut, "The recording writer did not finish in time", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        // The row before ended with the file deleted. Without a new one, the check that this
        // failure removes it would prove nothing.
        std::ofstream(movie) << "partial movie";
        auto engine = recording(c.stream, c.writer, c.wroteFrame);
        if (c.dropWriter)
            engine->assetWriter.reset();
        if (c.dropVideo)
            engine->videoInput.reset();
        engine->stop();
        ASSERT_TRUE(settles());
        spin(30);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_FALSE(completions[0].url);
        ASSERT_TRUE(completions[0].failure);
        EXPECT_EQ(completions[0].failure->errorCase, c.expected);
        EXPECT_EQ(completions[0].failure->localizedDescription, c.description);
        EXPECT_EQ(completions[0].stateThen, RecordingEngine::State::idle);
        EXPECT_FALSE(std::filesystem::exists(movie));
        EXPECT_FALSE(engine->outputURL);
        EXPECT_FALSE(engine->progressTimer);
        EXPECT_EQ(writer->cancelled, c.writerCancelled);
    }
}

TEST_F(RecordingEngineTest, AStreamThatFailsOrNeverAnswersItsStopStillEndsTheRecording) {
    for (auto answer : {Answer::withError, Answer::otherThread, Answer::never}) {
        SCOPED_TRACE(int(answer));
        completions.clear();
        // The writer answers from another thread in each round, so the result has to find its way
        // back to the event loop whatever the stream does.
        auto engine = recording(answer, Answer::otherThread);
        engine->stop();
        ASSERT_TRUE(settles());
        // The movie is delivered even when the stream reports an error, since the writer's outcome
        // decides the result.
        EXPECT_EQ(completions[0].url, movie);
        // An answer after the deadline changes nothing.
        if (stream->kept)
            stream->kept(std::nullopt);
        // Gives a second completion, or a second finishWriting, time to show up after the late
        // answer.
        spin(50);
        EXPECT_EQ(completions.size(), 1u);
        EXPECT_EQ(writer->finishes, 1);
    }
}

TEST_F(RecordingEngineTest, AMicrophoneWithoutATapIsStoppedWithoutTouchingTheTap) {
    auto engine = recording(Answer::now, Answer::now);
    auto audioEngine = std::make_shared<FakeAudioEngine>();
    engine->microphoneRecorder = std::make_unique<MicrophoneRecorder>(audioEngine);
    engine->microphoneRecorder->paused = true;
    engine->stop();
    ASSERT_TRUE(settles());
    // The tap flag was left unset, so no bus may be released, yet the audio engine is still
    // stopped once.
    EXPECT_TRUE(audioEngine->removedTaps.empty());
    EXPECT_EQ(audioEngine->stops, 1);
}

TEST(RecordingStreamOutput, RoutesOnlyFramesWithAPictureAndAudioWithSamples) {
    RecordingStreamOutput output;
    int frames = 0, audio = 0, stopped = 0;
    output.onFrame = [&](const QImage&, double time) {
        ++frames;
        EXPECT_EQ(time, 1.5);
    };
    output.onAudioSampleBuffer = [&](const RecordingSampleBuffer&) { ++audio; };
    output.onStopped = [&] { ++stopped; };
    using Type = RecordingStreamOutput::OutputType;
    const QImage frame(4, 4, QImage::Format_ARGB32);
    // Five buffers give one frame and one audio call. A screen buffer without a picture and an
    // audio buffer with a count of 0 are dropped, and the microphone buffer reaches neither
    // callback although it has both a picture and 512 samples.
    output.didOutputSampleBuffer({std::nullopt, 1.5, 0}, Type::screen);
    output.didOutputSampleBuffer({frame, 1.5, 0}, Type::screen);
    output.didOutputSampleBuffer({std::nullopt, 0, 0}, Type::audio);
    output.didOutputSampleBuffer({std::nullopt, 0, 512}, Type::audio);
    output.didOutputSampleBuffer({frame, 0, 512}, Type::microphone);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(audio, 1);

    output.didStopWithError(RecordingFailure::other("gone"));
    EXPECT_EQ(stopped, 0) << "reported later, on the main queue";
    testing::runEventsUntil([&] { return stopped == 1; });
    EXPECT_EQ(stopped, 1);

    // The output is destroyed after it was told of the stop but before events run. The pending
    // report must not reach it, so the counter stays at 1.
    auto doomed = std::make_unique<RecordingStreamOutput>();
    doomed->onStopped = [&] { ++stopped; };
    doomed->didStopWithError(std::nullopt);
    doomed.reset();
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(stopped, 1);
}

} // namespace
} // namespace zs
