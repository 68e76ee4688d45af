#include "tests/unit/display/DisplayFixture.h"

#include "platform/foundation/Log.h"

#include <algorithm>

using namespace zv;
using namespace zv::test;

TEST(Resolution, ParsesOnlyTwoDecimalsAroundOneX) {
    struct Case {
        const char* text;
        std::optional<Resolution> expected;
    };
    const Case cases[] = {
        {"1440 x 900", Resolution{1440, 900}},
        {"1440x900", Resolution{1440, 900}},
        {"x1440xx900x", Resolution{1440, 900}}, // empty pieces are dropped
        {" 4294967295 x 1", Resolution{4294967295u, 1}},
        {"1x2x3", std::nullopt},
        {"-1x5", std::nullopt},
        {"+1x5", std::nullopt},
        {"4294967296x1", std::nullopt},
        {"1440 X 900", std::nullopt},
        {"1x", std::nullopt},
        {"abc", std::nullopt},
        {"14 40x900", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolution::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
    EXPECT_EQ(Resolution::parse(Resolution{1440, 900}.text()), (Resolution{1440, 900}));
}

TEST_F(DisplayFixture, OffersWideModesInOrderAndEverySizeAsACheckBox) {
    struct Case {
        const char* name;
        bool onlyHiDPI;
        QStringList ticks;
        QStringList modes;
        QStringList resolutions;
    };
    const Case cases[] = {
        {"nothing ticked",
         false,
         {},
         {"1024 x 640 HIDPI#2", "1280 x 800#0", "1280 x 800 HIDPI#1"},
         {"800 x 600", "1024 x 640", "1280 x 800"}},
        {"HiDPI only", true, {}, {"1024 x 640 HIDPI#2", "1280 x 800 HIDPI#1"}, {"1024 x 640", "1280 x 800"}},
        {"a narrow size ticked", false, {"800 x 600"}, {"800 x 600#3"}, {"800 x 600", "1024 x 640", "1280 x 800"}},
        {"ticked sizes in both densities",
         false,
         {"1280 x 800", "abc", "1x"},
         {"1280 x 800#0", "1280 x 800 HIDPI#1"},
         {"800 x 600", "1024 x 640", "1280 x 800"}},
        {"ticked and HiDPI only",
         true,
         {"1280 x 800", "800 x 600"},
         {"1280 x 800 HIDPI#1"},
         {"1024 x 640", "1280 x 800"}},
    };
    for (const Case& c : cases) {
        set(DisplayManager::kOnlyUseHIDPIResolutionKey, c.onlyHiDPI);
        setTicks(7, c.ticks);
        DisplayManager& m = make({laptop()});
        ASSERT_EQ(m.displayInfos.size(), 1) << c.name;
        EXPECT_EQ(titles(m.displayInfos[0].allDisplayModes), c.modes) << c.name;
        EXPECT_EQ(texts(m.displayInfos[0].allSupportedResolutions), c.resolutions) << c.name;
    }
}

TEST_F(DisplayFixture, EqualModesKeepTheFirstNumberAndTheOrderIgnoresInputOrder) {
    QList<DisplayModeDescription> modes{mode(0, 1920, 1080), mode(1, 1080, 1920), mode(2, 1920, 1200),
                                        mode(3, 1200, 1920), mode(4, 1920, 1080), mode(5, 1920, 1080, 2)};
    const QStringList expected{"1080 x 1920#1", "1200 x 1920#3", "1920 x 1080#4", "1920 x 1080 HIDPI#5",
                               "1920 x 1200#2"};
    // Showing mode 2: of the two equal 1920 x 1080 modes the first is offered.
    EXPECT_EQ(titles(make({display(1, "A", modes, 2)}).displayInfos[0].allDisplayModes),
              QStringList(expected).replaceInStrings("1080#4", "1080#0"));
    // Reversed input (the later duplicate comes first now and wins).
    std::reverse(modes.begin(), modes.end());
    EXPECT_EQ(titles(make({display(1, "A", modes, 2)}).displayInfos[0].allDisplayModes), expected);
}

// One row per size; behind it the mode at the rate the display runs at, else
// the fastest, so that choosing a size never changes the rate for nothing and
// the current mode always reads as chosen.
TEST_F(DisplayFixture, ModesOfOneSizeKeepTheirRatesApartAndTheOfferedOneKeepsTheCurrentRate) {
    const QList<DisplayModeDescription> modes{mode(0, 1920, 1080, 1, 60), mode(1, 1920, 1080, 1, 50),
                                              mode(2, 1920, 1080, 1, 75), mode(3, 1280, 720, 1, 60),
                                              mode(4, 1280, 720, 1, 50),  mode(5, 1280, 720, 1, 30)};
    const struct {
        std::optional<std::uint32_t> current;
        QStringList offered;
    } cases[]{
        {1, {"1280 x 720#4", "1920 x 1080#1"}},            // the current mode itself, and 50 Hz
        {3, {"1280 x 720#3", "1920 x 1080#0"}},            // 60 Hz, as now
        {4, {"1280 x 720#4", "1920 x 1080#1"}},            // 50 Hz, as now
        {5, {"1280 x 720#5", "1920 x 1080#2"}},            // no 30 Hz: the fastest
        {std::nullopt, {"1280 x 720#3", "1920 x 1080#2"}}, // nothing shown: the fastest
    };
    for (const auto& c : cases) {
        const DisplayInfo& info = make({display(9, "TV", modes, c.current)}).displayInfos[0];
        EXPECT_EQ(titles(info.allDisplayModes), c.offered) << c.current.value_or(99);
        EXPECT_EQ(info.displayModes.size(), modes.size());
    }
    // Chosen at 60 Hz, the size is still chosen when the display runs at 50 Hz.
    const DisplayInfo& info = make({display(9, "TV", modes, 4)}).displayInfos[0];
    info.storeSelectedDisplayMode(t.defaults(), CGSDisplayMode{0, 1920, 1080, 1, 60});
    EXPECT_EQ(info.selectedDisplayMode(t.defaults()).modeNumber, 1u);
    EXPECT_EQ(info.selectedDisplayMode(t.defaults()).freq, 50.0);
}

TEST_F(DisplayFixture, TheChosenModeFallsBackToTheCurrentOneEvenWhenTheFilterDropsIt) {
    DisplayManager& m = make({laptop(3)}); // showing 800 x 600, which is not offered
    const DisplayInfo& info = m.displayInfos[0];
    EXPECT_EQ(info.currentDisplayMode.displayTitle(), QStringLiteral("800 x 600"));
    // Nothing stored reads as mode 0, which is offered.
    EXPECT_EQ(info.selectedDisplayMode(t.defaults()).modeNumber, 0u);
    info.storeSelectedDisplayMode(t.defaults(), CGSDisplayMode{9, 1, 1, 1});
    EXPECT_EQ(t.defaults().integerForKey(QStringLiteral("screen-resolution.selected-display-mode-number-for-7")), 9);
    EXPECT_EQ(info.selectedDisplayMode(t.defaults()).modeNumber, 3u);
    // A display showing none of its modes has an all-zero current mode.
    EXPECT_EQ(make({laptop(std::nullopt)}).displayInfos[0].currentDisplayMode.width, 0u);
}

TEST_F(DisplayFixture, TicksAreReadStrictlyAndWrittenPerDisplay) {
    DisplayManager& m = make({laptop(), monitor()});
    EXPECT_FALSE(m.selectedResolutions(7));
    setTicks(7, {"1440 x 900", "abc", "1x"});
    EXPECT_EQ(m.selectedResolutions(7), (QList<Resolution>{{1440, 900}}));
    t.defaults().set(QStringLiteral("screen-resolution-selected-resolutions-7"),
                     QVariantList{QStringLiteral("1440 x 900"), 5});
    EXPECT_FALSE(m.selectedResolutions(7)) << "a non-text element spoils the list";

    setTicks(7, {});
    m.addSelectedResolution({800, 600}, 42);
    m.addSelectedResolution({800, 600}, 42);
    m.addSelectedResolution({1280, 720}, 42);
    EXPECT_EQ(t.defaults().array(QStringLiteral("screen-resolution-selected-resolutions-42")).value,
              (QVariantList{"800 x 600", "1280 x 720"}));
    EXPECT_FALSE(m.selectedResolutions(7));
    m.removeSelectedResolution({800, 600}, 42);
    m.removeSelectedResolution({1280, 720}, 42);
    const auto emptied = t.defaults().array(QStringLiteral("screen-resolution-selected-resolutions-42"));
    EXPECT_TRUE(emptied && emptied.value.isEmpty()) << "an emptied list is stored empty";
    EXPECT_FALSE(m.selectedResolutions(42));
}

TEST_F(DisplayFixture, AnOutOfRangeOrNegativeDisplayIndexIsResetAndStored) {
    for (qint64 stored : {-3, 2, 5}) {
        set(DisplayManager::kSelectedDisplayIndexKey, stored);
        DisplayManager& m = make({laptop(), monitor()});
        EXPECT_EQ(m.selectedDisplayIndex, 0) << stored;
        EXPECT_EQ(t.defaults().integerForKey(QLatin1String(DisplayManager::kSelectedDisplayIndexKey)), 0) << stored;
    }
    set(DisplayManager::kSelectedDisplayIndexKey, 1);
    DisplayManager& m = make({laptop(), monitor()});
    EXPECT_EQ(m.selectedDisplay()->displayID, 42u);
    // Unplugging the selected display: the next change report resets the index.
    source.setDisplays({laptop()});
    t.advance(std::chrono::milliseconds(200));
    ASSERT_EQ(m.displayInfos.size(), 1);
    EXPECT_EQ(m.selectedDisplayIndex, 0);
    EXPECT_EQ(t.defaults().integerForKey(QLatin1String(DisplayManager::kSelectedDisplayIndexKey)), 0);
}

TEST_F(DisplayFixture, NamesStayWithTheirScreensAndScreensWithoutIdsOrModesAreLeftOut) {
    DisplayManager& m = make({display(std::nullopt, "No Id", {mode(0, 1920, 1080)}), display(3, "Empty", {}),
                              display(5, "Second", {mode(0, 1920, 1080)}), display(6, "Third", {mode(0, 1920, 1080)})});
    ASSERT_EQ(m.displayInfos.size(), 2);
    EXPECT_EQ(m.displayInfos[0].displayID, 5u);
    EXPECT_EQ(m.displayInfos[0].localizedName, QStringLiteral("Second"));
    EXPECT_EQ(m.displayInfos[1].localizedName, QStringLiteral("Third"));
}

TEST_F(DisplayFixture, ABurstOfScreenChangesReloadsOnce) {
    DisplayManager& m = make({laptop()});
    LogCapture log;
    source.applyMode(7, 1);
    source.applyMode(7, 2);
    t.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(m.displayInfos[0].currentDisplayMode.modeNumber, 0u) << "not before the burst settles";
    t.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(m.displayInfos[0].currentDisplayMode.modeNumber, 2u);
    EXPECT_EQ(log.count(QStringLiteral("Received did change screen parameters notification")), 1);
}
