// A value the optimiser cannot see through: it is taken as it stands in a
// register, never folded into the code that uses it. The stub uses it to keep
// its code small where the compiler's usual choice is the larger one:
// - a record's address held in a register: each field is then reached
//   through it, not by an absolute address of its own (an entry of the
//   32-bit stub's relocation table each);
// - a loop count the compiler would otherwise unroll into copies of the body.
#pragma once

template <typename Value> inline Value opaque(Value value) {
    __asm__("" : "+r"(value));
    return value;
}
