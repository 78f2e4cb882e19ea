#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kPointsTableSize = 10000;
constexpr int kMinLevel = 2;
constexpr int kMaxLevel = 10000;

// Entry L - 2 holds the points granted on reaching level L (2 to 10000); the last entry stays 0.
// The level-up stub reads it by address.
extern uint8_t PointsTable[kPointsTableSize];

// Validates section "points" of the file at path and fills every entry for levels 2 to 10000.
void BuildPointsTable(const char* path);
// Logs a header and the entries of levels 2 to 101.
void DumpPointsTable();
