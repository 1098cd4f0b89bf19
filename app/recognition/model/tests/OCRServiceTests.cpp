/*
 * Runs the recognition service against a scripted engine and compares the logged stages, the
 * attempts made and the final outcome with what each case expects. ChainRun holds what a run
 * shares: the engine, the collected log lines, the stop source and the outcome. A test sets the
 * engine's closures and the deadlines first, calls start(), then finish(), which pumps the event
 * loop until the callback has stored an outcome, and reads the results after that. Stages are
 * compared as literal text, so a change of wording in the service's log breaks these tests.
 * Hanging recognisers are played by closures that block on a Gate until the test opens it.
 */
#include "AsyncDeadline.h"
#include "EventLoop.h"
#include "FakeTextEngine.h"
#include "OCRService.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <mutex>

using zs::CancellationError;
using zs::OCRProviderError;
using zs::OCRResult;
using zs::OCRService;
using zs::Outcome;
using zs::TextObservation;
using zs::TextRecognitionLevel;
using zs::testing::FakeTextEngine;
using zs::testing::observation;
using Attempt = FakeTextEngine::Attempt;

namespace {

// The log and completion callbacks capture this object, so it must stay at one address while a
// recognition may still call them.
struct ChainRun {
    std::shared_ptr<FakeTextEngine> engine = std::make_shared<FakeTextEngine>();
    // Guards lines alone: a stage can be logged from another thread while the test thread reads
    // the list.
    std::mutex mutex;
    std::vector<std::string> lines;
    // Empty until the completion callback has run. result() and providerError() dereference it, so
    // finish() must have returned true before either is called.
    std::optional<Outcome<OCRResult>> outcome;
    std::stop_source stop;
    // The size is repeated in kStart, so the two have to change together.
    QImage image = QImage(40, 20, QImage::Format_RGB32);
    // Both deadlines are in seconds and are copied into the environment by start(); a value set
    // later has no effect on the run.
    double deadline = 5;
    double analyzerDeadline = 3;

    // A QImage made from a size has uninitialised pixels, so it is filled to give each run the
    // same input.
    ChainRun() { image.fill(Qt::white); }

    void start(TextRecognitionLevel level = TextRecognitionLevel::accurate) {
        OCRService::Environment env;
        env.engine = engine;
        env.deadlineSeconds = deadline;
        env.analyzerDeadlineSeconds = analyzerDeadline;
        // A fixed ID keeps the prefix of each log line constant, which is what lets stages() strip
        // it.
        env.makeRequestID = [] { return QStringLiteral("ID"); };
        env.log = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        OCRService::recognizeText(
            image, level, stop.get_token(), [this](Outcome<OCRResult> o) { outcome = o; }, env);
    }
    // Tests put this in ASSERT_TRUE, so that a run without an outcome stops the test before the
    // empty optional is read.
    bool finish() {
        return zs::testing::runEventsUntil([&] { return outcome.has_value(); });
    }
    /// The lines after "[TextRecognition] requestID=ID provider=apple stage=", with the
    /// elapsed time blanked.
    std::vector<std::string> stages() {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (std::string line : lines) {
            const std::string prefix = "[TextRecognition] requestID=ID provider=apple stage=";
            // rfind with position 0 can match only at the start of the line, so a result of 0
            // means that the line begins with the prefix.
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
            line = line.substr(prefix.size());
            // The time differs from run to run, so "elapsedMS=17" at the end of a line becomes
            // "elapsedMS=N" and can be compared exactly.
            line = QString::fromStdString(line)
                       .replace(QRegularExpression("elapsedMS=\\d+$"), "elapsedMS=N")
                       .toStdString();
            result.push_back(line);
        }
        return result;
    }
    OCRResult result() { return outcome->get(); }
    template <typename E>
    bool failedWith() {
        // Tests the optional first, so a run that has not ended reads as not failed with E.
        return outcome && outcome->failedWith<E>();
    }
    // get() rethrows the error of a failed run, and the handler turns it into its case. Success
    // and errors of another type both give nullopt, so comparing with an expected case fails for
    // them instead of throwing.
    std::optional<OCRProviderError::Case> providerError() {
        try {
            outcome->get();
        } catch (const OCRProviderError& e) {
            return e.value();
        } catch (...) {
        }
        return std::nullopt;
    }
};

// One observation, which is why the rows that return it expect "lines=1".
std::vector<TextObservation> helloLine() {
    return {observation("Hello world", QRectF(0.1, 0.5, 0.4, 0.1))};
}

const char* kStart = "recognize.start size=40x20";

} // namespace

