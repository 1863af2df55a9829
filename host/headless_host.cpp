#include "host/headless_host.h"

#include <ctime>

namespace {

constexpr char fatalCaption[] = "System Error!\n";

LocalTime hostLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return LocalTime{local.tm_sec, local.tm_min, local.tm_hour, local.tm_wday,
                     local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

} // namespace

MachineHost headlessMachineHost(HeadlessHost& host) {
    MachineHost machineHost;
    machineHost.state = &host.state;
    machineHost.localTime = hostLocalTime;
    machineHost.keepRunning = [&host] {
        ++host.framesRun;
        return !host.frames || host.framesRun < *host.frames;
    };
    machineHost.fatalError = [&host](const std::string& text) {
        host.fatal = true;
        std::fprintf(stderr, "%s%s\n", fatalCaption, text.c_str());
    };
    return machineHost;
}

int runHeadless(const MachineFiles& files, std::optional<uint64_t> frames, FILE* console) {
    HeadlessHost host;
    host.frames = frames;
    MachineExit exit = machineMain(headlessMachineHost(host), files, console);
    return exit == MachineExit::fatal ? 1 : 0;
}
