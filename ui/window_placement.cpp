/*
 * Centres a window over a reference rectangle by halving the size difference, then limits each
 * axis separately to the screen.
 */
#include "ui/window_placement.h"

namespace zbx {
namespace {

// A negative maximum means the window exceeds the screen: position 50 with maximum -20 gives 0.
int keepOnScreen(int position, int maximum) {
    if ((position < maximum ? position : maximum) < 0) return 0;
    return position > maximum ? maximum : position;
}

}  // namespace

WindowPosition centeredPosition(const WindowRect& window, const WindowRect& reference,
                                int screenWidth, int screenHeight) {
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    int x = reference.left + ((reference.right - reference.left) - width) / 2;
    int y = reference.top + ((reference.bottom - reference.top) - height) / 2;
    return WindowPosition{keepOnScreen(x, screenWidth - width),
                          keepOnScreen(y, screenHeight - height)};
}

}  // namespace zbx
