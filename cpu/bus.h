// The machine a processor core runs on, as the core sees it. The machine
// derives its record from `Bus`, installs its slots in the core's table and
// reaches its record from a slot through the core's `bus` pointer, with
// `busOwner`. The core itself never touches memory or prints: what it cannot
// carry out it reports here.
#pragma once

#include <cstdint>
#include <type_traits>

namespace korvalith {

class Bus {
public:
    // An instruction code the core does not implement; it runs as a
    // no-operation. `pc` is the address the code was fetched from.
    virtual void unrealizedInstruction(uint16_t code, uint16_t pc) = 0;

protected:
    Bus() = default;
    ~Bus() = default;
    Bus(const Bus&) = default;
    Bus& operator=(const Bus&) = default;
};

// The record that owns the core's bus, for its slots: `Owner` must derive
// from `Bus` and be the record the core's `bus` points at.
template <class Owner, class Core>
Owner& busOwner(Core& cpu) {
    static_assert(std::is_base_of_v<Bus, Owner>, "a bus owner derives from Bus");
    return static_cast<Owner&>(*cpu.bus);
}

} // namespace korvalith
