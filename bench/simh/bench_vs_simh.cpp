// korvalith headless against SIMH's pdp11 on the same two loops, whole
// processes timed in turn (korvalith, SIMH, korvalith, SIMH, ...): each
// side's emulated instructions per second and their ratio; then korvalith
// alone on the demo firmware, which SIMH cannot run.
//
// korvalith runs a loop ROM for N frames; its instructions are counted
// exactly by the machine library running the same frames. SIMH runs the
// same words deposited on an 11/73 for a pass count that gives about as
// many instructions, then halts; its count follows from the pass count
// and is checked against SIMH's own at every halt. Each side's start-up
// is measured with a one-frame or one-pass run and taken off.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/simh/demo_run.h"
#include "bench/simh/korvalith_count.h"
#include "bench/simh/loop_program.h"
#include "bench/simh/process_run.h"
#include "bench/simh/simh_script.h"
#include "base/atomic_file.h"

using namespace korvalith;

namespace {

// The defaults quoted here are set in Options (and, for the program to time, in main), and the
// option words are matched in parseOptions, so a change to an option has to be made in each of
// these places.
const char usageText[] = "usage: bench_vs_simh [--rounds N] [--seconds S] [--frames N] [--loop tight|mixed|demo]\n"
                         "                     [--korvalith PROGRAM] [--simh PROGRAM] [--check]\n"
                         "  --rounds N     timed runs of each side per loop, alternating (default 7)\n"
                         "  --seconds S    about how long one korvalith run lasts; sets the frames (default 2)\n"
                         "  --frames N     korvalith's frames per run instead\n"
                         "  --loop NAME    only that loop (demo: the demo firmware beside the program, korvalith\n"
                         "                 alone)\n"
                         "  --korvalith P  the program to time (default: korvalith beside this benchmark)\n"
                         "  --simh P       SIMH's PDP-11 simulator (default: pdp11 from PATH); without it only\n"
                         "                 korvalith is measured\n"
                         "  --check        only check the instruction counts by single-stepping; no timing\n"
                         "  --host-instructions  instead of timing, count each side's host instructions per\n"
                         "                 emulated instruction under valgrind's callgrind, as the slope between\n"
                         "                 two run lengths (start-up left out)\n";

// Some defaults mean "not given": zero `frames` makes framesFor choose a count from `seconds`, an
// empty `loop` selects both loops and the demo, and an empty `korvalith` is replaced in main by
// the path beside the benchmark.
struct Options {
    int rounds = 7;
    double seconds = 2;
    uint32_t frames = 0;
    bool hostInstructions = false;
    std::string loop;
    std::string korvalith;
    std::string simh = "pdp11";
    bool check = false;
};

// A mistake on the command line ends with status 2, while a failed measurement ends with status 1
// through fail, so a calling script can tell them apart.
[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "bench_vs_simh: %s\n%s", message.c_str(), usageText);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Takes the following word as the option's argument. It moves the loop's own `i`, captured
        // by reference, so that the argument is not read again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(word + " needs a value");
            return argv[++i];
        };
        // The whole word must be a number: for "5x" strtod stops at the x, `*end` is not zero and
        // the word is refused. The range test is written as a negated "inside" because strtod also
        // accepts "nan", for which both comparisons are false. Fractions pass, and the casts below
        // cut them: --rounds 2.9 gives 2.
        auto number = [&](double low, double high) {
            std::string text = value();
            char* end = nullptr;
            double n = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != 0 || !(n >= low && n <= high))
                usage("bad number for " + word + ": '" + text + "'");
            return n;
        };
        // Limits are checked before the casts, so the values fit their types. The lower limit of 2
        // for --frames matters: the work of a one-frame run is subtracted from the long run, and a
        // long run of one frame would leave no instructions to rate.
        if (word == "--rounds")
            o.rounds = static_cast<int>(number(1, 100));
        else if (word == "--seconds")
            o.seconds = number(0.1, 600);
        else if (word == "--frames")
            o.frames = static_cast<uint32_t>(number(2, 1e7));
        else if (word == "--loop") {
            o.loop = value();
            if (o.loop != "tight" && o.loop != "mixed" && o.loop != "demo")
                usage("no loop '" + o.loop + "' (tight, mixed or demo)");
        } else if (word == "--korvalith")
            o.korvalith = value();
        else if (word == "--simh")
            o.simh = value();
        else if (word == "--host-instructions")
            o.hostInstructions = true;
        else if (word == "--check")
            o.check = true;
        else if (word == "-h" || word == "--help") {
            std::fputs(usageText, stdout);
            std::exit(0);
        } else
            usage("unknown option '" + word + "'");
    }
    return o;
}

