#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ConfigReader;

constexpr std::size_t kPointsTableSize = 10000;
constexpr int kMinLevel = 2;
constexpr int kMaxLevel = 10000;
constexpr char kPointsSection[] = "points";

// Entry L - 2 holds the points granted on reaching level L (2 to 10000); the last entry stays 0.
// The level-up stub reads it by address.
extern uint8_t PointsTable[kPointsTableSize];

// Validates section "points" of the file at path and fills every entry for levels 2 to 10000.
// Throws std::bad_alloc when memory runs out on the way, leaving the table as it was.
void BuildPointsTable(const char* path);
// The same from a reader already made on path; rates, when given, receives for each level L from
// 2 to 10000 at index L - 2 the rate in force there.
void BuildPointsTable(const char* path, const ConfigReader& reader, double* rates = nullptr);

// The level a key name stands for, read as strtol reads it in base 10 within the 32-bit range.
bool ReadLevelKey(const char* name, int32_t* level);
// The key name under which the table build looks a level up: its plain decimal form.
std::string LevelKeyName(int level);
// A value the table takes: 0 to 255, not a NaN.
bool IsValidPoints(double value);
// Logs a header and the entries of levels 2 to 101.
void DumpPointsTable();
