// The whole machine on inputs laid out as fuzz/machine_fuzz_run.h describes,
// one machine renewed in place for every input.
#include "fuzz/fuzz_input.h"
#include "fuzz/machine_fuzz_run.h"

using namespace korvalith;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MachineFuzzRun* const run = createMachineFuzzRun().release();
    if (run)
        runMachineInput(*run, data, size);
    return 0;
}