// Callers count on this not returning: they use a result straight after testing its error, and
// callgrindTotal has no return after its call.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench_vs_simh: %s\n", message.c_str());
    std::exit(1);
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

// Takes the vector by value because it sorts, and the callers still need their values in round
// order for the ratios. There must be at least one value, which the minimum of one round ensures.
// With an even count the median is the mean of the middle two: 1, 2, 3, 10 gives 2.5.
Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

double median(const std::vector<double>& values) { return spread(values).median; }

// A name with a slash is tested as a path of its own; a bare name is looked for in each directory
// of PATH. Empty entries are passed over, so an unset or empty PATH finds nothing.
bool onPath(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // The test is `<=` so that the entry after the last colon is looked at too. When no colon is
    // left, `to` is the length of the string and `from` becomes one more than it, which ends the
    // loop.
    for (size_t from = 0; from <= dirs.size();) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos)
            to = dirs.size();
        std::string dir = dirs.substr(from, to - from);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        from = to + 1;
    }
    return false;
}

struct Timed {
    double cpu = 0, wall = 0;
};

// Runs the two programs as child processes and returns their times, ending the benchmark if a run
// does not do what it should. Outputs, scripts and states go into the one work folder. The options
// are held by reference, so they must outlive the runner.
class Runner {
public:
    Runner(const Options& options, std::filesystem::path work) : options_(options), work_(std::move(work)) {}

    std::string workFile(const std::string& name) const { return (work_ / name).string(); }

    // `statePath`: where the program saves its state after the last frame.
    // Every run after this goes through `prefix` (valgrind and its options).
    void runThrough(std::vector<std::string> prefix) { prefix_ = std::move(prefix); }

    // The loop ROM's command line, handed to the overload below, which does the running and the
    // checking.
    Timed korvalith(const LoopProgram& p, uint32_t frames, const std::string& statePath = {}) {
        return korvalith({"--headless", "--rom", p.romPath, "--frames", std::to_string(frames)}, statePath);
    }

    // `arguments` after the program's name.
    Timed korvalith(std::vector<std::string> arguments, const std::string& statePath = {}) {
        if (!statePath.empty())
            arguments.insert(arguments.end(), {"--save-state", statePath});
        // The program's name goes in front only now, after the options are complete. `prefixed`
        // then works on a copy, so the command quoted in a failure message is the plain one,
        // without valgrind.
        arguments.insert(arguments.begin(), options_.korvalith);
        ProcessRun run = runProcess(prefixed(arguments), (work_ / "korvalith.out").string());
        if (!run.started || run.exitStatus != 0) {
            std::string command;
            for (const std::string& word : arguments)
                command += (command.empty() ? "" : " ") + word;
            fail(
                command + ": " +
                (run.started ? "ended with status " + std::to_string(run.exitStatus) + ":\n" + run.output : run.error));
        }
        return {run.cpuSeconds, run.wallSeconds};
    }

