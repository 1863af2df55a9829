// The rows' engines in test_engines: the machine, with its PK-11/16 slots,
// on each of its engines: the step machine alone, the fused path decoding
// every instruction, the fused path's translated code as threaded code, and
// as native code (every block compiled the first time it runs).
//
// A row runs in RAM below 020000, which every page of USER mode shows at
// start-up; HALT mode sees the ROM below 040000, so the row's words are put
// there too. The translated engine runs each row twice, its state put back
// between: the first run makes the block, the second runs the instruction
// from it as threaded code (or native code), and only the second is checked.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/fast_path.h"
#include "host/code_memory.h"
#include "machine/machine.h"
#include "machine/native_code.h"
#include "tests/cpu/case_runner.h"

namespace korvalith {

namespace {

enum class Engine { stepMachine, fused, translated, native };

constexpr uint32_t rowRam = 020000;

// One machine per engine, cleared for every row: making a machine costs
// more than a row.
Machine& machineFor(Engine engine) {
    static std::unique_ptr<Machine> machines[4];
    std::unique_ptr<Machine>& m = machines[static_cast<unsigned>(engine)];
    if (!m) {
        m = createMachine(nullptr);
        if (engine == Engine::native) {
            m->translated.memory = mapCodeMemory(nativeCodeBytes);
            m->translated.nativeAfter = 0;
        }
        m->translated.native = engine == Engine::native;
    }
    return *m;
}

class MachineTarget final : public CaseTarget {
public:
    explicit MachineTarget(Engine engine) : engine_(engine), m_(machineFor(engine)) {
        std::memset(m_.memory->ram, 0, rowRam);
        std::memset(m_.memory->rom, 0, romBytes);
        initialisePageTables(m_.map);
        resetMachine(m_);
        m_.fused.enabled = engine != Engine::stepMachine;
        m_.translated.enabled = engine == Engine::translated || engine == Engine::native;
        m_.console.take();
    }

    Cpu& cpu() override { return m_.cpu; }

    void poke(uint16_t address, const std::vector<uint16_t>& words) override {
        for (uint16_t word : words) {
            const uint32_t even = address & 0177776u;
            putBlockWord(&m_.memory->ram[even % rowRam], word);
            if (even < romWriteLimit)
                putBlockWord(&m_.memory->rom[even], word);
            address = static_cast<uint16_t>(address + 2);
        }
    }

    uint16_t peek(uint16_t address) override { return peekWord(m_, address, m_.cpu.inHaltMode()).value_or(0); }

    void startAt(uint16_t pc) override {
        Cpu& c = m_.cpu;
        c.pc() = pc;
        c.busOp = c.slots.fetch;
        c.nextStep = &Cpu::decode;
        c.slots.prefetch(c);
    }

    int runInstruction() override {
        std::optional<Snapshot> before;
        if (engine_ == Engine::translated || engine_ == Engine::native) {
            before.emplace(m_);
            runOnce(1);
            before->restore(m_);
        }
        uint64_t translations = m_.translated.translations;
        const uint16_t start = m_.cpu.pc();
        // Native code hands a run that the budget cannot cover to threaded
        // code before it starts: it gets a budget that covers any
        // instruction, and the zero word after the row's ends its batch. A
        // row that goes on to run more (a jump, a branch onto itself) runs
        // again with the budget of one instruction.
        const uint64_t fused = m_.fused.fusedInstructions;
        int ticks = runOnce(engine_ == Engine::native ? 1 << 20 : 1);
        if (engine_ == Engine::native && m_.fused.fusedInstructions - fused > 1) {
            before->restore(m_);
            translations = m_.translated.translations;
            ticks = runOnce(1);
        }
        native_ = ranNative(start);
        fromBlock_ = ranFast_ && m_.translated.translations == translations;
        return ticks;
    }

    std::vector<UnrealizedReport> unrealized() override {
        readConsole();
        return reports_;
    }

    std::string otherOutput() override {
        readConsole();
        return other_;
    }

    std::string engineMissed() override {
        if (engine_ == Engine::stepMachine || !fusedPathRuns(ir_))
            return {};
        if (!ranFast_)
            return "the fused path left it to the step machine";
        if ((engine_ == Engine::translated || engine_ == Engine::native) && !fromBlock_)
            return "it did not run from a translated block";
        if (engine_ == Engine::native && m_.translated.nativeFailures != 0)
            return "the code memory refused a protection change";
        if (engine_ == Engine::native && !native_)
            return "its block was neither compiled to native code nor declined";
        return {};
    }

private:
    // The processor and the row's memory, to run a row again from them.
    struct Snapshot {
        Cpu cpu;
        std::vector<uint8_t> ram, rom;
        explicit Snapshot(const Machine& m)
            : cpu(m.cpu), ram(m.memory->ram, m.memory->ram + rowRam), rom(m.memory->rom, m.memory->rom + romBytes) {}
        void restore(Machine& m) const {
            m.cpu = cpu;
            std::memcpy(m.memory->ram, ram.data(), rowRam);
            std::memcpy(m.memory->rom, rom.data(), romBytes);
            m.console.take();
        }
    };

    // As the step loop runs an instruction from a boundary: the fused path
    // when the machine's attention allows it, else the step machine. A
    // budget of 1 is spent by any instruction: a batch runs one.
    int runOnce(int32_t budget) {
        Cpu& c = m_.cpu;
        ir_ = c.prefetchWord;
        c.budget = budget;
        refreshAttention(m_);
        const uint64_t fused = m_.fused.fusedInstructions;
        if (!(m_.attention.word & attentionStepOnly))
            runFusedInstructions(m_);
        ranFast_ = m_.fused.fusedInstructions != fused;
        if (!ranFast_) {
            int passes = 0;
            while (!c.runPass())
                if (++passes == 1000)
                    return -1;
        }
        return (budget - c.budget) / c.costTick;
    }

    // The block that started at pc has native code, or was left threaded
    // because native code writes out none of its instructions.
    bool ranNative(uint16_t pc) const {
        for (const TranslatedBlock& block : m_.translated.blocks)
            if (block.count != 0 && block.pc == pc && (block.threadedFirst != nullptr || block.nativeNever))
                return true;
        return false;
    }

    // The console's text: the unrealized-instruction messages, and the rest.
    void readConsole() {
        std::string text = m_.console.take();
        while (!text.empty()) {
            unsigned code = 0, pc = 0;
            int length = 0;
            if (std::sscanf(text.c_str(), "Unrealized instruction 0x%4X on PC = 0x%4X\n%n", &code, &pc, &length) != 2 ||
                length == 0) {
                other_ += text;
                return;
            }
            reports_.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(pc)});
            text.erase(0, static_cast<size_t>(length));
        }
    }

    Engine engine_;
    Machine& m_;
    uint16_t ir_ = 0;
    bool ranFast_ = false;
    bool fromBlock_ = false;
    bool native_ = false;
    std::vector<UnrealizedReport> reports_;
    std::string other_;
};

template <Engine E>
std::unique_ptr<CaseTarget> makeTarget() {
    return std::make_unique<MachineTarget>(E);
}

} // namespace

const std::vector<CaseEngine>& caseEngines() {
    static const std::vector<CaseEngine> engines = {
        {"the machine's step machine", &makeTarget<Engine::stepMachine>},
        {"the machine's fused path decoding every instruction", &makeTarget<Engine::fused>},
        {"the machine's translated code", &makeTarget<Engine::translated>},
        {"the machine's native code", &makeTarget<Engine::native>},
    };
    return engines;
}

} // namespace korvalith
