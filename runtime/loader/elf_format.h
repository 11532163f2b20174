#pragma once
// The numbers of the ELF32 format as the guest's executables and modules use them: header
// sizes, identification bytes, segment, section and symbol kinds, and the MIPS relocation types
// of the console's module relocation entries.

#include <cstdint>

namespace quorvex {

inline constexpr std::uint64_t kElfHeaderSize = 52;
inline constexpr std::uint64_t kElfProgramHeaderSize = 32;
inline constexpr std::uint64_t kElfSectionHeaderSize = 40;
inline constexpr std::uint64_t kElfSymbolSize = 16;
inline constexpr std::uint64_t kElfRelocationEntrySize = 8;  // module relocation entries

inline constexpr std::uint8_t kElfClass32 = 1;     // identification byte 4
inline constexpr std::uint8_t kElfDataLittle = 1;  // identification byte 5
inline constexpr std::uint16_t kElfMachineMips = 8;

inline constexpr std::uint16_t kElfTypeExecutable = 2;
inline constexpr std::uint16_t kElfTypePrx = 0xFFA0;

inline constexpr std::uint32_t kElfSegmentLoad = 1;
inline constexpr std::uint32_t kElfSegmentFlagExec = 1;

inline constexpr std::uint32_t kElfSectionProgbits = 1;
inline constexpr std::uint32_t kElfSectionSymtab = 2;
inline constexpr std::uint32_t kElfSectionNobits = 8;
inline constexpr std::uint32_t kElfSectionPrxRelocation = 0x700000A0;
inline constexpr std::uint32_t kElfSectionFlagAlloc = 2;
inline constexpr std::uint32_t kElfSectionFlagExec = 4;

inline constexpr std::uint8_t kElfSymbolFunction = 2;

inline constexpr std::uint32_t kElfRelocationMips32 = 2;
inline constexpr std::uint32_t kElfRelocationMips26 = 4;
inline constexpr std::uint32_t kElfRelocationMipsHi16 = 5;
inline constexpr std::uint32_t kElfRelocationMipsLo16 = 6;

inline constexpr std::uint32_t kModuleInfoSize = 52;

}  // namespace quorvex