    // The script of every pass count is written once.
    Timed simh(const LoopProgram& p, uint16_t passes) {
        // The loop's name and the pass count both go into the file name, as in tight_1.ini, so the
        // scripts of different loops or lengths do not replace each other and a timed round finds
        // its script already there after the first.
        std::filesystem::path script = work_ / (p.name + "_" + std::to_string(passes) + ".ini");
        if (!std::filesystem::exists(script)) {
            std::string text = simhScript(p, passes);
            const Status written =
                writeFileAtomically(script.string(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            if (!written)
                fail(written.error());
        }
        ProcessRun run = runProcess(prefixed({options_.simh, script.string()}), (work_ / "simh.out").string());
        if (!run.started)
            fail(run.error);
        std::optional<SimhHalt> halt = readSimhHalt(run.output);
        const uint64_t expected = p.instructionsToHalt(passes);
        // The run is judged by the halt it printed, not by its exit status. The HALT at `done` is
        // one word and the PC has already moved past it, hence `done + 2`. Both counters must have
        // run down to 0 and SIMH's own instruction count must equal the computed one; otherwise
        // the rate would be worked out from a wrong number.
        if (!halt || halt->pc != p.done + 2 || halt->r5 != 0 || halt->r0 != 0 || halt->instructions != expected)
            fail(options_.simh + " " + script.string() + ": did not halt after the loop with r0 and r5 at 0 and " +
                 std::to_string(expected) + " instructions; it printed:\n" + run.output);
        return {run.cpuSeconds, run.wallSeconds};
    }

private:
    // With an empty prefix the arguments come back unchanged and the program is run directly.
    std::vector<std::string> prefixed(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), prefix_.begin(), prefix_.end());
        return arguments;
    }

    const Options& options_;
    std::filesystem::path work_;
    std::vector<std::string> prefix_;
};

// `run` runs korvalith for a number of frames.
template <class Run>
uint32_t framesFor(const Options& o, Run run) {
    // A count given by the user is taken as it is, without any trial runs.
    if (o.frames)
        return o.frames;
    // A short run at first, grown until the start-up is a small part of it.
    uint32_t frames = 200;
    // Each trial is four times as long as the last until one takes a quarter of a second, and its
    // time is then scaled to the seconds asked for. If 200 frames take 0.1 s and 800 take 0.4 s, a
    // target of 2 s gives 800 * 2 / 0.4 = 4000 frames. The limit on `frames` ends the growth even
    // if the runs stay short, and the result is at least 2 so that something remains once the
    // first frame is subtracted.
    for (;;) {
        Timed t = run(frames);
        if (t.wall >= 0.25 || frames >= 2000000)
            return std::max<uint32_t>(2, static_cast<uint32_t>(frames * o.seconds / t.wall));
        frames *= 4;
    }
}

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 has six
// left at index 1 and three at index 4, giving 1,234,567. The test of `i` keeps a comma from
// leading a number such as 123456.
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// The column widths are repeated in the header lines that benchLoop and benchDemo print, so they
// have to change together.
void printRow(const char* label, const std::vector<double>& values, const char* unit) {
    Spread s = spread(values);
    std::printf("  %-26s %9.2f %9.2f %9.2f  %s\n", label, s.min, s.median, s.max, unit);
}

// Rates in millions a second, start-up taken off.
std::vector<double> rates(const std::vector<double>& times, double startup, uint64_t instructions) {
    // One start-up figure, the median over the rounds, is taken off each time. Noise can make a
    // short run no longer than that median, so the difference is held above zero to avoid a
    // division by zero or a negative rate. For example, 300 million instructions in 2.1 s with a
    // start-up of 0.1 s give 150.
    std::vector<double> out;
    for (double t : times)
        out.push_back(static_cast<double>(instructions) / std::max(t - startup, 1e-9) / 1e6);
    return out;
}

// Pairs values by index, so both vectors must be in round order and `b` at least as long as `a`.
// Dividing within a round keeps a slow spell that covers both runs from showing as a difference
// between the programs.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (size_t i = 0; i < a.size(); ++i)
        out.push_back(a[i] / b[i]);
    return out;
}

