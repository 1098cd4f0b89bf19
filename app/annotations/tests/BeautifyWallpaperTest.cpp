/*
 * Drives BeautifyRenderer::loadWallpaper against a fake desktop and checks how often it decodes,
 * what it hands back and when. The fixture installs the fake as the shared DesktopWallpaper,
 * load() tags each request with a number, and the callbacks append to m_deliveries while
 * delivered() runs the event loop. The renderer's cache and the shared desktop outlive a single
 * test, so both are reset before and after each one.
 */
#include "BeautifyRenderer.h"
#include "DesktopWallpaper.h"
#include "Dispatch.h"
#include "EventLoop.h"
#include "FakeDesktopWallpaper.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zs {
namespace {

using testing::FakeDesktopWallpaper;
using testing::runEventsUntil;

class BeautifyWallpaperTest : public ::testing::Test {
protected:
    void SetUp() override {
        BeautifyRenderer::resetWallpaperCacheForTesting();
        m_fake->nextSource =
            WallpaperSource{WallpaperSource::Kind::file, "/pictures/dunes.jpg", 0, QRect()};
        QImage picture(8, 4, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        m_fake->picture = picture;
        DesktopWallpaper::setSharedForTesting(m_fake);
    }
    void TearDown() override {
        // Comes first so that a load still held by hold() can finish before the fake is
        // uninstalled.
        m_fake->release();
        DesktopWallpaper::setSharedForTesting(nullptr);
        BeautifyRenderer::resetWallpaperCacheForTesting();
    }

    // One callback as it arrived: an empty image means no picture.
    struct Delivery {
        int call;
        std::optional<QImage> image;
        bool onMain;
    };

    void load(int call) {
        // The callback captures the fixture, so a test has to wait for its deliveries before it
        // ends.
        BeautifyRenderer::loadWallpaper(m_monitor, [this, call](std::optional<QImage> image) {
            m_deliveries.push_back({call, std::move(image), DispatchQueue::isMainThread()});
        });
    }
    bool delivered(std::size_t count) {
        // Accepts more than count, so a test that cares about surplus callbacks checks the size
        // itself.
        return runEventsUntil([&] { return m_deliveries.size() >= count; });
    }

    std::shared_ptr<FakeDesktopWallpaper> m_fake = std::make_shared<FakeDesktopWallpaper>();
    WallpaperMonitor m_monitor{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), 0};
    std::vector<Delivery> m_deliveries;
};

TEST_F(BeautifyWallpaperTest, RequestsDuringADecodeShareItAndLaterOnesUseTheCache) {
    m_fake->hold();
    load(1);
    // The first decode must be under way before the second request, or the test would not show
    // that they share it.
    m_fake->waitForLoads(1);
    load(2);
    // Never before the call returns.
    EXPECT_TRUE(m_deliveries.empty());
    m_fake->release();
    ASSERT_TRUE(delivered(2));
    EXPECT_EQ(m_fake->loads(), 1u);
    ASSERT_EQ(m_deliveries.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_deliveries[i].call, i + 1);
        EXPECT_TRUE(m_deliveries[i].onMain);
        ASSERT_TRUE(m_deliveries[i].image);
        EXPECT_EQ(m_deliveries[i].image->pixel(0, 0), QColor(Qt::darkCyan).rgb());
    }
    // Copies of one QImage keep its cacheKey, while two separate decodes would have different
    // keys.
    EXPECT_EQ(m_deliveries[0].image->cacheKey(), m_deliveries[1].image->cacheKey());

    load(3);
    // Even a cache hit is delivered later, through the event loop.
    EXPECT_EQ(m_deliveries.size(), 2u);
    ASSERT_TRUE(delivered(3));
    EXPECT_EQ(m_fake->loads(), 1u);
    EXPECT_TRUE(m_deliveries[2].image);
    EXPECT_EQ(m_fake->asked.front().name, QStringLiteral("DP-1"));
}

TEST_F(BeautifyWallpaperTest, AFailedDecodeIsTriedAgain) {
    m_fake->picture.reset();
    load(1);
    ASSERT_TRUE(delivered(1));
    EXPECT_FALSE(m_deliveries[0].image);
    load(2);
    ASSERT_TRUE(delivered(2));
    EXPECT_FALSE(m_deliveries[1].image);
    // Two loads for two requests show that a failure is not cached.
    EXPECT_EQ(m_fake->loads(), 2u);
}

TEST_F(BeautifyWallpaperTest, NoPictureWithoutASource) {
    m_fake->nextSource.reset();
    load(1);
    EXPECT_TRUE(m_deliveries.empty());
    ASSERT_TRUE(delivered(1));
    EXPECT_FALSE(m_deliveries[0].image);
    EXPECT_TRUE(m_deliveries[0].onMain);
    // With no source the request is answered without a decode.
    EXPECT_EQ(m_fake->loads(), 0u);
    // A screen that is gone: nothing, still on the main queue.
    BeautifyRenderer::loadWallpaper(static_cast<QScreen*>(nullptr),
                                    [this](std::optional<QImage> image) {
                                        m_deliveries.push_back({2, std::move(image), true});
                                    });
    ASSERT_TRUE(delivered(2));
    EXPECT_FALSE(m_deliveries[1].image);
}

} // namespace
} // namespace zs
