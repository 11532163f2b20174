// The console's module relocations: sections of type 0x700000A0 whose 8-byte entries name the
// program header a patched word lies in and the one whose load address is added to it.

#include <algorithm>
#include <numeric>

#include "platform/byte_order.h"
#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"

namespace quorvex {

namespace {

struct Entry {
    std::uint32_t offset;
    std::uint32_t info;

    std::uint32_t type() const { return info & 0xF; }
    std::uint32_t offset_segment() const { return (info >> 8) & 0xFF; }
    std::uint32_t value_segment() const { return (info >> 16) & 0xFF; }
    // A HI16 pairs with a later LO16 whose info agrees in everything but the type byte.
    std::uint32_t pairing_key() const { return info >> 8; }
};

Entry entry_at(std::span<const std::uint8_t> entries, std::size_t index) {
    const std::uint8_t* p = entries.data() + index * kElfRelocationEntrySize;
    return {varnel::platform::load_le32(p), varnel::platform::load_le32(p + 4)};
}

std::uint32_t sign_extend16(std::uint32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value)));
}

// The upper half of (hi << 16) + lo + A, rounded for the sign of the new lower half, so that
// lui + a sign-extending addiu/lw of the partner reach the relocated address.
std::uint32_t relocated_high_half(std::uint32_t hi_word, std::uint32_t lo_word,
                                  std::uint32_t addend) {
    const std::uint32_t full = (hi_word << 16) + sign_extend16(lo_word) + addend;
    return ((full - sign_extend16(full)) >> 16) & 0xFFFF;
}

// What the first pass learns of each entry.
enum EntryState : std::uint8_t {
    kInvalid,  // no such segment, target unmapped or misaligned
    kValid,
    kPairedHi16,    // its word already holds the relocated result
    kUnpairedHi16,  // no later LO16 of the same segments
};

// Pairs every valid HI16 with the first later valid LO16 of the same key and replaces its word
// by the relocated one, which needs the unrelocated word of both. Indices sorted by (key,
// index) group the candidates, so this is n log n in time and 4 bytes per entry in memory,
// where a forward search from each HI16 would be quadratic on hostile input.
void pair_hi16_entries(std::span<const std::uint8_t> entries,
                       const std::vector<std::uint32_t>& segment_address,
                       std::vector<std::uint8_t>& state, std::vector<std::uint32_t>& word) {
    const std::size_t count = state.size();
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t key_a = entry_at(entries, a).pairing_key();
        const std::uint32_t key_b = entry_at(entries, b).pairing_key();
        return key_a != key_b ? key_a < key_b : a < b;
    });
    constexpr std::uint32_t none = UINT32_MAX;
    std::uint32_t next_lo = none;
    for (std::size_t k = count; k-- > 0;) {
        const std::uint32_t index = order[k];
        const Entry entry = entry_at(entries, index);
        if (k + 1 == count ||
            entry_at(entries, order[k + 1]).pairing_key() != entry.pairing_key()) {
            next_lo = none;  // walking backwards, a new key group starts
        }
        if (state[index] != kValid) {
            continue;
        }
        if (entry.type() == kElfRelocationMipsLo16) {
            next_lo = index;
        } else if (entry.type() == kElfRelocationMipsHi16) {
            if (next_lo == none) {
                state[index] = kUnpairedHi16;
                continue;
            }
            state[index] = kPairedHi16;
            if (entry.value_segment() < segment_address.size()) {
                const std::uint32_t addend = segment_address[entry.value_segment()];
                word[index] = (word[index] & 0xFFFF0000) |
                              relocated_high_half(word[index], word[next_lo], addend);
            }
        }
    }
}