// A cancelled caller starts nothing: the start line, the cancellation line and the error.
TEST(OCRService, AlreadyCancelledRunStartsNoRecognition) {
    ChainRun run;
    // Requested before start(), so the token handed to the service is already stopped.
    run.stop.request_stop();
    run.start();
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(run.failedWith<CancellationError>());
    EXPECT_EQ(run.stages(),
              (std::vector<std::string>{kStart, "recognize.cancelled reason=task cancelled"}));
    // The outcome alone would not show that the engine was left alone; the counter does.
    EXPECT_EQ(run.engine->performed, 0);
}

// The chain's rows: which attempts run, what they log and what the run returns.
TEST(OCRService, FallbackChainRows) {
    struct Row {
        const char* name;
        FakeTextEngine::Perform perform;
        std::function<std::optional<QString>(std::stop_token)> analyze;
        std::vector<std::string> stages;
        // The level and whether the request was pinned to the CPU, in the order in which the
        // attempts ran.
        std::vector<std::pair<TextRecognitionLevel, bool>> attempts;
        // Compared only when error is empty; a failed run has no result to read.
        QString text;
        std::optional<OCRProviderError::Case> error;
    };
    const auto none = [](std::stop_token) { return std::optional<QString>(); };
    // An analysis that exists but holds only white space. After a CPU attempt it counts as no
    // recognized text and leads on to the fast level.
    const auto spaces = [](std::stop_token) { return std::optional<QString>(" \n "); };
    // The surrounding white space is there to be trimmed: the rows expect "Found".
    const auto found = [](std::stop_token) { return std::optional<QString>(" Found\n"); };
    const auto accurate = std::pair{TextRecognitionLevel::accurate, false};
    const auto cpu = std::pair{TextRecognitionLevel::accurate, true};
    const auto fast = std::pair{TextRecognitionLevel::fast, false};
    const std::vector<Row> rows{
        {"lines at once",
         [](const Attempt&) { return helloLine(); },
         none,
         {kStart, "recognize.finish status=success lines=1 elapsedMS=N"},
         {accurate},
         "Hello world",
         {}},
        {"empty, then no analysis: empty result, fast not tried",
         [](const Attempt&) { return std::vector<TextObservation>{}; },
         none,
         {kStart, "vision.empty action=fallback ImageAnalyzer", "recognize.finish ImageAnalyzer",
          "recognize.finish status=empty lines=0 elapsedMS=N"},
         {accurate},
         "",
         {}},
        {"empty, then the analyser's text",
         [](const Attempt&) { return std::vector<TextObservation>{}; },
         found,
         {kStart, "vision.empty action=fallback ImageAnalyzer", "recognize.finish ImageAnalyzer",
          "recognize.finish status=success lines=0 elapsedMS=N"},
         {accurate},
         "Found",
         {}},
        {"e5rtError in any case goes to the CPU",
         [](const Attempt& a) -> std::vector<TextObservation> {
             // Only the unpinned attempt throws, so the pinned one can succeed. The mixed case
             // shows that the marker is matched without regard to case, while the message reaches
             // the log unchanged.
             if (!a.pinned)
                 throw std::runtime_error("compile failed: E5RTeRRor 3");
             return helloLine();
         },
         none,
         {kStart, "vision.request level=accurate device=default reason=compile failed: E5RTeRRor 3",
          "vision.fallback from=accurate.default to=accurate.cpu reason=compile failed: "
          "E5RTeRRor 3",
          "recognize.finish status=success lines=1 elapsedMS=N"},
         {accurate, cpu},
         "Hello world",
         {}},
        {"another error is not retried",
         [](const Attempt&) -> std::vector<TextObservation> {
             // The message lacks the e5rtError marker, so the run ends after one attempt, with
             // neither the CPU nor the analyser tried.
             throw std::runtime_error("model missing");
         },
         none,
         {kStart, "vision.request level=accurate device=default reason=model missing",
          "recognize.failure reason=model missing"},
         {accurate},
         "",
         OCRProviderError::Case::response},
        {"CPU empty, analyser blank: the fast level's empty result",
         [](const Attempt& a) -> std::vector<TextObservation> {
             // Only the first attempt throws. The pinned accurate attempt and the fast one both
             // return no lines, which takes the run through all three attempts to an empty
             // success.
             if (!a.pinned && a.level == TextRecognitionLevel::accurate)
                 throw std::runtime_error("e5rtError");
             return {};
         },
         spaces,
         {kStart, "vision.request level=accurate device=default reason=e5rtError",
          "vision.fallback from=accurate.default to=accurate.cpu reason=e5rtError",
          "vision.fallback from=accurate.cpu to=imageAnalyzer reason=no recognized lines",
          "recognize.finish ImageAnalyzer",
          "vision.fallback from=imageAnalyzer to=fast.default reason=no recognized text",
          "recognize.finish status=empty lines=0 elapsedMS=N"},
         {accurate, cpu, fast},
         "",
         {}},
        {"CPU and analyser errors are reasons; the fast error ends the run",
         [](const Attempt& a) -> std::vector<TextObservation> {
             // The level is tested first because the fast attempt is unpinned too and would
             // otherwise throw "e5rtError". The three attempts thus throw "e5rtError", "cpu broke"
             // and "fast broke" in turn.
             if (a.level == TextRecognitionLevel::fast)
                 throw std::runtime_error("fast broke");
             throw std::runtime_error(a.pinned ? "cpu broke" : "e5rtError");
         },
         [](std::stop_token) -> std::optional<QString> {
             // An analyser that throws does not end the run: its message becomes the reason for
             // going on to the fast level.
             throw std::runtime_error("analyser broke");
         },
         {kStart, "vision.request level=accurate device=default reason=e5rtError",
          "vision.fallback from=accurate.default to=accurate.cpu reason=e5rtError",
          "vision.request level=accurate device=cpu reason=cpu broke",
          "vision.fallback from=accurate.cpu to=imageAnalyzer reason=cpu broke",
          "analysis.request reason=analyser broke",
          "vision.fallback from=imageAnalyzer to=fast.default reason=analyser broke",
          "vision.request level=fast device=default reason=fast broke",
          "recognize.failure reason=fast broke"},
         {accurate, cpu, fast},
         "",
         OCRProviderError::Case::response},
        {"the analyser's text after the CPU attempt",
         [](const Attempt& a) -> std::vector<TextObservation> {
             // The pinned attempt succeeds without lines, so the reason for asking the analyser is
             // "no recognized lines" and not an error. Its transcript is a success that still logs
             // "lines=0".
             if (!a.pinned)
                 throw std::runtime_error("e5rtError");
             return {};
         },
         found,
         {kStart, "vision.request level=accurate device=default reason=e5rtError",
          "vision.fallback from=accurate.default to=accurate.cpu reason=e5rtError",
          "vision.fallback from=accurate.cpu to=imageAnalyzer reason=no recognized lines",
          "recognize.finish ImageAnalyzer", "recognize.finish status=success lines=0 elapsedMS=N"},
         {accurate, cpu},
         "Found",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChainRun run;
        run.engine->perform = row.perform;
        run.engine->analyze = row.analyze;
        run.start();
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(run.stages(), row.stages);
        std::vector<std::pair<TextRecognitionLevel, bool>> attempts;
        // Reduces the attempts to the two properties that a row states, so that they compare as
        // pairs.
        for (const Attempt& a : run.engine->attempts)
            attempts.emplace_back(a.level, a.pinned);
        EXPECT_EQ(attempts, row.attempts);
        if (row.error) {
            EXPECT_EQ(run.providerError(), row.error);
        } else {
            // Stops here on a failed run, since result() would throw the stored error.
            ASSERT_TRUE(run.outcome->hasValue());
            EXPECT_EQ(run.result().text, row.text);
        }
    }
}

// A stage without a CPU device fails the pinning before anything is performed; the
// reason leads on to the analyser.
TEST(OCRService, PinningFailureIsAReasonToGoOn) {
    ChainRun run;
    // The first stage can run on the CPU but "post" cannot, so pinning has to fail and name that
    // stage in its reason.
    run.engine->stages = {{"main", {zs::TextComputeDevice::cpu}},
                          {"post", {zs::TextComputeDevice::gpu}}};
    run.engine->perform = [](const Attempt&) -> std::vector<TextObservation> {
        throw std::runtime_error("E5RTERROR");
    };
    run.engine->analyze = [](std::stop_token) { return std::optional<QString>("ok"); };
    run.start();
    ASSERT_TRUE(run.finish());
    // Only the default attempt was performed; the CPU attempt failed while being pinned, before it
    // reached perform.
    EXPECT_EQ(run.engine->performed, 1);
    // Keeps the index below in range. Entries 0 to 2 are the start, the failed request and the
    // fallback to the CPU; entry 3 is the fallback to the analyser.
    ASSERT_GE(run.stages().size(), 4u);
    EXPECT_EQ(run.stages()[3],
              "vision.fallback from=accurate.cpu to=imageAnalyzer reason=cpuUnavailable(post)");
    EXPECT_EQ(run.result().text, "ok");

    OCRService::Environment env;
    env.engine = std::make_shared<FakeTextEngine>();
    auto request = env.engine->makeRequest(TextRecognitionLevel::accurate);
    // The cast is valid because the engine was created as a FakeTextEngine just above. With the
    // stage list emptied, pinning must throw instead of succeeding with nothing to pin.
    static_cast<FakeTextEngine&>(*env.engine).stages.clear();
    EXPECT_THROW(OCRService::pinComputeDevicesToCPU(*request), OCRService::ComputeDeviceError);
}

// The fast level is never retried: its error fails the run at once.
TEST(OCRService, FastLevelErrorIsNotRetried) {
    ChainRun run;
    run.engine->perform = [](const Attempt&) -> std::vector<TextObservation> {
        // The same message sends the accurate level to the CPU, so the single attempt below is due
        // to the level and not to the text.
        throw std::runtime_error("e5rtError");
    };
    run.start(TextRecognitionLevel::fast);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.providerError(), OCRProviderError::Case::response);
    EXPECT_EQ(run.engine->performed, 1);
}

