#pragma once
// What the terminal client holds: the connection, the world model, the
// map, and the player's own state at the keyboard (cursor, selected units,
// a chat line being typed). Keys become texts to the server here; drawing
// lives in screen.cpp.

#include <set>
#include <string>

#include "client_core/connection.h"
#include "client_core/game_map.h"
#include "client_core/map_search.h"
#include "client_core/unit_types.h"
#include "client_core/world_model.h"

namespace terminal {

// Keys other than characters, as the session understands them.
enum Key {
    kKeyUp = -1,
    kKeyDown = -2,
    kKeyLeft = -3,
    kKeyRight = -4,
    kKeyEnter = '\n',
    kKeyEscape = 27,
    kKeyBackspace = 127,
    kKeyTab = '\t'
};

struct SessionOptions {
    std::string host = "127.0.0.1";
    int port = 6001;
    std::string name = "Player";
    std::string mapsDir = "maps";
    bool watch = false;     // ready up with the others and send the one unit into the fight
    bool spectate = false;  // join as a spectator: no slot, the whole map
};

class Session {
public:
    Session(SessionOptions options, const client::UnitTypes& types);

    bool Join(std::string& error);
    // Reads what arrived and applies it; false once the server closed.
    bool Pump(int64_t nowMs);
    // One key from the keyboard; false when the player asked to quit.
    bool OnKey(int key);
    // The watcher's own moves.
    void Think(int64_t nowMs);

    const SessionOptions& options() const { return options_; }
    client::Connection& connection() { return connection_; }
    const client::WorldModel& world() const { return world_; }
    const client::GameMap& map() const { return map_; }
    const client::UnitTypes& types() const { return types_; }
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    const std::set<int>& selected() const { return selected_; }
    const client::Cell& rally() const { return rally_; }
    bool typing() const { return typing_; }
    const std::string& chatLine() const { return chatLine_; }
    const std::string& status() const { return status_; }
    const std::string& mapError() const { return mapError_; }
    bool changed() const { return changed_; }
    void ClearChanged() { changed_ = false; }

private:
    void OnMessage(const client::ServerMessage& m);
    void MoveCursor(int dx, int dy);
    void SelectAt();
    void SelectAll(bool fightersOnly);
    void NextOwnUnit();
    void OrderMove();
    void OrderAttack();
    void Build(int type);
    void ChatKey(int key);
    void DropGone();
    void ConfirmUdp();
    std::vector<int> SelectedList() const;

    SessionOptions options_;
    const client::UnitTypes& types_;
    client::Connection connection_;
    client::WorldModel world_;
    client::GameMap map_;
    std::string mapError_;
    int cursorX_ = 0, cursorY_ = 0;
    bool cursorPlaced_ = false;
    std::set<int> selected_;
    bool typing_ = false;
    std::string chatLine_;
    std::string status_;
    bool changed_ = true;
    bool confirmedUdp_ = false;
    bool probeSeen_ = false;
    int64_t userListAskedMs_ = -1000000;
    int64_t readySentMs_ = -1000000;
    int sentIntoFight_ = -1;
    client::Cell rally_;  // where new units walk in a match  // the watcher's unit already sent to the middle
};

}  // namespace terminal
