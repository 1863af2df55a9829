// The processor's state field by field, in one list: what a saved state
// holds (in this order), what the lockstep differential compares and what
// an engine copies to its own record and back. The cost table and the step
// and slot pointers are the machine's set-up, not the processor's state,
// and are not listed.
#pragma once

namespace korvalith {

// Calls `visit(name, field)` for every field, `field` a reference into
// `cpu` (const when `cpu` is): uint16_t, but the budget (int32_t).
template <class C, class Visit>
void visitCpuFields(C& cpu, Visit&& visit) {
    static constexpr const char* registerNames[8] = {"r0", "r1", "r2", "r3", "r4", "r5", "sp", "pc"};
    for (unsigned n = 0; n < 8; ++n)
        visit(registerNames[n], cpu.r[n]);
    visit("psw", cpu.psw);
    visit("ir", cpu.ir);
    visit("prefetchWord", cpu.prefetchWord);
    visit("prefetchAddress", cpu.prefetchAddress);
    visit("address", cpu.address);
    visit("dataIn", cpu.dataIn);
    visit("dataOut", cpu.dataOut);
    visit("latch", cpu.latch);
    visit("savedPc", cpu.savedPc);
    visit("savedPsw", cpu.savedPsw);
    visit("indexBase", cpu.indexBase);
    visit("budget", cpu.budget);
    visit("haltVectorBase", cpu.haltVectorBase);
}

} // namespace korvalith
