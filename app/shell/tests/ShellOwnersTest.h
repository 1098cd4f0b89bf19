#pragma once

// The owners the shell's windows need, over a temporary home: the hot keys on a fake system
// and the language manager, in English.

#include "FakeHotKeySystem.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "ScreenshotHotKey.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zs::testing {

struct ShellOwnersTest : ::testing::Test {
    TempHome home;
    FakeHotKeySystem system;
    std::unique_ptr<ScreenshotHotKey> hotKeys;
    std::unique_ptr<LanguageManager> language;

    /// Fresh settings, then the owners; `registersHotKeys` registers them with the fake system.
    void makeOwners(bool registersHotKeys = true) {
        UserDefaults::standard().reset();
        hotKeys = std::make_unique<ScreenshotHotKey>(&UserDefaults::standard());
        hotKeys->setLogForTesting([](std::string_view) {});
        if (registersHotKeys)
            hotKeys->registerHotKeys();
        language =
            std::make_unique<LanguageManager>(UserDefaults::standard(), LocalizedBundle::main(),
                                              [] { return std::vector<std::string>{"en-US"}; });
    }
};

} // namespace zs::testing
