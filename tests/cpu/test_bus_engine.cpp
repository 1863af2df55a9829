// The rows' engine in test_cpu: the processor on the tests' flat bus.
#include <memory>

#include "tests/cpu/case_runner.h"
#include "tests/cpu/test_bus.h"

namespace korvalith {

namespace {

// Adapts a TestBus to the interface the rows use. Each target owns its own bus, so its memory and
// registers start from the TestBus constructor's state.
class TestBusTarget final : public CaseTarget {
public:
    Cpu& cpu() override { return bus_->cpu; }
    void poke(uint16_t address, const std::vector<uint16_t>& words) override { bus_->poke(address, words); }
    uint16_t peek(uint16_t address) override { return bus_->peek(address); }
    void startAt(uint16_t pc) override { bus_->startAt(pc); }
    int runInstruction() override { return bus_->runToBoundary(); }
    std::vector<UnrealizedReport> unrealized() override {
        // The bus's record and the runner's are separate types, so the fields are copied across in
        // order. The bus's list is not cleared.
        std::vector<UnrealizedReport> reports;
        for (const TestBus::Unrealized& report : bus_->unrealized)
            reports.push_back({report.code, report.pc});
        return reports;
    }
    // The flat bus collects no other output, so the runner's check for an empty string holds.
    std::string otherOutput() override { return {}; }
    std::string engineMissed() override { return {}; }

private:
    std::unique_ptr<TestBus> bus_ = std::make_unique<TestBus>();
};

} // namespace

const std::vector<CaseEngine>& caseEngines() {
    // Built on the first call and kept, so the returned reference stays valid. The lambda captures
    // nothing, which lets it convert to the plain function pointer in make.
    static const std::vector<CaseEngine> engines = {
        {"test bus", [] { return std::unique_ptr<CaseTarget>(new TestBusTarget); }},
    };
    return engines;
}

} // namespace korvalith