void benchLoop(const Options& o, Runner& runner, const LoopProgram& p, const char* title, bool withSimh) {
    std::printf("\n%s loop (%s)\n", p.name.c_str(), title);
    // Standard output is buffered in blocks when it goes to a file or a pipe; without the flush
    // the title would not appear until long after the measuring had begun.
    std::fflush(stdout);
    const uint32_t frames = framesFor(o, [&](uint32_t n) { return runner.korvalith(p, n); });
    // The one-frame count belongs to the start-up run: its time is taken off the long run's time,
    // so its instructions must be taken off the long run's count as well.
    KorvalithCount longRun = countKorvalithRun(p, frames), shortRun = countKorvalithRun(p, 1);
    if (!longRun.error.empty() || !shortRun.error.empty())
        fail(longRun.error.empty() ? shortRun.error : longRun.error);
    // The program itself, untimed: its state after the frames must be the
    // one the library counted.
    const std::string statePath = runner.workFile(p.name + ".state");
    // Has to come before countSavedState, which reads the state that this run leaves. It is kept
    // out of the rounds so that saving the state does not enter a timed run.
    runner.korvalith(p, frames, statePath);
    KorvalithCount saved = countSavedState(p, statePath);
    if (!saved.error.empty())
        fail(saved.error);
    if (saved.instructions != longRun.instructions)
        fail(p.name + " loop: " + o.korvalith + " ran " + grouped(saved.instructions) + " instructions in " +
             std::to_string(frames) + " frames, the library " + grouped(longRun.instructions));
    const uint64_t korvalithInstructions = longRun.instructions - shortRun.instructions;
    const uint64_t perPass = p.instructionsPerPass();
    // Rounds to the nearest whole number of passes: with 1000 instructions a pass, 2600 become
    // (2600 + 500) / 1000 = 3. At least 2 passes are needed, since the one-pass run is subtracted,
    // and 0177777 (65535) is the most that the 16-bit count can hold.
    const uint16_t passes =
        static_cast<uint16_t>(std::clamp<uint64_t>((longRun.instructions + perPass / 2) / perPass, 2, 0177777));
    const uint64_t simhInstructions = p.instructionsToHalt(passes) - p.instructionsToHalt(1);

    std::vector<double> kCpu, kWall, kStartCpu, kStartWall, sCpu, sWall, sStartCpu, sStartWall;
    // A round takes the long runs of both sides and then their start-up runs, so that the samples
    // of each kind are spread over the whole measurement. Each vector gains one value a round,
    // which is what lets the ratios match them by index.
    for (int round = 0; round < o.rounds; ++round) {
        Timed t = runner.korvalith(p, frames);
        kCpu.push_back(t.cpu);
        kWall.push_back(t.wall);
        if (withSimh) {
            t = runner.simh(p, passes);
            sCpu.push_back(t.cpu);
            sWall.push_back(t.wall);
        }
        t = runner.korvalith(p, 1);
        kStartCpu.push_back(t.cpu);
        kStartWall.push_back(t.wall);
        if (withSimh) {
            t = runner.simh(p, 1);
            sStartCpu.push_back(t.cpu);
            sStartWall.push_back(t.wall);
        }
    }
    std::printf(
        "  korvalith: %u frames, %s instructions past the first frame (its saved state agreed); start-up %.3f s\n",
        frames, grouped(korvalithInstructions).c_str(), median(kStartWall));
    std::vector<double> kRate = rates(kCpu, median(kStartCpu), korvalithInstructions);
    std::vector<double> kWallRate = rates(kWall, median(kStartWall), korvalithInstructions);
    if (withSimh)
        std::printf("  SIMH:      %u passes, %s instructions past the first pass (SIMH's own count agreed at every "
                    "halt); start-up %.3f s\n",
                    passes, grouped(simhInstructions).c_str(), median(sStartWall));
    std::printf("  %-26s %9s %9s %9s\n", "", "min", "median", "max");
    printRow("korvalith, processor time", kRate, "M instructions/s");
    printRow("korvalith, wall time", kWallRate, "M instructions/s");
    // Without SIMH its vectors are empty, and neither spread nor median can take an empty one.
    if (!withSimh)
        return;
    std::vector<double> sRate = rates(sCpu, median(sStartCpu), simhInstructions);
    std::vector<double> sWallRate = rates(sWall, median(sStartWall), simhInstructions);
    printRow("SIMH, processor time", sRate, "M instructions/s");
    printRow("SIMH, wall time", sWallRate, "M instructions/s");
    printRow("korvalith/SIMH, processor", ratios(kRate, sRate), "round by round");
    printRow("korvalith/SIMH, wall", ratios(kWallRate, sWallRate), "round by round");
    std::fflush(stdout);
}

