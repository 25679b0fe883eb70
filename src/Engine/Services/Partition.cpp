#include "Engine/Services/Partition.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t CellOf(float value, float origin, float cellUnits, int32_t count) {
    float cell = std::floor((value - origin) / cellUnits);
    if (!(cell >= 0.0f))
        return 0;
    return cell >= static_cast<float>(count - 1) ? count - 1 : static_cast<int32_t>(cell);
}

}  // namespace

void PartitionInit(CPartition* partition) {
    *partition = CPartition{};
}

void PartitionCreate(CPartition* partition, const PartitionRect& rect, uint32_t chunkTiles) {
    ASSERT(chunkTiles > 0);
    partition->rect = rect;
    partition->cellUnits = static_cast<float>(chunkTiles) * PARTITION_TILE_UNITS;
    partition->columns = std::max(1, static_cast<int32_t>(std::ceil((rect.x1 - rect.x0) / partition->cellUnits)));
    partition->rows = std::max(1, static_cast<int32_t>(std::ceil((rect.y1 - rect.y0) / partition->cellUnits)));
    partition->cells.assign(static_cast<size_t>(partition->columns) * partition->rows, {});
    partition->result.clear();
    partition->created = true;
}

void PartitionClear(CPartition* partition) {
    for (auto& cell : partition->cells) {
        for (CPartitionTag* tag : cell)
            tag->cells.clear();
        cell.clear();
    }
    partition->result.clear();
}

void PartitionDestroy(CPartition* partition) {
    PartitionClear(partition);
    PartitionInit(partition);
}

void PartitionRemove(CPartition* partition, CPartitionTag* tag) {
    for (uint32_t index : tag->cells) {
        auto& cell = partition->cells[index];
        cell.erase(std::find(cell.begin(), cell.end(), tag));
    }
    tag->cells.clear();
}

PartitionCellRect PartitionGetCellRect(const CPartition* partition, const PartitionRect& rect) {
    ASSERTMSG(partition->created, "this->IsCreated()");
    const PartitionRect& grid = partition->rect;
    return {CellOf(rect.x0, grid.x0, partition->cellUnits, partition->columns),
            CellOf(rect.y0, grid.y0, partition->cellUnits, partition->rows),
            CellOf(rect.x1, grid.x0, partition->cellUnits, partition->columns),
            CellOf(rect.y1, grid.y0, partition->cellUnits, partition->rows)};
}

void PartitionUpdateCircle(CPartition* partition, CPartitionTag* tag, float x, float y, float radius) {
    PartitionRemove(partition, tag);
    PartitionCellRect cells = PartitionGetCellRect(partition, {x - radius, y - radius, x + radius, y + radius});
    for (int32_t row = cells.y0; row <= cells.y1; ++row)
        for (int32_t column = cells.x0; column <= cells.x1; ++column) {
            uint32_t index = static_cast<uint32_t>(row * partition->columns + column);
            partition->cells[index].push_back(tag);
            tag->cells.push_back(index);
        }
}

void PartitionQueryCells(CPartition* partition, const PartitionCellRect& cells) {
    partition->result.clear();
    ++partition->queryStamp;
    for (int32_t row = cells.y0; row <= cells.y1; ++row)
        for (int32_t column = cells.x0; column <= cells.x1; ++column) {
            uint32_t index = static_cast<uint32_t>(row * partition->columns + column);
            if (!partition->cells[index].empty())
                partition->result.push_back(index);
        }
}
