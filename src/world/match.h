#pragma once
// One match: its grid, unit table, unit types, seats, start positions,
// phase and the locks that guard them. Every thread that plays a part in a
// match is handed it at start; nothing of a match lives anywhere else.
// Process-wide things (options, log streams, the listening and UDP sockets)
// belong to the server. A Match is large (the fixed-size tables): allocate
// it on the heap.
//
// Thread contract
// - The tables are fixed-size members; nothing here is allocated or freed
//   while the match runs.
// - Every word marked "shared" is a relaxed atomic (SharedInt/SharedTime):
//   read and written without a lock, indivisibly, last writer wins.
// - unitLocks[i] guards the movement state of unit i: moveState, pathStep,
//   path, targetX/Y, pathGoalX/Y and its step from cell to cell. A thread
//   never holds two unit locks. The path thread holds one only to read an
//   order and to write its outcome, never across a search.
// - worldLock guards the structure of the world against concurrent change:
//   which records are live, maxUnitIndex, the cells' occupants, the grid
//   and its sizes, the start positions and mapName. It is taken by
//   CreateUnit, ResetWorld, the commit of LoadMap and for the whole of one
//   simulation tick.
// - seatLock guards each seat's tcpSocket, name and udpAddress, and the
//   moments at which a seat's state and clientCount change together with
//   those fields (net/clients.h).
// - Order: commandLock, worldLock, then at most one unit lock, then
//   seatLock (then a seat's outbound queue lock, net/delivery.h); never
//   worldLock while holding a unit lock or seatLock.
// - A cell names its occupant by unit index, NO_UNIT (-1) for none.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "world/grid_changes.h"
#include "world/match_events.h"
#include "world/seat_watcher.h"
#include "world/socket_record.h"
#include "world/tick_tables.h"
#include "world/wakeup.h"
#include "world/world.h"

// One player's place in the match: its connection, its name and what it
// holds in the match. It belongs to the seat, not to a client: a client that
// leaves and another that joins the same seat share the resources.
struct Seat {
    SharedInt state;              // SLOT_FREE or SLOT_USED; below SLOT_USED counts as free
    char name[PLAYER_NAME_SIZE];  // seatLock; " " while the seat is free
    SharedInt udpEnabled;         // 1: world updates go by UDP
    int tcpSocket;                // seatLock; NO_SOCKET: none
    SocketAddress peer;           // seatLock; the connection's peer as it was accepted
    SocketAddress udpAddress;     // seatLock; the peer's host with the UDP port of its hello
    SharedInt resources;          // shared
    SharedInt ready;              // above NOT_READY counts as ready
    SharedInt defeated;           // IN_PLAY or DEFEATED
};

// Tables of the layers above that a match holds without knowing what is in
// them (defined where they are used).
struct RouteSearchTables;  // path/path_search.cpp
struct PathThreadTables;   // path/path_thread.cpp
struct RouteReachTables;   // path/route_reach.cpp
struct FailedRouteTables;  // path/failed_routes.cpp
template <typename Tables>
using LayerTables = std::unique_ptr<Tables, void (*)(Tables*)>;
// Tables in zeroed memory, as static tables would be, with the members that
// say so set: the pages a search never reaches are never touched.
template <typename Tables>
LayerTables<Tables> MakeLayerTables() {
    void* memory = std::calloc(1, sizeof(Tables));
    if (!memory) throw std::bad_alloc();
    return LayerTables<Tables>(new (memory) Tables, [](Tables* t) {
        t->~Tables();
        std::free(t);
    });
}

