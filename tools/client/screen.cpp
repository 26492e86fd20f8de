#include "client/screen.h"

#include <ncurses.h>

#include <algorithm>
#include <string>

namespace terminal {

namespace {
// The panel's share is taken off before the map gets its width: on 80 columns the map has at most
// 45, and the panel starts at column 46 with the remaining 34.
constexpr int kPanelWidth = 34;
constexpr int kLogLines = 6;
const short kOwnerColours[client::kMaxPlayers] = {COLOR_RED,     COLOR_CYAN, COLOR_YELLOW, COLOR_GREEN,
                                                  COLOR_MAGENTA, COLOR_BLUE, COLOR_WHITE,  COLOR_RED};

// A negative slot means no welcome has been applied yet and outranks the phase. Defeat changes the
// text only while the match still runs.
const char* PhaseName(const client::WorldModel& w) {
    if (w.slot() < 0) return "joining";
    if (w.defeated() && w.phase() == client::Phase::Running) return "defeated, watching";
    switch (w.phase()) {
        case client::Phase::Lobby: return "lobby";
        case client::Phase::Starting: return "starting";
        case client::Phase::Running: return "match";
    }
    return "";
}

// A unit has one cell on the map, so only the one-digit types 1 to 9 show their number; others
// become '?'.
char UnitGlyph(const client::Unit& u) {
    return u.type >= 1 && u.type <= 9 ? static_cast<char>('0' + u.type) : '?';
}

// The resource test comes first, so a resource cell shows '$' whatever its walkable value is.
char CellGlyph(const client::GameMap& map, int x, int y) {
    const maptool::Cell& c = map.map().at(x, y);
    if (c.cellKind == maptool::KIND_RESOURCE) return '$';
    if (c.walkable == 0) return '#';
    if (c.walkable != 1) return '~';
    return '.';
}

void Put(int y, int x, const std::string& text, int width) {
    // ncurses reads a length of -1 as the whole string, so a negative width from a narrow terminal
    // must not reach mvaddnstr.
    if (width <= 0) return;
    mvaddnstr(y, x, text.c_str(), width);
}
}  // namespace

Screen::Screen() {
    initscr();
    cbreak();
    noecho();
    // keypad makes the arrows arrive as single KEY_ codes, and nodelay makes getch return ERR
    // instead of waiting, without which the main loop would stall on the keyboard.
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
    if (has_colors()) {
        // A player's pair is slot + 1 because pair 0 is reserved for the default colours. Pairs 9
        // and 10 stay clear of the players' only while kMaxPlayers is at most 8.
        start_color();
        for (short i = 0; i < client::kMaxPlayers; ++i)
            init_pair(static_cast<short>(i + 1), kOwnerColours[i], COLOR_BLACK);
        init_pair(9, COLOR_YELLOW, COLOR_BLACK);  // resource fields
        init_pair(10, COLOR_BLUE, COLOR_BLACK);   // walkable 2
        colour_ = true;
    }
}

Screen::~Screen() { endwin(); }

int Screen::ReadKey() {
    const int key = getch();
    switch (key) {
        // ERR is -1, the same number as kKeyUp, so passing it through would read as an endless
        // press of the up arrow.
        case ERR: return 0;
        case KEY_UP: return kKeyUp;
        case KEY_DOWN: return kKeyDown;
        case KEY_LEFT: return kKeyLeft;
        case KEY_RIGHT: return kKeyRight;
        case KEY_ENTER: return kKeyEnter;
        case KEY_BACKSPACE: return kKeyBackspace;
        default: return key;
    }
}

void Screen::DrawMap(const Session& s, int top, int width, int height) {
    const client::GameMap& map = s.map();
    // The view follows the cursor on maps larger than the screen.
    const int left = std::clamp(s.cursorX() - width / 2, 0, std::max(0, map.sizeX() - width));
    // The inner max keeps the upper bound from falling below 0, as std::clamp requires, when the
    // map is smaller than the view. With 64 rows, a view of 20 and the cursor at 60, 60 - 10 = 50
    // is cut to 44, so rows 44 to 63 show.
    const int up = std::clamp(s.cursorY() - height / 2, 0, std::max(0, map.sizeY() - height));
    for (int row = 0; row < height && up + row < map.sizeY(); ++row) {
        move(top + row, 0);
        for (int col = 0; col < width && left + col < map.sizeX(); ++col) {
            const char glyph = CellGlyph(map, left + col, up + row);
            int attr = A_NORMAL;
            if (colour_ && glyph == '$') attr = COLOR_PAIR(9);
            if (colour_ && glyph == '~') attr = COLOR_PAIR(10);
            if (glyph == '#') attr |= A_DIM;
            addch(static_cast<chtype>(glyph) | static_cast<chtype>(attr));
        }
    }
    const auto& units = s.world().units();
    // Units go over the finished cells, and where two share a cell the one with the higher index
    // is seen. The index is also the unit number that the selection holds.
    for (size_t i = 0; i < units.size(); ++i) {
        const client::Unit& u = units[i];
        if (!u.alive() || u.x < left || u.x >= left + width || u.y < up || u.y >= up + height) continue;
        int attr = A_NORMAL;
        if (colour_ && u.owner >= 0 && u.owner < client::kMaxPlayers) attr |= COLOR_PAIR(u.owner + 1);
        // Own units are bold; without colour the others are underlined so that the sides can still
        // be told apart.
        if (u.owner == s.world().slot())
            attr |= A_BOLD;
        else if (!colour_)
            attr |= A_UNDERLINE;
        if (s.selected().count(static_cast<int>(i))) attr |= A_REVERSE;
        mvaddch(top + u.y - up, u.x - left, static_cast<chtype>(UnitGlyph(u)) | static_cast<chtype>(attr));
    }
    // The cursor: the cell drawn in standout.
    const int cy = top + s.cursorY() - up, cx = s.cursorX() - left;
    // mvchgat alters the attributes and leaves the character, so the glyph under the cursor stays
    // readable. It has to come after the units, which would paint over it.
    if (cx >= 0 && cx < width && cy >= top && cy < top + height) mvchgat(cy, cx, 1, A_STANDOUT, 0, nullptr);
}

void Screen::DrawPanel(const Session& s, int left, int width) {
    const client::WorldModel& w = s.world();
    int row = 1;
    Put(row++, left, "Players", width);
    for (int slot = 0; slot < client::kMaxPlayers; ++slot) {
        const client::Player& p = w.players()[slot];
        const int count = w.CountUnits(slot);
        if (p.name.empty() && count == 0) continue;
        std::string line =
            std::to_string(slot) + (slot == w.slot() ? "*" : " ") + (p.name.empty() ? "?" : p.name);
        line.resize(std::max<size_t>(line.size(), 14), ' ');
        line += p.ready == 1 ? " ready " : "       ";
        line += " units " + std::to_string(count);
        if (w.spectator() && w.balance(slot) >= 0) line += " $" + std::to_string(w.balance(slot));
        if (colour_) attron(COLOR_PAIR(slot + 1));
        Put(row++, left, line, width);
        if (colour_) attroff(COLOR_PAIR(slot + 1));
    }
    ++row;
    std::string balance = w.spectator() ? "Spectating" : "Balance " + std::to_string(w.resources());
    if (s.rally().valid())
        balance += "  rally " + std::to_string(s.rally().x) + "," + std::to_string(s.rally().y);
    Put(row++, left, balance, width);
    std::string cursor = "Cursor " + std::to_string(s.cursorX()) + "," + std::to_string(s.cursorY());
    const int here = w.UnitAt(s.cursorX(), s.cursorY());
    if (here >= 0) {
        const client::Unit& u = w.unit(here);
        const client::UnitType* type = s.types().Find(u.type);
        cursor += ": unit " + std::to_string(here) + " of " + w.PlayerName(u.owner);
        Put(row++, left, cursor, width);
        Put(row++, left, "  " + (type ? type->name : "type ?") + " hp " + std::to_string(u.hitPoints), width);
    } else {
        Put(row++, left, cursor, width);
    }
    Put(row++, left, "Selected " + std::to_string(s.selected().size()), width);
    int shown = 0;
    for (const int i : s.selected()) {
        if (shown++ == 6) {
            Put(row++, left, "  ...", width);
            break;
        }
        const client::Unit& u = w.unit(i);
        const client::UnitType* type = s.types().Find(u.type);
        Put(row++, left,
            "  unit " + std::to_string(i) + " at " + std::to_string(u.x) + "," + std::to_string(u.y) + " " +
                (type ? type->name : "?") + " hp " + std::to_string(u.hitPoints),
            width);
    }
    ++row;
    Put(row++, left, "Build (cost):", width);
    for (int t = 1; t <= s.types().count() && t <= 9; ++t)
        Put(row++, left,
            "  " + std::to_string(t) + " " + s.types().Find(t)->name + " (" +
                std::to_string(s.types().Find(t)->cost) + ")",
            width);
}

void Screen::Draw(const Session& s) {
    erase();
    const client::WorldModel& w = s.world();
    std::string title = "rts-client  " + s.options().name;
    if (w.slot() >= 0) title += "  slot " + std::to_string(w.slot()) + "  map " + w.mapName();
    if (w.spectator()) title += "  spectator  map " + w.mapName();
    title += "  " + std::string(PhaseName(w));
    if (w.result() == client::Result::Victory) title += "  VICTORY";
    if (w.result() == client::Result::Defeat) title += "  DEFEAT";
    if (s.options().watch) title += "  (watching)";
    Put(0, 0, title, COLS);

    const int mapWidth = std::max(0, std::min(s.map().sizeX(), COLS - kPanelWidth - 1));
    const int mapHeight = std::max(0, std::min(s.map().sizeY(), LINES - kLogLines - 4));
    if (s.map().loaded())
        DrawMap(s, 1, mapWidth, mapHeight);
    else
        Put(1, 0, s.mapError().empty() ? "waiting for the welcome" : s.mapError(), COLS);
    DrawPanel(s, mapWidth + 1, COLS - mapWidth - 1);

    const int logTop = LINES - kLogLines - 3;
    const auto& log = w.log();
    const int first = std::max(0, static_cast<int>(log.size()) - kLogLines);
    for (int i = first, row = logTop; i < static_cast<int>(log.size()); ++i, ++row)
        Put(row, 0, log[static_cast<size_t>(i)], COLS);
    Put(LINES - 3, 0, s.status(), COLS);
    if (s.typing()) {
        Put(LINES - 2, 0, "say: " + s.chatLine() + "_", COLS);
        Put(LINES - 1, 0, "Enter sends, Esc drops", COLS);
    } else {
        Put(LINES - 2, 0,
            "arrows/hjkl cursor (HJKL by 5)  Tab next unit  space select  a fighters  A all  c clear", COLS);
        Put(LINES - 1, 0, "m move  t attack  1-9 build  p rally  r ready  Enter chat  q quit", COLS);
    }
    refresh();
}

}  // namespace terminal
