// The debug pane's log as a reader scrolls it while lines arrive.

#include "Zel_Varnis/preferences/DebugViewController.h"
#include "tests/unit/darkmode/DarkModeFixture.h"

#include <QPlainTextEdit>
#include <QScrollBar>

using namespace zv;

namespace {

struct DebugPaneLog : test::DarkModeFixture {};

// A reader who scrolled up keeps the place while new lines come in; one at the
// bottom sees each new line.
TEST_F(DebugPaneLog, NewLinesKeepTheReadersPlaceAndFollowOnlyFromTheBottom) {
    DebugViewController pane(nullptr, [] { return nullptr; });
    pane.resize(400, 200);
    pane.show();
    for (int i = 0; i < 60; ++i)
        locations.fail(QStringLiteral("denied %1").arg(i));
    QScrollBar* scroll = pane.textView->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 20) << "the log fits without scrolling";
    EXPECT_EQ(scroll->value(), scroll->maximum()) << "a reader at the bottom follows";

    const int middle = scroll->maximum() / 2;
    scroll->setValue(middle);
    locations.fail(QStringLiteral("later"));
    EXPECT_EQ(scroll->value(), middle) << "the log jumped away from the reader's place";

    scroll->setValue(scroll->maximum());
    const int bottom = scroll->maximum();
    locations.fail(QStringLiteral("latest"));
    EXPECT_GT(scroll->maximum(), bottom);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(pane.textView->toPlainText().endsWith("\nGet new location failed: later\n\nGet new location failed: latest\n"));
}

} // namespace
