#include "client/replay_view.h"

#include <ncurses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "client_core/connection.h"
#include "client_core/game_map.h"
#include "client_core/replay_player.h"

namespace terminal {

namespace {
constexpr int kPanelWidth = 34;
constexpr int kLogLines = 6;
constexpr int64_t kStepMs = 30000;
constexpr int64_t kLongStepMs = 300000;
const short kOwnerColours[record::kSeats] = {COLOR_RED,     COLOR_CYAN, COLOR_YELLOW, COLOR_GREEN,
                                             COLOR_MAGENTA, COLOR_BLUE, COLOR_WHITE,  COLOR_RED};

std::string Clock(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
    return text;
}

void Put(int y, int x, const std::string& text, int width) {
    if (width > 0) mvaddnstr(y, x, text.c_str(), width);
}

struct View {
    int left = 0, up = 0;
};

void Draw(const client::ReplayPlayer& player, const client::GameMap& map, const client::UnitTypes& types,
          const std::string& damage, View& view, bool colour) {
    erase();
    const record::ReplayState& s = player.state();
    const record::Record& r = player.record();
    std::string title = "replay  map " + r.header.map + "  " + Clock(player.timeMs()) + " / " +
                        Clock(player.durationMs()) + "  " + std::to_string(player.speed()) + "x";
    if (player.paused()) title += "  PAUSED";
    if (player.atEnd() && r.footer.present)
        title +=
            "  end: " + r.footer.result + (r.footer.winner >= 0 ? " " + s.seats[r.footer.winner].name : "");
    Put(0, 0, title, COLS);

    const int width = std::max(0, std::min(map.sizeX(), COLS - kPanelWidth - 1));
    const int height = std::max(0, std::min(map.sizeY(), LINES - kLogLines - 4));
    view.left = std::clamp(view.left, 0, std::max(0, map.sizeX() - width));
    view.up = std::clamp(view.up, 0, std::max(0, map.sizeY() - height));
    for (int row = 0; row < height; ++row) {
        move(1 + row, 0);
        for (int col = 0; col < width; ++col) {
            const maptool::Cell& c = map.map().at(view.left + col, view.up + row);
            const char glyph = c.cellKind == maptool::KIND_RESOURCE ? '$' : c.walkable == 0 ? '#' : '.';
            addch(static_cast<chtype>(glyph) | (glyph == '#' ? A_DIM : A_NORMAL));
        }
    }
    int counts[record::kSeats] = {};
    for (const record::Unit& u : s.units) {
        if (u.type == 0) continue;
        if (u.owner >= 0 && u.owner < record::kSeats) ++counts[u.owner];
        const int x = u.x - view.left, y = u.y - view.up;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        chtype attr = A_BOLD;
        if (colour && u.owner >= 0 && u.owner < record::kSeats)
            attr |= static_cast<chtype>(COLOR_PAIR(u.owner + 1));
        mvaddch(1 + y, x, static_cast<chtype>(u.type >= 1 && u.type <= 9 ? '0' + u.type : '?') | attr);
    }
    int row = 1;
    const int left = width + 1;
    Put(row++, left, "Players", COLS - left);
    for (int seat = 0; seat < record::kSeats; ++seat) {
        if (!s.seats[seat].used && counts[seat] == 0) continue;
        std::string line = std::to_string(seat) + " " + s.seats[seat].name;
        line.resize(std::max<size_t>(line.size(), 14), ' ');
        line += " units " + std::to_string(counts[seat]) + " $" + std::to_string(s.seats[seat].resources);
        if (s.seats[seat].defeated > 0) line += " out";
        if (colour) attron(COLOR_PAIR(seat + 1));
        Put(row++, left, line, COLS - left);
        if (colour) attroff(COLOR_PAIR(seat + 1));
    }
    ++row;
    Put(row++, left, "Types", COLS - left);
    for (int t = 1; t <= types.count() && t <= 9; ++t)
        Put(row++, left, "  " + std::to_string(t) + " " + types.Find(t)->name, COLS - left);

    const int logTop = LINES - kLogLines - 3;
    const int first = std::max(0, static_cast<int>(s.log.size()) - kLogLines);
    for (int i = first, line = logTop; i < static_cast<int>(s.log.size()); ++i, ++line)
        Put(line, 0, s.log[static_cast<size_t>(i)], COLS);
    if (!damage.empty()) Put(LINES - 3, 0, "record damaged, played up to " + damage, COLS);
    Put(LINES - 2, 0, "space pause  1/4/6 speed 1x/4x/16x  left/right 30 s  [ ] 5 min  g/G start/end", COLS);
    Put(LINES - 1, 0, "hjkl move the view  q quit", COLS);
    refresh();
}

// False for q.
bool OnKey(int key, client::ReplayPlayer& player, View& view) {
    switch (key) {
        case 'q': return false;
        case ' ': player.TogglePause(); break;
        case '1': player.SetSpeed(1); break;
        case '4': player.SetSpeed(4); break;
        case '6': player.SetSpeed(16); break;
        case KEY_LEFT: player.SeekBy(-kStepMs); break;
        case KEY_RIGHT: player.SeekBy(kStepMs); break;
        case '[': player.SeekBy(-kLongStepMs); break;
        case ']': player.SeekBy(kLongStepMs); break;
        case 'g': player.SeekTo(0); break;
        case 'G': player.SeekTo(player.durationMs()); break;
        case 'h': view.left -= 5; break;
        case 'l': view.left += 5; break;
        case 'k': view.up -= 5; break;
        case 'j': view.up += 5; break;
        default: break;
    }
    return true;
}
}  // namespace

int RunReplay(const std::string& file, const std::string& mapsDir, const client::UnitTypes& types) {
    record::Record r;
    const bool whole = record::ReadRecordFile(file, r);
    if (!whole && r.header.map.empty()) {
        std::fprintf(stderr, "rts-client: %s: %s\n", file.c_str(), r.damage.c_str());
        return 1;
    }
    client::GameMap map;
    std::string error;
    if (!map.Load(mapsDir, r.header.map, error)) {
        std::fprintf(stderr, "rts-client: %s\n", error.c_str());
        return 1;
    }
    client::ReplayPlayer player(r);
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
    const bool colour = has_colors();
    if (colour) {
        start_color();
        for (short i = 0; i < record::kSeats; ++i)
            init_pair(static_cast<short>(i + 1), kOwnerColours[i], COLOR_BLACK);
    }
    View view;
    int64_t last = client::NowMs();
    for (;;) {
        bool quit = false;
        for (int key = getch(); key != ERR; key = getch())
            if (!OnKey(key, player, view)) quit = true;
        if (quit) break;
        const int64_t now = client::NowMs();
        player.Advance(now - last);
        last = now;
        Draw(player, map, types, r.damage, view, colour);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        ::poll(&in, 1, 50);
    }
    endwin();
    if (!whole) std::fprintf(stderr, "rts-client: %s: %s\n", file.c_str(), r.damage.c_str());
    return 0;
}

}  // namespace terminal
