#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The results of a costly function of one float or double value (a bin
// look-up, a power), remembered for the values met last, one per slot of a
// small table chosen by the value's bit pattern. Region samples of scanner
// images hold few distinct values (whole numbers of a 16-bit scan), so most
// values are worked out once; values never seen again only cost a slot.
// A result is the function's for the same bit pattern, so NaN, -0 and +0
// each keep their own. One object per thread.
template <class Value, class Result, unsigned int SlotBits = 10>
class RecentResults
{
  static_assert(std::is_same<Value, float>::value || std::is_same<Value, double>::value, "values are float or double");
  using Bits = std::conditional_t<sizeof(Value) == 4, std::uint32_t, std::uint64_t>;

public:
  template <class Compute>
  Result Get(Value value, Compute compute)
  {
    Bits bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Fibonacci hashing of the pattern; the high bits choose the slot.
    const std::uint64_t mixed = static_cast<std::uint64_t>(bits) * 0x9E3779B97F4A7C15ull;
    Slot& slot = m_slots[static_cast<std::size_t>(mixed >> (64 - SlotBits))];
    if (!slot.known || slot.bits != bits)
    {
      slot.bits = bits;
      slot.result = compute(value);
      slot.known = true;
    }
    return slot.result;
  }

private:
  struct Slot
  {
    Bits bits = 0;
    Result result{};
    bool known = false;
  };
  std::array<Slot, std::size_t{ 1 } << SlotBits> m_slots{};
};
