#pragma once
// Draws a session on the terminal with ncurses: the map with every unit,
// a panel with the players, the balance and the selection, the log of chat
// and match lines, and a line of keys.

#include "client/session.h"

namespace terminal {

class Screen {
public:
    Screen();   // enters the terminal's full-screen mode
    ~Screen();  // and leaves it
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void Draw(const Session& session);
    // The next key, or 0 when none is waiting.
    int ReadKey();

private:
    void DrawMap(const Session& s, int top, int width, int height);
    void DrawPanel(const Session& s, int left, int width);
    bool colour_ = false;
};

}  // namespace terminal