// korvalith alone on the demo firmware: the rounds alternate a long run
// and a one-frame run (the start-up).
void benchDemo(const Options& o, Runner& runner, const DemoFiles& files) {
    std::printf("\ndemo firmware (%s, its disks, --clock '%s'; korvalith alone)\n", files.rom.c_str(), demoClock);
    std::fflush(stdout);
    const uint32_t frames = framesFor(o, [&](uint32_t n) { return runner.korvalith(demoArguments(files, n)); });
    const std::string statePath = runner.workFile("demo.state");
    // This untimed run writes the state that countDemoRun is given on the next line, so the order
    // matters. The one-frame count is made without a state.
    runner.korvalith(demoArguments(files, frames), statePath);
    const KorvalithCount longRun = countDemoRun(files, frames, statePath), shortRun = countDemoRun(files, 1);
    if (!longRun.error.empty() || !shortRun.error.empty())
        fail(longRun.error.empty() ? shortRun.error : longRun.error);
    const uint64_t instructions = longRun.instructions - shortRun.instructions;
    std::vector<double> cpu, wall, startCpu, startWall;
    // As in benchLoop, the start-up is sampled in each round instead of once at the beginning, so
    // that its median comes from the same stretch of time as the long runs.
    for (int round = 0; round < o.rounds; ++round) {
        Timed t = runner.korvalith(demoArguments(files, frames));
        cpu.push_back(t.cpu);
        wall.push_back(t.wall);
        t = runner.korvalith(demoArguments(files, 1));
        startCpu.push_back(t.cpu);
        startWall.push_back(t.wall);
    }
    std::printf(
        "  korvalith: %u frames, %s instructions past the first frame (its saved state agreed); start-up %.3f s\n",
        frames, grouped(instructions).c_str(), median(startWall));
    std::printf("  %-26s %9s %9s %9s\n", "", "min", "median", "max");
    printRow("korvalith, processor time", rates(cpu, median(startCpu), instructions), "M instructions/s");
    printRow("korvalith, wall time", rates(wall, median(startWall), instructions), "M instructions/s");
    std::fflush(stdout);
}

// The host instructions of a run under callgrind: its output file's
// "summary:" line.
uint64_t callgrindTotal(const std::string& path) {
    std::ifstream in(path);
    // The prefix tested is nine characters long, space included, so substr(9) starts at the
    // number. "summary: 1234567" gives 1234567.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("summary: ", 0) == 0)
            return std::stoull(line.substr(9));
    fail(path + ": no summary line (did valgrind run?)");
}

// Host instructions per emulated instruction on each side: the difference
// of two runs of different lengths, divided by the difference of their
// emulated instruction counts, so that start-up and the end's work cancel.
// The slope of korvalith's host instructions over two run lengths: `run`
// runs the program for a number of frames, `count` counts that run's
// emulated instructions. Fills `emulated` with the two counts.
template <class Run, class Count>
void korvalithHostInstructions(const std::string& out, const uint32_t (&frames)[2], Run run, Count count,
                               uint64_t (&emulated)[2]) {
    uint64_t host[2];
    // The output file must be read before the next run, because both runs are told to write to the
    // same path. The emulated instructions are counted here in the benchmark's own process,
    // outside valgrind, so counting adds nothing to the host's total.
    for (int i = 0; i < 2; ++i) {
        run(frames[i]);
        host[i] = callgrindTotal(out);
        KorvalithCount counted = count(frames[i]);
        if (!counted.error.empty())
            fail(counted.error);
        emulated[i] = counted.instructions;
    }
    // The first length must be the shorter, as the differences are unsigned and would wrap round.
    // If the host totals are 5 and 13 thousand million and the emulated counts 100 and 300
    // million, the slope is 8000 / 200 = 40.0, whatever fixed cost both runs share.
    std::printf("  korvalith: %.1f host instructions per emulated instruction (%u and %u frames: %s and %s emulated)\n",
                double(host[1] - host[0]) / double(emulated[1] - emulated[0]), frames[0], frames[1],
                grouped(emulated[0]).c_str(), grouped(emulated[1]).c_str());
}

