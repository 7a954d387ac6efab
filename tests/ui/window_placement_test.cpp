#include "ui/window_placement.h"

#include <gtest/gtest.h>

namespace zbx {
namespace {

TEST(WindowPlacement, CentredOverTheReferenceAndKeptOnScreen) {
    struct Case {
        const char* what;
        WindowRect window, reference;
        int x, y;
    };
    const WindowRect screen = {0, 0, 1024, 768};
    const Case cases[] = {
        {"centred on the screen", {50, 50, 450, 250}, screen, 312, 284},
        {"odd difference rounds toward zero", {0, 0, 401, 201}, screen, 311, 283},
        {"over a reference window", {0, 0, 200, 100}, {100, 100, 500, 300}, 200, 150},
        // A reference smaller than the window: a negative half rounds toward
        // zero (-1, not -2), and is then kept on the screen.
        {"larger than a reference at the edge", {0, 0, 203, 103}, {0, 0, 200, 100}, 0, 0},
        {"larger than a reference further in", {0, 0, 203, 103}, {300, 300, 500, 400}, 299, 299},
        {"pushed back from the right and bottom",
         {0, 0, 300, 200},
         {900, 700, 1100, 800},
         724,
         568},
        {"wider and taller than the screen", {0, 0, 1200, 900}, screen, 0, 0},
        // Wider than the screen goes to 0 even when centring asks for more.
        {"wider than the screen, reference far right",
         {0, 0, 1200, 100},
         {2000, 0, 2400, 100},
         0,
         0},
        {"reference off the left and top", {0, 0, 100, 100}, {-500, -400, -300, -200}, 0, 0},
    };
    for (const Case& c : cases) {
        WindowPosition p = centeredPosition(c.window, c.reference, 1024, 768);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

}  // namespace
}  // namespace zbx