class Match {
public:
    // Zeroed memory, as static tables would be, without touching the pages
    // that a small map never uses.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    Match();
    ~Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    // ---- Emptied by ResetWorld / replaced by LoadMap ----------------------
    MapCell cells[MAP_MAX][MAP_MAX];  // cells[x][y]
    // Which players see each cell, apart from the cells so that the route
    // search walks a compact grid: simulation thread only.
    // One byte per cell, bit p set when player p sees it.
    uint8_t visibleBits[MAP_MAX][MAP_MAX];  // visibleBits[x][y]
    SharedInt mapSizeX;
    SharedInt mapSizeY;
    Unit units[MAX_UNITS];
    SharedInt maxUnitIndex{-1};  // highest index used since the last reset
    SharedCellPos startPositions[MAX_START_POSITIONS];
    SharedInt startPositionCount;
    SharedInt worldGeneration;  // counts resets and map loads (kept route failures expire)
    // Counts changes of the whole grid (resets, map loads; tests that write
    // the world directly): a follower's kept route is planned anew after
    // one. Other writers mark the cells they change in gridChanges.
    SharedInt gridVersion;
    GridChanges gridChanges;
    // What the simulation carries from tick to tick (world/tick_tables.h).
    VisibilityTables visibility;
    WorldPassTables worldPass;
    // The route search's tables, made before the first search.
    LayerTables<RouteSearchTables> routeSearch{nullptr, nullptr};
    // What the path thread carries from pass to pass, made before the first.
    LayerTables<PathThreadTables> pathThread{nullptr, nullptr};
    LayerTables<RouteReachTables> routeReach{nullptr, nullptr};
    LayerTables<FailedRouteTables> failedRoutes{nullptr, nullptr};

    // ---- Lives as long as the match --------------------------------------
    std::mutex unitLocks[MAX_UNITS];
    std::mutex worldLock;
    std::mutex seatLock;
    // One operator command at a time, from the console or the control
    // socket; taken before any other lock of the match.
    std::mutex commandLock;
    // Wake-up calls of the loops that sleep while idle (their mutexes are
    // leaves of the lock order: nothing is taken under them). The lobby
    // loop is called when a seat's ready flag or a seat is given up, the
    // path thread when a unit may want a route (an order, a new unit, a
    // refused step, a target found); both on a stop.
    Wakeup lobbyChanged;
    Wakeup routeWanted;
    UnitType unitTypes[MAX_UNIT_TYPES];  // read-only once loaded
    int32_t unitTypeCount = 0;
    int32_t pathDistance = 0;
    // Every unit acts in every tick, its moves and hits in further update
    // texts of the tick where one is full (settings key or option).
    bool everyUnitActs = false;

    // ---- Seats and phase -------------------------------------------------
    Seat seats[MAX_PLAYERS];
    SharedInt gameState;          // GAME_LOBBY, GAME_STARTING or GAME_RUNNING
    SharedInt clientCount;        // used seats
    SharedTime runningSinceMs;    // NowMs() when the running match started, never 0; 0: none runs
    char mapName[MAP_NAME_SIZE];  // worldLock
    // Connections of released seats, closed by the network thread between
    // its cycles (seatLock). Per cycle at most eight used seats are
    // released, eight admitted and released again, and sixteen pending
    // connections turned away.
    static constexpr int RETIRED_CAPACITY = 4 * MAX_PLAYERS;
    int retired[RETIRED_CAPACITY];
    int retiredCount = 0;

    // Where every event of the match leaves (world/match_events.h).
    MatchEventHub events;
    // Told of joins and leaves (world/seat_watcher.h); set before the
    // threads start, nullptr: nobody.
    const SeatWatcher* seatWatcher = nullptr;

    // True for a cell on the current map.
    bool VisibleTo(int x, int y, int player) const { return (visibleBits[x][y] >> player & 1) != 0; }
    void SetVisibleTo(int x, int y, int player, bool seen) {
        const auto bit = static_cast<uint8_t>(1u << player);
        visibleBits[x][y] = static_cast<uint8_t>(seen ? visibleBits[x][y] | bit : visibleBits[x][y] & ~bit);
    }
    bool OnMap(int x, int y) const { return x >= 0 && y >= 0 && x < mapSizeX.get() && y < mapSizeY.get(); }

    void SetAllResources(int32_t amount);
    void ClearReadyFlags();
    // Wakes both sleeping loops: they look at `running` again.
    void WakeIdleLoops() {
        lobbyChanged.Notify();
        routeWanted.Notify();
    }
    void ClearDefeatFlags();
    // Empties the world: clears every occupant on the map, frees the records
    // 0..maxUnitIndex and sets maxUnitIndex to 0. Takes worldLock.
    // Tells the listeners (WorldEmptied) once worldLock is let go.
    void ResetWorld();
    // mapName under worldLock, so a load from the console never tears it.
    void SetMapName(const char* name);
    void CopyMapName(char out[MAP_NAME_SIZE]);

private:
    void EmptyWorldLocked();
};