void hostInstructionsOfLoop(Runner& runner, const LoopProgram& p, const char* title, bool withSimh) {
    std::printf("\n%s loop (%s)\n", p.name.c_str(), title);
    const std::string out = runner.workFile("callgrind.out");
    // The prefix stays in force for both programs until it is cleared at the end of the function.
    runner.runThrough({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out});
    uint64_t host[2], emulated[2];
    korvalithHostInstructions(
        out, {20, 60}, [&](uint32_t frames) { runner.korvalith(p, frames); },
        [&](uint32_t frames) { return countKorvalithRun(p, frames); }, emulated);
    if (withSimh) {
        // About as many instructions as korvalith's runs.
        const uint64_t perPass = p.instructionsPerPass();
        uint16_t passes[2];
        for (int i = 0; i < 2; ++i) {
            // At this point `emulated[i]` still holds korvalith's count, which sets the length of
            // SIMH's run; it is replaced by SIMH's own count only after that run. The lower limits
            // of 1 and 2 keep the two lengths apart even when a pass is longer than korvalith's
            // whole run.
            passes[i] = static_cast<uint16_t>(std::clamp<uint64_t>(emulated[i] / perPass, 1 + i, 0177777));
            runner.simh(p, passes[i]);
            host[i] = callgrindTotal(out);
            emulated[i] = p.instructionsToHalt(passes[i]);
        }
        std::printf("  SIMH:      %.1f host instructions per emulated instruction (%u and %u passes: %s and %s "
                    "emulated)\n",
                    double(host[1] - host[0]) / double(emulated[1] - emulated[0]), passes[0], passes[1],
                    grouped(emulated[0]).c_str(), grouped(emulated[1]).c_str());
    }
    // Cleared so that later runs do not go through valgrind and write over this output file.
    runner.runThrough({});
    std::fflush(stdout);
}

void hostInstructionsOfDemo(Runner& runner, const DemoFiles& files) {
    std::printf("\ndemo firmware (korvalith alone)\n");
    const std::string out = runner.workFile("callgrind.out");
    runner.runThrough({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out});
    // Past the firmware's start, which runs differently from what follows.
    uint64_t emulated[2];
    // Both lengths include the first 500 frames, so the firmware's start cancels in the
    // subtraction and the slope describes frames 501 to 1500.
    korvalithHostInstructions(
        out, {500, 1500}, [&](uint32_t frames) { runner.korvalith(demoArguments(files, frames)); },
        [&](uint32_t frames) { return countDemoRun(files, frames); }, emulated);
    runner.runThrough({});
    std::fflush(stdout);
}

DemoFiles loadDemo(const std::string& program) {
    DemoLoad loaded = demoFilesBeside(program);
    if (!loaded.error.empty())
        fail(loaded.error);
    return loaded.files;
}

struct LoopFiles {
    const char* name;
    const char* title;
};
// A name here is also the word accepted by --loop, which parseOptions checks against a list of its
// own, and the stem of the source and ROM files that `load` opens. A further loop needs all of
// these.
const LoopFiles loops[] = {{"tight", "dec r0 / bne"},
                           {"mixed", "add (r1)+,r3 / mov r3,(r2) / ash #-2,r3 / bic #17,r4 / add r3,r4 / sob r0"}};

LoopProgram load(const char* name) {
    // For "tight" this gives tight_loop, and so tight_loop.s and tight_loop.rom in their two
    // folders.
    std::string base = name + std::string("_loop");
    LoopLoad loaded = loadLoopProgram(name, std::string(LOOP_SOURCE_DIR "/") + base + ".s",
                                      std::string(LOOP_ROM_DIR "/") + base + ".rom");
    if (!loaded.program)
        fail(loaded.error);
    return *loaded.program;
}

} // namespace