// Applies one section's entries; the counters add up over sections.
void apply_relocation_section(GuestMemory& memory, std::span<const std::uint8_t> entries,
                              const std::vector<std::uint32_t>& segment_address,
                              RelocationStats& stats) {
    const std::size_t count = entries.size() / kElfRelocationEntrySize;

    // First pass: every unrelocated word, before this section writes any of them.
    std::vector<std::uint8_t> state(count, kInvalid);
    std::vector<std::uint32_t> word(count, 0);
    bool any_hi16 = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry entry = entry_at(entries, i);
        if (entry.offset_segment() >= segment_address.size()) {
            ++stats.skipped;
            continue;
        }
        const std::uint32_t target = segment_address[entry.offset_segment()] + entry.offset;
        if (!memory.contains(target, 4) ||
            (target % 4 != 0 && entry.type() != kElfRelocationMips32)) {
            ++stats.skipped;
            continue;
        }
        state[i] = kValid;
        word[i] = memory.load32(target);
        any_hi16 = any_hi16 || entry.type() == kElfRelocationMipsHi16;
    }
    if (any_hi16) {
        pair_hi16_entries(entries, segment_address, state, word);
    }

    // Second pass: patch in entry order; a later write to the same word wins.
    for (std::size_t i = 0; i < count; ++i) {
        ++stats.total;
        if (state[i] == kInvalid) {
            continue;
        }
        const Entry entry = entry_at(entries, i);
        if (entry.value_segment() >= segment_address.size()) {
            ++stats.skipped;
            continue;
        }
        const std::uint32_t target = segment_address[entry.offset_segment()] + entry.offset;
        const std::uint32_t addend = segment_address[entry.value_segment()];
        const std::uint32_t w = word[i];
        switch (entry.type()) {
        case kElfRelocationMips32:
            memory.store32(target, w + addend);
            ++stats.mips_32;
            break;
        case kElfRelocationMips26:
            memory.store32(target, (w & 0xFC000000) | ((w + (addend >> 2)) & 0x03FFFFFF));
            ++stats.mips_26;
            break;
        case kElfRelocationMipsHi16:
            if (state[i] == kPairedHi16) {
                memory.store32(target, w);  // relocated while pairing
                ++stats.mips_hi16;
            } else {
                ++stats.skipped;
            }
            break;
        case kElfRelocationMipsLo16:
            memory.store32(target, (w & 0xFFFF0000) | ((w + addend) & 0xFFFF));
            ++stats.mips_lo16;
            break;
        default: ++stats.unsupported; break;
        }
    }
}

}  // namespace

std::span<const std::uint8_t> Elf32Image::relocation_entries(const ElfSection& section,
                                                             std::uint64_t& bytes_seen) const {
    // Sections whose entries add up to more than the file must share data; refusing them keeps
    // the work and the lists built from them bounded by the file's size.
    bytes_seen += section.size;
    if (section.size % kElfRelocationEntrySize != 0 || bytes_seen > bytes_.size()) {
        throw Error("Malformed PSP relocation section " + section.name);
    }
    return checked_span(section.offset, section.size);
}

template <typename Visit>
void Elf32Image::for_each_relocation_section(std::uint32_t load_base, Visit&& visit) const {
    if (!is_psp_prx()) {
        return;
    }
    const std::vector<std::uint32_t> segment_address = segment_runtime_addresses(load_base);
    std::uint64_t bytes_seen = 0;
    for (const ElfSection& section : sections_) {
        if (section.type == kElfSectionPrxRelocation) {
            visit(relocation_entries(section, bytes_seen), segment_address);
        }
    }
}

RelocationStats Elf32Image::apply_relocations(GuestMemory& memory, std::uint32_t load_base) const {
    RelocationStats stats;
    for_each_relocation_section(load_base, [&](std::span<const std::uint8_t> entries,
                                               const std::vector<std::uint32_t>& segment_address) {
        apply_relocation_section(memory, entries, segment_address, stats);
    });
    return stats;
}

std::vector<PspRelocationSite> Elf32Image::relocation_sites(std::uint32_t load_base) const {
    std::vector<PspRelocationSite> sites;
    for_each_relocation_section(load_base, [&](std::span<const std::uint8_t> entries,
                                               const std::vector<std::uint32_t>& segment_address) {
        const std::size_t count = entries.size() / kElfRelocationEntrySize;
        for (std::size_t i = 0; i < count; ++i) {
            const Entry entry = entry_at(entries, i);
            if (entry.offset_segment() >= segment_address.size() ||
                entry.value_segment() >= segment_address.size()) {
                continue;
            }
            sites.push_back({segment_address[entry.offset_segment()] + entry.offset, entry.type(),
                             entry.offset_segment(), entry.value_segment()});
        }
    });
    return sites;
}

}  // namespace quorvex