// An image without pixels: the image lines and the image error.
TEST(OCRService, ImageWithoutPixelsFailsWithImage) {
    ChainRun run;
    // A null image has size 0x0, which is what the start line logs before the conversion fails.
    run.image = QImage();
    run.start();
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.providerError(), OCRProviderError::Case::image);
    EXPECT_EQ(run.stages(),
              (std::vector<std::string>{"recognize.start size=0x0",
                                        "vision.image reason=CGImage conversion failed",
                                        "recognize.failure reason=image conversion failed"}));
    EXPECT_EQ(run.engine->performed, 0);
}

// A recogniser that never answers and ignores its cancel: the deadline passes, the analyser
// gets its short attempt, and nothing the hung request delivers later is used.
TEST(OCRService, DeadlineRows) {
    struct Row {
        const char* name;
        std::function<std::optional<QString>(std::stop_token)> analyze;
        // The stages that follow the two lines common to all rows, the start and the timeout
        // fallback.
        std::vector<std::string> tail;
        std::optional<OCRProviderError::Case> error;
    };
    // Shared by all rows and captured by value, so it outlives any closure still blocked on it.
    auto gate = std::make_shared<zs::testing::Gate>();
    const std::vector<Row> rows{
        {"analyser text",
         [](std::stop_token) { return std::optional<QString>(" late\n"); },
         {"recognize.finish ImageAnalyzer", "recognize.finish status=success lines=0 elapsedMS=N"},
         {}},
        {"analyser empty",
         [](std::stop_token) { return std::optional<QString>(); },
         {"recognize.finish ImageAnalyzer",
          "analysis.timeoutFallback.empty reason=no recognized text",
          "recognize.timeout reason=deadline exceeded and fallback returned no usable text"},
         OCRProviderError::Case::timeout},
        {"analyser hangs too",
         [gate](std::stop_token) {
             // Blocks the analyser as well, so its own deadline has to end the attempt; the text
             // after the wait comes too late to be used.
             gate->wait();
             return std::optional<QString>("too late");
         },
         {"analysis.timeoutFallback.failure reason=AsyncDeadline.TimedOut",
          "recognize.timeout reason=deadline exceeded and fallback returned no usable text"},
         OCRProviderError::Case::timeout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChainRun run;
        // Two deadlines of 0.2 seconds put the slowest row at about 0.4 seconds, far below the
        // limit of 3 checked below.
        run.deadline = 0.2;
        run.analyzerDeadline = 0.2;
        run.engine->perform = [gate](const Attempt&) {
            gate->wait();
            return helloLine();
        };
        run.engine->analyze = row.analyze;
        const auto started = std::chrono::steady_clock::now();
        run.start();
        ASSERT_TRUE(run.finish());
        // The gate is still closed here, so a service that waited for the hung request would not
        // get this far in time.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        // The reason is matched as literal text; it does not follow the 0.2 seconds set above.
        std::vector<std::string> expected{
            kStart, "vision.fallback from=recognize.timeout to=imageAnalyzer reason=60 second "
                    "deadline exceeded"};
        expected.insert(expected.end(), row.tail.begin(), row.tail.end());
        EXPECT_EQ(run.stages(), expected);
        EXPECT_GE(run.engine->cancels, 1);
        if (row.error)
            EXPECT_EQ(run.providerError(), row.error);
        else
            EXPECT_EQ(run.result().text, "late");
    }
    // Opened after the last row, so that no hung request can return while a row is being checked;
    // it then releases the closures still waiting.
    gate->open();
}

// Cancelling while a request runs cancels that request and ends the run at once.
TEST(OCRService, CancellingDuringARequestCancelsIt) {
    ChainRun run;
    auto gate = std::make_shared<zs::testing::Gate>();
    // Set inside perform and polled by the test thread, hence atomic.
    std::atomic<bool> entered{false};
    run.engine->perform = [&, gate](const Attempt&) {
        entered = true;
        gate->wait();
        return helloLine();
    };
    run.start();
    // The stop must not come before perform has been entered, or the test would cover a
    // cancellation ahead of the request instead of one during it.
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return entered.load(); }));
    run.stop.request_stop();
    // The gate is still closed, so the run ends without perform having returned.
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(run.failedWith<CancellationError>());
    EXPECT_EQ(run.engine->cancels, 1);
    gate->open();
    // The predicate is never true, so this pumps events for 50 milliseconds and gives the released
    // request time to deliver its late lines. The last stage must still be the cancellation.
    zs::testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(run.stages().back(), "recognize.cancelled reason=task cancelled");
}

