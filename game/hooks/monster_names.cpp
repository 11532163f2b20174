/*
 * Answers whether an enemy id has a display name, and which, from one table fixed at compile time.
 * The lookup is a binary search, so the table must stay sorted by id without duplicates; an entry
 * out of order could make its own id or others unfindable. Nothing is written at run time, and the
 * returned pointer refers to a string literal that lives as long as the program.
 */
#include "game/hooks/monster_names.h"

#include <array>

namespace varnel::tq::monster_hp {

namespace {

struct Name {
    std::uint32_t id;
    const char* name;
};

// Sorted by id.
constexpr std::array<Name, 60> names = {{
    {1, "Ember Wyrm"},      {2, "Frost Strider"},  {6, "Storm Shell"},     {7, "Ash Drake"},
    {8, "Moss Maw"},        {11, "Dusk Fang"},     {14, "Iron Crawler"},   {15, "Coral Horn"},
    {17, "Thorn Wyrm"},     {20, "Gale Strider"},  {21, "Cinder Shell"},   {22, "Marsh Drake"},
    {26, "Dune Maw"},       {27, "Glacier Fang"},  {28, "Shade Crawler"},  {31, "Bramble Horn"},
    {33, "Quartz Wyrm"},    {36, "Tide Strider"},  {37, "Ridge Shell"},    {38, "Hollow Drake"},
    {39, "Ember Horn"},     {40, "Frost Wyrm"},    {41, "Storm Strider"},  {42, "Ash Shell"},
    {43, "Moss Drake"},     {44, "Dusk Maw"},      {45, "Iron Fang"},      {46, "Coral Crawler"},
    {47, "Thorn Horn"},     {48, "Gale Wyrm"},     {49, "Cinder Strider"}, {50, "Marsh Shell"},
    {51, "Dune Drake"},     {52, "Glacier Maw"},   {53, "Shade Fang"},     {54, "Bramble Crawler"},
    {55, "Quartz Horn"},    {58, "Tide Wyrm"},     {59, "Ridge Strider"},  {60, "Hollow Shell"},
    {64, "Ember Crawler"},  {65, "Frost Horn"},    {67, "Storm Wyrm"},     {68, "Ash Strider"},
    {71, "Moss Shell"},     {75, "Dusk Drake"},    {76, "Iron Maw"},       {77, "Coral Fang"},
    {78, "Thorn Crawler"},  {79, "Gale Horn"},     {80, "Cinder Wyrm"},    {81, "Marsh Strider"},
    {82, "Dune Shell"},     {83, "Glacier Drake"}, {84, "Shade Maw"},      {85, "Bramble Fang"},
    {86, "Quartz Crawler"}, {87, "Tide Horn"},     {88, "Ridge Wyrm"},     {89, "Hollow Strider"},
}};

}  // namespace

const char* display_name(std::uint32_t id) {
    std::size_t low = 0, high = names.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (names[mid].id < id)
            low = mid + 1;
        else
            high = mid;
    }
    // `low` is now the first entry whose id is not below the wanted one. Id 9 stops at index 5,
    // which holds 11, and gives null; id 90 ends at 60, the table's size, so the size test has to
    // come before the read.
    return low < names.size() && names[low].id == id ? names[low].name : nullptr;
}

}  // namespace varnel::tq::monster_hp
