// Where centerWindow puts a window: its centre over the reference rectangle's
// centre, then kept on the screen.
#pragma once

namespace zbx {

struct WindowRect {
    int left, top, right, bottom;
};
struct WindowPosition {
    int x, y;
};

// Integer division rounds toward zero; a window larger than the screen goes
// to 0 on that axis.
WindowPosition centeredPosition(const WindowRect& window, const WindowRect& reference,
                                int screenWidth, int screenHeight);

}  // namespace zbx