// A cancellation that comes before the request is registered keeps it from running.
TEST(OCRService, CancelledWorkRefusesItsRequest) {
    OCRService::RecognitionWork work("ID", TextRecognitionLevel::accurate, false);
    // Cancelled before performVisionRequest sees the work, so that call must throw and leave the
    // engine's counter at 0.
    work.cancel();
    OCRService::Environment env;
    auto engine = std::make_shared<FakeTextEngine>();
    env.engine = engine;
    env.log = [](std::string_view) {};
    QImage image(4, 4, QImage::Format_RGB32);
    EXPECT_THROW(OCRService::performVisionRequest(image, work, env), CancellationError);
    EXPECT_EQ(engine->performed, 0);
}

// Without an analyser the step yields no analysis, which reads as an empty transcript.
TEST(OCRService, UnsupportedAnalyserGivesNoAnalysis) {
    ChainRun run;
    // Only the analyser is switched off. The fake's perform is left as it is and yields no lines,
    // as the "vision.empty" stage shows.
    run.engine->analyzerSupported = false;
    run.start();
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.stages(), (std::vector<std::string>{
                                kStart, "vision.empty action=fallback ImageAnalyzer",
                                "analysis.unavailable reason=ImageAnalyzer is not supported",
                                "recognize.finish status=empty lines=0 elapsedMS=N"}));
    EXPECT_EQ(run.result().text, "");
}

// Trimming comes after joining: " a " and "b\t" join to " a \nb\t", and only the outer ends are
// cut, which leaves the space before the line feed. A missing transcript reads as empty text, and
// raw provider values are matched with regard to case.
TEST(OCRResult, TextIsTrimmedAndJoinedByLineFeeds) {
    OCRResult r = OCRResult::fromLines({{" a ", {}, {}}, {"b\t", {}, {}}});
    EXPECT_EQ(r.text, "a \nb");
    EXPECT_EQ(OCRResult::fromTranscript(std::nullopt).text, "");
    EXPECT_EQ(zs::OCRProviderKinds::fromRawValue("apple"), zs::OCRProviderKind::apple);
    EXPECT_FALSE(zs::OCRProviderKinds::fromRawValue("Apple"));
}
