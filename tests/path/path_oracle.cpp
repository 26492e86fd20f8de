#include "path/path_oracle.h"

#include <vector>

namespace path_oracle {

CellPos openList[OPEN_LIST_SIZE];

namespace {

// Runs on from search to search, so a caller takes the difference around one search.
uint64_t noEmptySlotMessages = 0;

// Even directions are straight and odd ones diagonal, in ring order, so the cells beside diagonal
// d are d - 1 and d + 1 (mod 8).
constexpr int DX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int DY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

int GridIndex(Match& match, int x, int y) { return x * match.mapSizeY + y; }

bool IsEmpty(const CellPos& p) { return p.x == -1 && p.y == -1; }

}  // namespace

uint64_t NoEmptySlotMessages() { return noEmptySlotMessages; }

void GetNeighbours(Match& match, int x, int y, CellPos out[8]) {
    bool refused[8];
    for (int d = 0; d < 8; ++d) {
        const int nx = x + DX[d], ny = y + DY[d];
        bool accepted = nx >= 0 && nx < match.mapSizeX && ny >= 0 && ny < match.mapSizeY;
        if (accepted) accepted = match.cells[nx][ny].walkable == 1;
        if (accepted) {
            const int occupant = match.cells[nx][ny].occupant;
            if (occupant != NO_UNIT) {
                const int moveState =
                    IsUnitIndex(occupant) ? match.units[occupant].moveState.get() : MOVE_IDLE;
                accepted = moveState == MOVE_MOVING || moveState == MOVE_WANTS_ROUTE;
            }
        }
        refused[d] = !accepted;
    }
    bool refusedAfterCorners[8];
    for (int d = 0; d < 8; ++d) refusedAfterCorners[d] = refused[d];
    if (refused[0] && refused[2]) refusedAfterCorners[1] = true;
    if (refused[2] && refused[4]) refusedAfterCorners[3] = true;
    if (refused[4] && refused[6]) refusedAfterCorners[5] = true;
    if (refused[6] && refused[0]) refusedAfterCorners[7] = true;
    for (int d = 0; d < 8; ++d)
        out[d] = refusedAfterCorners[d] ? CellPos{-1, -1} : CellPos{x + DX[d], y + DY[d]};
}

CellPos PickBestOpen(Match& match, const int32_t* nodeState, const int32_t* nodeCost) {
    CellPos best{-1, -1};
    int32_t bestCost = 100000;
    for (int slot = 0; slot < OPEN_LIST_SIZE; ++slot) {
        const CellPos p = openList[slot];
        if (IsEmpty(p)) continue;
        const int i = GridIndex(match, p.x, p.y);
        if (nodeState[i] == 1 && nodeCost[i] < bestCost) {
            bestCost = nodeCost[i];
            best = p;
        }
    }
    return best;
}

void SetNodeState(Match& match, int32_t* nodeState, int x, int y, int state) {
    nodeState[GridIndex(match, x, y)] = state;
    int firstEmpty = -1;
    int found = -1;
    for (int slot = 0; slot < OPEN_LIST_SIZE; ++slot) {
        const CellPos p = openList[slot];
        if (IsEmpty(p)) {
            if (firstEmpty < 0) firstEmpty = slot;
        } else if (p.x == x && p.y == y) {
            found = slot;
            break;
        }
    }
    if (found >= 0) {
        if (state == 2) openList[found] = CellPos{-1, -1};
        return;
    }
    if (firstEmpty < 0) {
        ++noEmptySlotMessages;  // "Path: NO EMPTY SLOT FOUND! DETTA ÄR INTE BRA!"
        return;
    }
    openList[firstEmpty] = CellPos{x, y};
}

int FindPath(Match& match, int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH],
             int32_t& pathStep) {
    if (startX < 0 || startY < 0 || startX >= match.mapSizeX || startY >= match.mapSizeY)
        return 0;  // no node to start from
    const int cellCount = match.mapSizeX * match.mapSizeY;
    std::vector<int32_t> nodeState(cellCount, 0);
    std::vector<int32_t> nodeCost(cellCount, 0);
    std::vector<CellPos> nodeParent(cellCount, CellPos{-1, -1});
    for (auto& entry : openList) entry = CellPos{-1, -1};

    SetNodeState(match, nodeState.data(), startX, startY, 1);
    for (;;) {
        const CellPos current = PickBestOpen(match, nodeState.data(), nodeCost.data());
        if (current.x == -1 && current.y == -1) return 0;
        const int32_t cost = nodeCost[GridIndex(match, current.x, current.y)];
        SetNodeState(match, nodeState.data(), current.x, current.y, 2);

        CellPos neighbours[8];
        GetNeighbours(match, current.x, current.y, neighbours);
        for (int d = 0; d < 8; ++d) {
            const CellPos n = neighbours[d];
            if (n.x == -1 && n.y == -1) continue;
            const int i = GridIndex(match, n.x, n.y);
            const int32_t newCost = cost + (d % 2 == 1 ? 14 : 10);
            if (nodeState[i] == 1) {
                if (newCost < nodeCost[i]) {
                    nodeCost[i] = newCost;
                    nodeParent[i] = current;
                }
            } else if (nodeState[i] == 0) {
                nodeParent[i] = current;
                nodeCost[i] = newCost;
                SetNodeState(match, nodeState.data(), n.x, n.y, 1);
            }
            if (n.x == goalX && n.y == goalY) {
                int count = 0;
                CellPos cell{goalX, goalY};
                while (!(cell.x == startX && cell.y == startY) && count < MAX_PATH) {
                    path[count] = cell;
                    ++count;
                    cell = nodeParent[GridIndex(match, cell.x, cell.y)];
                }
                pathStep = count - 1;
                return 1;
            }
        }
    }
}

CellPos FindNearestFreeCell(const Match& match, int x, int y) {
    for (int r = 1; r <= 50; ++r)
        for (int cx = x - r; cx <= x + r; ++cx)
            for (int cy = y - r; cy <= y + r; ++cy) {
                if (cx == x && cy == y) continue;
                if (cx < 0 || cy < 0 || cx >= match.mapSizeX || cy >= match.mapSizeY) continue;
                if (match.cells[cx][cy].walkable != 0 && match.cells[cx][cy].occupant == NO_UNIT)
                    return CellPos{cx, cy};
            }
    return CellPos{x, y};
}

}  // namespace path_oracle