int main(int argc, char** argv) {
    Options o = parseOptions(argc, argv);
    // Settled before anything else because the demo's files are looked for beside this program,
    // even with --check, which does not run it. The link in /proc names the benchmark's real
    // place; if it cannot be read, the path the benchmark was called by serves instead.
    if (o.korvalith.empty()) {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        o.korvalith = (error ? std::filesystem::path(argv[0]) : self).parent_path() / "korvalith";
    }
    // Needs neither SIMH nor a work folder, so it finishes before either is looked for. It goes
    // through both loops and the demo whatever --loop says.
    if (o.check) {
        for (const LoopFiles& l : loops) {
            LoopProgram p = load(l.name);
            // Past two passes, so the count is checked across the pass's end.
            std::string error = checkCountByStepping(p, 2 * p.instructionsPerPass() + 1000);
            if (!error.empty())
                fail(error);
            std::printf("%s loop: the count agrees with single steps over %s instructions\n", l.name,
                        grouped(2 * p.instructionsPerPass() + 1000).c_str());
        }
        const DemoFiles demo = loadDemo(o.korvalith);
        // Past the firmware's start and a few of its disk reads.
        if (std::string error = checkDemoCountByStepping(demo, 150); !error.empty())
            fail(error);
        std::printf("demo firmware: the tallies and the place agree with single steps over 150 frames (%s)\n",
                    grouped(countDemoRun(demo, 150).instructions).c_str());
        return 0;
    }
    if (!onPath(o.korvalith))
        fail(o.korvalith + ": no such program (build korvalith, or give --korvalith)");
    // A missing SIMH is not a failure: its rows and the ratios are left out and korvalith is still
    // measured.
    const bool withSimh = onPath(o.simh);

    // A writable array, because mkdtemp replaces the X's in place with the name it made. The
    // runner must therefore be constructed after the call.
    char workTemplate[] = "/tmp/bench_vs_simh.XXXXXX";
    if (!mkdtemp(workTemplate))
        fail(std::string("cannot make a folder in /tmp: ") + std::strerror(errno));
    Runner runner(o, workTemplate);

    if (o.hostInstructions) {
        if (!onPath("valgrind"))
            fail("valgrind: not found (Debian's valgrind has it)");
        std::printf("Host instructions per emulated instruction, counted by valgrind's callgrind: korvalith "
                    "headless%s\n",
                    withSimh ? " and SIMH's pdp11 (11/73)" : " (SIMH's pdp11 is not there)");
        for (const LoopFiles& l : loops)
            if (o.loop.empty() || o.loop == l.name)
                hostInstructionsOfLoop(runner, load(l.name), l.title, withSimh);
        if (o.loop.empty() || o.loop == "demo")
            hostInstructionsOfDemo(runner, loadDemo(o.korvalith));
        // Reached only when all went well: `fail` exits the process before this, leaving the
        // folder with its scripts and outputs in /tmp.
        std::filesystem::remove_all(workTemplate);
        return 0;
    }
    if (withSimh)
        std::printf("korvalith headless against SIMH's pdp11 (11/73, no throttle), whole processes in turn, %d "
                    "rounds\n",
                    o.rounds);
    else
        std::printf("korvalith headless alone, %d rounds: %s is not there (Debian's simh has it; make bench "
                    "installs it)\n",
                    o.rounds, o.simh.c_str());
    std::printf("Rates: millions of emulated instructions per second, each side's start-up (a run of one frame or\n"
                "one pass) taken off; the ratios pair each round's korvalith run with its SIMH run.\n");
    for (const LoopFiles& l : loops)
        if (o.loop.empty() || o.loop == l.name)
            benchLoop(o, runner, load(l.name), l.title, withSimh);
    if (o.loop.empty() || o.loop == "demo")
        benchDemo(o, runner, loadDemo(o.korvalith));
    std::filesystem::remove_all(workTemplate);
    return 0;
}
